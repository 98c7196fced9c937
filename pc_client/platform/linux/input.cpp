// Synthetic input under X11 through the XTest extension. Windows virtual-key
// codes are turned into X keysyms; a character that no key of the current
// keymap types is put on a spare keycode while it is typed.
#include "platform/input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/linux/x11_display.h"

namespace pelbo::platform {

namespace {

struct VkKeysym {
  int vk;
  KeySym keysym;
};

// Named keys and the punctuation keys of a US layout.
constexpr VkKeysym VK_KEYSYMS[] = {
    {8, XK_BackSpace}, {9, XK_Tab},        {13, XK_Return},     {16, XK_Shift_L},   {17, XK_Control_L},
    {18, XK_Alt_L},    {20, XK_Caps_Lock}, {27, XK_Escape},     {32, XK_space},     {33, XK_Prior},
    {34, XK_Next},     {35, XK_End},       {36, XK_Home},       {37, XK_Left},      {38, XK_Up},
    {39, XK_Right},    {40, XK_Down},      {44, XK_Print},      {45, XK_Insert},    {46, XK_Delete},
    {91, XK_Super_L},  {0xBA, XK_semicolon}, {0xBB, XK_equal},  {0xBC, XK_comma},   {0xBD, XK_minus},
    {0xBE, XK_period}, {0xBF, XK_slash},   {0xC0, XK_grave},    {0xDB, XK_bracketleft}, {0xDC, XK_backslash},
    {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

KeySym keysym_for_vk(int vk) {
  if (vk >= 'A' && vk <= 'Z') return KeySym(XK_a + (vk - 'A'));
  if (vk >= '0' && vk <= '9') return KeySym(XK_0 + (vk - '0'));
  if (vk >= 112 && vk <= 123) return KeySym(XK_F1 + (vk - 112));
  for (const auto& e : VK_KEYSYMS)
    if (e.vk == vk) return e.keysym;
  return NoSymbol;
}

std::optional<int> vk_for_keysym(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return int('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return int(ks);
  if (ks >= XK_0 && ks <= XK_9) return int(ks);
  for (const auto& e : VK_KEYSYMS)
    if (e.keysym == ks) return e.vk;
  return std::nullopt;
}

// The keysym of a Unicode character: Latin-1 keysyms equal their code
// points; the rest live at 0x1000000 plus the code point.
KeySym keysym_for_char(char32_t cp) {
  if (cp == '\t') return XK_Tab;
  if (cp == '\r') return XK_Return;
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return KeySym(cp);
  return KeySym(0x1000000 + cp);
}

char32_t code_point(std::u16string_view units) {
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000)
    return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
  return units.empty() ? 0 : char32_t(units[0]);
}

class XTestInput final : public InputDevice {
 public:
  ~XTestInput() override {
    x11::Session x;
    if (!x.display) return;
    for (int code : remapped_) set_mapping(x.display, code, NoSymbol);
    XSync(x.display, False);
  }

  std::string move_cursor(int px, int py) override {
    x11::Session x;
    if (!x.display) return "no X display";
    auto rects = x11::screen_rects(x.display);
    int screen = 0;
    for (int i = 0; i < int(rects.size()); ++i)
      if (px >= rects[size_t(i)].left && px < rects[size_t(i)].left + rects[size_t(i)].width) screen = i;
    XTestFakeMotionEvent(x.display, screen, px - rects[size_t(screen)].left, py, CurrentTime);
    XSync(x.display, False);
    return "";
  }

  std::string mouse_button(MouseButton button, bool down) override {
    unsigned number = button == MouseButton::left ? 1 : button == MouseButton::middle ? 2 : 3;
    return press_button(number, down);
  }

  std::string wheel(bool horizontal, int units) override {
    if (units == 0) return "";
    // X moves a wheel by whole notches, one button click each.
    unsigned button = horizontal ? (units > 0 ? 7 : 6) : (units > 0 ? 4 : 5);
    int clicks = std::max(1, std::abs(units) / 120);
    for (int i = 0; i < clicks; ++i) {
      if (auto e = press_button(button, true); !e.empty()) return e;
      if (auto e = press_button(button, false); !e.empty()) return e;
    }
    return "";
  }

  std::string key(int virtual_key, bool down) override {
    x11::Session x;
    if (!x.display) return "no X display";
    KeySym ks = keysym_for_vk(virtual_key);
    KeyCode code = ks == NoSymbol ? 0 : XKeysymToKeycode(x.display, ks);
    if (code == 0) return "no key for that key code";
    XTestFakeKeyEvent(x.display, code, down, CurrentTime);
    XSync(x.display, False);
    return "";
  }

  std::optional<int> key_for_char(char c) override {
    x11::Session x;
    if (!x.display || c < 0x20 || c > 0x7e) return std::nullopt;
    KeyCode code = XKeysymToKeycode(x.display, KeySym(c));
    if (code == 0) return std::nullopt;
    return vk_for_keysym(XkbKeycodeToKeysym(x.display, code, 0, 0));
  }

  std::string unicode_char(std::u16string_view units) override {
    x11::Session x;
    if (!x.display) return "no X display";
    KeySym ks = keysym_for_char(code_point(units));
    KeyCode code = XKeysymToKeycode(x.display, ks);
    bool shift = false;
    if (code != 0 && XkbKeycodeToKeysym(x.display, code, 0, 0) != ks) {
      shift = XkbKeycodeToKeysym(x.display, code, 0, 1) == ks;
      if (!shift) code = 0;  // on another level: use a spare key
    }
    if (code == 0) code = spare_key_for(x.display, ks);
    if (code == 0) return "no spare key code";
    KeyCode shift_code = XKeysymToKeycode(x.display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(x.display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(x.display, code, True, CurrentTime);
    XTestFakeKeyEvent(x.display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(x.display, shift_code, False, CurrentTime);
    XSync(x.display, False);
    return "";
  }

 private:
  std::string press_button(unsigned number, bool down) {
    x11::Session x;
    if (!x.display) return "no X display";
    XTestFakeButtonEvent(x.display, number, down, CurrentTime);
    XSync(x.display, False);
    return "";
  }

  static void set_mapping(Display* d, int code, KeySym ks) {
    KeySym both[2] = {ks, ks};
    XChangeKeyboardMapping(d, code, 2, both, 1);
  }

  // A keycode that types `ks`. Spare keycodes (with no keysym) are taken in
  // turn, so a client still reading the previous character's key event
  // finds that key's mapping unchanged. They are cleared again when the
  // program ends.
  KeyCode spare_key_for(Display* d, KeySym ks) {
    for (int code : remapped_)
      if (XkbKeycodeToKeysym(d, KeyCode(code), 0, 0) == ks) return KeyCode(code);
    if (spare_.empty()) find_spares(d);
    if (spare_.empty()) return 0;
    int code = spare_[next_spare_ % spare_.size()];
    ++next_spare_;
    x11::ErrorTrap trap(d);
    set_mapping(d, code, ks);
    if (trap.failed()) return 0;
    if (std::find(remapped_.begin(), remapped_.end(), code) == remapped_.end()) remapped_.push_back(code);
    return KeyCode(code);
  }

  void find_spares(Display* d) {
    int min_code = 0, max_code = 0, per_code = 0;
    XDisplayKeycodes(d, &min_code, &max_code);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(min_code), max_code - min_code + 1, &per_code);
    if (!map) return;
    for (int code = max_code; code >= min_code && spare_.size() < 8; --code) {
      const KeySym* syms = map + (code - min_code) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) spare_.push_back(code);
    }
    XFree(map);
  }

  std::vector<int> spare_;
  std::vector<int> remapped_;
  size_t next_spare_ = 0;
};

}  // namespace

InputDevice& system_input() {
  static XTestInput input;
  return input;
}

}  // namespace pelbo::platform
