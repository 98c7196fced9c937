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
// Key names and their virtual-key codes (f1 to f12 are 112 to 123).
extern const KeyName KEYS[];
extern const size_t KEYS_COUNT;
std::optional<int> key_code(const std::string& name);

// One event, read from its record.
struct RemoteInputEvent {
  std::string kind;  // lower case; `type` when `kind` is absent
  Json x, y;         // fractions of the picture, as sent
  platform::MouseButton button = platform::MouseButton::left;
  Json dx, dy;
  std::string key;
  std::string text;
  Json frame;  // this event's own frame, or null

  static RemoteInputEvent from_json(const Json& record);
};

// False when PELBO_REMOTE_CONTROL, trimmed and lower-cased, is "0", "false",
// "no" or "off".
bool enabled();

// The desktop pixel for the event's fractions in `frame` (a record; the
// primary screen when it has no nonzero width and height), held inside the
// virtual desktop; none without both `x` and `y`.
std::optional<platform::Point> target_point(const RemoteInputEvent& event, const Json& frame,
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
