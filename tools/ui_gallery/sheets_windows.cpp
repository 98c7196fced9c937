// A sheet of the getting-started guide and the browser-extension window,
// each a window of its own placed over the sheet as it opens over the main
// window.
#include <optional>

#include "base/text.h"
#include "extension_setup.h"
#include "gallery.h"
#include "tk/interp.h"
#include "welcome_guide.h"

namespace pelbo::gallery {
namespace {

int req(tk::Interp& tk, const std::string& w, const char* what) {
  return std::stoi(tk.call({"winfo", what, w}));
}

// Places `window` over a frame of its size on the sheet, under a caption.
void over_sheet(WidgetKit& kit, const std::string& frame, const std::optional<std::string>& window,
                const std::string& text) {
  tk::Interp& tk = kit.tk;
  caption(kit, frame, window ? text : text + " (the window could not be made)");
  if (!window) return;
  // Only this window shows over the sheet: earlier sheets' windows go.
  for (const std::string& child : split_ws(tk.call({"winfo", "children", "."})))
    if (child != *window && tk.call({"winfo", "toplevel", child}) == child &&
        tk.call({"winfo", "class", child}) == "Toplevel")
      tk.call({"wm", "withdraw", child});
  // The window places itself once it is drawn; it is moved after that.
  tk.call({"update"});
  const int gap = kit.px(24);
  const std::string area = kit.style.child(frame, "window");
  tk.call({"frame", area, "-background", BG, "-width", req(tk, *window, "width") + 2 * gap, "-height",
           req(tk, *window, "height") + 2 * gap});
  tk.call({"pack", area, "-side", "top", "-anchor", "w"});
  tk.call({"update"});
  tk.call({"wm", "geometry", *window,
           "+" + std::to_string(std::stoi(tk.call({"winfo", "rootx", area})) + gap) + "+" +
               std::to_string(std::stoi(tk.call({"winfo", "rooty", area})) + gap)});
  tk.call({"wm", "deiconify", *window});
  tk.call({"raise", *window});
}

void guide_sheet(WidgetKit& kit, const std::string& frame) {
  welcome_guide::GuideHooks hooks;
  hooks.status = [] { return autostart::AutostartStatus{}; };
  over_sheet(kit, frame, welcome_guide::show(kit.tk, ".", {}, hooks), "The getting-started guide");
}

void extension_sheet(WidgetKit& kit, const std::string& frame) {
  over_sheet(kit, frame, extension_setup::show(kit.tk, "."), "The browser-extension window");
}

}  // namespace

std::vector<Sheet> window_sheets() { return {{"13_guide", guide_sheet}, {"14_extension", extension_sheet}}; }

}  // namespace pelbo::gallery
