#pragma once
// The network side of the relay: one port for HTTP and WebSocket, optionally over TLS.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "geo/geo_locator.h"
#include "http/api.h"
#include "http/connection_caps.h"
#include "presence/presence.h"
#include "protocol/rate_budget.h"
#include "store/store.h"

namespace boost::asio {
class io_context;
}

namespace quon::relay {

struct TlsFiles {
  std::string certificate_chain;  // PEM
  std::string private_key;        // PEM
};

struct ServerSettings {
  std::string host;
  std::uint16_t port = 0;
  std::optional<TlsFiles> tls;
  bool trust_proxy = false;
  BudgetLimits frame_budget;
  ConnectionLimits connection_limits;
};

struct ServerServices {
  Presence& presence;
  HttpApi& api;
  const GeoLocator& geo;
  Store& store;  // written on a thread of its own while serving
  // Called once every client has left after a stop signal: ends other work on `io` (Redis).
  std::function<void()> on_drained = {};
};

// Listens on `io` (logging "listening on HOST:PORT"), serves until SIGINT or SIGTERM, then
// says goodbye to every client and returns. Returns the process exit status.
int serve(boost::asio::io_context& io, const ServerSettings& settings, ServerServices services);

}  // namespace quon::relay
