// Stands in for the process runner until its implementation is part of the
// build: it starts nothing and says so.
#include "base/process.h"

#include <mutex>

namespace pelbo {
namespace {

const char* NOT_BUILT = "Starting programs isn't available in this build.";

std::mutex g_mutex;
std::shared_ptr<ProcessRunner> g_runner;

}  // namespace

ProcessResult ProcessRunner::run(const ProcessOptions&) {
  ProcessResult r;
  r.error = NOT_BUILT;
  return r;
}

DetachedResult ProcessRunner::start_detached(const DetachedOptions&) {
  DetachedResult r;
  r.error = NOT_BUILT;
  return r;
}

ProcessRunner& process_runner() {
  std::lock_guard lock(g_mutex);
  if (!g_runner) g_runner = std::make_shared<ProcessRunner>();
  return *g_runner;
}

void set_process_runner(std::shared_ptr<ProcessRunner> runner) {
  std::lock_guard lock(g_mutex);
  g_runner = std::move(runner);
}

}  // namespace pelbo
