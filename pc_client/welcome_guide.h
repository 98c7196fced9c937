// The getting-started guide: a small fixed window of six numbered steps that
// says where the agent lives and what it can do, and offers to put it in the
// Windows startup list. Whether this account has seen it is kept in the data
// folder's first_run.json.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "autostart.h"
#include "base/json.h"

namespace pelbo::tk {
class Interp;
}

namespace pelbo::welcome_guide {

struct Step {
  const char* title;
  const char* text;
};
extern const std::array<Step, 6> STEPS;

// The file's object; an empty object when it is missing, unreadable, not
// JSON or not an object.
Json state();
// True until the file says `guide_seen`.
bool should_show();
// Sets `guide_seen` in the file, keeping its other keys; a failed write is
// ignored (the guide is then offered again next time).
void mark_seen();

struct StartupLine {
  std::string text;
  bool good = false;
};
StartupLine startup_summary(const autostart::AutostartStatus& status);

// Opens the system's Startup apps settings (Windows only); false when it
// could not.
bool open_startup_settings();

// What the guide asks of the system; tests replace them.
struct GuideHooks {
  std::function<autostart::AutostartStatus()> status;
  std::function<autostart::AutostartResult()> enable;
  std::function<bool()> open_settings;
};

// Opens the guide over `parent` (a Tk window path) and gives its window;
// none when no window can be made. `on_startup_changed` gets the result when
// the guide turned Start with Windows on. The window's widgets: the check box
// `<w>.foot.startup` on the variable `<w>.startup`, the buttons
// `<w>.foot.row.settings` and `<w>.foot.row.ok`.
std::optional<std::string> show(tk::Interp& tk, const std::string& parent,
                                std::function<void(const autostart::AutostartResult&)> on_startup_changed = {},
                                GuideHooks hooks = {});

}  // namespace pelbo::welcome_guide
