#include "base/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelbo {
namespace {

class SystemClock final : public Clock {
 public:
  double monotonic() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  double wall() const override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
};

class RealSleeper final : public Sleeper {
 public:
  bool sleep_for(double seconds, std::stop_token stop) override {
    if (seconds < 0) seconds = 0;
    auto span = std::chrono::duration<double>(seconds);
    if (!stop.stop_possible()) {
      std::this_thread::sleep_for(span);
      return true;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, span, [] { return false; }) && !stop.stop_requested();
  }
};

}  // namespace

// Neither is ever destroyed: a thread still waiting while the program exits
// (an uploader, an action's pause) must not find a destroyed sleeper.
Clock& system_clock() {
  static SystemClock& clock = *new SystemClock;
  return clock;
}

Sleeper& real_sleeper() {
  static RealSleeper& sleeper = *new RealSleeper;
  return sleeper;
}

std::optional<std::tm> local_time(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return std::nullopt;
#else
  if (!localtime_r(&t, &local)) return std::nullopt;
#endif
  return local;
}

std::string local_time_text(const char* format) {
  auto local = local_time(std::time(nullptr));
  char buf[64];
  if (!local || std::strftime(buf, sizeof buf, format, &*local) == 0) return "";
  return buf;
}

}  // namespace pelbo
