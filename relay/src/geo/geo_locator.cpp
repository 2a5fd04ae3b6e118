#include "geo/geo_locator.h"

#include <maxminddb.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "http/client_address.h"

namespace quon::relay {
namespace {

std::string text_member(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The English name at `path` in a database entry, or empty.
std::string english_name(MMDB_entry_s& entry, const char* const* path) {
  MMDB_entry_data_s data{};
  if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
      data.type != MMDB_DATA_TYPE_UTF8_STRING)
    return {};
  return std::string(data.utf8_string, data.data_size);
}

}  // namespace

GeoLocator::GeoLocator(const std::optional<std::string>& map_path,
                       const std::optional<std::string>& database_path) {
  if (map_path) load_map(*map_path);
  if (database_path) open_database(*database_path);
}

GeoLocator::~GeoLocator() {
  if (database_) MMDB_close(database_.get());
}

void GeoLocator::load_map(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw GeoError("cannot read geo map " + path);
  const auto map = nlohmann::json::parse(file, nullptr, false);
  if (!map.is_object()) throw GeoError("geo map " + path + " is not a JSON object");
  for (const auto& [address, entry] : map.items()) {
    const auto normal = normalize_address(address);
    if (normal.empty() || !entry.is_object())
      throw GeoError("geo map " + path + ": bad entry for \"" + address + "\"");
    fixed_[normal] = {text_member(entry, "city"), text_member(entry, "region"),
                      text_member(entry, "country")};
  }
}

void GeoLocator::open_database(const std::string& path) {
  auto database = std::make_unique<MMDB_s>();
  const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, database.get());
  if (status != MMDB_SUCCESS)
    throw GeoError("cannot open geo database " + path + ": " + MMDB_strerror(status));
  database_ = std::move(database);
}

Location GeoLocator::locate(std::string_view address) const {
  const auto normal = normalize_address(address);
  if (normal.empty()) return {};
  if (auto it = fixed_.find(normal); it != fixed_.end()) return it->second;
  return database_ ? look_up_database(normal) : Location{};
}

Location GeoLocator::look_up_database(const std::string& address) const {
  int address_error = 0;
  int database_error = MMDB_SUCCESS;
  auto result = MMDB_lookup_string(database_.get(), address.c_str(), &address_error, &database_error);
  if (address_error != 0 || database_error != MMDB_SUCCESS || !result.found_entry) return {};
  static constexpr const char* kCity[] = {"city", "names", "en", nullptr};
  static constexpr const char* kRegion[] = {"subdivisions", "0", "names", "en", nullptr};
  static constexpr const char* kCountry[] = {"country", "names", "en", nullptr};
  return {english_name(result.entry, kCity), english_name(result.entry, kRegion),
          english_name(result.entry, kCountry)};
}

}  // namespace quon::relay
