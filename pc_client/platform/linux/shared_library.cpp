#include "platform/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace pelbo::platform {

const char* const SHARED_LIBRARY_SUFFIX = ".so";

std::shared_ptr<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw std::runtime_error(why ? why : path.string() + ": cannot be loaded");
  }
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace pelbo::platform
