#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "popup/popup_place.h"

namespace quon {

// "popup_pos.json" in the data directory; empty when that is unknown.
std::optional<std::filesystem::path> place_file();

// {"x":…,"y":…}; anything else (other JSON, non-numeric members) is no position.
std::optional<Point> parse_position(std::string_view text);
std::string format_position(Point position);

// Start-up: remember what the position file holds, if anything usable.
void load_remembered_position(PopupPlace& place);

// Writes the remembered position, if any; failures leave only the file stale.
void save_remembered_position(const PopupPlace& place);

}  // namespace quon
