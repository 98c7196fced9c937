// Libraries loaded while the program runs (the speech recognizer and the
// sound classifier), so that the program starts without them. Windows:
// LoadLibraryExW; Linux: dlopen.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace pelbo::platform {

// ".dll" on Windows, ".so" elsewhere.
extern const char* const SHARED_LIBRARY_SUFFIX;

class SharedLibrary {
 public:
  // Opens the library file at `path`; a bare file name goes through the
  // system's own search. A library's own dependencies are looked for in its
  // folder first. Throws std::runtime_error with the system's reason.
  static std::shared_ptr<SharedLibrary> open(const std::filesystem::path& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The exported function or object `name`; null when the library has none.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace pelbo::platform
