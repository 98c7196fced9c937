// Power and session notifications on Windows: a hidden top-level window with
// its own message loop. Message-only windows get no broadcasts, so the window
// is a real one that is never shown.
#include "platform/power_signals.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "base/thread.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {

static_assert(map_power_message(WM_POWERBROADCAST, PBT_APMSUSPEND, 0).signal == PowerSignal::suspend);
static_assert(map_power_message(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0).signal == PowerSignal::resume);
static_assert(map_power_message(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0).signal == PowerSignal::resume);
static_assert(map_power_message(WM_QUERYENDSESSION, 0, 0).answer == 1);
static_assert(map_power_message(WM_ENDSESSION, 1, ENDSESSION_LOGOFF).signal == PowerSignal::logoff);

struct PowerSignalSource::State {
  explicit State(Handler h) : handler(std::move(h)) {}

  Handler handler;
  std::atomic<HWND> hwnd{nullptr};
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool ready = false;
  bool stopped = false;
};

namespace {

using State = PowerSignalSource::State;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  PowerMessage m = map_power_message(msg, std::uint64_t(wparam), std::uint64_t(lparam));
  if (m.signal && state && state->handler) {
    try {
      state->handler(*m.signal);
    } catch (...) {
      // Nothing may reach the message loop.
    }
  }
  if (m.answer) return LRESULT(*m.answer);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void run_window(const std::shared_ptr<State>& state) {
  // A class of its own per source, so two sources never share one.
  win32::OwnWindowClass window_class(L"PelboPowerEvents", state.get(), window_proc);
  HWND hwnd = window_class.create(L"Pelbo power events", 0, state.get());
  bool stopped;
  {
    std::lock_guard lock(state->mutex);
    state->hwnd = hwnd;
    state->ready = true;
    stopped = state->stopped;
  }
  state->cv.notify_all();
  if (hwnd && stopped) PostMessageW(hwnd, WM_CLOSE, 0, 0);  // stopped while the window was being made
  if (hwnd) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  state->hwnd = nullptr;
}

}  // namespace

PowerSignalSource::PowerSignalSource(Handler handler) : state_(std::make_shared<State>(std::move(handler))) {}

PowerSignalSource::~PowerSignalSource() { stop(); }

bool PowerSignalSource::start(double wait_sec) {
  std::unique_lock lock(state_->mutex);
  if (!state_->started) {
    state_->started = true;
    spawn_thread("pelbo-power", [state = state_] { run_window(state); }).detach();
  }
  state_->cv.wait_for(lock, std::chrono::duration<double>(wait_sec), [&] { return state_->ready; });
  return state_->hwnd.load() != nullptr;
}

void PowerSignalSource::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  if (HWND hwnd = state_->hwnd.load()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void* PowerSignalSource::native_handle() const { return state_->hwnd.load(); }

int trigger_power_signal(PowerSignal) { return 0; }

}  // namespace pelbo::platform
