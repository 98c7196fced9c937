// The processes of this machine: their ids, image names and program files,
// and ending one by id. Windows: a Toolhelp snapshot and TerminateProcess;
// Linux: /proc and signals.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelbo::platform {

struct ProcessEntry {
  long long pid = 0;
  // The image name ("chrome.exe" on Windows, "chrome" on Linux); empty when
  // it cannot be read.
  std::string name;
  // The program file's full path; empty when it cannot be read.
  std::string exe_path;
};

enum class EndOutcome { ended, gone, denied, failed };

class Processes {
 public:
  virtual ~Processes() = default;
  // Every process that could be seen, in the system's order.
  virtual std::vector<ProcessEntry> list() = 0;
  // Asks the process to end (`force` false) or kills it (`force` true).
  virtual EndOutcome end(long long pid, bool force) = 0;
  // This program's own process id.
  virtual long long own_pid() = 0;
};

// The machine's processes; tests may install a fake (null restores the real one).
Processes& processes();
void set_processes(std::shared_ptr<Processes> backend);

}  // namespace pelbo::platform
