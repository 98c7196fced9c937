// The parts of the UI backend that are the same on every system: the base
// answers, the worker thread, the control-type names and the key builder.
#include "platform/uia_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/thread.h"
#include "base/utf8.h"

namespace pelbo::platform::ui {

bool Control::offers(std::string_view kind) const {
  return std::find(patterns.begin(), patterns.end(), kind) != patterns.end();
}

bool Control::has_box() const {
  return bounds.right > bounds.left && bounds.bottom > bounds.top && bounds.right > -10000;
}

std::pair<long long, long long> Control::center() const {
  auto half_floor = [](long long sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); };
  return {half_floor(bounds.left + bounds.right), half_floor(bounds.top + bounds.bottom)};
}

std::string Control::label() const {
  if (!name.empty()) return name;
  if (!automation_id.empty()) return automation_id;
  if (!ctype.empty()) return ctype;
  return "control";
}

namespace {
[[noreturn]] void not_implemented(const char* what) {
  throw std::logic_error(std::string("This UI backend cannot ") + what + ".");
}
}  // namespace

void UIBackend::run(const std::function<void()>& fn, double) { fn(); }
void UIBackend::pause(double seconds) { real_sleeper().sleep_for(seconds); }
std::vector<WindowInfo> UIBackend::windows() { not_implemented("list windows"); }
std::optional<WindowInfo> UIBackend::foreground() { not_implemented("tell the window in front"); }
std::optional<bool> UIBackend::is_elevated(const WindowInfo&) { return false; }
std::optional<Rect> UIBackend::window_rect(const WindowInfo& window) { return window.rect; }
std::optional<uintptr_t> UIBackend::top_window_at(long long, long long) { not_implemented("find a window at a point"); }
std::vector<Control> UIBackend::controls(const WindowInfo&, size_t) { not_implemented("read controls"); }
std::vector<Control> UIBackend::children(const Control&, size_t) { not_implemented("read a control's items"); }
std::optional<Control> UIBackend::control_at(long long, long long) { not_implemented("find a control at a point"); }
std::string UIBackend::activate(const Control&, const std::string&) { not_implemented("operate a control"); }
int UIBackend::expand_state(const Control&) { return 3; }
void UIBackend::expand(const Control&) { not_implemented("expand a control"); }
void UIBackend::collapse(const Control&) { not_implemented("collapse a control"); }
std::optional<std::string> UIBackend::get_value(const Control&) { not_implemented("read a value"); }
void UIBackend::set_value(const Control&, const std::string&) { not_implemented("set a value"); }
bool UIBackend::is_readonly(const Control&) { return false; }
bool UIBackend::focus_control(const WindowInfo&, const Control&) { not_implemented("focus a control"); }
void UIBackend::send_text(const std::string&) { not_implemented("type"); }
void UIBackend::press_enter() { not_implemented("press Enter"); }
void UIBackend::click_point(long long, long long, bool) { not_implemented("click"); }

// ---- The worker -------------------------------------------------------------

namespace {

struct WorkerState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::exception_ptr error;
  std::atomic<bool> abandoned{false};
};

// The worker's state while its work runs (the worker's own reference keeps
// it alive). A plain pointer: the Windows runtime may free a thread's
// thread-local storage before it runs the destructors of what lives there.
thread_local WorkerState* current_worker = nullptr;

}  // namespace

void run_on_worker(std::function<void()> fn, double timeout, void (*start_hook)(), void (*end_hook)()) {
  auto state = std::make_shared<WorkerState>();
  spawn_thread("pelbo-uia", [state, fn = std::move(fn), start_hook, end_hook] {
    current_worker = state.get();
    std::exception_ptr error;
    try {
      if (start_hook) start_hook();
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    if (end_hook) end_hook();
    current_worker = nullptr;
    std::lock_guard lock(state->mutex);
    state->error = error;
    state->done = true;
    state->done_cv.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  auto limit = std::chrono::duration<double>(std::max(0.0, timeout));
  if (!state->done_cv.wait_for(lock, limit, [&] { return state->done; })) {
    state->abandoned = true;
    throw ActionTimeout();
  }
  if (state->error) std::rethrow_exception(state->error);
}

void throw_if_abandoned() {
  if (current_worker && current_worker->abandoned)
    throw std::runtime_error("The action already timed out, so no input was sent.");
}

// ---- Control types ----------------------------------------------------------

std::string control_type_name(int id) {
  static const char* const NAMES[] = {
      "Button",     "Calendar",   "CheckBox",   "ComboBox",    "Edit",       "Hyperlink",    "Image",
      "ListItem",   "List",       "Menu",       "MenuBar",     "MenuItem",   "ProgressBar",  "RadioButton",
      "ScrollBar",  "Slider",     "Spinner",    "StatusBar",   "Tab",        "TabItem",      "Text",
      "ToolBar",    "ToolTip",    "Tree",       "TreeItem",    "Custom",     "Group",        "Thumb",
      "DataGrid",   "DataItem",   "Document",   "SplitButton", "Window",     "Pane",         "Header",
      "HeaderItem", "Table",      "TitleBar",   "Separator",   "SemanticZoom", "AppBar",
  };
  constexpr int FIRST = 50000;
  if (id >= FIRST && id < FIRST + int(std::size(NAMES))) return NAMES[id - FIRST];
  return std::to_string(id);
}

// ---- Keys -------------------------------------------------------------------

std::vector<KeyEvent> text_key_events(std::string_view text) {
  std::u32string cps = utf8::decode(text);
  std::vector<KeyEvent> events;
  auto key = [&](uint16_t vk) {
    events.push_back({vk, 0, 0});
    events.push_back({vk, 0, KEYEVENTF_KEYUP_FLAG});
  };
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == U'\r') {
      if (i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
      c = U'\n';
    }
    if (c == U'\n') {
      key(VK_RETURN_KEY);
    } else if (c == U'\t') {
      key(VK_TAB_KEY);
    } else {
      for (char16_t unit : utf8::to_utf16(utf8::encode(std::u32string_view(&c, 1)))) {
        events.push_back({0, uint16_t(unit), KEYEVENTF_UNICODE_FLAG});
        events.push_back({0, uint16_t(unit), KEYEVENTF_UNICODE_FLAG | KEYEVENTF_KEYUP_FLAG});
      }
    }
  }
  return events;
}

std::vector<std::vector<KeyEvent>> key_chunks(const std::vector<KeyEvent>& events, size_t size) {
  std::vector<std::vector<KeyEvent>> chunks;
  for (size_t i = 0; i < events.size(); i += size)
    chunks.emplace_back(events.begin() + long(i), events.begin() + long(std::min(events.size(), i + size)));
  return chunks;
}

}  // namespace pelbo::platform::ui
