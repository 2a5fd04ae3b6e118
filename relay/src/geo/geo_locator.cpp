#include "geo/geo_locator.hpp"

#include <maxminddb.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "http/client_address.hpp"

namespace quon::relay {
namespace {

std::string textMember(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The English name at `path` in a database entry, or empty.
std::string englishName(MMDB_entry_s& entry, const char* const* path) {
  MMDB_entry_data_s data{};
  if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
      data.type != MMDB_DATA_TYPE_UTF8_STRING)
    return {};
  return std::string(data.utf8_string, data.data_size);
}

}  // namespace

GeoLocator::GeoLocator(const std::optional<std::string>& mapPath,
                       const std::optional<std::string>& databasePath) {
  if (mapPath) loadMap(*mapPath);
  if (databasePath) openDatabase(*databasePath);
}

GeoLocator::~GeoLocator() {
  if (database_) MMDB_close(database_.get());
}

void GeoLocator::loadMap(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw GeoError("cannot read geo map " + path);
  const auto map = nlohmann::json::parse(file, nullptr, false);
  if (!map.is_object()) throw GeoError("geo map " + path + " is not a JSON object");
  for (const auto& [address, entry] : map.items()) {
    const auto normal = normalizeAddress(address);
    if (normal.empty() || !entry.is_object())
      throw GeoError("geo map " + path + ": bad entry for \"" + address + "\"");
    fixed_[normal] = {textMember(entry, "city"), textMember(entry, "region"), textMember(entry, "country")};
  }
}

void GeoLocator::openDatabase(const std::string& path) {
  auto database = std::make_unique<MMDB_s>();
  const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, database.get());
  if (status != MMDB_SUCCESS)
    throw GeoError("cannot open geo database " + path + ": " + MMDB_strerror(status));
  database_ = std::move(database);
}

Location GeoLocator::locate(std::string_view address) const {
  const auto normal = normalizeAddress(address);
  if (normal.empty()) return {};
  if (auto it = fixed_.find(normal); it != fixed_.end()) return it->second;
  return database_ ? lookUpDatabase(normal) : Location{};
}

Location GeoLocator::lookUpDatabase(const std::string& address) const {
  int addressError = 0;
  int databaseError = MMDB_SUCCESS;
  auto result = MMDB_lookup_string(database_.get(), address.c_str(), &addressError, &databaseError);
  if (addressError != 0 || databaseError != MMDB_SUCCESS || !result.found_entry) return {};
  static constexpr const char* kCity[] = {"city", "names", "en", nullptr};
  static constexpr const char* kRegion[] = {"subdivisions", "0", "names", "en", nullptr};
  static constexpr const char* kCountry[] = {"country", "names", "en", nullptr};
  return {englishName(result.entry, kCity), englishName(result.entry, kRegion),
          englishName(result.entry, kCountry)};
}

}  // namespace quon::relay
