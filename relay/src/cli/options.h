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

// Where relay nodes share presence: redis://HOST[:PORT][/DB].
struct RedisAddress {
  std::string host;
  std::uint16_t port = 6379;
  int database = 0;

  bool operator==(const RedisAddress&) const = default;
};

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
  std::optional<RedisAddress> redis;     // none: this process alone
  std::optional<std::string> node_id;    // a random one when none is given
};

struct ShowHelp {};
struct OptionsError {
  std::string message;
};

using ParsedOptions = std::variant<RelayOptions, ShowHelp, OptionsError>;

std::optional<RedisAddress> parse_redis_url(const std::string& url);

// A node id names Redis channels and keys: 1–64 of A–Z a–z 0–9 . _ -
bool is_valid_node_id(const std::string& id);

ParsedOptions parse_options(const std::vector<std::string>& arguments);

std::string usage_text();

}  // namespace quon::relay
