#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The mDNS facility the LAN service stands on: one registration and one browse.
namespace quon {

inline constexpr char kQuonServiceType[] = "_quon-games._tcp";
inline constexpr char kQuonServiceDomain[] = "local";

struct MdnsAdvertisement {
  std::string instance_name;  // unescaped
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // key, value
};

// DNS caps each TXT string ("key=value") at 255 bytes.
inline constexpr std::size_t kMaxTxtEntryBytes = 255;

// Why the advertisement's TXT record cannot be published, if it cannot.
std::optional<std::string> txt_problem(const MdnsAdvertisement& advertisement);

// A service instance found by the browse, with the addresses known for it.
struct ResolvedService {
  std::string full_name;               // "<escaped instance>._quon-games._tcp.local."
  std::vector<std::string> addresses;  // literals without IPv6 scope
  std::uint16_t port = 0;
  std::map<std::string, std::string> txt;
};

// Called on the facility's discovery thread, one call at a time.
struct MdnsBrowseHandlers {
  std::function<void(const ResolvedService&)> resolved;
  std::function<void(const std::string& full_name)> removed;
};

// A running registration and browse; destroying it ends both.
class Mdns {
 public:
  virtual ~Mdns() = default;
};

// Registers the advertisement and browses the Quon service type. Throws
// std::runtime_error with a text for the user when mDNS is not available.
using MdnsStarter = std::function<std::unique_ptr<Mdns>(const MdnsAdvertisement&, MdnsBrowseHandlers)>;

}  // namespace quon
