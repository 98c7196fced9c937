#include "platform/platform.h"

#include "platform/clipboard.h"
#include "platform/system_info.h"

namespace pelbo::platform {

const char* backend_name() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

std::vector<std::string> parse_uri_list(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("file://", 0) != 0) continue;
    std::string rest = line.substr(7);
    // "file:///path" or "file://localhost/path"; other hosts are not this PC.
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') continue;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
        path.push_back(static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2])));
        i += 2;
      } else {
        path.push_back(rest[i]);
      }
    }
    out.push_back(path);
  }
  return out;
}

std::string windows_platform_name(const std::optional<WindowsVersion>& v) {
  if (!v) return "Windows";
  if (v->build >= 22000) return "Windows 11";
  if (v->major >= 10) return "Windows 10";
  if (v->major == 6 && v->minor == 3) return "Windows 8.1";
  if (v->major == 6 && v->minor == 2) return "Windows 8";
  if (v->major == 6 && v->minor == 1) return "Windows 7";
  return "Windows " + std::to_string(v->major) + "." + std::to_string(v->minor);
}

std::string not_available(const std::string& facility) { return facility + " isn't available on this system."; }

}  // namespace pelbo::platform
