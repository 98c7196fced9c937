#include "platform/message_box.h"

#include <windows.h>

#include "base/utf8.h"

namespace pelbo::platform {

bool show_info_box(const std::string& title, const std::string& text) {
  std::u16string t = utf8::to_utf16(title);
  std::u16string m = utf8::to_utf16(text);
  return MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(m.c_str()), reinterpret_cast<LPCWSTR>(t.c_str()),
                     MB_OK | MB_ICONINFORMATION) != 0;
}

std::optional<bool> ask_yes_no(const std::string& title, const std::string& text) {
  std::u16string t = utf8::to_utf16(title);
  std::u16string m = utf8::to_utf16(text);
  const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(m.c_str()), reinterpret_cast<LPCWSTR>(t.c_str()),
                                 MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
  if (answer == 0) return std::nullopt;
  return answer == IDYES;
}

}  // namespace pelbo::platform
