// The Overview page's Controls card, as a model: the volume and brightness
// sliders follow the telemetry record, send only the last position of a
// drag, and ignore the record for a while after the user moved them. No
// toolkit calls; the view moves the widgets and runs the actions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

// A button of the card that runs an action through the window's run_action.
struct ControlAction {
  std::string label, icon, action;
  Json payload;
};
// The media buttons' label: "Media " and the action with "_" made "/".
std::string media_label(const std::string& action);
// Previous, play or pause, next.
std::vector<ControlAction> media_actions();
// Lock PC, Screenshot, Show desktop, Open Downloads, two by two.
std::vector<ControlAction> quick_actions();

class ControlsModel {
 public:
  static constexpr long long VOLUME_DELAY_MS = 250;
  static constexpr long long BRIGHTNESS_DELAY_MS = 400;
  static constexpr double VOLUME_HOLD_SEC = 3.0;
  static constexpr double BRIGHTNESS_HOLD_SEC = 20.0;

  struct Sink {
    // The position of "volume" or "brightness", and a move from code.
    std::function<double(const std::string& slider)> slider;
    std::function<void(const std::string& slider, int level)> move;
    // The mute button's icon: muted or not.
    std::function<void(bool muted)> mute_icon;
    std::function<void()> show_brightness;
    // Runs the action on the silent executor in the worker pool; `done`
    // gets its ActionResult on the window thread, a failure as {success
    // false, error}.
    std::function<void(const std::string& action, const Json& payload, std::function<void(const Json&)> done)> run;
    std::function<void(const std::string& title, const std::string& message)> error_toast;
  };

  // Labels "volume" and "brightness" go through the page's `label` writer,
  // only when their text changes.
  ControlsModel(PageEnv env, TextCache& texts, std::function<void(const std::string&, const std::string&)> label,
                Sink sink);

  void enable_brightness(std::optional<int> level);
  void _sync_volume(const Json& level, const Json& muted);
  void _sync_brightness(const Json& level);

  // The user's hand.
  void volume_moved(double value);
  void toggle_mute();
  void brightness_moved(double value);

  std::optional<int> volume_level() const { return volume_; }
  std::optional<bool> muted() const { return muted_; }
  std::optional<int> brightness_level() const { return brightness_; }
  bool in_flight() const { return in_flight_; }
  bool brightness_shown() const { return brightness_shown_; }

 private:
  // A user move of a slider: shows the level at once and schedules
  // `apply` after `delay`; false when it changes nothing.
  bool user_move(double value, const char* key, std::optional<int>& shown, std::optional<double>& moved_at,
                 OneShot& job, long long delay, std::function<void(int)> apply);
  void show_volume();
  void put(const std::string& key, const std::string& text);
  void volume_result(const Json& result);
  void show_brightness_at(int level);
  bool held(const std::optional<double>& since, double hold) const;

  PageEnv env_;
  TextCache& texts_;
  std::function<void(const std::string&, const std::string&)> label_;
  Sink sink_;

  OneShot volume_job_, brightness_job_;
  std::optional<double> volume_moved_at_, brightness_moved_at_;
  bool in_flight_ = false;
  std::optional<int> volume_;
  std::optional<bool> muted_;
  bool icon_muted_ = false;  // the button starts with the volume icon
  std::optional<int> brightness_;
  bool brightness_shown_ = false;
};

}  // namespace pelbo
