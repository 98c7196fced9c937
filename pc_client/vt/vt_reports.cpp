// What the screen answers when the host asks: device status and cursor
// position, device attributes, the state of a mode (DECRQM) and the value of
// a setting (DECRQSS). Every answer is made from the screen's own state; no
// text of the request is ever sent back.
#include <string>

#include "vt/vt_screen.h"

namespace pelbo::vt {

namespace {

const char* const DCS = "\x1bP";
const char* const ST = "\x1b\\";

// ";3n" for a base colour, ";9n" for a bright one, ";38:2::r:g:b" for six
// hexadecimal digits (`base` 30 for the foreground, 40 for the background).
std::string color_report(const std::string& name, int base) {
  if (name == "default") return "";
  std::string_view plain = name;
  int offset = base;
  if (plain.starts_with("bright")) {
    plain.remove_prefix(6);
    offset = base + 60;
  }
  for (size_t i = 0; i < BASE_COLORS.size(); ++i)
    if (BASE_COLORS[i] == plain) return ";" + std::to_string(offset + static_cast<int>(i));
  if (name.size() != 6) return "";
  std::string out = ";" + std::to_string(base + 8) + ":2:";
  for (int i = 0; i < 3; ++i) out += ":" + std::to_string(std::stoi(name.substr(static_cast<size_t>(2 * i), 2), nullptr, 16));
  return out;
}

}  // namespace

void Screen::report_device_status(int what, bool is_private) {
  if (what == 5 && !is_private) {
    write_process_input("\x1b[0n");
  } else if (what == 6) {
    // CPR, or DECXCPR with "?" (a VT220-level terminal gives no page).
    int y = cursor.y;
    if (cursor.origin) y -= region_top();
    write_process_input(std::string("\x1b[") + (is_private ? "?" : "") + std::to_string(y + 1) + ";" +
                        std::to_string(cursor.x + 1) + "R");
  }
}

void Screen::report_device_attributes(int kind) {
  if (kind == 0) {
    write_process_input("\x1b[?62;22c");
  } else if (kind == '>') {
    write_process_input("\x1b[>1;10;0c");
  }
}

std::optional<bool> Screen::mode_state(int key) const {
  switch (key) {
    case MODE_IRM:
    case MODE_LNM:
    case MODE_DECCKM:
    case MODE_DECSCNM:
    case MODE_DECOM:
    case MODE_DECAWM:
    case MODE_DECTCEM:
    case MODE_BRACKETED_PASTE:
      return mode.contains(key);
    default:
      return std::nullopt;
  }
}

void Screen::report_mode(int m, bool is_private) {
  const auto state = mode_state(is_private ? (m | PRIVATE_MODE) : m);
  const int value = !state ? 0 : *state ? 1 : 2;
  write_process_input(std::string("\x1b[") + (is_private ? "?" : "") + std::to_string(m) + ";" +
                      std::to_string(value) + "$y");
}

std::string Screen::sgr_report() const {
  const Cell& a = cursor.attrs;
  std::string out = "0";
  if (a.bold) out += ";1";
  if (a.italic) out += ";3";
  if (a.underline) out += ";4";
  if (a.reverse) out += ";7";
  if (a.strike) out += ";9";
  return out + color_report(a.fg, 30) + color_report(a.bg, 40);
}

void Screen::report_setting(std::string_view request) {
  std::string value;
  if (request == "m") {
    value = sgr_report() + "m";
  } else if (request == "r") {
    value = std::to_string(region_top() + 1) + ";" + std::to_string(region_bottom() + 1) + "r";
  } else if (request == " q") {
    value = std::to_string(cursor_style) + " q";
  }
  write_process_input(std::string(DCS) + (value.empty() ? "0" : "1") + "$r" + value + ST);
}

}  // namespace pelbo::vt
