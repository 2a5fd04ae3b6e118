#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quon {

// The tray icon and its five-item menu. `on_click` receives the item id:
// "play", "connect", "nearby", "uninstall" or "quit".
class Tray {
 public:
  // Throws std::runtime_error when the icon or its menu cannot be made. Says
  // so on standard error when no tray host will show the icon.
  Tray(const std::string& icon_dir, const std::string& icon_name,
       std::function<void(const std::string&)> on_click);

  // The menu's item ids, in order.
  static std::vector<std::string> item_ids();
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  void* indicator_;
  std::function<void(const std::string&)> on_click_;
};

}  // namespace quon
