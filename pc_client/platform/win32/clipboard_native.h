// The Win32 clipboard itself, without the PowerShell fallback.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelbo::platform::win32 {

// Opens the clipboard, empties it and puts the text on it as Unicode text;
// the clipboard is closed again in every case. False when any step failed.
bool native_set_clipboard_text(const std::string& text);

// The clipboard's Unicode text (empty when it holds none); none when the
// clipboard could not be opened.
std::optional<std::string> native_get_clipboard_text();

// The shell's file list on the clipboard (CF_HDROP); none when the
// clipboard holds none or could not be opened.
std::optional<std::vector<std::string>> native_get_clipboard_files();

}  // namespace pelbo::platform::win32
