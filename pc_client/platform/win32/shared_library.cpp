#include "platform/shared_library.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {

const char* const SHARED_LIBRARY_SUFFIX = ".dll";

std::shared_ptr<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
  // A full path searches the library's own folder for its dependencies
  // (the runtime DLLs shipped beside it); a bare name keeps the standard
  // search.
  const DWORD flags = path.has_parent_path() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  HMODULE handle = LoadLibraryExW(path.wstring().c_str(), nullptr, flags);
  if (!handle) {
    const DWORD code = GetLastError();
    throw std::runtime_error(from_wide(path.filename().wstring()) + ": " + win32::error_text(code));
  }
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace pelbo::platform
