#include "support/fake_process_runner.h"

namespace pelbo::testing {

ProcessResult FakeProcessRunner::run(const ProcessOptions& options) {
  std::lock_guard lock(mutex_);
  runs_.push_back(options);
  if (answer_fn_) return answer_fn_(options);
  if (!options.argv.empty()) {
    if (auto it = answers_.find(options.argv[0]); it != answers_.end()) return it->second;
  }
  return default_result;
}

DetachedResult FakeProcessRunner::start_detached(const DetachedOptions& options) {
  std::lock_guard lock(mutex_);
  starts_.push_back(options);
  return detached_result;
}

void FakeProcessRunner::answer(const std::string& program, ProcessResult result) {
  std::lock_guard lock(mutex_);
  answers_[program] = std::move(result);
}

void FakeProcessRunner::answer_with(std::function<ProcessResult(const ProcessOptions&)> fn) {
  std::lock_guard lock(mutex_);
  answer_fn_ = std::move(fn);
}

std::vector<ProcessOptions> FakeProcessRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::vector<DetachedOptions> FakeProcessRunner::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

ProcessResult FakeProcessRunner::ok_result(std::string out, int exit_code) {
  ProcessResult result;
  result.started = true;
  result.exit_code = exit_code;
  result.out = std::move(out);
  return result;
}

ProcessResult FakeProcessRunner::not_started(std::string error) {
  ProcessResult result;
  result.error = std::move(error);
  return result;
}

ScopedFakeRunner::ScopedFakeRunner() : fake_(std::make_shared<FakeProcessRunner>()) { set_process_runner(fake_); }
ScopedFakeRunner::~ScopedFakeRunner() { set_process_runner(nullptr); }

bool real_process_runner_works() {
  ProcessOptions options;
  options.argv = {"true"};
  return process_runner().run(options).started;
}

}  // namespace pelbo::testing
