// One engine run against a test hub, on a thread of its own, with a manual
// clock and everything it writes kept in a temporary folder.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

namespace pelbo::testing {

inline constexpr const char* TEST_KEY = "abcdefghij0123456789KEY";

class EngineRun {
 public:
  // `options` may override the defaults below; `services` are used as given.
  EngineRun(const TestHub& hub, EngineServices services = {},
            const std::function<void(EngineOptions&)>& adjust = {});
  ~EngineRun();

  void start();
  // Waits for run() to return (real time, generously).
  bool wait_ended(double seconds = 10.0);

  std::vector<std::string> logs() const;
  std::vector<std::pair<std::string, std::string>> statuses() const;
  std::vector<Json> events() const;
  // Waits until a log line contains `part`.
  bool wait_log(const std::string& part, double seconds = 10.0) const;
  bool wait_for(const std::function<bool()>& pred, double seconds = 10.0) const;
  int count_logs(const std::string& part) const;
  // The seconds of each "[-] Reconnecting in N.Ns..." line.
  std::vector<double> backoffs() const;

  PCClientNode& node() { return *node_; }
  ManualClock clock;
  TempDir dir;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> logs_;
  std::vector<std::pair<std::string, std::string>> statuses_;
  std::vector<Json> events_;
  std::unique_ptr<PCClientNode> node_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

}  // namespace pelbo::testing
