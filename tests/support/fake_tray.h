// A tray backend that records what the icon asks of it, for the tray's
// tests without a notification area. Header only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace pelbo::testing {

struct FakeTrayLog {
  std::mutex mutex;
  bool available = true;
  bool started = false;
  bool stopped = false;
  platform::TrayContent content;
  std::vector<std::string> calls;  // "image", "tooltip", "menu", "stop"

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  platform::TrayMenu menu() {
    std::lock_guard lock(mutex);
    return content.menu;
  }
};

class FakeTray final : public platform::TrayBackend {
 public:
  explicit FakeTray(std::shared_ptr<FakeTrayLog> log) : log_(std::move(log)) {}

  bool available() override { return log_->available; }
  bool start(platform::TrayContent content) override {
    std::lock_guard lock(log_->mutex);
    log_->started = true;
    log_->content = std::move(content);
    return true;
  }
  bool running() const override {
    std::lock_guard lock(log_->mutex);
    return log_->started && !log_->stopped;
  }
  void set_image(platform::TrayImage image) override {
    std::lock_guard lock(log_->mutex);
    log_->content.image = std::move(image);
    log_->calls.push_back("image");
  }
  void set_tooltip(std::string tooltip) override {
    std::lock_guard lock(log_->mutex);
    log_->content.tooltip = std::move(tooltip);
    log_->calls.push_back("tooltip");
  }
  void set_menu(platform::TrayMenu menu) override {
    std::lock_guard lock(log_->mutex);
    log_->content.menu = std::move(menu);
    log_->calls.push_back("menu");
  }
  void stop(double) override {
    std::lock_guard lock(log_->mutex);
    log_->stopped = true;
    log_->calls.push_back("stop");
  }

 private:
  std::shared_ptr<FakeTrayLog> log_;
};

}  // namespace pelbo::testing
