// Stand-in for the process runner until its implementation joins the build:
// nothing can be started yet. Remove this file (and its line in
// CMakeLists.txt) when process.cpp arrives.
#include <mutex>

#include "base/process.h"

namespace pelbo {
namespace {

constexpr const char* NOT_YET = "Starting programs isn't part of this build yet.";

std::mutex g_runner_mutex;
std::shared_ptr<ProcessRunner> g_runner;

}  // namespace

ProcessResult ProcessRunner::run(const ProcessOptions&) {
  ProcessResult r;
  r.error = NOT_YET;
  return r;
}

DetachedResult ProcessRunner::start_detached(const DetachedOptions&) {
  DetachedResult r;
  r.error = NOT_YET;
  return r;
}

ProcessRunner& process_runner() {
  std::lock_guard lock(g_runner_mutex);
  if (!g_runner) g_runner = std::make_shared<ProcessRunner>();
  return *g_runner;
}

void set_process_runner(std::shared_ptr<ProcessRunner> runner) {
  std::lock_guard lock(g_runner_mutex);
  g_runner = std::move(runner);
}

}  // namespace pelbo
