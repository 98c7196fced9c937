// The system objects behind "one copy per session": a lock whose holder is
// the running copy, and two signals (Show, Quit) that other processes send
// to it.
//
// Windows: the named mutex "Local\<name>.Instance" and the auto-reset events
// "Local\<name>.Show" and "Local\<name>.Quit" of the session.
// Linux: flock on "<name>.lock" and a datagram socket "<name>.sock" in the
// user's runtime folder ($XDG_RUNTIME_DIR when it is a private folder of this
// user, else /tmp/<name>-<user>, made with mode 0700).
#pragma once

#include <memory>
#include <string>

namespace pelbo::platform {

enum class InstanceSignal { show, quit };

enum class InstanceWait { show, quit, timeout, failed };

// What the running copy holds once it owns the name.
class InstanceHandles {
 public:
  virtual ~InstanceHandles() = default;
  // Both signal channels exist.
  virtual bool has_channels() const = 0;
  // How often an endless wait still looks again when the interrupt could
  // not be made.
  static constexpr int NO_INTERRUPT_WAIT_MS = 400;
  // Waits up to `timeout_ms` for a signal, a negative one without end.
  // Signals that arrive while nobody waits collapse into one of each kind;
  // with both pending, Show comes first.
  virtual InstanceWait wait(int timeout_ms) = 0;
  // From any thread: ends the wait in progress, and every later one at
  // once, with `timeout`.
  virtual void interrupt() = 0;
  // Closes the signal channels, then the lock.
  virtual void close_channels() = 0;
  virtual void close_lock() = 0;
};

struct InstanceClaim {
  // False: another copy holds the name.
  bool acquired = false;
  // Absent when acquired without the objects (an unexpected system error:
  // this copy then runs without the lock and without signals).
  std::unique_ptr<InstanceHandles> handles;
};

InstanceClaim claim_instance(const std::string& name);

// Sends `signal` to the copy that holds `name`; true when it was delivered.
bool signal_instance(const std::string& name, InstanceSignal signal);

}  // namespace pelbo::platform
