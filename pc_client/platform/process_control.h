// Ending another process by its id.
#pragma once

#include <optional>
#include <string>

namespace pelbo::platform {

long long current_process_id();

// The process's name ("notepad.exe", "sleep"); none when no process has
// that id.
std::optional<std::string> process_name(long long pid);

// Whether the process still runs (a zombie does not).
bool process_running(long long pid);

enum class EndStatus {
  requested,      // the request went out (or the process is already ending)
  gone,           // no such process
  access_denied,  // the system refused
  failed,         // any other failure; see the error text
};

struct EndResult {
  EndStatus status = EndStatus::failed;
  std::string error;
};

// Asks the process to end: SIGTERM; on Windows TerminateProcess, as it has
// no polite request for a process without windows.
EndResult request_end_process(long long pid);
// Ends it at once: SIGKILL; on Windows TerminateProcess.
EndResult kill_process(long long pid);

}  // namespace pelbo::platform
