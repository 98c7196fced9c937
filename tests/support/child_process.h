// A real child process for tests that launch programs: a fresh environment,
// its standard output (with standard error) read line by line, and its exit
// code. Waits have generous deadlines; the child is killed if still running
// when the object goes away.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelbo::testing {

struct ChildOptions {
  std::vector<std::string> argv;
  // The child's whole environment; nothing is inherited.
  std::map<std::string, std::string> env;
  // Start with standard output and standard error closed, as a program
  // started without a console.
  bool no_console = false;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of output, without its line break; none at the end of the
  // output or after `timeout_sec`.
  std::optional<std::string> read_line(double timeout_sec = 20);
  // The rest of the output, until the child closes it.
  std::string read_rest(double timeout_sec = 20);
  // Ends the child's standard input.
  void close_stdin();
  // The exit code; none when it did not exit within `timeout_sec`.
  std::optional<int> wait(double timeout_sec = 20);
  // Sends a signal (SIGINT for Ctrl+C) to the child.
  void signal(int sig);
  // The child's process id (-1 when it could not start).
  pid_t pid() const { return pid_; }

 private:
  bool fill(double timeout_sec);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

// Runs a program to its end: its exit code (none: no exit in time) and output.
struct ChildRun {
  std::optional<int> exit_code;
  std::string output;
};
ChildRun run_child(const ChildOptions& options, double timeout_sec = 30);

// A number of a process's /proc/<pid>/status line ("RssAnon" in KiB,
// "Threads"); none when the process or the line is gone.
std::optional<long long> process_status(pid_t pid, const std::string& key);

}  // namespace pelbo::testing
