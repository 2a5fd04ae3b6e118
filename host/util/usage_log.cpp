#include "util/usage_log.h"

#include <algorithm>
#include <string>

#include "core/app_paths.h"
#include "util/file_io.h"

namespace quon {

void log_event(std::string_view line) {
  auto dir = data_dir();
  if (!dir) return;
  std::string record(line);
  std::replace(record.begin(), record.end(), '\n', ' ');
  record += '\n';
  // A lost usage line is not worth troubling the user; the next one tries afresh.
  make_directories(*dir).ignore();
  append_to_file(*dir / "metrics.jsonl", record).ignore();
}

}  // namespace quon
