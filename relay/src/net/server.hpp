#pragma once
// The network side of the relay: one port for HTTP and WebSocket, optionally over TLS.
#include <cstdint>
#include <optional>
#include <string>

#include "geo/geo_locator.hpp"
#include "http/api.hpp"
#include "presence/presence.hpp"
#include "protocol/rate_budget.hpp"

namespace quon::relay {

struct TlsFiles {
  std::string certificateChain;  // PEM
  std::string privateKey;        // PEM
};

struct ServerSettings {
  std::string host;
  std::uint16_t port = 0;
  std::optional<TlsFiles> tls;
  bool trustProxy = false;
  BudgetLimits frameBudget;
};

struct ServerServices {
  Presence& presence;
  HttpApi& api;
  const GeoLocator& geo;
};

// Listens (logging "listening on HOST:PORT"), serves until SIGINT or SIGTERM, then says
// goodbye to every client and returns. Returns the process exit status.
int serve(const ServerSettings& settings, ServerServices services);

}  // namespace quon::relay
