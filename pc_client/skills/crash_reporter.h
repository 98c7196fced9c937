// The crash reporter: one short, scrubbed report to the hub for each
// uncaught failure (the process's terminate handler, a spawn_thread body, a
// window callback), at most five in any rolling hour and one per distinct
// failure an hour, counted across restarts in crash_reports.json. Reporting
// never throws and never holds the agent up for more than five seconds.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/json.h"

namespace pelbo::updater_skill {

inline constexpr int REPORT_MAX_PER_HOUR = 5;
inline constexpr double REPORT_WINDOW_SEC = 3600;
inline constexpr double REPORT_TIMEOUT = 4;
inline constexpr const char* CRASH_FILE = "crash_reports.json";
inline constexpr size_t MESSAGE_CHARS = 500;
inline constexpr size_t STACK_CHARS = 6000;
inline constexpr size_t CONTEXT_VALUE_CHARS = 200;

// False when PELBO_TELEMETRY says off ("off", "0", "false", "no", "none",
// "disabled", in any case, blanks around ignored).
bool telemetry_enabled();
bool telemetry_enabled(const std::optional<std::string>& setting);

// One failure as a report sees it.
struct Failure {
  std::string type;     // the exception type's name
  std::string message;  // its text
  std::string stack;    // the formatted trace, causes first, the failure's own line last
  std::string frame;    // the innermost frame that locates it ("module:0x1f2e"); empty without a stack
};

// The failure an exception holds, with its nested causes and, where its
// throw was seen, where it was thrown. None for no exception and for the
// kinds never reported (a thread's forced unwinding on exit or cancel).
std::optional<Failure> describe_exception(std::exception_ptr error);

// SHA-1 of "type|frame", 40 lower-case hex digits.
std::string fingerprint(const Failure& failure);

struct ReporterOptions {
  const Clock* clock = nullptr;                             // default: the system clock
  std::function<std::filesystem::path()> ledger;            // default: the data folder's CRASH_FILE
  std::function<std::pair<std::string, std::string>()> hub; // default: _hub()
  std::function<bool()> telemetry;                          // default: telemetry_enabled()
};

class CrashReporter {
 public:
  explicit CrashReporter(ReporterOptions options = {});

  // True when a report went to the sender. With `wait`, waits for the send
  // at most REPORT_TIMEOUT + 1 seconds.
  bool report(const Failure& failure, const Json& context = nullptr, bool wait = false);
  bool report(std::exception_ptr error, const Json& context = nullptr, bool wait = false);

  // The ledger's decision for one fingerprint; an allowed one is counted.
  bool _allow_report(const std::string& fingerprint);

  // The CrashReport record, scrubbed and clipped.
  Json build_report(const Failure& failure, const Json& context) const;

 private:
  struct State;
  ReporterOptions options_;
  std::shared_ptr<State> state_;
};

// The process's reporter.
CrashReporter& crash_reporter();
bool report_exception(std::exception_ptr error, const Json& context = nullptr, bool wait = false);
bool report_exception(const Failure& failure, const Json& context = nullptr, bool wait = false);

// For the window toolkit's callback trampoline (the entry hands it to the
// toolkit): once the reporter is installed, a callback's failure is logged
// without its secrets and reported with {"where": "window"}. Never throws.
void report_callback_exception(std::exception_ptr error);

// Installs the terminate handler and the spawn_thread handler, once per
// process. Always true.
bool install_crash_reporter();

}  // namespace pelbo::updater_skill
