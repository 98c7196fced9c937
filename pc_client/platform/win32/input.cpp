// Synthetic input: SetCursorPos, mouse_event for buttons and wheels,
// keybd_event for keys, SendInput for Unicode characters.
#include "platform/input.h"

#include <windows.h>

#include <vector>

namespace pelbo::platform {

namespace {

DWORD button_flag(MouseButton button, bool down) {
  switch (button) {
    case MouseButton::right:
      return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    case MouseButton::middle:
      return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    case MouseButton::left:
      break;
  }
  return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
}

class Win32Input final : public InputDevice {
 public:
  std::string move_cursor(int x, int y) override { return SetCursorPos(x, y) ? "" : "SetCursorPos failed"; }

  std::string mouse_button(MouseButton button, bool down) override {
    mouse_event(button_flag(button, down), 0, 0, 0, 0);
    return "";
  }

  std::string wheel(bool horizontal, int units) override {
    // The amount travels as the 32-bit two's complement of the signed units.
    mouse_event(horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(units), 0);
    return "";
  }

  std::string key(int virtual_key, bool down) override {
    keybd_event(static_cast<BYTE>(virtual_key), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
    return "";
  }

  std::optional<int> key_for_char(char c) override {
    SHORT scan = VkKeyScanW(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    if (scan == -1) return std::nullopt;
    return scan & 0xff;  // the key without its shift state
  }

  std::string unicode_char(std::u16string_view units) override {
    std::vector<INPUT> records;
    for (bool up : {false, true}) {
      for (char16_t unit : units) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = 0;
        in.ki.wScan = static_cast<WORD>(unit);
        in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
        records.push_back(in);
      }
    }
    UINT sent = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
    return sent == records.size() ? "" : "SendInput failed";
  }
};

}  // namespace

InputDevice& system_input() {
  static Win32Input input;
  return input;
}

}  // namespace pelbo::platform
