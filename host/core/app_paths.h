#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quon {

inline constexpr std::string_view kAppId = "app.quon.Quon";
inline constexpr std::string_view kAppName = "Quon";
inline constexpr std::string_view kAppVersion = "0.0.1";

// The per-user application data directory ($XDG_DATA_HOME/<id>, else
// ~/.local/share/<id>); empty when neither can be determined.
std::optional<std::filesystem::path> data_dir();

// Development mode: QUON_DEV set to anything, the empty value included.
bool dev_mode();

}  // namespace quon
