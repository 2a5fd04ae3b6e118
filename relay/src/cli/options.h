#pragma once
// The command line of quon-relay.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/rate_budget.h"

namespace quon::relay {

struct RelayOptions {
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8787;
  std::string database_path = "relay.sqlite";
  std::optional<std::string> tls_cert_path;
  std::optional<std::string> tls_key_path;
  std::optional<std::string> geo_database_path;
  std::optional<std::string> geo_map_path;
  bool trust_proxy = false;
  std::vector<std::string> allowed_origins;  // the page's origin when none is given
  BudgetLimits frame_budget;
  std::size_t max_connections = 20'000;  // open connections in all
  std::size_t max_per_address = 32;      // WebSocket clients from one address
  std::size_t max_nearby_peers = 100;    // nearby entries in one roster, after the office
};

struct ShowHelp {};
struct OptionsError {
  std::string message;
};

using ParsedOptions = std::variant<RelayOptions, ShowHelp, OptionsError>;

ParsedOptions parse_options(const std::vector<std::string>& arguments);

std::string usage_text();

}  // namespace quon::relay
