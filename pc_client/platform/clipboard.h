// Clipboard text. Windows: the system clipboard as Unicode text, with a
// PowerShell fallback when it cannot be opened. Linux: the X clipboard
// through `xclip` when it is installed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelbo::platform {

// Puts `text` on the clipboard; true unless every way failed.
bool set_clipboard_text(const std::string& text);

// The clipboard's text; empty when it holds none or cannot be read.
std::string get_clipboard_text();

// The paths of the files on the clipboard, as copying in a file manager
// puts them there (Windows: the shell's file list; Linux: a URI list of
// file: addresses). None when the clipboard holds no such list or cannot be
// opened.
std::optional<std::vector<std::string>> get_clipboard_files();

// The paths of a text/uri-list: file: addresses, percent-decoded; other
// lines and comments are dropped.
std::vector<std::string> parse_uri_list(const std::string& text);

}  // namespace pelbo::platform
