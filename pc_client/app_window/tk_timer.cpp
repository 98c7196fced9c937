#include "app_window/tk_timer.h"

#include "tk/interp.h"

namespace pelbo {

std::string TkTimer::arm(long long ms, std::function<void()> fire) { return tk_.after(ms, std::move(fire)); }

void TkTimer::cancel(const std::string& handle) { tk_.cancel_after(handle); }

}  // namespace pelbo
