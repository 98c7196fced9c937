// Operating other programs' windows the way a screen reader does: the
// operations the UI actions need from the system, the records they read, and
// the worker thread each action's work runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelbo::platform::ui {

struct Rect {
  long long left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// One top-level window.
struct WindowInfo {
  uintptr_t handle = 0;
  std::string title;
  unsigned long pid = 0;
  // The program files' names ("notepad.exe") of the processes behind the
  // window, the owning process first; the actions judge them by their keys.
  std::vector<std::string> processes;
  std::optional<Rect> rect;
};

// One UI element. `native` is the backend's own handle, opaque to callers.
struct Control {
  std::shared_ptr<void> native;
  std::string name, ctype, automation_id, help_text;
  bool enabled = true, password = false, offscreen = false;
  Rect bounds;
  // Drawn from "invoke", "value", "select", "toggle", "expand".
  std::vector<std::string> patterns;

  bool offers(std::string_view kind) const;
  bool has_box() const;
  std::pair<long long, long long> center() const;
  // The name, else the automation id, else the type, else "control".
  std::string label() const;
};

// The work did not finish in time.
class ActionTimeout : public std::runtime_error {
 public:
  ActionTimeout() : std::runtime_error("The app didn't answer in time.") {}
};

// UI Automation cannot be used on this machine; the text is the answer.
class BackendUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operations, in their order; the base gives the neutral answers, and
// the ones it cannot answer throw.
class UIBackend {
 public:
  virtual ~UIBackend() = default;
  // Runs the work and returns when it is done; the base calls it directly.
  virtual void run(const std::function<void()>& fn, double timeout);
  virtual void pause(double seconds);
  virtual std::vector<WindowInfo> windows();
  virtual std::optional<WindowInfo> foreground();
  // True, false, or none when it cannot tell.
  virtual std::optional<bool> is_elevated(const WindowInfo& window);
  virtual std::optional<Rect> window_rect(const WindowInfo& window);
  virtual std::optional<uintptr_t> top_window_at(long long x, long long y);
  virtual std::vector<Control> controls(const WindowInfo& window, size_t limit);
  virtual std::vector<Control> children(const Control& control, size_t limit);
  virtual std::optional<Control> control_at(long long x, long long y);
  // "invoke", "toggle", "select" or "expand"; a past-tense phrase of what happened.
  virtual std::string activate(const Control& control, const std::string& kind);
  // 0 collapsed, 1 expanded, 2 partly expanded, 3 leaf.
  virtual int expand_state(const Control& control);
  virtual void expand(const Control& control);
  virtual void collapse(const Control& control);
  virtual std::optional<std::string> get_value(const Control& control);
  virtual void set_value(const Control& control, const std::string& text);
  virtual bool is_readonly(const Control& control);
  virtual bool focus_control(const WindowInfo& window, const Control& control);
  virtual void send_text(const std::string& text);
  virtual void press_enter();
  virtual void click_point(long long x, long long y, bool twice = false);
};

// Runs `fn` on a new detached thread "pelbo-uia" that first calls
// `start_hook` and last `end_hook` (each when given; the end hook also after
// a failure), and waits for it at most `timeout` seconds. Throws
// ActionTimeout when it is still running, marking the worker as abandoned;
// rethrows whatever the work threw.
void run_on_worker(std::function<void()> fn, double timeout, void (*start_hook)() = nullptr,
                   void (*end_hook)() = nullptr);
// On an abandoned worker: throws, so no input reaches whatever is in front
// after its action has already answered. Every input-making call checks it.
void throw_if_abandoned();

// The UI Automation control-type name of a type id; other ids give their number.
std::string control_type_name(int id);

// One keyboard event of typing: a virtual key, or a UTF-16 unit sent as a
// Unicode scan code.
struct KeyEvent {
  uint16_t vk = 0;
  uint16_t scan = 0;
  uint32_t flags = 0;
  bool operator==(const KeyEvent&) const = default;
};
inline constexpr uint32_t KEYEVENTF_KEYUP_FLAG = 2;
inline constexpr uint32_t KEYEVENTF_UNICODE_FLAG = 4;
inline constexpr uint16_t VK_RETURN_KEY = 13;
inline constexpr uint16_t VK_TAB_KEY = 9;
inline constexpr size_t KEY_CHUNK = 100;
// The events that type `text`: CR LF and a lone CR become LF; LF and tab are
// their keys; everything else goes as UTF-16 units, down then up.
std::vector<KeyEvent> text_key_events(std::string_view text);
// The events split into the batches that go to the system together.
std::vector<std::vector<KeyEvent>> key_chunks(const std::vector<KeyEvent>& events, size_t size = KEY_CHUNK);

// The system's backend; throws BackendUnavailable when there is none here.
std::shared_ptr<UIBackend> make_ui_backend();

}  // namespace pelbo::platform::ui
