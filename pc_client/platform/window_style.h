// Window looks that depend on the system.
//
// The system's icon font: which font files and Tk families draw the window's
// glyphs, and, where the font is not the Windows one, the code points of the
// glyph names in it. Windows: Segoe Fluent Icons, else Segoe MDL2 Assets,
// from the Fonts folder of the Windows directory. Linux: the Material Icons
// font of the fonts-material-design-icons-iconfont package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace pelbo::platform {

// Candidate icon font files, in order of preference (they may not exist).
std::vector<std::string> icon_font_files();
// The icon font's Tk family names, in order of preference.
std::vector<std::string> icon_font_families();
// The code point of a glyph name in this system's icon font when it differs
// from the Windows table; none means the Windows code point serves.
std::optional<char32_t> icon_font_remap(std::string_view name);

// The caption, caption text and border colours of a top-level window's
// frame (COLORREF values: red | green << 8 | blue << 16).
struct TitleBarColors {
  unsigned caption = 0;
  unsigned text = 0;
  unsigned border = 0;
};

// Paints the title bar of the frame window that holds the toolkit window
// `window_id`. Windows 11: three DWM attributes, stopping at the first
// failure; elsewhere nothing.
void paint_title_bar(unsigned long long window_id, const TitleBarColors& colors);

// Keeps a pop-up window from ever taking the focus or showing in the
// taskbar: on Windows, when the frame that holds the toolkit window
// `window_id` is of the class "TkTopLevel", it gets the no-activate and
// tool-window extended styles. Gives whether they were set; every failure,
// and every other system, gives false.
bool no_activate(unsigned long long window_id);

// Cuts a top-level window (the id of its frame) to the union of `rects`, in
// its own pixels: Linux through the X Shape extension. Windows keeps such
// windows' corners with a transparent colour instead and gives false, as
// does a display without the extension.
bool shape_window(unsigned long long frame_id, const std::vector<Rect>& rects);

// Windows: the process's explicit application id, under which the taskbar
// groups its windows and shows its icon. Gives whether it was set; other
// systems have no such id and give false.
bool set_app_id(const std::string& id);

// The resolution, in dots per inch, of the display scaling of the monitor
// that the main window opens on (the primary one). Windows: the monitor's
// effective DPI, which the program, being per-monitor DPI aware, gets
// unscaled (96 at 100 %, 144 at 150 %). None where the toolkit's own figure
// serves: Linux (the X server's) and Windows before 8.1 (the system's).
std::optional<double> primary_monitor_dpi();

// Whether a window of the calling thread still waits to be painted. Windows
// hands a window its paint only when nothing else is queued, and the
// toolkit's idle turn comes after each message, so parts of a window can
// still be undrawn then. Elsewhere (X11) the paints arrive as the toolkit's
// own events, ahead of its idle turn, and this gives false.
bool paint_pending();

// The call that sets one DWM attribute (hwnd, attribute, value, size),
// answering an HRESULT; tests put a recorder here. None restores the
// system's own.
using DwmAttributeSetter = long (*)(void* hwnd, unsigned attribute, const void* value, unsigned size);
void set_dwm_attribute_setter(DwmAttributeSetter setter);

}  // namespace pelbo::platform
