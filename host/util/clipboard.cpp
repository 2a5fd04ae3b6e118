#include "util/clipboard.h"

#include "core/utf8.h"
#include "util/subprocess.h"

namespace quon {

std::string read_clipboard() {
  auto printed = capture_output({"xclip", "-selection", "clipboard", "-o"});
  if (!printed) return {};
  return utf8::lossy_prefix(*printed, kClipboardReadLimit);
}

// xclip forks a child that keeps serving the selection and exits once it has
// read its input, so waiting for it does not wait for the clipboard's next owner.
void copy_text(std::string_view text) { run_with_input({"xclip", "-selection", "clipboard", "-i"}, text); }

}  // namespace quon
