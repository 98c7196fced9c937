// The string values of freedesktop desktop entries (.desktop files).
#pragma once

#include <string>
#include <string_view>

namespace pelbo::platform {

// A value with its \s \n \t \r escapes read; any other escaped character,
// "\\" among them, stands for itself, and a lone trailing "\" stays.
inline std::string unescape_desktop_value(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (char c = value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace pelbo::platform
