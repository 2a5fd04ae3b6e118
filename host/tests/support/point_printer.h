#pragma once

#include <ostream>

#include "popup/popup_place.h"

namespace quon {

// Readable failure messages for points.
inline void PrintTo(const Point& point, std::ostream* out) {
  *out << '(' << point.x << ", " << point.y << ')';
}

}  // namespace quon
