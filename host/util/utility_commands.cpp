#include "util/utility_commands.h"

#include "util/clipboard.h"
#include "util/usage_log.h"

namespace quon {

void register_utility_commands(CommandTable& table) {
  table.add("read_clipboard", {}, [](const json&) -> json { return read_clipboard(); });
  table.add("copy_text", {{"text", ArgType::String}}, [](const json& args) -> json {
    copy_text(args.at("text").get_ref<const std::string&>());
    return nullptr;
  });
  table.add("log_event", {{"line", ArgType::String}}, [](const json& args) -> json {
    log_event(args.at("line").get_ref<const std::string&>());
    return nullptr;
  });
  table.add("host_os", {}, [](const json&) -> json { return "linux"; });
}

}  // namespace quon
