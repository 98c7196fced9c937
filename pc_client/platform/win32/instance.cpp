// One copy per session on Windows: a named mutex in the session's namespace
// marks the running copy; two named auto-reset events carry Show and Quit.
#include "platform/instance.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace pelbo::platform {
namespace {

std::wstring object_name(const std::string& name, const char* kind) {
  return to_wide("Local\\" + name + "." + kind);
}

const char* kind_of(InstanceSignal signal) { return signal == InstanceSignal::show ? "Show" : "Quit"; }

class Win32InstanceHandles final : public InstanceHandles {
 public:
  Win32InstanceHandles(HANDLE mutex, HANDLE show, HANDLE quit)
      : mutex_(mutex), show_(show), quit_(quit), interrupt_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Win32InstanceHandles() override {
    close_channels();
    close_lock();
    if (interrupt_) CloseHandle(interrupt_);
  }

  bool has_channels() const override { return show_ && quit_; }

  InstanceWait wait(int timeout_ms) override {
    if (!has_channels()) return InstanceWait::failed;
    // The interrupt last: with a signal pending as well, the signal counts first.
    HANDLE events[3] = {show_, quit_, interrupt_};
    const DWORD count = interrupt_ ? 3 : 2;
    // Without the interrupt an endless wait still looks again now and then.
    if (!interrupt_ && timeout_ms < 0) timeout_ms = NO_INTERRUPT_WAIT_MS;
    DWORD r = WaitForMultipleObjects(count, events, FALSE, timeout_ms < 0 ? INFINITE : DWORD(timeout_ms));
    if (r == WAIT_OBJECT_0) return InstanceWait::show;
    if (r == WAIT_OBJECT_0 + 1) return InstanceWait::quit;
    if (r == WAIT_TIMEOUT || r == WAIT_OBJECT_0 + 2) return InstanceWait::timeout;
    return InstanceWait::failed;
  }

  // A manual-reset event: once set, every wait after this one ends at once too.
  void interrupt() override {
    if (interrupt_) SetEvent(interrupt_);
  }

  void close_channels() override {
    for (HANDLE* h : {&show_, &quit_}) {
      if (*h) CloseHandle(*h);
      *h = nullptr;
    }
  }

  void close_lock() override {
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
  }

 private:
  HANDLE mutex_;
  HANDLE show_;
  HANDLE quit_;
  HANDLE interrupt_;
};

}  // namespace

InstanceClaim claim_instance(const std::string& name) {
  InstanceClaim claim;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(name, "Instance").c_str());
  DWORD error = GetLastError();
  if (!mutex) {
    // Access denied: the name exists, held by a copy this process may not
    // open (one running with other rights). Anything else: run unguarded.
    claim.acquired = error != ERROR_ACCESS_DENIED;
    return claim;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return claim;
  }
  HANDLE show = CreateEventW(nullptr, FALSE, FALSE, object_name(name, "Show").c_str());
  HANDLE quit = CreateEventW(nullptr, FALSE, FALSE, object_name(name, "Quit").c_str());
  claim.acquired = true;
  claim.handles = std::make_unique<Win32InstanceHandles>(mutex, show, quit);
  return claim;
}

bool signal_instance(const std::string& name, InstanceSignal signal) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(name, kind_of(signal)).c_str());
  if (!event) return false;
  // The running copy may then bring its window to the front.
  if (signal == InstanceSignal::show) AllowSetForegroundWindow(ASFW_ANY);
  bool ok = SetEvent(event) != 0;
  CloseHandle(event);
  return ok;
}

}  // namespace pelbo::platform
