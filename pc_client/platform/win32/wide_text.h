// UTF-8 to and from the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace pelbo::platform {

inline std::wstring to_wide(std::string_view text) {
  std::u16string u = utf8::to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

inline std::string from_wide(std::wstring_view text) {
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace pelbo::platform
