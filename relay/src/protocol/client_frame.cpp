#include "protocol/client_frame.hpp"

#include <nlohmann/json.hpp>

#include "protocol/json_scan.hpp"

namespace quon::relay {
namespace {

ClientFrame readHelloFrame(std::string_view text) {
  auto hello = readHello(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
  if (auto* ok = std::get_if<Hello>(&hello)) return std::move(*ok);
  return std::get<HelloRefusal>(std::move(hello));
}

ClientFrame readForward(const std::vector<JsonMember>& members) {
  const auto to = memberValue(members, "to");
  const auto cid = memberValue(members, "cid");
  const auto data = memberValue(members, "data");
  if (!to || !cid || !data || !data->starts_with('{')) return Ignored{};
  auto target = jsonStringValue(*to);
  if (!target || !jsonStringValue(*cid)) return Ignored{};
  return Forward{std::move(*target), *cid, *data};
}

}  // namespace

ClientFrame readClientFrame(std::string_view text) {
  const auto members = scanJsonObject(text);
  if (!members) return Ignored{};
  const auto type = memberValue(*members, "t");
  const auto name = type ? jsonStringValue(*type) : std::nullopt;
  if (name == "hello") return readHelloFrame(text);
  if (name == "fwd") return readForward(*members);
  return Ignored{};
}

}  // namespace quon::relay
