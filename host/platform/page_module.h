#pragma once

#include <filesystem>
#include <memory>

#include "platform/page.h"

namespace quon {

// The page module (WebKit and everything it links) loaded into this process.
// The binary does not link WebKit: the dynamic loader would spend most of the
// host's start-up on it before `main`, and the hook port is bound first thing.
class PageModule {
 public:
  // Finds the module where `page_module_paths` says, from the binary in `binary_dir`,
  // and loads it. Throws std::runtime_error with a one-line reason when it is
  // missing or broken.
  static PageModule load(const std::filesystem::path& binary_dir);

  std::unique_ptr<Page> create_page(const PageSetup& setup) const;

 private:
  explicit PageModule(CreatePage* create) : create_(create) {}
  CreatePage* create_;
};

}  // namespace quon
