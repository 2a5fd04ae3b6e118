#pragma once
// The command line of quon-relay.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/rate_budget.hpp"

namespace quon::relay {

struct RelayOptions {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 8787;
  std::string databasePath = "relay.sqlite";
  std::optional<std::string> tlsCertPath;
  std::optional<std::string> tlsKeyPath;
  std::optional<std::string> geoDatabasePath;
  std::optional<std::string> geoMapPath;
  bool trustProxy = false;
  std::vector<std::string> allowedOrigins;  // the page's origin when none is given
  BudgetLimits frameBudget;
};

struct ShowHelp {};
struct OptionsError {
  std::string message;
};

using ParsedOptions = std::variant<RelayOptions, ShowHelp, OptionsError>;

ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace quon::relay
