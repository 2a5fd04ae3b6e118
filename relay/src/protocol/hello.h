#pragma once
// The "hello" frame: who a connection is, which office it is in, and whether it plays nearby.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

namespace quon::relay {

struct Hello {
  std::string id;
  std::string name;
  std::string office;
  bool nearby = false;
};

// Why a hello was refused; the text becomes the WebSocket close reason.
struct HelloRefusal {
  std::string reason;
};

inline constexpr std::size_t kMaxIdCharacters = 64;
inline constexpr std::size_t kMaxNameCharacters = 64;

// Checks a hello frame (already known to be an object with t "hello"). The name is cut to
// 64 characters; a bad id, office or nearby flag refuses the hello.
std::variant<Hello, HelloRefusal> read_hello(const nlohmann::json& frame);

}  // namespace quon::relay
