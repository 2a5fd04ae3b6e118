#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace quon {

// A point in logical coordinates of the global desktop space.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The popup's managed state: where the user last dragged it, and whether a
// drag is under way. Lives for the whole process.
class PopupPlace {
 public:
  std::optional<Point> remembered() const;
  void remember(Point position);

  std::atomic<bool> dragging{false};

 private:
  mutable std::mutex mutex_;
  std::optional<Point> remembered_;
};

}  // namespace quon
