#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/thread.h"

namespace pelbo::platform {
namespace {

bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The write end of the running watch's pipe, for the signal handler.
std::atomic<int> g_signal_fd{-1};

void on_signal(int) {
  const int saved = errno;
  int fd = g_signal_fd.load();
  char c = 'i';
  if (fd >= 0) (void)!::write(fd, &c, 1);
  errno = saved;
}

}  // namespace

StandardStreams standard_streams() { return {fd_open(STDOUT_FILENO), fd_open(STDERR_FILENO)}; }

bool log_missing_streams_to(const std::filesystem::path& path, const std::string& first_text, StandardStreams present) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  write_all(fd, first_text);
  bool fd_is_target = false;
  for (auto [has, target] : {std::pair{present.out, STDOUT_FILENO}, std::pair{present.err, STDERR_FILENO}}) {
    if (has) continue;
    if (fd == target) {
      // The lowest free descriptor was the missing stream itself.
      ::fcntl(fd, F_SETFD, 0);
      fd_is_target = true;
    } else {
      ::dup2(fd, target);
    }
  }
  if (!fd_is_target) ::close(fd);
  std::clearerr(stdout);
  std::clearerr(stderr);
  return true;
}

void use_utf8_console() {}

struct InterruptWatch::Impl {
  int pipe_fds[2] = {-1, -1};
  struct sigaction old_int {
  }, old_term{};
  std::jthread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : impl_(std::make_unique<Impl>()) {
  if (::pipe2(impl_->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int read_fd = impl_->pipe_fds[0];
  g_signal_fd = impl_->pipe_fds[1];
  impl_->thread = spawn_thread("pelbo-signals", [read_fd, on_interrupt = std::move(on_interrupt)] {
    for (;;) {
      pollfd p{read_fd, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      char c = 0;
      if (::read(read_fd, &c, 1) != 1) continue;
      if (c == 'q') return;
      if (on_interrupt) on_interrupt();
    }
  });
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;  // a second signal ends the process
  ::sigaction(SIGINT, &sa, &impl_->old_int);
  ::sigaction(SIGTERM, &sa, &impl_->old_term);
}

InterruptWatch::~InterruptWatch() {
  if (impl_->pipe_fds[0] < 0) return;
  ::sigaction(SIGINT, &impl_->old_int, nullptr);
  ::sigaction(SIGTERM, &impl_->old_term, nullptr);
  g_signal_fd = -1;
  char c = 'q';
  (void)!::write(impl_->pipe_fds[1], &c, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->pipe_fds[0]);
  ::close(impl_->pipe_fds[1]);
}

}  // namespace pelbo::platform
