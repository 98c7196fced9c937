// Sleep, wake, shutdown, restart and sign-out as three plain callbacks, for
// the hub engine: it tells the hub why the PC drops off and connects again
// as soon as the PC is awake.
//
// The callbacks run on the thread "pelbo-power" and the system waits for
// them, so each must be short and bounded, and safe to call from a thread
// other than the engine's. One wake may bring two resume calls in a row.
// Whatever a callback throws is swallowed.
#pragma once

#include <functional>
#include <string>

#include "platform/power_signals.h"

namespace pelbo {

class PowerEvents {
 public:
  using Callback = std::function<void()>;
  // Called with "shutdown" (also for a restart) or "logoff".
  using SessionEndCallback = std::function<void(const std::string& kind)>;

  // Nothing runs until start().
  PowerEvents(Callback on_suspend, Callback on_resume, SessionEndCallback on_session_end);

  // Starts the thread on the first call; every call waits up to 2 s for the
  // source to be set up and gives whether it is live.
  bool start();
  // Ends the source for good. Also done when the object goes away.
  void stop();

  // The source, for tests that deliver messages to the Windows window.
  const platform::PowerSignalSource& source() const { return source_; }

 private:
  platform::PowerSignalSource source_;
};

}  // namespace pelbo
