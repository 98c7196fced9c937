// The window's widget scaling from the display's resolution: Windows uses
// its DPI / 96 as it is; X servers report all sorts of resolutions (Xvfb
// says 100), so there the factor goes to the nearest quarter.
#pragma once

namespace pelbo::tk {

class Interp;

double scale_from_dpi(double dpi, bool to_quarter);
// The scaling of the display that the interpreter's main window is on:
// Windows: of the monitor the window opens on (the primary one); Linux: of
// the X screen.
double display_scale(Interp& tk);

}  // namespace pelbo::tk
