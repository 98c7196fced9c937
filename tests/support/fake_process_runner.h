// A process runner for tests: records every run and detached start, and
// answers from a script of results (by program name, else the default).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/process.h"

namespace pelbo::testing {

class FakeProcessRunner final : public ProcessRunner {
 public:
  ProcessResult run(const ProcessOptions& options) override;
  DetachedResult start_detached(const DetachedOptions& options) override;

  // The answer for runs whose argv[0] is `program`; others get `default_result`.
  void answer(const std::string& program, ProcessResult result);
  // A run that answers by looking at the options.
  void answer_with(std::function<ProcessResult(const ProcessOptions&)> fn);
  ProcessResult default_result = ok_result();
  DetachedResult detached_result = DetachedResult{true, 4242, ""};

  std::vector<ProcessOptions> runs() const;
  std::vector<DetachedOptions> starts() const;

  static ProcessResult ok_result(std::string out = "", int exit_code = 0);
  static ProcessResult not_started(std::string error = "program not found");

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ProcessResult> answers_;
  std::function<ProcessResult(const ProcessOptions&)> answer_fn_;
  std::vector<ProcessOptions> runs_;
  std::vector<DetachedOptions> starts_;
};

// Installs a fake runner for the scope and puts the previous one back.
class ScopedFakeRunner {
 public:
  ScopedFakeRunner();
  ~ScopedFakeRunner();
  FakeProcessRunner& operator*() { return *fake_; }
  FakeProcessRunner* operator->() { return fake_.get(); }

 private:
  std::shared_ptr<FakeProcessRunner> fake_;
};

// True when this build can really start programs.
bool real_process_runner_works();

}  // namespace pelbo::testing
