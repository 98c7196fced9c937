// The fake server agent's shells on Linux: bash on a pseudo-terminal.
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/process.h"
#include "support/fake_shell.h"

namespace pelbo::testing {

namespace {

// How many bytes at the end of `s` start a UTF-8 sequence that is not complete yet.
size_t incomplete_tail(const std::string& s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

winsize window(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols > 0 ? cols : 80);
  ws.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 24);
  return ws;
}

class PtyShell : public FakeShell {
 public:
  explicit PtyShell(FakeShellOptions o) : o_(std::move(o)) {
    winsize ws = window(o_.cols, o_.rows);
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
      done_ = true;
      return;
    }
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("PS1", "$ ", 1);
      if (!o_.home.empty() && chdir(o_.home.c_str()) != 0) _exit(126);
      execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
    reader_ = std::thread([this] { read_until_done(); });
  }
  ~PtyShell() override { stop(); }

  void input(const std::string& data) override {
    if (!done_ && write(fd_, data.data(), data.size()) < 0) return;
  }
  void resize(int cols, int rows) override {
    if (done_) return;
    winsize ws = window(cols, rows);
    ioctl(fd_, TIOCSWINSZ, &ws);
  }
  void hang_up() override {
    if (!done_) kill(pid_, SIGHUP);
  }
  void stop() override {
    if (!done_) kill(pid_, SIGKILL);
    if (reader_.joinable()) reader_.join();
  }

 private:
  void read_until_done() {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the shell and its children are gone
      pending.append(buf, static_cast<size_t>(n));
      const size_t keep = incomplete_tail(pending);
      std::string data = pending.substr(0, pending.size() - keep);
      pending.erase(0, pending.size() - keep);
      if (!data.empty()) o_.output(data);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    done_ = true;
    close(fd_);
    o_.exited(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  FakeShellOptions o_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::atomic<bool> done_{false};  // reaped: pid and fd are no longer ours
  std::thread reader_;
};

}  // namespace

std::unique_ptr<FakeShell> start_fake_shell(FakeShellOptions options) {
  return std::make_unique<PtyShell>(std::move(options));
}

Json run_fake_command(const std::string& command, const std::filesystem::path& cwd, double timeout_sec) {
  ProcessOptions run;
  run.argv = {"bash", "-c", command};
  run.timeout_sec = timeout_sec;
  run.cwd = cwd.string();
  const auto started = std::chrono::steady_clock::now();
  const auto r = process_runner().run(run);
  if (!r.started) return Json{{"success", false}, {"error", r.error}};
  return Json{{"exit_code", r.exit_code},
              {"stdout", r.out},
              {"stderr", r.err},
              {"duration_sec", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()}};
}

}  // namespace pelbo::testing
