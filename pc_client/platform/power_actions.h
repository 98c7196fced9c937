// Locking, suspending and shutting down the PC, and the synthetic input that
// wakes the screen. Windows: LockWorkStation, SetSuspendState with the
// native power action as a second way, the shutdown program and SendInput.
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

// Raw input events for waking the screen and typing the unlock PIN.
class WakeInput {
 public:
  virtual ~WakeInput() = default;
  virtual bool move_mouse_by(int dx, int dy, std::string& error) = 0;
  virtual bool key(int virtual_key, bool down, std::string& error) = 0;
  // Presses and releases the key of one character (UTF-8).
  virtual bool type_character(const std::string& character, std::string& error) = 0;
};

PowerActions& power_actions();
void set_power_actions(std::shared_ptr<PowerActions> backend);
WakeInput& wake_input();
void set_wake_input(std::shared_ptr<WakeInput> backend);

}  // namespace pelbo::platform
