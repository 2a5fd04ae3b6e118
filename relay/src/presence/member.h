#pragma once
#include <cstdint>
#include <string>

namespace quon::relay {

// One connection to this relay, numbered in the order connections arrive.
using ConnId = std::uint64_t;

// Rough place of a client, worked out from its address. Empty fields are unknown.
struct Location {
  std::string city;
  std::string region;
  std::string country;

  bool operator==(const Location&) const = default;
};

// A connection that has said hello: who it is and whom it may be matched with.
struct Member {
  std::string id;
  std::string name;
  std::string office;
  bool nearby = false;
  Location location;

  bool operator==(const Member&) const = default;
};

}  // namespace quon::relay
