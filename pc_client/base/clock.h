// Time sources and waiting, injected wherever there is a timer, budget,
// back-off or poll, so tests can run on a fake clock.
#pragma once

#include <stop_token>

namespace pelbo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock with an arbitrary origin.
  virtual double monotonic() const = 0;
  // Seconds since the Unix epoch.
  virtual double wall() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits `seconds`; returns false early when `stop` is requested.
  virtual bool sleep_for(double seconds, std::stop_token stop = {}) = 0;
};

// The process's real clock and sleeper.
Clock& system_clock();
Sleeper& real_sleeper();

}  // namespace pelbo
