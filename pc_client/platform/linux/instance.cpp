// One copy per session on Linux: flock on a lock file, and a datagram socket
// beside it through which other processes send "Show" or "Quit".
#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/paths.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* SHOW_MESSAGE = "Show";
constexpr const char* QUIT_MESSAGE = "Quit";

// A folder that only this user can enter: a real folder (not a link) owned
// by this user, with no rights for group or others.
bool is_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string user_name() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name) {
    std::string name = pw->pw_name;
    bool plain = name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                 std::string::npos;
    if (plain) return name;
  }
  return std::to_string(::getuid());
}

// $XDG_RUNTIME_DIR when it is private to this user; else /tmp/<name>-<user>,
// made when `create` is set. None when neither is usable.
std::optional<fs::path> runtime_folder(const std::string& name, bool create) {
  if (auto xdg = get_env("XDG_RUNTIME_DIR"); xdg && !xdg->empty()) {
    fs::path dir(*xdg);
    if (dir.is_absolute() && is_private_folder(dir)) return dir;
  }
  fs::path dir = fs::path("/tmp") / (name + "-" + user_name());
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(dir)) return std::nullopt;
  return dir;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

class LinuxInstanceHandles final : public InstanceHandles {
 public:
  LinuxInstanceHandles(int lock_fd, int socket_fd, fs::path socket_path)
      : lock_fd_(lock_fd),
        socket_fd_(socket_fd),
        interrupt_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        socket_path_(std::move(socket_path)) {}
  ~LinuxInstanceHandles() override {
    close_channels();
    close_lock();
    if (interrupt_fd_ >= 0) ::close(interrupt_fd_);
  }

  bool has_channels() const override { return socket_fd_ >= 0; }

  InstanceWait wait(int timeout_ms) override {
    if (socket_fd_ < 0) return InstanceWait::failed;
    if (quit_pending_) {
      quit_pending_ = false;
      return InstanceWait::quit;
    }
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    // Without the interrupt an endless wait still looks again now and then.
    if (interrupt_fd_ < 0 && timeout_ms < 0) timeout_ms = NO_INTERRUPT_WAIT_MS;
    int n = ::poll(fds, interrupt_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? InstanceWait::timeout : InstanceWait::failed;
    if (n == 0 || (fds[1].revents & POLLIN)) return InstanceWait::timeout;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return InstanceWait::failed;
    // Everything queued counts once per kind, as with auto-reset events.
    bool show = false, quit = false;
    char buf[16];
    for (;;) {
      ssize_t got = ::recv(socket_fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      std::string_view message(buf, size_t(got));
      show = show || message == SHOW_MESSAGE;
      quit = quit || message == QUIT_MESSAGE;
    }
    if (show) {
      quit_pending_ = quit;
      return InstanceWait::show;
    }
    return quit ? InstanceWait::quit : InstanceWait::timeout;
  }

  void interrupt() override {
    // The counter stays set: every wait after this one ends at once too.
    const std::uint64_t one = 1;
    if (interrupt_fd_ >= 0 && ::write(interrupt_fd_, &one, sizeof one) < 0) {
      // Already set as far as it goes.
    }
  }

  void close_channels() override {
    if (socket_fd_ < 0) return;
    ::close(socket_fd_);
    socket_fd_ = -1;
    // Once the lock is gone the path may already be a new copy's socket.
    if (lock_fd_ >= 0) ::unlink(socket_path_.c_str());
  }

  void close_lock() override {
    if (lock_fd_ < 0) return;
    ::close(lock_fd_);  // ends the flock
    lock_fd_ = -1;
  }

 private:
  int lock_fd_;
  int socket_fd_;
  int interrupt_fd_;
  fs::path socket_path_;
  bool quit_pending_ = false;
};

int open_channel(const fs::path& path) {
  auto addr = socket_address(path);
  if (!addr) return -1;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());  // left by a copy that ended without cleaning up
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    ::close(fd);
    return -1;
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

}  // namespace

InstanceClaim claim_instance(const std::string& name) {
  InstanceClaim claim;
  claim.acquired = true;
  auto dir = runtime_folder(name, true);
  if (!dir) return claim;
  int lock_fd = ::open((*dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return claim;
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    bool held = errno == EWOULDBLOCK;
    ::close(lock_fd);
    claim.acquired = !held;
    return claim;
  }
  fs::path socket_path = *dir / (name + ".sock");
  claim.handles = std::make_unique<LinuxInstanceHandles>(lock_fd, open_channel(socket_path), socket_path);
  return claim;
}

bool signal_instance(const std::string& name, InstanceSignal signal) {
  auto dir = runtime_folder(name, false);
  if (!dir) return false;
  auto addr = socket_address(*dir / (name + ".sock"));
  if (!addr) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const std::string_view message = signal == InstanceSignal::show ? SHOW_MESSAGE : QUIT_MESSAGE;
  ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  ::close(fd);
  return sent == ssize_t(message.size());
}

}  // namespace pelbo::platform
