#include "core/phase_log.h"

#include <chrono>
#include <cstdio>

#include "core/app_paths.h"

namespace quon {

void log_phase(const char* phase) {
  if (!dev_mode()) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::fprintf(stderr, "quon: phase %s at %lld ms\n", phase, static_cast<long long>(now.count()));
}

}  // namespace quon
