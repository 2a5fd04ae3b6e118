#pragma once
// The server side of the WebSocket opening handshake (RFC 6455 section 4.2).
#include <optional>
#include <string>
#include <string_view>

namespace quon::relay {

struct UpgradeRequest {
  std::string_view method;
  std::string_view upgrade;     // Upgrade header
  std::string_view connection;  // Connection header
  std::string_view version;     // Sec-WebSocket-Version
  std::string_view key;         // Sec-WebSocket-Key
};

// The Sec-WebSocket-Accept value for an acceptable upgrade, or nothing when the request is not
// a WebSocket version 13 upgrade (answer 400, or 426 for another version).
std::optional<std::string> accept_upgrade(const UpgradeRequest& request);

// Sec-WebSocket-Accept for a client's key: base64(SHA-1(key + the RFC's GUID)).
std::string accept_key_for(std::string_view client_key);

}  // namespace quon::relay
