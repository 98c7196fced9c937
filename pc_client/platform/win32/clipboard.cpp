#include "platform/clipboard.h"

#include "base/process.h"
#include "base/text.h"
#include "platform/win32/clipboard_native.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform {
namespace {

// PowerShell without a profile or a window, for when the clipboard is held
// by another program. The commands are fixed; the text travels on stdin.
ProcessOptions powershell(const char* command) {
  ProcessOptions o;
  o.argv = {win32::powershell_exe(), "-NoProfile", "-NonInteractive", "-Command", command};
  o.timeout_sec = 5.0;
  o.no_window = true;
  return o;
}

}  // namespace

bool set_clipboard_text(const std::string& text) {
  if (win32::native_set_clipboard_text(text)) return true;
  ProcessOptions o = powershell("Set-Clipboard -Value $input");
  o.stdin_data = text;
  ProcessResult r = process_runner().run(o);
  return r.started && !r.timed_out;
}

std::string get_clipboard_text() {
  if (auto text = win32::native_get_clipboard_text()) return *text;
  ProcessResult r = process_runner().run(powershell("Get-Clipboard"));
  if (!r.started || r.timed_out) return {};
  return trim(r.out);
}

}  // namespace pelbo::platform

namespace pelbo::platform {

std::optional<std::vector<std::string>> get_clipboard_files() { return win32::native_get_clipboard_files(); }

}  // namespace pelbo::platform
