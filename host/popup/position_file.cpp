#include "popup/position_file.h"

#include <nlohmann/json.hpp>

#include "core/app_paths.h"
#include "util/file_io.h"

namespace quon {

std::optional<std::filesystem::path> place_file() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return *dir / "popup_pos.json";
}

std::optional<Point> parse_position(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto x = value.find("x");
  auto y = value.find("y");
  if (x == value.end() || y == value.end() || !x->is_number() || !y->is_number()) return std::nullopt;
  return Point{x->get<double>(), y->get<double>()};
}

std::string format_position(Point position) {
  nlohmann::ordered_json object;
  object["x"] = position.x;
  object["y"] = position.y;
  return object.dump();
}

void load_remembered_position(PopupPlace& place) {
  auto file = place_file();
  if (!file) return;
  Result<std::string> text = read_file(*file);
  if (!text.ok()) return;
  if (auto position = parse_position(text.value())) place.remember(*position);
}

void save_remembered_position(const PopupPlace& place) {
  auto position = place.remembered();
  auto file = place_file();
  if (!position || !file) return;
  // Replaced whole, so a crash mid-write still leaves the last position.
  // A failure only leaves the file stale, which is no reason to trouble the user.
  make_directories(file->parent_path()).ignore();
  replace_file(*file, format_position(*position)).ignore();
}

}  // namespace quon
