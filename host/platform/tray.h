#pragma once

#include <functional>
#include <string>

namespace quon {

// The tray icon and its five-item menu. `on_click` receives the item id:
// "play", "connect", "nearby", "uninstall" or "quit".
class Tray {
 public:
  // Throws std::runtime_error when the icon or its menu cannot be made.
  Tray(const std::string& icon_dir, std::function<void(const std::string&)> on_click);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  void* indicator_;
  std::function<void(const std::string&)> on_click_;
};

}  // namespace quon
