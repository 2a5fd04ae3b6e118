#include "protocol/client_frame.hpp"

namespace quon::relay {
namespace {

ClientFrame readForward(nlohmann::json& frame) {
  auto to = frame.find("to");
  auto cid = frame.find("cid");
  auto data = frame.find("data");
  if (to == frame.end() || !to->is_string()) return Ignored{};
  if (cid == frame.end() || !cid->is_string()) return Ignored{};
  if (data == frame.end() || !data->is_object()) return Ignored{};
  return Forward{std::move(to->get_ref<std::string&>()), std::move(cid->get_ref<std::string&>()),
                 std::move(*data)};
}

}  // namespace

ClientFrame readClientFrame(std::string_view text) {
  auto frame = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!frame.is_object()) return Ignored{};  // also a parse failure (discarded value)
  const auto type = frame.find("t");
  if (type == frame.end() || !type->is_string()) return Ignored{};
  const auto& name = type->get_ref<const std::string&>();
  if (name == "hello") {
    auto hello = readHello(frame);
    if (auto* ok = std::get_if<Hello>(&hello)) return std::move(*ok);
    return std::get<HelloRefusal>(std::move(hello));
  }
  if (name == "fwd") return readForward(frame);
  return Ignored{};
}

}  // namespace quon::relay
