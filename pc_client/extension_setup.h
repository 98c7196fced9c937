// The browser-extension setup window: the five steps that install the
// meetings extension in Chrome or Edge and pair it with this PC, buttons that
// open the dedicated profile, the extensions pages and the extension's
// folder, the folder and the pairing code with copy buttons, and a status
// line that follows the meeting bridge every second. Plain Tk widgets in a
// palette of its own.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pelbo::tk {
class Interp;
}
namespace pelbo::meeting_bridge {
class MeetingBridge;
}

namespace pelbo::extension_setup {

extern const std::array<const char*, 5> STEPS;

// The status line's text and colour for the bridge as it is now.
struct StatusLine {
  std::string text;
  std::string color;
};
StatusLine status_line(const meeting_bridge::MeetingBridge& bridge);

// Starts Chrome ("chrome") or Edge (any other name) on its extensions page in
// the user's own last profile; true when one started.
bool open_extensions_page(const std::string& browser);
// Opens the extension's folder in the file manager; false when there is no
// folder or the shell failed.
bool open_folder();

// Opens the window over `parent` and gives its path; none when no window can
// be made. `bridge` defaults to the process-wide one, which is started when it
// is not listening yet. The widgets: the status and note lines `<w>.status`
// and `<w>.note`, the entries `<w>.tools.folder` and `<w>.tools.code`, the
// buttons `<w>.tools.profile`, `<w>.tools.pages.chrome`, `<w>.tools.pages.edge`,
// `<w>.tools.frow.open`, `<w>.tools.frow.copy` (only with a folder) and
// `<w>.tools.copycode`.
std::optional<std::string> show(tk::Interp& tk, const std::string& parent,
                                meeting_bridge::MeetingBridge* bridge = nullptr);

}  // namespace pelbo::extension_setup
