// The shell's action `verb` on a file, folder or program (ShellExecuteExW),
// shared by the backends that open things.
#pragma once

#include <string>

#include "platform/shell_open.h"

namespace pelbo::platform::win32 {

// `verb` null is the default action; "runas" asks for elevation. Waits until
// the shell has handed the request on; failures come back as sentences.
ShellOpenResult shell_execute(const wchar_t* verb, const std::string& file);

}  // namespace pelbo::platform::win32
