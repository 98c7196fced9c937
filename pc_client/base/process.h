// Starting outside programs: always from an argument list, never through a
// command shell. A run can feed standard input, cap the output it keeps,
// end the whole process tree on a time-out and open no console window.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct ProcessOptions {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv{};
  // Variables set on top of the inherited environment ...
  std::map<std::string, std::string> env{};
  // ... and variables removed from it.
  std::vector<std::string> env_remove{};
  std::optional<std::string> cwd{};
  // Written to the child's standard input, which is then closed. Without
  // it the child's standard input is empty (the null device).
  std::optional<std::string> stdin_data{};
  // Seconds; on expiry the child and every descendant are ended.
  std::optional<double> timeout_sec{};
  // Bytes of each stream kept; the rest is read and dropped.
  size_t max_stdout = 4 << 20;
  size_t max_stderr = 1 << 20;
  // No console window for console programs (Windows).
  bool no_window = true;
};

struct ProcessResult {
  bool started = false;     // false: the program could not be started (see error)
  int exit_code = -1;       // the child's exit code; -1 when it did not exit by itself
  bool timed_out = false;   // ended by the time-out
  std::string out{};        // standard output, capped
  std::string err{};        // standard error, capped
  bool out_truncated = false;
  bool err_truncated = false;
  std::string error{};      // why it could not start, as a sentence
};

struct DetachedOptions {
  std::vector<std::string> argv{};
  std::map<std::string, std::string> env{};
  std::vector<std::string> env_remove{};
  std::optional<std::string> cwd{};
  bool no_window = true;
  // Windows: a new process group and a break-away from the parent's job, so
  // the child outlives this program. POSIX: a new session.
  bool new_process_group = true;
  // Windows: a console window of the child's own (in place of no window).
  // POSIX systems have no console to give: the child runs without one.
  bool new_console = false;
  // The child's standard error goes to this file (made new, readable by the
  // user only where permission bits count), else to the null device.
  std::optional<std::string> stderr_file{};
};

struct DetachedResult {
  bool started = false;
  long long pid = 0;
  std::string error{};
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs to completion (or the time-out) and collects the output.
  virtual ProcessResult run(const ProcessOptions& options);
  // Starts and does not wait; the child inherits no handles.
  virtual DetachedResult start_detached(const DetachedOptions& options);
};

// The process-wide runner; tests may install a fake.
ProcessRunner& process_runner();
void set_process_runner(std::shared_ptr<ProcessRunner> runner);

// The full path of a program found on PATH (and, on Windows, with the
// PATHEXT endings); none when it is not there.
std::optional<std::string> find_program(const std::string& name);

// One Windows command line from an argument list, quoted so that
// CommandLineToArgvW (and the C runtime) read back exactly the same list.
// The program name (argv[0]) is read by simpler rules that know no escapes;
// it cannot hold a double quote (no Windows file name does), so any there are
// left out.
std::string windows_command_line(const std::vector<std::string>& argv);

// The argument list that CommandLineToArgvW reads from a command line: the
// program name ends at the next space or tab, or when quoted at the next
// quote; later arguments follow the backslash and quote rules. An empty line
// gives an empty list.
std::vector<std::string> split_windows_command_line(std::string_view line);

}  // namespace pelbo
