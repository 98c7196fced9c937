// No window control on this system: every call answers that it failed.
#include "platform/backend_slot.h"
#include "platform/window_control.h"

namespace pelbo::platform {
namespace {

class NoWindowControl final : public WindowControl {
 public:
  bool available() override { return false; }
  std::vector<WindowEntry> top_level_windows() override { return {}; }
  WindowHandle foreground() override { return 0; }
  std::string title_of(WindowHandle) override { return {}; }
  bool bring_to_front(WindowHandle) override { return false; }
  bool minimize(WindowHandle) override { return false; }
  bool maximize(WindowHandle) override { return false; }
  bool post_close(WindowHandle) override { return false; }
  bool app_activate(const std::string&) override { return false; }
};

BackendSlot<WindowControl> slot([]() -> std::shared_ptr<WindowControl> { return std::make_shared<NoWindowControl>(); });

}  // namespace

WindowControl& window_control() { return slot.get(); }
void set_window_control(std::shared_ptr<WindowControl> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
