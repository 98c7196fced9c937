#include "app_window/tk_timer.h"

#include <tcl.h>

#include <atomic>
#include <map>

#include "tk/interp.h"

namespace pelbo {

std::string TkTimer::arm(long long ms, std::function<void()> fire) { return tk_.after(ms, std::move(fire)); }

void TkTimer::cancel(const std::string& handle) { tk_.cancel_after(handle); }

namespace {

// The wakers alive on this thread, with the serial each was made with (an
// event for a waker that is gone, even one whose address was taken again,
// finds no match). Made with the thread's first waker and freed with its
// last: the Windows runtime may free a thread's thread-local storage before
// it runs the destructors of what lives there, so only a plain pointer
// lives there.
using WakerSerials = std::map<const TkWaker*, std::uint64_t>;
thread_local WakerSerials* t_wakers = nullptr;
std::atomic<std::uint64_t> g_serial{0};

}  // namespace

struct TkWakeEvent {
  Tcl_Event header;  // first: Tcl frees the event through it
  const TkWaker* target;
  std::uint64_t serial;

  static int run(Tcl_Event* event, int /*flags*/) {
    const auto* wake = reinterpret_cast<TkWakeEvent*>(event);
    if (!t_wakers) return 1;
    auto it = t_wakers->find(wake->target);
    if (it != t_wakers->end() && it->second == wake->serial && wake->target->on_wake_) {
      try {
        wake->target->on_wake_();
      } catch (...) {
        // The pump reports its own failures; a wake has none of its own.
      }
    }
    return 1;
  }
};

TkWaker::TkWaker(std::function<void()> on_wake)
    : thread_(reinterpret_cast<void*>(Tcl_GetCurrentThread())), serial_(++g_serial), on_wake_(std::move(on_wake)) {
  if (!t_wakers) t_wakers = new WakerSerials;
  (*t_wakers)[this] = serial_;
}

TkWaker::~TkWaker() {
  if (!t_wakers) return;
  t_wakers->erase(this);
  if (t_wakers->empty()) {
    delete t_wakers;
    t_wakers = nullptr;
  }
}

std::function<void()> TkWaker::waker() const {
  return [thread = reinterpret_cast<Tcl_ThreadId>(thread_), target = this, serial = serial_] {
    auto* event = reinterpret_cast<TkWakeEvent*>(Tcl_Alloc(sizeof(TkWakeEvent)));
    event->header.proc = &TkWakeEvent::run;
    event->header.nextPtr = nullptr;
    event->target = target;
    event->serial = serial;
    // Tcl frees the event when that thread has gone.
    Tcl_ThreadQueueEvent(thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(thread);
  };
}

}  // namespace pelbo
