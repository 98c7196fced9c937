#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "base/files_win32.h"
#else
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelbo {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

namespace {

fs::path temp_beside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // Built as a path: the file's own name keeps its characters on Windows.
  fs::path name = ".";
  name += path.filename();
  name += ".tmp-" + std::to_string(rd()) + "-" + std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

}  // namespace

std::string write_file_atomic(const fs::path& path, std::string_view data, const WriteOptions& options) {
  std::error_code ec;
  if (options.make_dirs && !path.parent_path().empty()) fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = temp_beside(path);
#ifdef _WIN32
  std::string err = win32_write_and_replace(tmp, path, data, options.owner_only);
  return err;
#else
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.owner_only ? 0600 : 0644);
  if (fd < 0) return "Couldn't write " + path.string() + ": " + std::strerror(errno);
  if (options.owner_only) ::fchmod(fd, 0600);  // umask cannot widen it; make it exact
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return "Couldn't write " + path.string() + ": " + err;
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "Couldn't write " + path.string() + ": " + err;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "Couldn't replace " + path.string() + ": " + err;
  }
  return {};
#endif
}

std::string rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return "exists";
  return "error " + std::to_string(code);
#else
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return "exists";
  if (errno != EINVAL && errno != ENOSYS) return std::strerror(errno);
  // File systems without the flag: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  return errno == EEXIST ? "exists" : std::strerror(errno);
#endif
}

}  // namespace pelbo
