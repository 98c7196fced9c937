#include "tools/remote_input.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "config.h"

namespace pelbo {

std::optional<int> key_code(const std::string& name) {
  for (const KeyName& k : KEYS)
    if (name == k.name) return k.code;
  return std::nullopt;
}

namespace {

constexpr int VK_RETURN = 13;
constexpr double CLICK_WAIT_SEC = 0.030;
constexpr double CHAR_WAIT_SEC = 0.004;

// A failure of one event that stops the batch with its own sentence.
struct Rejected {
  std::string sentence;
};

// A failure of the input calls themselves.
struct SendFailed {
  std::string kind;
};

void check(const std::string& error) {
  if (!error.empty()) throw SendFailed{error};
}

// Numeric texts such as "nan" or "inf" count as no number.
double number_or_zero(const Json& j) {
  double v = num(j).value_or(0.0);
  return std::isfinite(v) ? v : 0.0;
}

platform::MouseButton button_from(const Json& j) {
  std::string b = j.is_string() ? to_lower_ascii(j.get<std::string>()) : "";
  if (b == "right") return platform::MouseButton::right;
  if (b == "middle") return platform::MouseButton::middle;
  return platform::MouseButton::left;
}

// Wheel units from notches, cut toward zero and kept inside 32 bits.
int wheel_units(double notches) {
  double units = std::trunc(notches * WHEEL_NOTCH);
  if (!std::isfinite(units)) return 0;
  units = std::clamp(units, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return int(units);
}

// The virtual keys of a name or combination; none when any part is unknown.
std::optional<std::vector<int>> keys_for(const std::string& combination, platform::InputDevice& input) {
  std::vector<int> codes;
  for (const std::string& raw : split(combination, '+')) {
    std::string part = to_lower_ascii(trim(raw));
    if (part.empty()) continue;
    if (auto code = key_code(part)) {
      codes.push_back(*code);
    } else if (part.size() == 1 && static_cast<unsigned char>(part[0]) < 0x80) {
      auto code_for_char = input.key_for_char(part[0]);
      if (!code_for_char) return std::nullopt;
      codes.push_back(*code_for_char);
    } else {
      return std::nullopt;
    }
  }
  if (codes.empty()) return std::nullopt;
  return codes;
}

void press_combination(const std::string& combination, platform::InputDevice& input) {
  auto codes = keys_for(combination, input);
  if (!codes) throw Rejected{"Unknown key '" + combination + "'."};
  size_t pressed = 0;
  std::string error;
  for (; pressed < codes->size() && error.empty(); ++pressed) error = input.key((*codes)[pressed], true);
  if (!error.empty()) --pressed;  // that one did not go down
  // Release in reverse order, also after a failure, so no key stays held.
  for (size_t i = pressed; i-- > 0;) {
    std::string e = input.key((*codes)[i], false);
    if (error.empty()) error = e;
  }
  check(error);
}

void type_text(const std::string& text, const RemoteInputDeps& deps) {
  for (char32_t cp : utf8::decode(utf8::substr(text, 0, MAX_TEXT))) {
    if (cp == U'\n') {
      check(deps.input.key(VK_RETURN, true));
      check(deps.input.key(VK_RETURN, false));
      continue;
    }
    std::string one;
    utf8::append(one, cp);
    check(deps.input.unicode_char(utf8::to_utf16(one)));
    deps.sleeper.sleep_for(CHAR_WAIT_SEC);
  }
}

void click(const RemoteInputEvent& ev, const RemoteInputDeps& deps) {
  check(deps.input.mouse_button(ev.button, true));
  check(deps.input.mouse_button(ev.button, false));
  deps.sleeper.sleep_for(CLICK_WAIT_SEC);
}

// `frame` is the record that applies to this event: its own or the batch's.
void carry_out(const RemoteInputEvent& ev, const Json& frame, const RemoteInputDeps& deps) {
  static const char* const POINTER_KINDS[] = {"move", "down", "up", "click", "double", "scroll"};
  bool pointer = std::find(std::begin(POINTER_KINDS), std::end(POINTER_KINDS), ev.kind) != std::end(POINTER_KINDS);
  if (pointer) {
    if (auto p = target_point(ev, screen_frame(frame), deps.screen)) check(deps.input.move_cursor(p->x, p->y));
  }
  if (ev.kind == "move") return;
  if (ev.kind == "down") return check(deps.input.mouse_button(ev.button, true));
  if (ev.kind == "up") return check(deps.input.mouse_button(ev.button, false));
  if (ev.kind == "click") return click(ev, deps);
  if (ev.kind == "double") {
    click(ev, deps);
    return click(ev, deps);
  }
  if (ev.kind == "scroll") {
    double dy = number_or_zero(ev.dy), dx = number_or_zero(ev.dx);
    if (dy != 0) check(deps.input.wheel(false, wheel_units(-dy)));
    if (dx != 0) check(deps.input.wheel(true, wheel_units(dx)));
    return;
  }
  if (ev.kind == "key") return press_combination(ev.key, deps.input);
  if (ev.kind == "text") return type_text(ev.text, deps);
  throw Rejected{"Unknown input '" + ev.kind + "'."};
}

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

}  // namespace

RemoteInputEvent RemoteInputEvent::from_json(const Json& record) {
  RemoteInputEvent ev;
  const Json& kind = record.contains("kind") ? record["kind"] : member(record, "type");
  ev.kind = to_lower_ascii(pelbo::text(kind));
  ev.x = member(record, "x");
  ev.y = member(record, "y");
  ev.button = button_from(member(record, "button"));
  ev.dx = member(record, "dx");
  ev.dy = member(record, "dy");
  ev.key = pelbo::text(member(record, "key"));
  ev.text = pelbo::text(member(record, "text"));
  ev.frame = member(record, "frame");
  return ev;
}

bool enabled() {
  std::string v = to_lower_ascii(trim(config::config().env("PELBO_REMOTE_CONTROL").value_or("")));
  return !(v == "0" || v == "false" || v == "no" || v == "off");
}

std::optional<platform::Point> target_point(const RemoteInputEvent& event, const std::optional<ScreenFrame>& frame,
                                            platform::ScreenSource& screen) {
  if (event.x.is_null() || event.y.is_null()) return std::nullopt;
  double fx = std::clamp(number_or_zero(event.x), 0.0, 1.0);
  double fy = std::clamp(number_or_zero(event.y), 0.0, 1.0);
  double left = 0, top = 0, width = 0, height = 0;
  if (frame) {
    left = frame->left, top = frame->top, width = frame->width, height = frame->height;
  } else {
    platform::Rect primary = screen.primary();
    width = primary.width, height = primary.height;
  }
  double x = std::nearbyint(left + fx * (width - 1));
  double y = std::nearbyint(top + fy * (height - 1));
  platform::Rect desk = screen.virtual_desktop();
  x = std::clamp(x, double(desk.left), double(desk.left + desk.width - 1));
  y = std::clamp(y, double(desk.top), double(desk.top + desk.height - 1));
  return platform::Point{int(x), int(y)};
}

Json perform(const Json& payload, const RemoteInputDeps& deps) {
  if (!enabled()) return failure("Remote control is switched off on this PC (PELBO_REMOTE_CONTROL=0).");
  const Json& listed = member(payload, "events");
  std::vector<const Json*> records;
  if (listed.is_array()) {
    for (const Json& e : listed)
      if (e.is_object() && records.size() < size_t(MAX_EVENTS)) records.push_back(&e);
  } else if (payload.is_object()) {
    records.push_back(&payload);
  }
  if (records.empty()) return failure("No input given.");
  const Json& batch_frame = member(payload, "frame");

  platform::attach_input_desktop();
  int done = 0;
  for (const Json* record : records) {
    RemoteInputEvent ev = RemoteInputEvent::from_json(*record);
    std::string error;
    try {
      carry_out(ev, ev.frame.is_object() ? ev.frame : batch_frame, deps);
    } catch (const Rejected& r) {
      error = r.sentence;
    } catch (const SendFailed& f) {
      error = "Couldn't send that input (" + f.kind + ").";
    } catch (const std::exception& e) {
      error = std::string("Couldn't send that input (") + e.what() + ").";
    }
    if (!error.empty()) return Json{{"success", false}, {"error", error}, {"done", done}};
    ++done;
  }
  return Json{{"success", true}, {"done", done}};
}

Json perform(const Json& payload) {
  return perform(payload, {platform::system_input(), platform::system_screen(), real_sleeper()});
}

}  // namespace pelbo
