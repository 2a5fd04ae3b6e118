#pragma once
// Rough location of a client address: city, region and country, from an optional table of
// fixed addresses (consulted first) and an optional MaxMind-format database.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "presence/member.h"

struct MMDB_s;

namespace quon::relay {

class GeoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GeoLocator {
 public:
  // Throws GeoError when a given file cannot be read. Without files every location is unknown.
  GeoLocator(const std::optional<std::string>& map_path, const std::optional<std::string>& database_path);
  ~GeoLocator();
  GeoLocator(const GeoLocator&) = delete;
  GeoLocator& operator=(const GeoLocator&) = delete;

  Location locate(std::string_view address) const;

 private:
  void load_map(const std::string& path);
  void open_database(const std::string& path);
  Location look_up_database(const std::string& address) const;

  std::unordered_map<std::string, Location> fixed_;
  std::unique_ptr<MMDB_s> database_;
};

}  // namespace quon::relay
