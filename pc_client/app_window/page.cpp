#include "app_window/page.h"

#include "tk/interp.h"
#include "tk/palette.h"

namespace pelbo {

BasePage::BasePage(tk::Interp& tk_, const std::string& master, const std::string& name, PelboDesktopApp* app_)
    : tk(tk_), frame((master == "." ? "" : master) + "." + name), app(app_) {
  tk.call({"frame", frame, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
}

void BasePage::ensure_built() {
  if (built) return;
  built = true;
  build();
}

}  // namespace pelbo
