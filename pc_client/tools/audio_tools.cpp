#include "tools/audio_tools.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/text.h"
#include "platform/audio.h"

namespace pelbo {
namespace {

using platform::MediaKey;

constexpr int KEY_PRESSES = 5;

Json failure(std::string_view action, const std::string& error) {
  return Json{{"success", false}, {"error", error}, {"action", action}};
}

// The change through the endpoint; none for the early answers, which the
// caller returns as they are.
std::optional<Json> change(platform::SpeakerEndpoint& ep, const std::string& action, std::optional<double> level) {
  double current = ep.master_scalar();
  if (action == "set") {
    if (!level) return Json{{"success", false}, {"error", "A level from 0 to 100 is required."}};
    double target = std::clamp(std::trunc(*level), 0.0, 100.0) / 100.0;
    ep.set_master_scalar(target);
    if (target > 0 && ep.muted()) ep.set_muted(false);
  } else if (action == "up") {
    ep.set_master_scalar(std::min(1.0, current + VOLUME_STEP));
    ep.set_muted(false);
  } else if (action == "down") {
    ep.set_master_scalar(std::max(0.0, current - VOLUME_STEP));
  } else if (action == "mute") {
    ep.set_muted(true);
  } else if (action == "unmute") {
    ep.set_muted(false);
  } else if (action == "toggle_mute" || action == "toggle") {
    ep.set_muted(!ep.muted());
  } else {
    return Json{{"success", false}, {"error", "Unknown volume action: " + action}};
  }
  return std::nullopt;
}

std::string change_message(const std::string& action, int level, bool muted) {
  if (muted) return "Audio muted.";
  if (action == "unmute" || action == "toggle_mute" || action == "toggle")
    return "Audio unmuted at " + std::to_string(level) + "%.";
  return "Volume is now " + std::to_string(level) + "%.";
}

Json press_keys(const std::string& action, const std::string& reason) {
  std::optional<MediaKey> key;
  int times = 1;
  if (action == "up") key = MediaKey::VolumeUp, times = KEY_PRESSES;
  if (action == "down") key = MediaKey::VolumeDown, times = KEY_PRESSES;
  if (action == "mute" || action == "unmute" || action == "toggle_mute") key = MediaKey::Mute;
  if (!key || !platform::audio_backend().press_media_key(*key, times)) return failure(action, reason);
  Json result{{"success", true}, {"action", action}, {"method", "media_keys"}};
  // The mute key only toggles, and nothing reads the state back.
  if (*key == MediaKey::Mute)
    result["message"] = "I pressed the mute key, but I can't tell whether the sound is now muted or unmuted.";
  return result;
}

// The endpoint's level, 0 to 100.
int level_of(platform::SpeakerEndpoint& ep) { return static_cast<int>(std::nearbyint(ep.master_scalar() * 100.0)); }

}  // namespace

Json get_volume() {
  auto ep = platform::audio_backend().open_speakers();
  if (!ep) return Json{{"success", false}, {"error", "Audio endpoint unavailable."}};
  try {
    return Json{{"success", true}, {"level", level_of(*ep)}, {"muted", ep->muted()}};
  } catch (const std::exception& e) {
    return Json{{"success", false}, {"error", e.what()}};
  }
}

Json set_volume(std::string_view action_in, std::optional<double> level) {
  std::string action = to_lower_ascii(trim(action_in));
  std::string reason = "Core Audio unavailable";
  if (auto ep = platform::audio_backend().open_speakers()) {
    try {
      if (auto early = change(*ep, action, level)) return *early;
      // The state read back through the same endpoint.
      int now = level_of(*ep);
      bool muted = ep->muted();
      return Json{{"success", true},
                  {"action", action},
                  {"level", now},
                  {"muted", muted},
                  {"message", change_message(action, now, muted)}};
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  return press_keys(action, reason);
}

Json volume_control(std::string_view action_in, std::optional<double> level) {
  std::string action = to_lower_ascii(trim(action_in));
  if (action == "volume_up" || action == "increase") action = "up";
  if (action == "volume_down" || action == "decrease") action = "down";
  try {
    return set_volume(action, level);
  } catch (const std::exception& e) {
    return Json{{"success", false}, {"error", e.what()}};
  }
}

}  // namespace pelbo
