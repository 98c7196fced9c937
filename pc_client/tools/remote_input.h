// Remote control of this PC's mouse and keyboard from the live-screen view:
// places arrive as fractions of the shown picture plus that picture's frame
// on the desktop; text arrives as Unicode characters.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "tools/screen_capture.h"

namespace pelbo {

constexpr int MAX_EVENTS = 40;
constexpr size_t MAX_TEXT = 500;
constexpr int WHEEL_NOTCH = 120;

struct KeyName {
  const char* name;
  int code;  // Windows virtual-key code
};
// Key names and their virtual-key codes.
inline constexpr KeyName KEYS[] = {
    {"backspace", 8},    {"tab", 9},      {"enter", 13},    {"return", 13},   {"shift", 16},  {"ctrl", 17},
    {"control", 17},     {"alt", 18},     {"capslock", 20}, {"esc", 27},      {"escape", 27}, {"space", 32},
    {"pageup", 33},      {"pagedown", 34}, {"end", 35},     {"home", 36},     {"left", 37},   {"up", 38},
    {"right", 39},       {"down", 40},    {"printscreen", 44}, {"insert", 45}, {"delete", 46}, {"del", 46},
    {"win", 91},         {"meta", 91},    {"f1", 112},      {"f2", 113},      {"f3", 114},    {"f4", 115},
    {"f5", 116},         {"f6", 117},     {"f7", 118},      {"f8", 119},      {"f9", 120},    {"f10", 121},
    {"f11", 122},        {"f12", 123},
};
// The virtual-key code of a lower-case key name of KEYS.
std::optional<int> key_code(const std::string& name);

// One event, read from its record.
struct RemoteInputEvent {
  std::string kind;  // lower case; `type` when `kind` is absent
  Json x, y;         // fractions of the picture, as sent
  platform::MouseButton button = platform::MouseButton::left;
  Json dx, dy;
  std::string key;
  std::string text;
  Json frame;  // this event's own `frame` record, or null

  static RemoteInputEvent from_json(const Json& record);
};

// False when the setting PELBO_REMOTE_CONTROL, trimmed and lower-cased, is
// "0", "false", "no" or "off". Read from the program's settings each time,
// so a reload of the settings files takes effect.
bool enabled();

// The desktop pixel for the event's fractions of `frame` (the primary
// screen without one), held inside the virtual desktop; none without both
// `x` and `y`.
std::optional<platform::Point> target_point(const RemoteInputEvent& event, const std::optional<ScreenFrame>& frame,
                                            platform::ScreenSource& screen);

struct RemoteInputDeps {
  platform::InputDevice& input;
  platform::ScreenSource& screen;
  Sleeper& sleeper;
};

// Carries out one event or a batch ({events, frame}); answers {success,
// done} or {success false, error[, done]}.
Json perform(const Json& payload, const RemoteInputDeps& deps);
Json perform(const Json& payload);

}  // namespace pelbo
