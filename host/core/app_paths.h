#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quon {

inline constexpr std::string_view kAppId = "app.quon.Quon";
inline constexpr std::string_view kAppName = "Quon";
inline constexpr std::string_view kAppVersion = "0.0.1";

// The per-user application data directory ($XDG_DATA_HOME/<id>, else
// ~/.local/share/<id>); empty when neither can be determined.
std::optional<std::filesystem::path> data_dir();

// Development mode: QUON_DEV set to anything, the empty value included.
bool dev_mode();

// Where the page and the tray icon lie, relative to the binary's own
// directory, so the build tree, an installed copy and an unpacked package
// all run without settings.
struct AppFiles {
  std::filesystem::path page_dir;  // index.html and its scripts
  std::filesystem::path icon_dir;  // <kAppId>.png
};

// Installed: <prefix>/bin/quon with <prefix>/share/quon/page. Build tree:
// build/host/quon with build/page; both keep the icon in
// ../share/icons/hicolor/64x64/apps. Nullopt when no page is found.
std::optional<AppFiles> find_app_files(const std::filesystem::path& binary_dir);

// Where the page module, the web view's side of the host, may lie, in the
// order to try: installed, <prefix>/<libdir>/quon beside <prefix>/bin/quon;
// in the build tree, beside the binary. Nowhere else, so that no
// user-writable path can supply code; none when `binary_dir` is not absolute.
std::vector<std::filesystem::path> page_module_paths(const std::filesystem::path& binary_dir);

// The directory of the running executable (/proc/self/exe); empty if unknown.
std::filesystem::path executable_dir();

}  // namespace quon
