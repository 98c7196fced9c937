// The system's notifications about sleep, wake, sign-out and shutdown.
//
// Windows: a hidden top-level window (message-only windows get no
// broadcasts) with its own message loop on the thread "pelbo-power".
// Linux has no such notifications for the agent; its source is a stand-in
// that only trigger_power_signal() fires, on the same kind of thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelbo::platform {

enum class PowerSignal { suspend, resume, shutdown, logoff };

// What the window does with one message: the signal it raises, if any, and
// its answer. No answer: the message goes to the default window procedure.
struct PowerMessage {
  std::optional<PowerSignal> signal;
  std::optional<std::int64_t> answer;
};

// The Windows values, spelled out so that this compiles without <windows.h>
// (whose macros carry the same names).
constexpr PowerMessage map_power_message(std::uint32_t msg, std::uint64_t wparam, std::uint64_t lparam) {
  constexpr std::uint32_t query_end_session = 17;  // WM_QUERYENDSESSION
  constexpr std::uint32_t end_session = 22;        // WM_ENDSESSION
  constexpr std::uint32_t power_broadcast = 536;   // WM_POWERBROADCAST
  constexpr std::uint64_t suspend = 4;             // PBT_APMSUSPEND
  constexpr std::uint64_t resume_suspend = 7;      // PBT_APMRESUMESUSPEND
  constexpr std::uint64_t resume_automatic = 18;   // PBT_APMRESUMEAUTOMATIC
  constexpr std::uint64_t logoff = 0x80000000u;    // ENDSESSION_LOGOFF
  switch (msg) {
    case power_broadcast:
      if (wparam == suspend) return {PowerSignal::suspend, 1};
      if (wparam == resume_automatic || wparam == resume_suspend) return {PowerSignal::resume, 1};
      return {std::nullopt, 1};
    case query_end_session:
      return {std::nullopt, 1};  // never holds up or refuses the end of a session
    case end_session:
      if (wparam == 0) return {std::nullopt, 0};  // the end was called off
      return {(lparam & logoff) ? PowerSignal::logoff : PowerSignal::shutdown, 0};
    default:
      return {};
  }
}

// One source of notifications. The handler runs on "pelbo-power"; the
// system waits for it before it sleeps or ends the session, so it must be
// short. It must not throw.
class PowerSignalSource {
 public:
  using Handler = std::function<void(PowerSignal)>;

  explicit PowerSignalSource(Handler handler);
  // Stops the source.
  ~PowerSignalSource();
  PowerSignalSource(const PowerSignalSource&) = delete;
  PowerSignalSource& operator=(const PowerSignalSource&) = delete;

  // Starts the thread on the first call; every call then waits up to
  // `wait_sec` for it to set up the source and gives whether it is live.
  bool start(double wait_sec = 2.0);
  // Ends the source and its thread for good.
  void stop();
  // Windows: the hidden window (HWND) while it exists, else null.
  void* native_handle() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Raises `signal` on every live source of this process, on each source's
// own thread, and returns once their handlers have run: the number of
// sources reached. The Linux stand-in's only trigger, for tests and trying
// the agent by hand; on Windows the system raises the real ones and this
// reaches none.
int trigger_power_signal(PowerSignal signal);

}  // namespace pelbo::platform
