// File places on a freedesktop system: the home Trash (files/ and info/ with
// a .trashinfo per item), the mounted file systems from /proc/self/mounts,
// and the XDG user folders from user-dirs.dirs.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/clock.h"
#include "base/paths.h"
#include "platform/backend_slot.h"
#include "platform/file_shell.h"
#include "platform/platform.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  auto value = get_env(name);
  return value && !value->empty() ? *value : fallback;
}

std::string home() { return env_or("HOME", "/"); }

// The path as a URI path: everything but the unreserved characters and "/" escaped.
std::string uri_escape(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// "\040" and the other octal escapes of the mounts table.
std::string unescape_mount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 4 <= s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

class LinuxFileShell final : public FileShell {
 public:
  std::string move_to_recycle_bin(const std::string& raw) override {
    std::error_code ec;
    const fs::path item = fs::absolute(raw, ec);
    const std::string name = item.filename().string();
    if (ec || !fs::exists(fs::symlink_status(item, ec))) return "There's nothing at " + raw + ".";
    const fs::path trash = fs::path(env_or("XDG_DATA_HOME", home() + "/.local/share")) / "Trash";
    fs::create_directories(trash / "files", ec);
    fs::create_directories(trash / "info", ec);
    if (ec) return "I couldn't open the Trash (" + ec.message() + "), so " + name + " stays where it is.";
    // The info file is made first and exclusively: it reserves the name.
    for (int n = 1; n < 10000; ++n) {
      const std::string slot = n == 1 ? name : name + "." + std::to_string(n);
      const fs::path info = trash / "info" / (slot + ".trashinfo");
      const fs::path target = trash / "files" / slot;
      if (fs::exists(fs::symlink_status(target, ec))) continue;
      int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return "I couldn't write to the Trash (" + std::string(std::strerror(errno)) + "), so " + name +
               " stays where it is.";
      }
      const std::string text = "[Trash Info]\nPath=" + uri_escape(item.string()) + "\nDeletionDate=" + local_time_text("%Y-%m-%dT%H:%M:%S") + "\n";
      bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      if (written && std::rename(item.c_str(), target.c_str()) == 0) return "";
      const int why = written ? errno : EIO;
      ::unlink(info.c_str());
      if (why == EXDEV) return name + " is on another drive than the Trash, so I didn't delete it.";
      return "I couldn't move " + name + " to the Trash (" + std::strerror(why) + "), so it stays where it is.";
    }
    return "The Trash has too many items called " + name + ", so it stays where it is.";
  }

  std::vector<DriveInfo> drives() override {
    static const std::set<std::string> pseudo = {
        "proc",    "sysfs",     "devpts",   "tmpfs",       "devtmpfs", "cgroup",      "cgroup2", "mqueue",
        "debugfs", "tracefs",   "pstore",   "bpf",         "autofs",   "hugetlbfs",   "configfs", "fusectl",
        "nsfs",    "ramfs",     "squashfs", "binfmt_misc", "efivarfs", "securityfs",  "rpc_pipefs"};
    std::vector<DriveInfo> out;
    std::set<std::string> seen;
    std::ifstream in("/proc/self/mounts");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string source, point, type;
      if (!(fields >> source >> point >> type) || pseudo.count(type)) continue;
      point = unescape_mount(point);
      for (const char* hidden : {"/proc", "/sys", "/dev", "/run"}) {
        if (point.rfind(hidden, 0) == 0) point.clear();
      }
      std::error_code ec;
      if (point.empty() || !fs::is_directory(point, ec) || !seen.insert(point).second) continue;
      DriveInfo d{point, point, std::nullopt, std::nullopt};
      struct statvfs st{};
      if (::statvfs(point.c_str(), &st) == 0) {
        d.free_bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
        d.total_bytes = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize;
      }
      out.push_back(d);
    }
    return out;
  }

  std::string set_wallpaper(const std::string&) override { return not_available("Setting the wallpaper"); }

  std::optional<std::string> known_folder(KnownFolder folder) override {
    const char* key = folder == KnownFolder::desktop     ? "XDG_DESKTOP_DIR"
                      : folder == KnownFolder::documents ? "XDG_DOCUMENTS_DIR"
                      : folder == KnownFolder::downloads ? "XDG_DOWNLOAD_DIR"
                      : folder == KnownFolder::pictures  ? "XDG_PICTURES_DIR"
                      : folder == KnownFolder::music     ? "XDG_MUSIC_DIR"
                                                         : "XDG_VIDEOS_DIR";
    std::ifstream in(env_or("XDG_CONFIG_HOME", home() + "/.config") + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(std::string(key) + "=", 0) != 0) continue;
      std::string value = line.substr(std::strlen(key) + 1);
      if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
      value = value.substr(1, value.size() - 2);
      if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      // A folder set to the home folder itself means the folder is turned off.
      if (value.empty() || value.front() != '/' || fs::path(value) == fs::path(home())) return std::nullopt;
      return value;
    }
    return std::nullopt;
  }
};

BackendSlot<FileShell> slot([]() -> std::shared_ptr<FileShell> { return std::make_shared<LinuxFileShell>(); });

}  // namespace

FileShell& file_shell() { return slot.get(); }
void set_file_shell(std::shared_ptr<FileShell> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
