#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "base/paths.h"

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
  std::string name = "." + path_utf8(path.filename()) + ".tmp-" + std::to_string(rd()) + "-" +
                     std::to_string(counter.fetch_add(1));
  return path.parent_path() / utf8_path(name);
}

// The file that a write of `path` lands in: links in its last component
// followed to their end (a link that leads nowhere yet gives the place it
// names). None when the links go round in a loop.
std::optional<fs::path> link_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return std::nullopt;
}

}  // namespace

std::string write_file_atomic(const fs::path& path, std::string_view data, const WriteOptions& options) {
  std::error_code ec;
  if (options.make_dirs && !path.parent_path().empty()) fs::create_directories(path.parent_path(), ec);
  const std::optional<fs::path> resolved = link_target(path);
  if (!resolved) return "Couldn't write " + path_utf8(path) + ": too many levels of symbolic links";
  const fs::path& target = *resolved;
  const fs::path tmp = temp_beside(target);
#ifdef _WIN32
  return win32_write_and_replace(tmp, target, data, options.owner_only);
#else
  const std::string shown = path_utf8(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // Replacing the file by a rename would get past its own permissions.
  if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return "Couldn't write " + shown + ": " + std::strerror(errno);
  // Created private; the final permissions are set once the data is in.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed || options.owner_only ? 0600 : 0644);
  if (fd < 0) return "Couldn't write " + shown + ": " + std::strerror(errno);
  auto give_up = [&](const std::string& what) {
    std::string err = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return what + shown + ": " + err;
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("Couldn't write ");
    }
    done += size_t(n);
  }
  if (existed) {
    // The owner first: changing it clears the set-id bits that the mode then restores.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, options.owner_only ? 0600 : old.st_mode & 07777) != 0) return give_up("Couldn't write ");
  } else if (options.owner_only && ::fchmod(fd, 0600) != 0) {  // umask cannot widen it; make it exact
    return give_up("Couldn't write ");
  }
  if (::fsync(fd) != 0) return give_up("Couldn't write ");
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return give_up("Couldn't write ");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return give_up("Couldn't replace ");
  return {};
#endif
}

std::string create_new_file(const fs::path& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return "exists";
    return win32_error_text(code);
  }
  CloseHandle(h);
  return {};
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? "exists" : std::strerror(errno);
  ::close(fd);
  return {};
#endif
}

std::optional<fs::path> real_path(const fs::path& path) {
#ifdef _WIN32
  return win32_real_path(path);
#else
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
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
