#include "platform/page_module.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "core/app_paths.h"

namespace quon {
namespace {

std::filesystem::path find_module(const std::filesystem::path& binary_dir) {
  const std::vector<std::filesystem::path> paths = page_module_paths(binary_dir);
  if (paths.empty())
    throw std::runtime_error("the page module cannot be found: the quon binary's directory is unknown");
  std::string tried;
  for (const std::filesystem::path& path : paths) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
    tried += (tried.empty() ? "" : " nor ") + path.string();
  }
  throw std::runtime_error("the page module is missing: found neither " + tried);
}

}  // namespace

PageModule PageModule::load(const std::filesystem::path& binary_dir) {
  const std::filesystem::path path = find_module(binary_dir);
  // Never closed: WebKit registers types and starts threads that cannot be
  // undone, so the module stays for the life of the process.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load the page module: ") + dlerror());
  void* create = dlsym(handle, kCreatePageSymbol);
  if (!create)
    throw std::runtime_error("the page module " + path.string() + " lacks its entry point " +
                             kCreatePageSymbol);
  return PageModule(reinterpret_cast<CreatePage*>(create));
}

std::unique_ptr<Page> PageModule::create_page(const PageSetup& setup) const {
  return std::unique_ptr<Page>(create_(setup));
}

}  // namespace quon
