// The base of every page of the window: a frame on the window background
// that builds its widgets once, on first need, and hears when it is shown
// and hidden. The window calls the further hooks below by page; each does
// nothing here, and the pages fill in the ones they carry.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo {

class PelboDesktopApp;

class BasePage {
 public:
  // `master` is the window's content frame; the page's frame is
  // master.`name`.
  BasePage(tk::Interp& tk, const std::string& master, const std::string& name, PelboDesktopApp* app);
  virtual ~BasePage() = default;
  BasePage(const BasePage&) = delete;
  BasePage& operator=(const BasePage&) = delete;

  tk::Interp& tk;
  std::string frame;
  PelboDesktopApp* app;
  bool visible = false;
  bool built = false;

  // Builds once: `built` is set before `build` runs, so a nested call, or a
  // build that failed part-way, is never repeated.
  void ensure_built();
  virtual void build() {}
  virtual void on_show() {}
  virtual void on_hide() {}

  // The window's calls into particular pages.
  virtual void seed_history(const Json& /*history*/, std::optional<double> /*server_time*/) {}
  virtual void update_telemetry(const Json& /*record*/) {}
  virtual void enable_brightness(std::optional<int> /*level*/) {}
  virtual void focus_input() {}
  virtual void sync() {}
  virtual void upsert(const Json& /*record*/) {}
  virtual void on_device(const Json& /*device*/) {}
  virtual void tick() {}
  virtual void update_specs() {}
  virtual void append(const std::string& /*time*/, const std::string& /*line*/) {}
  virtual void sync_device() {}
  virtual void term_disconnect(bool /*quiet*/) {}
  // The device id of the phone a page follows; none elsewhere.
  virtual std::optional<std::string> phone_id() const { return std::nullopt; }
};

}  // namespace pelbo
