#include "cli/options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>

#include "http/client_address.h"
#include "http/cors.h"

namespace quon::relay {
namespace {

std::optional<std::uint64_t> parse_number(const std::string& text, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

// "HOST:PORT" with HOST an IP address, "localhost", or "[IPv6]".
std::optional<OptionsError> parse_listen(const std::string& text, RelayOptions& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return OptionsError{"--listen wants HOST:PORT"};
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  if (normalize_address(host).empty()) return OptionsError{"--listen: not an IP address: " + host};
  const auto port = parse_number(text.substr(colon + 1), 65535);
  if (!port) return OptionsError{"--listen: bad port in " + text};
  options.listen_host = host;
  options.listen_port = static_cast<std::uint16_t>(*port);
  return std::nullopt;
}

std::optional<OptionsError> parse_positive(const std::string& flag, const std::string& text, double& into) {
  const auto value = parse_number(text, 1'000'000);
  if (!value || *value == 0) return OptionsError{flag + " wants a whole number from 1"};
  into = static_cast<double>(*value);
  return std::nullopt;
}

std::optional<OptionsError> parse_count(const std::string& flag, const std::string& text, std::size_t& into) {
  const auto value = parse_number(text, 10'000'000);
  if (!value || *value == 0) return OptionsError{flag + " wants a whole number from 1"};
  into = static_cast<std::size_t>(*value);
  return std::nullopt;
}

}  // namespace

std::optional<RedisAddress> parse_redis_url(const std::string& url) {
  constexpr std::string_view kScheme = "redis://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  std::string rest = url.substr(kScheme.size());
  RedisAddress address;
  if (const auto slash = rest.find('/'); slash != std::string::npos) {
    const auto database = parse_number(rest.substr(slash + 1), 1'000'000);
    if (!database) return std::nullopt;
    address.database = static_cast<int>(*database);
    rest.resize(slash);
  }
  std::string host = rest;
  if (rest.starts_with('[')) {  // [IPv6]:PORT
    const auto close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
  } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    rest = rest.substr(colon);
  } else {
    rest.clear();
  }
  if (!rest.empty()) {
    const auto port = parse_number(rest.substr(1), 65535);
    if (!port || *port == 0) return std::nullopt;
    address.port = static_cast<std::uint16_t>(*port);
  }
  if (host.empty() || host.find_first_of("@/ ") != std::string::npos) return std::nullopt;
  address.host = host;
  return address;
}

bool is_valid_node_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  RelayOptions options;
  using Setter = std::function<std::optional<OptionsError>(const std::string&)>;
  const auto path = [](std::optional<std::string>& into) {
    return [&into](const std::string& value) -> std::optional<OptionsError> {
      into = value;
      return std::nullopt;
    };
  };
  const std::map<std::string, Setter> with_value = {
      {"--listen", [&](const std::string& v) { return parse_listen(v, options); }},
      {"--db",
       [&](const std::string& v) -> std::optional<OptionsError> {
         options.database_path = v;
         return std::nullopt;
       }},
      {"--tls-cert", path(options.tls_cert_path)},
      {"--tls-key", path(options.tls_key_path)},
      {"--geo-db", path(options.geo_database_path)},
      {"--geo-map", path(options.geo_map_path)},
      {"--allow-origin",
       [&](const std::string& v) -> std::optional<OptionsError> {
         options.allowed_origins.push_back(v);
         return std::nullopt;
       }},
      {"--frame-rate",
       [&](const std::string& v) {
         return parse_positive("--frame-rate", v, options.frame_budget.frames_per_second);
       }},
      {"--frame-burst",
       [&](const std::string& v) -> std::optional<OptionsError> {
         auto error = parse_positive("--frame-burst", v, options.frame_budget.burst);
         options.frame_budget.max_throttled_in_a_row = static_cast<std::uint32_t>(options.frame_budget.burst);
         return error;
       }},
      {"--max-connections",
       [&](const std::string& v) { return parse_count("--max-connections", v, options.max_connections); }},
      {"--max-per-address",
       [&](const std::string& v) { return parse_count("--max-per-address", v, options.max_per_address); }},
      {"--max-nearby",
       [&](const std::string& v) { return parse_count("--max-nearby", v, options.max_nearby_peers); }},
      {"--redis",
       [&](const std::string& v) -> std::optional<OptionsError> {
         options.redis = parse_redis_url(v);
         if (!options.redis) return OptionsError{"--redis wants redis://HOST:PORT[/DB]"};
         return std::nullopt;
       }},
      {"--node-id",
       [&](const std::string& v) -> std::optional<OptionsError> {
         if (!is_valid_node_id(v)) return OptionsError{"--node-id wants 1-64 of A-Z a-z 0-9 . _ -"};
         options.node_id = v;
         return std::nullopt;
       }},
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& flag = arguments[i];
    if (flag == "--help" || flag == "-h") return ShowHelp{};
    if (flag == "--trust-proxy") {
      options.trust_proxy = true;
      continue;
    }
    const auto setter = with_value.find(flag);
    if (setter == with_value.end()) return OptionsError{"unknown option " + flag};
    if (i + 1 >= arguments.size()) return OptionsError{flag + " needs a value"};
    if (auto error = setter->second(arguments[++i])) return *error;
  }
  if (options.tls_cert_path.has_value() != options.tls_key_path.has_value())
    return OptionsError{"--tls-cert and --tls-key go together"};
  if (options.allowed_origins.empty()) options.allowed_origins.emplace_back(kPageOrigin);
  return options;
}

std::string usage_text() {
  return R"(Usage: quon-relay [options]

Relay service for Quon: WebSocket /ws, invitation pages /join/<code>,
POST /api/feedback, POST /api/poll, GET /healthz.

  --listen HOST:PORT     address to listen on (default 127.0.0.1:8787; port 0 picks one)
  --db PATH              SQLite file for feedback and poll answers, created on first start
                         (default relay.sqlite)
  --tls-cert PATH        PEM certificate chain: serve https/wss directly (with --tls-key)
  --tls-key PATH         PEM private key for --tls-cert
  --geo-db PATH          MaxMind-format .mmdb database for city, region and country
  --geo-map PATH         JSON object {"<ip>": {"city", "region", "country"}} consulted
                         before --geo-db
  --trust-proxy          take the client address from the last X-Forwarded-For entry
                         (only behind a reverse proxy that sets it)
  --allow-origin ORIGIN  browser origin allowed to call /api (repeatable;
                         default quon-app://main, the Quon page)
  --frame-rate N         frames per second a WebSocket client may send on average (default 50)
  --frame-burst N        frames a client may send at once above that rate (default 400);
                         one that then goes on sending as many again is disconnected
  --max-connections N    open connections in all (default 20000); the excess is answered
                         503 or, on /ws, closed with 1013 "relay full"
  --max-per-address N    WebSocket clients from one address (default 32); the excess is
                         closed with 1013 "too many connections from this address"
  --max-nearby N         nearby players in one roster, closest first (default 100);
                         office members are always listed
  --redis URL            share presence with other relay nodes through Redis at
                         redis://HOST:PORT[/DB]; without it this process serves alone
  --node-id ID           this node's name in Redis (default: a random one); letters,
                         digits, '.', '_' and '-'
  -h, --help             show this text
)";
}

}  // namespace quon::relay
