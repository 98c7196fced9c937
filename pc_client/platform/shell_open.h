// The shell's default action on a path: a folder opens in the file
// manager, a file in its app. Windows: ShellExecuteExW; Linux: xdg-open.
#pragma once

#include <string>

namespace pelbo::platform {

struct ShellOpenResult {
  bool ok = false;
  std::string error;  // a sentence when not ok
};

ShellOpenResult shell_open(const std::string& path);

}  // namespace pelbo::platform
