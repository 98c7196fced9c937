// Top-level windows: enumeration, the foreground window, show state, and the
// ways of bringing a window to the front. Windows: the window functions of
// user32 and the shell's WScript.Shell object; Linux has no counterpart and
// answers "Window control isn't available on this system."
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelbo::platform {

using WindowHandle = std::uint64_t;

struct WindowEntry {
  WindowHandle handle = 0;
  std::string title;  // as the window reports it, untrimmed
  long long pid = 0;  // 0 when unknown
  bool visible = false;
  bool minimized = false;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // False where the system has no window control; every call below then
  // fails (or lists nothing).
  virtual bool available() = 0;
  // The top-level windows in the system's z-order.
  virtual std::vector<WindowEntry> top_level_windows() = 0;
  // The foreground window; 0 when there is none.
  virtual WindowHandle foreground() = 0;
  virtual std::string title_of(WindowHandle window) = 0;
  // Restores or shows the window and asks for it to come to the front,
  // joining the input of the foreground thread when needed, and once more
  // with Alt held when a step fails. True when the calls succeeded, which
  // does not promise that the system let the window come to the front.
  virtual bool bring_to_front(WindowHandle window) = 0;
  virtual bool minimize(WindowHandle window) = 0;
  virtual bool maximize(WindowHandle window) = 0;
  // Restores the window, then moves and sizes it (desktop pixels) without
  // changing its z-order, and shows it.
  virtual bool place(WindowHandle, int /*left*/, int /*top*/, int /*width*/, int /*height*/) { return false; }
  // Posts WM_CLOSE without waiting for the window to close.
  virtual bool post_close(WindowHandle window) = 0;
  // WScript.Shell's AppActivate on a title or program name; true when it
  // activated a window.
  virtual bool app_activate(const std::string& name) = 0;
};

WindowControl& window_control();
void set_window_control(std::shared_ptr<WindowControl> backend);

}  // namespace pelbo::platform
