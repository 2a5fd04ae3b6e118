#include "hooks/hook_event.h"

#include "hooks/dev_start.h"
#include "hooks/hook_request.h"

namespace quon::hookserver {

std::optional<HookEvent> event_for_request(std::string_view request, std::string_view token, bool dev_mode) {
  if (std::optional<HookReport> report = parse(request, token)) {
    return HookEvent{"agent", report->state + "|" + report->source};
  }
  if (dev_mode) {
    if (std::optional<std::string> game = dev_start_game(request)) {
      return HookEvent{"dev-start", std::move(*game)};
    }
  }
  return std::nullopt;
}

}  // namespace quon::hookserver
