// quon-relay: brings Quon players together across networks (see relay/README.md).
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/options.hpp"
#include "geo/geo_locator.hpp"
#include "http/api.hpp"
#include "log.hpp"
#include "net/server.hpp"
#include "presence/local_presence.hpp"
#include "store/store.hpp"

namespace {

using namespace quon::relay;

constexpr double kFeedbackBurst = 5;
constexpr auto kFeedbackRefill = std::chrono::minutes(1);

// Each client holds a socket: allow as many as the system lets this process have.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int run(const RelayOptions& options) {
  std::optional<Store> store;
  std::optional<GeoLocator> geo;
  try {
    store.emplace(options.databasePath);
    geo.emplace(options.geoMapPath, options.geoDatabasePath);
  } catch (const std::exception& error) {
    logLine(std::string("cannot start: ") + error.what());
    return 1;
  }
  RequestLimiter feedbackLimiter(kFeedbackBurst, kFeedbackRefill);
  HttpApi api(*store, CorsPolicy(options.allowedOrigins), feedbackLimiter);
  LocalPresence presence;

  ServerSettings settings{options.listenHost, options.listenPort, std::nullopt, options.trustProxy,
                          options.frameBudget};
  if (options.tlsCertPath) settings.tls = TlsFiles{*options.tlsCertPath, *options.tlsKeyPath};
  return serve(settings, ServerServices{presence, api, *geo});
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::cout << usageText();
    return 0;
  }
  if (const auto* error = std::get_if<OptionsError>(&parsed)) {
    std::cerr << "quon-relay: " << error->message << "\n\n" << usageText();
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  raiseFileLimit();
  return run(std::get<RelayOptions>(parsed));
}
