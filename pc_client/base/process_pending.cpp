// TEMPORARY placeholder, to be replaced by the real process runner: every
// start fails, so callers take their "could not start" paths.
#include "base/process.h"

#include <mutex>

#include "base/text.h"

namespace pelbo {
namespace {

const char* const NOT_YET = "Starting programs isn't available in this build yet.";

std::mutex runner_mutex;
std::shared_ptr<ProcessRunner> current_runner;

}  // namespace

ProcessResult ProcessRunner::run(const ProcessOptions&) {
  ProcessResult result;
  result.error = NOT_YET;
  return result;
}

DetachedResult ProcessRunner::start_detached(const DetachedOptions&) {
  DetachedResult result;
  result.error = NOT_YET;
  return result;
}

ProcessRunner& process_runner() {
  std::lock_guard lock(runner_mutex);
  if (!current_runner) current_runner = std::make_shared<ProcessRunner>();
  return *current_runner;
}

void set_process_runner(std::shared_ptr<ProcessRunner> runner) {
  std::lock_guard lock(runner_mutex);
  current_runner = std::move(runner);
}

std::optional<std::string> find_program(const std::string&) { return std::nullopt; }

// Placeholder for the CommandLineToArgvW rules: blank-separated words only.
std::vector<std::string> split_windows_command_line(std::string_view text) { return split_ws(text); }

}  // namespace pelbo
