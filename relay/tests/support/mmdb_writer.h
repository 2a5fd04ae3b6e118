#pragma once
// Writes a tiny MaxMind-format (.mmdb) city database for tests: IPv4 /32 entries only.
#include <string>
#include <vector>

#include "presence/member.h"

namespace quon::relay::testing {

struct MmdbEntry {
  std::string ipv4;
  Location location;
};

// The bytes of an IPv4 database where each entry's address maps to its city, first
// subdivision and country names (English).
std::string build_city_mmdb(const std::vector<MmdbEntry>& entries);

}  // namespace quon::relay::testing
