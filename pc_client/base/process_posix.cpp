// ProcessRunner on POSIX systems: programs started from an argument list.
// The child leads its own process group, so a time-out can end it with
// every descendant that stayed in the group.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/env.h"
#include "base/paths.h"
#include "base/process.h"

namespace pelbo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a timed-out tree gets between SIGTERM and SIGKILL, and how long
// the output is still read after SIGKILL (a process outside the group may
// hold the pipes open).
constexpr auto TERM_GRACE = std::chrono::milliseconds(1000);
constexpr auto DRAIN_AFTER_KILL = std::chrono::milliseconds(1000);

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> search_path(const std::string& name, const std::string& path_list) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    // Made absolute here: the child changes its folder before exec.
    std::string path = name[0] == '/' ? name : std::filesystem::absolute(name).string();
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    // An empty entry would mean the working folder; it is not searched.
    if (!dir.empty()) {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

std::string default_path() {
  return get_env("PATH").value_or(DEFAULT_PATH);
}

std::string env_key(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Everything the child needs, built before it is started: after a fork
// only async-signal-safe calls are allowed.
struct ExecPlan {
  std::string program;
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  std::string cwd;  // empty: the parent's
  int max_fd = 0;

  // The NULL-terminated arrays that execve takes.
  char** argv_ptrs() { return pointers(args, argv); }
  char** envp_ptrs() { return pointers(env, envp); }

 private:
  static char** pointers(std::vector<std::string>& from, std::vector<char*>& to) {
    to.clear();
    for (auto& s : from) to.push_back(s.data());
    to.push_back(nullptr);
    return to.data();
  }
};

// Fills `plan` or gives the sentence that says why the program can't start.
std::string make_plan(ExecPlan& plan, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& overlay, const std::vector<std::string>& removed,
                      const std::optional<std::string>& cwd) {
  if (argv.empty() || argv[0].empty()) return "No program was given to start.";
  std::set<std::string> drop(removed.begin(), removed.end());
  for (auto& [key, value] : overlay) drop.insert(key);
  for (auto& entry : environment_entries())
    if (!drop.count(env_key(entry))) plan.env.push_back(std::move(entry));
  for (auto& [key, value] : overlay) plan.env.push_back(key + "=" + value);

  // The program is looked up on the PATH that the child will have.
  auto path_it = overlay.find("PATH");
  bool path_removed = std::find(removed.begin(), removed.end(), "PATH") != removed.end();
  std::string path_list = path_it != overlay.end() ? path_it->second : path_removed ? DEFAULT_PATH : default_path();
  auto program = search_path(argv[0], path_list);
  if (!program) return "Couldn't start " + argv[0] + ": the program wasn't found.";
  plan.program = *program;
  plan.args = argv;
  if (cwd && !cwd->empty()) {
    struct stat st {};
    if (::stat(cwd->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return "Couldn't start " + argv[0] + ": the folder " + *cwd + " doesn't exist.";
    plan.cwd = *cwd;
  }
  struct rlimit lim {};
  plan.max_fd = (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
                    ? int(std::min<rlim_t>(lim.rlim_cur, 1 << 16))
                    : 1 << 16;
  return {};
}

void write_all_raw(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= size_t(n);
  }
}

// In the child after fork: standard descriptors, folder, signals, no other
// inherited descriptors, then exec. On failure the errno goes to
// `report_fd` (close-on-exec, so a successful exec closes it unwritten).
[[noreturn]] void exec_child(const ExecPlan& plan, char** argv, char** envp, int in, int out, int err, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  // Lift every descriptor in play above the standard three first, so that
  // placing one cannot overwrite another.
  int err_no = 0;
  int sources[3] = {in, out, err};
  for (int* fd : {&sources[0], &sources[1], &sources[2], &report_fd}) {
    if (*fd > 2) continue;
    int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) err_no = errno;
    else *fd = moved;
  }
  for (int target = 0; target < 3 && !err_no; ++target)
    if (::dup2(sources[target], target) != target) err_no = errno;
  if (!err_no && !plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) err_no = errno;
  if (!err_no) {
    for (int fd = 3; fd < report_fd; ++fd) ::close(fd);
    bool closed = false;
#ifdef SYS_close_range
    closed = ::syscall(SYS_close_range, unsigned(report_fd + 1), ~0u, 0u) == 0;
#endif
    for (int fd = report_fd + 1; !closed && fd < plan.max_fd; ++fd) ::close(fd);
    ::execve(plan.program.c_str(), argv, envp);
    err_no = errno;
  }
  write_all_raw(report_fd, &err_no, sizeof err_no);
  ::_exit(127);
}

// Starts the plan's program with `in`, `out` and `err` as its standard
// descriptors (each above 2), leading a new process group, with default
// signal handling and no other inherited descriptor. posix_spawn runs none
// of the fork handlers that loaded libraries register (Tcl's would run in
// the child), and gives a failed exec as its own result: 0 or an errno.
int spawn_plan(ExecPlan& plan, int in, int out, int err, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = ::posix_spawn_file_actions_init(&actions)) return rc;
  if (int rc = ::posix_spawnattr_init(&attr)) {
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  int rc = 0;
  const int sources[3] = {in, out, err};
  for (int target = 0; target < 3 && !rc; ++target)
    rc = ::posix_spawn_file_actions_adddup2(&actions, sources[target], target);
  if (!rc && !plan.cwd.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());
  if (!rc) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&none);
  if (!rc) rc = ::posix_spawnattr_setsigdefault(&attr, &defaults);
  if (!rc) rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (!rc) rc = ::posix_spawnattr_setpgroup(&attr, 0);
  if (!rc) rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (!rc) rc = ::posix_spawn(&pid, plan.program.c_str(), &actions, &attr, plan.argv_ptrs(), plan.envp_ptrs());
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Moves a descriptor above the standard three (a program started without
// them gets its pipes there), keeping it close-on-exec.
bool lift_above_standard(int& fd) {
  if (fd > 2) return true;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  ::close(fd);
  fd = moved;
  return true;
}

// Reads exactly `size` bytes; false when the pipe closes before that.
bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string exec_error(const std::string& name, int err_no) {
  if (err_no == ENOENT) return "Couldn't start " + name + ": the program wasn't found.";
  return "Couldn't start " + name + ": " + std::strerror(err_no) + ".";
}

// Whether the child has ended, without reaping it: a zombie keeps its pid,
// and with it the process group's id, from being reused.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// SIGPIPE is blocked on this thread while it feeds a child's standard input;
// a signal raised by a write to a closed pipe is taken back before the mask
// is restored, so the program never sees it.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      while (::sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_{}, old_mask_{};
  bool was_pending_ = false;
};

struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  size_t cap = 0;

  // Reads what is there; false at the end of the stream.
  bool read_some() {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      size_t room = cap > text->size() ? cap - text->size() : 0;
      text->append(buf, std::min(room, size_t(n)));
      if (size_t(n) > room) *truncated = true;
      if (size_t(n) < sizeof buf) return true;
    }
  }
};

}  // namespace

std::optional<std::string> find_program(const std::string& name) { return search_path(name, default_path()); }

ProcessResult ProcessRunner::run(const ProcessOptions& options) {
  ProcessResult result;
  ExecPlan plan;
  result.error = make_plan(plan, options.argv, options.env, options.env_remove, options.cwd);
  if (!result.error.empty()) return result;
  const std::string& name = options.argv[0];

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) close_fd(p[0]), close_fd(p[1]);
  };
  bool ok = ::pipe2(out_pipe, O_CLOEXEC) == 0 && ::pipe2(err_pipe, O_CLOEXEC) == 0;
  if (ok && options.stdin_data) {
    ok = ::pipe2(in_pipe, O_CLOEXEC) == 0;
  } else if (ok) {
    in_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ok = in_pipe[0] >= 0;
  }
  ok = ok && lift_above_standard(in_pipe[0]) && lift_above_standard(out_pipe[1]) && lift_above_standard(err_pipe[1]);
  if (!ok) {
    result.error = "Couldn't start " + name + ": " + std::strerror(errno) + ".";
    close_all();
    return result;
  }

  pid_t pid = -1;
  if (int err_no = spawn_plan(plan, in_pipe[0], out_pipe[1], err_pipe[1], pid)) {
    close_all();
    result.error = exec_error(name, err_no);
    return result;
  }
  ::setpgid(pid, pid);  // also here, so the group exists before any kill
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  result.started = true;

  SigpipeGuard sigpipe_guard;
  for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A pidfd makes the child's end wake poll; without one, poll in slices.
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif

  Capture out{out_pipe[0], &result.out, &result.out_truncated, options.max_stdout};
  Capture err{err_pipe[0], &result.err, &result.err_truncated, options.max_stderr};
  // The captures own the read ends now: closing them twice could close a
  // descriptor another thread has been given meanwhile.
  out_pipe[0] = err_pipe[0] = -1;
  std::string_view input = options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view();
  size_t fed = 0;
  if (in_pipe[1] >= 0 && input.empty()) close_fd(in_pipe[1]);

  enum class Phase { running, terminating, killed } phase = Phase::running;
  std::optional<SteadyClock::time_point> deadline;
  if (options.timeout_sec) {
    double sec = std::max(0.0, *options.timeout_sec);
    deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(sec));
  }
  bool exited = false;
  bool exited_by_itself = false;  // before the time-out struck
  for (;;) {
    if (!exited) exited = has_exited(pid);
    if (exited && in_pipe[1] >= 0) close_fd(in_pipe[1]);
    bool streams_open = out.fd >= 0 || err.fd >= 0;
    if (!streams_open && exited) break;

    auto now = SteadyClock::now();
    if (deadline && now >= *deadline) {
      if (phase == Phase::running) {
        result.timed_out = true;
        exited_by_itself = exited;
        ::kill(-pid, SIGTERM);
        phase = Phase::terminating;
        deadline = now + TERM_GRACE;
      } else if (phase == Phase::terminating) {
        ::kill(-pid, SIGKILL);
        phase = Phase::killed;
        deadline = now + DRAIN_AFTER_KILL;
      } else {
        break;  // something outside the group holds the pipes: stop reading
      }
      continue;
    }

    pollfd fds[4];
    int count = 0;
    for (int fd : {out.fd, err.fd}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (in_pipe[1] >= 0) fds[count++] = {in_pipe[1], POLLOUT, 0};
    if (pidfd >= 0 && !exited) fds[count++] = {pidfd, POLLIN, 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      wait_ms = int(std::min<long long>(left, 1 << 30));
    }
    if (pidfd < 0 && !exited) wait_ms = wait_ms < 0 ? 50 : std::min(wait_ms, 50);
    if (::poll(fds, nfds_t(count), wait_ms) < 0) {
      if (errno == EINTR) continue;
      ::kill(-pid, SIGKILL);  // cannot watch it any more: do not wait on it blindly
      break;
    }
    for (int k = 0; k < count; ++k) {
      if (!fds[k].revents) continue;
      if (fds[k].fd == out.fd) {
        if (!out.read_some()) close_fd(out.fd);
      } else if (fds[k].fd == err.fd) {
        if (!err.read_some()) close_fd(err.fd);
      } else if (fds[k].fd == in_pipe[1]) {
        ssize_t n = ::write(in_pipe[1], input.data() + fed, std::min<size_t>(input.size() - fed, 65536));
        if (n > 0) fed += size_t(n);
        bool failed = n < 0 && errno != EINTR && errno != EAGAIN;
        if (failed || fed == input.size() || (fds[k].revents & (POLLERR | POLLHUP))) close_fd(in_pipe[1]);
      }
    }
  }
  // A tree that was told to end gets no further chance: whatever of it is
  // left goes now. The unreaped child keeps the group id from reuse.
  if (phase == Phase::terminating) ::kill(-pid, SIGKILL);
  close_fd(out.fd);
  close_fd(err.fd);
  close_fd(pidfd);
  close_all();
  int code = wait_child(pid);
  // The child's own code counts when it ended before the time-out struck.
  result.exit_code = result.timed_out && !exited_by_itself ? -1 : code;
  return result;
}

DetachedResult ProcessRunner::start_detached(const DetachedOptions& options) {
  DetachedResult result;
  ExecPlan plan;
  result.error = make_plan(plan, options.argv, options.env, options.env_remove, options.cwd);
  if (!result.error.empty()) return result;
  const std::string& name = options.argv[0];

  // The middle process reports the final pid on one pipe, the final one an
  // exec failure on the other.
  int pid_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int err_out = options.stderr_file
                    ? ::open(options.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                    : ::fcntl(null_out, F_DUPFD_CLOEXEC, 0);
  auto close_all = [&] {
    for (int* fd : {&pid_pipe[0], &pid_pipe[1], &report[0], &report[1], &null_in, &null_out, &err_out}) close_fd(*fd);
  };
  if (null_in < 0 || null_out < 0 || err_out < 0 || ::pipe2(pid_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    result.error = "Couldn't start " + name + ": " + std::strerror(errno) + ".";
    close_all();
    return result;
  }
  char** argv = plan.argv_ptrs();
  char** envp = plan.envp_ptrs();
  // Two forks: the middle process ends at once, so the program's child is
  // adopted by init and never lingers here as a zombie.
  pid_t middle = ::fork();
  if (middle == 0) {
    if (options.new_process_group) ::setsid();
    pid_t child = ::fork();
    if (child == 0) exec_child(plan, argv, envp, null_in, null_out, err_out, report[1]);
    long long child_pid = child;
    write_all_raw(pid_pipe[1], &child_pid, sizeof child_pid);
    ::_exit(0);
  }
  int fork_errno = errno;
  close_fd(pid_pipe[1]);
  close_fd(report[1]);
  if (middle < 0) {
    result.error = "Couldn't start " + name + ": " + std::strerror(fork_errno) + ".";
    close_all();
    return result;
  }
  wait_child(middle);
  long long child_pid = 0;
  bool have_pid = read_all(pid_pipe[0], &child_pid, sizeof child_pid) && child_pid > 0;
  int err_no = 0;
  if (have_pid && !read_all(report[0], &err_no, sizeof err_no)) err_no = 0;  // closed unwritten: exec'd
  close_all();
  if (!have_pid) result.error = "Couldn't start " + name + ": the process could not be created.";
  else if (err_no != 0) result.error = exec_error(name, err_no);
  else result.started = true, result.pid = child_pid;
  return result;
}

}  // namespace pelbo
