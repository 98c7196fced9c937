// Clipboard text. Windows: the system clipboard as Unicode text, with a
// PowerShell fallback when it cannot be opened. Linux: the X clipboard
// through `xclip` when it is installed.
#pragma once

#include <string>

namespace pelbo::platform {

// Puts `text` on the clipboard; true unless every way failed.
bool set_clipboard_text(const std::string& text);

// The clipboard's text; empty when it holds none or cannot be read.
std::string get_clipboard_text();

}  // namespace pelbo::platform
