// A UI backend made from data: windows and control trees, every mutating
// call recorded, per-kind failures, switches for focus, values, read-only
// fields and elevation, and a controls() call that can block.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uia_backend.h"

namespace pelbo::testing {

using platform::ui::Control;
using platform::ui::WindowInfo;

inline Control control(std::string name, std::string ctype, std::vector<std::string> patterns = {},
                       std::string automation_id = "") {
  Control c;
  c.name = std::move(name);
  c.ctype = std::move(ctype);
  c.patterns = std::move(patterns);
  c.automation_id = std::move(automation_id);
  c.bounds = {10, 10, 50, 30};
  return c;
}

inline WindowInfo window(uintptr_t handle, std::string title, std::vector<std::string> processes = {"notepad"}) {
  WindowInfo w;
  w.handle = handle;
  w.title = std::move(title);
  w.pid = 4000 + static_cast<unsigned long>(handle);
  w.processes = std::move(processes);
  w.rect = platform::ui::Rect{0, 0, 800, 600};
  return w;
}

class FakeUIBackend : public platform::ui::UIBackend {
 public:
  std::vector<WindowInfo> open;
  std::optional<size_t> front;  // index into `open`
  std::map<uintptr_t, std::vector<Control>> trees;
  std::map<std::string, std::vector<Control>> items;  // a control's descendants, by name
  std::set<std::string> failing;                      // kinds whose activate fails
  std::map<std::string, std::string> values;          // by label
  std::set<std::string> readonly;
  std::map<std::string, int> expand_states;           // by label; 3 when absent
  std::optional<bool> elevated = false;
  bool focus_works = true;
  std::optional<Control> at_point;
  std::optional<uintptr_t> top_window;
  // Above zero: run() uses a real worker with this time-out.
  double worker_timeout = 0;
  int control_reads = 0;

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // controls() waits until release() while blocking.
  void block() {
    std::lock_guard lock(mutex_);
    blocked_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    blocked_ = false;
    cv_.notify_all();
  }
  bool waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  void run(const std::function<void()>& fn, double timeout) override {
    if (worker_timeout > 0) return platform::ui::run_on_worker(fn, worker_timeout);
    UIBackend::run(fn, timeout);
  }
  void pause(double seconds) override { record("pause " + std::to_string(seconds).substr(0, 4)); }
  std::vector<WindowInfo> windows() override { return open; }
  std::optional<WindowInfo> foreground() override {
    if (!front) return std::nullopt;
    return open[*front];
  }
  std::optional<bool> is_elevated(const WindowInfo&) override { return elevated; }
  std::optional<uintptr_t> top_window_at(long long, long long) override {
    if (top_window) return top_window;
    if (front) return open[*front].handle;
    return open.empty() ? std::nullopt : std::optional<uintptr_t>(open.front().handle);
  }
  std::vector<Control> controls(const WindowInfo& w, size_t limit) override {
    {
      std::unique_lock lock(mutex_);
      ++control_reads;
      waiting_ = blocked_;
      cv_.wait(lock, [&] { return !blocked_; });
      waiting_ = false;
    }
    auto tree = trees[w.handle];
    if (tree.size() > limit) tree.resize(limit);
    return tree;
  }
  std::vector<Control> children(const Control& c, size_t) override { return items[c.name]; }
  std::optional<Control> control_at(long long, long long) override { return at_point; }
  std::string activate(const Control& c, const std::string& kind) override {
    input("activate " + kind + " " + c.label());
    if (failing.contains(kind)) throw std::runtime_error(kind + " failed");
    if (kind == "select") return "selected";
    if (kind == "toggle") return "turned on";
    if (kind == "expand") return "opened";
    return "clicked";
  }
  int expand_state(const Control& c) override { return expand_states.contains(c.label()) ? expand_states[c.label()] : 3; }
  void expand(const Control& c) override {
    input("expand " + c.label());
    expand_states[c.label()] = 1;
  }
  void collapse(const Control& c) override {
    input("collapse " + c.label());
    expand_states[c.label()] = 0;
  }
  std::optional<std::string> get_value(const Control& c) override {
    if (!values.contains(c.label())) return std::nullopt;
    return values[c.label()];
  }
  void set_value(const Control& c, const std::string& text) override {
    input("set_value " + c.label() + " = " + text);
    values[c.label()] = text;
  }
  bool is_readonly(const Control& c) override { return readonly.contains(c.label()); }
  bool focus_control(const WindowInfo& w, const Control& c) override {
    input("focus " + w.title + " / " + c.label());
    return focus_works;
  }
  void send_text(const std::string& text) override { input("send_text " + text); }
  void press_enter() override { input("press_enter"); }
  void click_point(long long x, long long y, bool twice) override {
    input("click " + std::to_string(x) + "," + std::to_string(y) + (twice ? " twice" : ""));
  }

 private:
  void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  // Input-making calls stop on an abandoned worker, as the real backend's do.
  void input(const std::string& call) {
    try {
      platform::ui::throw_if_abandoned();
    } catch (...) {
      record("dropped " + call);
      throw;
    }
    record(call);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool blocked_ = false, waiting_ = false;
  std::vector<std::string> calls_;
};

}  // namespace pelbo::testing
