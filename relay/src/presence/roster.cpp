#include "presence/roster.h"

namespace quon::relay {

std::optional<int> tier_between(const Member& viewer, const Member& other) {
  if (viewer.office == other.office) return kOfficeTier;
  if (!viewer.nearby || !other.nearby) return std::nullopt;
  const Location& a = viewer.location;
  const Location& b = other.location;
  // Every nearby tier lies inside one country; a city or region name alone is ambiguous.
  if (a.country.empty() || a.country != b.country) return std::nullopt;
  if (!a.city.empty() && a.city == b.city && a.region == b.region) return kCityTier;
  if (!a.region.empty() && a.region == b.region) return kRegionTier;
  return kCountryTier;
}

std::optional<std::string> where_of(const Member& member) {
  if (!member.nearby) return std::nullopt;
  for (const auto* area : {&member.location.city, &member.location.region, &member.location.country})
    if (!area->empty()) return *area;
  return std::nullopt;
}

}  // namespace quon::relay
