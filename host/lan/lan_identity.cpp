#include "lan/lan_identity.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <glib.h>

namespace quon {

std::string make_lan_id(std::uint64_t nanoseconds_since_epoch, std::uint64_t pid) {
  char text[40];
  std::snprintf(text, sizeof text, "%llx%llx", static_cast<unsigned long long>(nanoseconds_since_epoch),
                static_cast<unsigned long long>(pid));
  return text;
}

std::string display_name_from(std::string_view login_name) {
  if (!g_utf8_validate(login_name.data(), static_cast<gssize>(login_name.size()), nullptr)) return "Player";
  const char* const end = login_name.data() + login_name.size();
  const char* run_start = nullptr;
  const char* run_end = end;
  for (const char* p = login_name.data(); p < end; p = g_utf8_next_char(p)) {
    const bool alphabetic = g_unichar_isalpha(g_utf8_get_char(p));
    if (alphabetic && !run_start) run_start = p;
    if (!alphabetic && run_start) {
      run_end = p;
      break;
    }
  }
  if (!run_start) return "Player";

  // Full case mapping: one character may become several ("ß" gives "SS").
  const char* second = g_utf8_next_char(run_start);
  std::unique_ptr<char, decltype(&g_free)> first_upper(g_utf8_strup(run_start, second - run_start), &g_free);
  return std::string(first_upper.get()) + std::string(second, run_end);
}

std::string display_name_from_environment(const EnvLookup& getenv) {
  for (const char* variable : {"USER", "USERNAME"}) {
    const char* value = getenv(variable);
    if (value && g_utf8_validate(value, -1, nullptr)) return display_name_from(value);
  }
  return display_name_from("");
}

LanIdentity make_lan_identity() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::uint64_t clamped = nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
  return {make_lan_id(clamped, static_cast<std::uint64_t>(::getpid())),
          display_name_from_environment([](const char* variable) { return std::getenv(variable); })};
}

}  // namespace quon
