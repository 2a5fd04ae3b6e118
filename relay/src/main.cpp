// quon-relay: brings Quon players together across networks (see relay/README.md).
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>

#include "cli/options.h"
#include "geo/geo_locator.h"
#include "http/api.h"
#include "log.h"
#include "net/redis_client.h"
#include "net/server.h"
#include "presence/local_presence.h"
#include "presence/redis_presence.h"
#include "store/store.h"

namespace {

using namespace quon::relay;

constexpr double kFeedbackBurst = 5;
constexpr auto kFeedbackRefill = std::chrono::minutes(1);
// A vote replaces the last one, so a person needs few; a script must not churn the store.
constexpr double kPollBurst = 10;
constexpr auto kPollRefill = std::chrono::seconds(6);

// Each client holds a socket: allow as many as the system lets this process have.
void raise_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string random_hex(std::size_t digits) {
  std::random_device random;
  std::string out;
  while (out.size() < digits) out += "0123456789abcdef"[random() % 16];
  return out;
}

int run(const RelayOptions& options) {
  std::optional<Store> store;
  std::optional<GeoLocator> geo;
  try {
    store.emplace(options.database_path);
    geo.emplace(options.geo_map_path, options.geo_database_path);
  } catch (const std::exception& error) {
    log_line(std::string("cannot start: ") + error.what());
    return 1;
  }
  RequestLimiter feedback_limiter(kFeedbackBurst, kFeedbackRefill);
  RequestLimiter poll_limiter(kPollBurst, kPollRefill);
  HttpApi api(CorsPolicy(options.allowed_origins), {feedback_limiter, poll_limiter});
  const PresenceLimits limits{.max_nearby_peers = options.max_nearby_peers};

  ServerSettings settings{options.listen_host,  options.listen_port,
                          std::nullopt,         options.trust_proxy,
                          options.frame_budget, {options.max_connections, options.max_per_address}};
  if (options.tls_cert_path) settings.tls = TlsFiles{*options.tls_cert_path, *options.tls_key_path};

  boost::asio::io_context io(1);
  if (!options.redis) {
    LocalPresence presence(limits);
    return serve(io, settings, ServerServices{presence, api, *geo, *store});
  }
  // The suffix tells this run from an earlier one under the same id, whose entries may linger.
  const std::string node = options.node_id.value_or(random_hex(12)) + "-" + random_hex(6);
  RedisPresence presence(node, limits);
  net::RedisClient redis(io, *options.redis, presence);
  presence.attach(redis);
  log_line("relay node " + node + " sharing presence through redis");
  redis.start();
  return serve(io, settings, ServerServices{presence, api, *geo, *store, [&] {
                                              presence.retire();
                                              redis.stop();
                                            }});
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::cout << usage_text();
    return 0;
  }
  if (const auto* error = std::get_if<OptionsError>(&parsed)) {
    std::cerr << "quon-relay: " << error->message << "\n\n" << usage_text();
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  raise_file_limit();
  return run(std::get<RelayOptions>(parsed));
}
