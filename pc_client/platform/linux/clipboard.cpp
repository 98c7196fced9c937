#include "platform/clipboard.h"

#include "base/process.h"

namespace pelbo::platform {
namespace {

ProcessOptions xclip(std::vector<std::string> mode) {
  ProcessOptions o;
  o.argv = {"xclip", "-selection", "clipboard"};
  o.argv.insert(o.argv.end(), mode.begin(), mode.end());
  o.timeout_sec = 5.0;
  return o;
}

}  // namespace

bool set_clipboard_text(const std::string& text) {
  if (!find_program("xclip")) return false;
  ProcessOptions o = xclip({"-i"});
  o.stdin_data = text;
  ProcessResult r = process_runner().run(o);
  return r.started && !r.timed_out && r.exit_code == 0;
}

std::string get_clipboard_text() {
  if (!find_program("xclip")) return {};
  ProcessResult r = process_runner().run(xclip({"-o"}));
  // xclip fails when the clipboard holds no text: that is an empty text.
  if (!r.started || r.timed_out || r.exit_code != 0) return {};
  return r.out;
}

}  // namespace pelbo::platform
