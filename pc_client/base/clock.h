// Time sources and waiting, injected wherever there is a timer, budget,
// back-off or poll, so tests can run on a fake clock.
#pragma once

#include <ctime>
#include <optional>
#include <stop_token>
#include <string>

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

// The local calendar time of `t`; none when the system cannot tell.
std::optional<std::tm> local_time(std::time_t t);
// The local time now in strftime's `format`; empty when it cannot be told.
std::string local_time_text(const char* format);

}  // namespace pelbo
