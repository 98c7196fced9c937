// One copy of the desktop app per sign-in session. The running copy owns the
// name; a later launch asks it to show its window (or, from `--quit` and the
// updater, to quit) and exits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance.h"

namespace pelbo {

class SingleInstance {
 public:
  static constexpr const char* SHOW = "Show";
  static constexpr const char* QUIT = "Quit";

  explicit SingleInstance(std::string name = "ZavirOV");
  // Releases what this copy holds.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::string& name() const { return name_; }

  // True when no other copy runs in this session; this copy then owns the
  // name and its two signals.
  bool acquire();
  // Asks the running copy to show its window (SHOW) or to quit (QUIT); true
  // when the signal was delivered. Needs no acquire first.
  bool signal(std::string_view kind = SHOW);
  // Starts the listener thread "pelbo-instance", which calls `on_show` or
  // `on_quit` whenever another process signals. Does nothing when a listener
  // already runs or this copy holds no signals.
  void listen(std::function<void()> on_show, std::function<void()> on_quit);
  // Gives up the name, so a new copy can start at once, and stops the
  // listener, waiting for it at most 1 second. Safe in any state, more than
  // once, and from the listener's own callbacks.
  void release();

 private:
  struct Listener;

  std::string name_;
  std::mutex mutex_;
  std::shared_ptr<platform::InstanceHandles> handles_;
  std::shared_ptr<Listener> listener_;
};

// The one-copy steps of a launch that would run the desktop app. With
// `quit`, asks the running copy to quit and gives the exit code: 0 when the
// request was delivered, else 1. Otherwise takes the lock; when another copy
// holds it, asks that copy to show its window (not with `tray`) and gives 0.
// No exit code: this launch holds the lock and goes on.
std::optional<int> claim_single_instance(SingleInstance& instance, bool quit, bool tray);

}  // namespace pelbo
