// The toolkit's one-shot timers (Tcl's `after`) as the window's UiTimer.
#pragma once

#include <functional>
#include <string>

#include "app_window/ui_pump.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

class TkTimer final : public UiTimer {
 public:
  explicit TkTimer(tk::Interp& tk) : tk_(tk) {}
  std::string arm(long long ms, std::function<void()> fire) override;
  void cancel(const std::string& handle) override;

 private:
  tk::Interp& tk_;
};

}  // namespace pelbo
