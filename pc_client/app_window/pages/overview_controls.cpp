#include "app_window/pages/overview_controls.h"

#include <cmath>

#include "app_window/toolkit.h"

namespace pelbo {
namespace {

// A level as a whole number, the fraction dropped.
int whole(double v) { return static_cast<int>(std::trunc(v)); }

std::optional<bool> truth(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}

std::string error_of(const Json& result, const char* fallback) {
  const std::string e = result.is_object() ? text(member(result, "error")) : std::string();
  return e.empty() ? fallback : e;
}

}  // namespace

std::string media_label(const std::string& action) {
  std::string shown = action;
  for (char& c : shown)
    if (c == '_') c = '/';
  return "Media " + shown;
}

std::vector<ControlAction> media_actions() {
  std::vector<ControlAction> out;
  for (const auto& [action, icon] : {std::pair{"prev", "prev"}, {"play_pause", "play"}, {"next", "next"}})
    out.push_back({media_label(action), icon, "media_control", Json{{"action", action}}});
  return out;
}

std::vector<ControlAction> quick_actions() {
  return {{"Lock PC", "lock", "power_action", Json{{"action", "lock"}}},
          {"Screenshot", "camera", "take_screenshot", Json::object()},
          {"Show desktop", "desktop", "window_action", Json{{"action", "minimize_all"}}},
          {"Open Downloads", "download", "open_folder", Json{{"path", "downloads"}}}};
}

ControlsModel::ControlsModel(PageEnv env, TextCache& texts,
                             std::function<void(const std::string&, const std::string&)> label, Sink sink)
    : env_(env),
      texts_(texts),
      label_(std::move(label)),
      sink_(std::move(sink)),
      volume_job_(env.timer),
      brightness_job_(env.timer) {
  // The labels the view starts with.
  texts_.put("volume", "\u2014");
  texts_.put("brightness", "\u2014");
}

void ControlsModel::put(const std::string& key, const std::string& text) {
  if (texts_.put(key, text) && label_) label_(key, text);
}

bool ControlsModel::held(const std::optional<double>& since, double hold) const {
  return since && env_.clock.monotonic() - *since < hold;
}

void ControlsModel::show_volume() {
  put("volume", !volume_ ? "\u2014" : muted_.value_or(false) ? "Muted" : std::to_string(*volume_) + "%");
  const bool m = muted_.value_or(false);
  if (icon_muted_ != m) {
    icon_muted_ = m;
    if (sink_.mute_icon) sink_.mute_icon(m);
  }
}

void ControlsModel::_sync_volume(const Json& level, const Json& muted) {
  if (volume_job_.pending() || in_flight_ || held(volume_moved_at_, VOLUME_HOLD_SEC)) return;
  if (auto v = _num(level); v && !level.is_boolean()) {
    volume_ = whole(*v);
    if (sink_.slider && sink_.move && whole(sink_.slider("volume")) != *volume_) sink_.move("volume", *volume_);
  }
  if (auto m = truth(muted)) muted_ = *m;
  show_volume();
}

bool ControlsModel::user_move(double value, const char* key, std::optional<int>& shown,
                              std::optional<double>& moved_at, OneShot& job, long long delay,
                              std::function<void(int)> apply) {
  const int level = whole(value);
  if (shown == level && !job.pending()) return false;
  moved_at = env_.clock.monotonic();
  shown = level;
  put(key, std::to_string(level) + "%");
  // Only the last position of a drag is sent.
  job.restart(delay, [apply = std::move(apply), level] { apply(level); });
  return true;
}

void ControlsModel::volume_moved(double value) {
  user_move(value, "volume", volume_, volume_moved_at_, volume_job_, VOLUME_DELAY_MS, [this](int level) {
    in_flight_ = true;
    if (sink_.run)
      sink_.run("volume_control", Json{{"action", "set"}, {"level", level}},
                [this](const Json& r) { volume_result(r); });
  });
}

void ControlsModel::toggle_mute() {
  in_flight_ = true;
  const char* action = muted_.value_or(false) ? "unmute" : "mute";
  if (sink_.run) sink_.run("volume_control", Json{{"action", action}}, [this](const Json& r) { volume_result(r); });
}

void ControlsModel::volume_result(const Json& result) {
  in_flight_ = false;
  volume_moved_at_ = env_.clock.monotonic();
  if (!result.is_object() || !succeeded(result)) {
    if (sink_.error_toast) sink_.error_toast("Volume", error_of(result, "Couldn't change the volume."));
    return;
  }
  if (auto m = truth(member(result, "muted"))) muted_ = *m;
  if (auto v = _num(member(result, "level")); v && !volume_job_.pending()) volume_ = whole(*v);
  show_volume();
}

void ControlsModel::show_brightness_at(int level) {
  brightness_ = level;
  if (sink_.move) sink_.move("brightness", level);
  put("brightness", std::to_string(level) + "%");
  if (!brightness_shown_) {
    brightness_shown_ = true;
    if (sink_.show_brightness) sink_.show_brightness();
  }
}

void ControlsModel::enable_brightness(std::optional<int> level) {
  if (!level) return;
  show_brightness_at(*level);
}

void ControlsModel::_sync_brightness(const Json& level) {
  auto v = _num(level);
  if (!v || level.is_boolean() || brightness_job_.pending() || held(brightness_moved_at_, BRIGHTNESS_HOLD_SEC))
    return;
  if (!brightness_shown_ || whole(*v) != brightness_) show_brightness_at(whole(*v));
}

void ControlsModel::brightness_moved(double value) {
  auto apply = [this](int level) {
    if (!sink_.run) return;
    sink_.run("set_brightness", Json{{"level", level}}, [this](const Json& r) {
      if (!r.is_object() || !succeeded(r))
        if (sink_.error_toast) sink_.error_toast("Brightness", error_of(r, "Couldn't change the brightness."));
    });
  };
  user_move(value, "brightness", brightness_, brightness_moved_at_, brightness_job_, BRIGHTNESS_DELAY_MS, apply);
}

}  // namespace pelbo
