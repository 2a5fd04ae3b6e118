// libFuzzer target: any bytes through the listener's decoding and parsing.
// A report must always be well formed, and decoding must give valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "hooks/hook_request.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = quon::utf8::lossy(bytes);
  require(quon::utf8::lossy(text) == text);
  (void)nlohmann::json(text).dump();  // throws, and so crashes, on invalid UTF-8

  for (std::string_view request : {bytes, std::string_view(text)}) {
    if (auto report = quon::hookserver::parse(request, kToken)) {
      require(report->state == "busy" || report->state == "idle");
      require(report->source.size() <= 16);
      for (char c : report->source) require(is_ascii_alnum(c));
      require(request.find(kToken) != std::string_view::npos);
    }
    (void)quon::hookserver::query_param(request, "src");
  }
  return 0;
}
