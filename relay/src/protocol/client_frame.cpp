#include "protocol/client_frame.h"

#include <nlohmann/json.hpp>

#include "protocol/json_scan.h"

namespace quon::relay {
namespace {

ClientFrame read_hello_frame(std::string_view text) {
  auto hello = read_hello(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
  if (auto* ok = std::get_if<Hello>(&hello)) return std::move(*ok);
  return std::get<HelloRefusal>(std::move(hello));
}

ClientFrame read_forward(const std::vector<JsonMember>& members) {
  const auto to = member_value(members, "to");
  const auto cid = member_value(members, "cid");
  const auto data = member_value(members, "data");
  if (!to || !cid || !data || !data->starts_with('{')) return Ignored{};
  auto target = json_string_value(*to);
  if (!target || !json_string_value(*cid)) return Ignored{};
  return Forward{std::move(*target), *cid, *data};
}

}  // namespace

ClientFrame read_client_frame(std::string_view text) {
  const auto members = scan_json_object(text);
  if (!members) return Ignored{};
  const auto type = member_value(*members, "t");
  const auto name = type ? json_string_value(*type) : std::nullopt;
  if (name == "hello") return read_hello_frame(text);
  if (name == "fwd") return read_forward(*members);
  return Ignored{};
}

}  // namespace quon::relay
