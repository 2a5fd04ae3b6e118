#pragma once
// Who sees whom: the ranking of one member by another, and the roster a client is sent.
#include <optional>
#include <string>
#include <vector>

#include "presence/member.h"

namespace quon::relay {

inline constexpr int kOfficeTier = 0;
inline constexpr int kCityTier = 1;
inline constexpr int kRegionTier = 2;
inline constexpr int kCountryTier = 3;

struct RosterEntry {
  std::string id;
  std::string name;
  int tier = kOfficeTier;

  bool operator==(const RosterEntry&) const = default;
};

// What a client is told: the peers it may be matched with, closest first, and the area in
// which it is matched nearby.
struct Roster {
  std::vector<RosterEntry> peers;
  std::optional<std::string> where;

  bool operator==(const Roster&) const = default;
};

// The tier at which `viewer` sees `other` (symmetric), or none when they do not see each other:
// 0 in the same office; otherwise, with nearby on for both, 1 same city, 2 same region,
// 3 same country.
std::optional<int> tier_between(const Member& viewer, const Member& other);

// The narrowest known area of a member while its nearby is on.
std::optional<std::string> where_of(const Member& member);

}  // namespace quon::relay
