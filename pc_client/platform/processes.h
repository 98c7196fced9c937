// The processes of this machine: their ids, image names and program files,
// and ending one by id; facts about one process (alive, start time,
// arguments, parent) and its descendants. Windows: a Toolhelp snapshot,
// GetProcessTimes, the process's command line and TerminateProcess; Linux:
// /proc and signals.
#pragma once

#include <memory>
#include <optional>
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

// What can be told about one process.
struct ProcessFacts {
  // Still running: neither ended nor a zombie waiting to be reaped.
  bool alive = false;
  bool zombie = false;
  // When it started, Unix seconds; none when it cannot be read.
  std::optional<double> started;
  // Its arguments, the program first; empty when they cannot be read.
  std::vector<std::string> argv;
  // The id of the process that started it; 0 when unknown. On Windows the
  // id stays after that parent ended, and may since name another process.
  long long parent = 0;
};

// The facts about `pid`; none when no such process exists.
std::optional<ProcessFacts> process_facts(long long pid);

// One process's place in the tree.
struct ProcessLink {
  long long pid = 0;
  long long parent = 0;
  std::optional<double> started;
};

// Every process that could be seen, with its parent and start time.
std::vector<ProcessLink> process_links();

// The descendants of `root` among `links`, in the order they started. A
// process counts as a child only when it started no earlier than its parent,
// so a parent id that was reused after the real parent ended adopts nobody;
// a process whose start time is unknown is never counted.
std::vector<long long> descendants_in(long long root, std::vector<ProcessLink> links);

// The descendants of `pid` among the processes running now.
std::vector<long long> process_descendants(long long pid);

// The machine's processes; tests may install a fake (null restores the real one).
Processes& processes();
void set_processes(std::shared_ptr<Processes> backend);

}  // namespace pelbo::platform
