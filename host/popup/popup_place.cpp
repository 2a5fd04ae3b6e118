#include "popup/popup_place.h"

namespace quon {

std::optional<Point> PopupPlace::remembered() const {
  std::lock_guard lock(mutex_);
  return remembered_;
}

void PopupPlace::remember(Point position) {
  std::lock_guard lock(mutex_);
  remembered_ = position;
}

}  // namespace quon
