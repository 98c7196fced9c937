// Locking, suspending and shutting down the PC, and whether the session is
// locked. Windows: LockWorkStation, SetSuspendState with the native power
// action as a second way, the shutdown program, the input desktop's name.
// A Linux test machine offers none of them and answers so.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pelbo::platform {

class PowerActions {
 public:
  virtual ~PowerActions() = default;
  // Locks the session at once.
  virtual bool lock(std::string& error) = 0;
  // Whether the system's "shutdown" program may be run for shutdown,
  // restart and cancel; `error` says why not.
  virtual bool can_shut_down(std::string& error) = 0;
  virtual bool can_suspend() = 0;
  // Asks for sleep (enabling the shutdown privilege first); returns when the
  // PC wakes again. False when the system refused.
  virtual bool suspend() = 0;
  // True while the session is locked; none when that cannot be told.
  virtual std::optional<bool> session_locked() = 0;
};

PowerActions& power_actions();
void set_power_actions(std::shared_ptr<PowerActions> backend);

}  // namespace pelbo::platform
