#include "tk/scaling.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/window_style.h"
#include "tk/interp.h"

namespace pelbo::tk {

double scale_from_dpi(double dpi, bool to_quarter) {
  if (!(dpi > 0) || !std::isfinite(dpi)) return 1.0;
  double s = dpi / 96.0;
  if (to_quarter) s = std::nearbyint(s * 4) / 4;
  return std::max(1.0, s);
}

double display_scale(Interp& tk) {
  if (auto dpi = platform::primary_monitor_dpi()) return scale_from_dpi(*dpi, false);
  const double dpi = std::stod(tk.call({"winfo", "fpixels", ".", "1i"}));
#ifdef _WIN32
  return scale_from_dpi(dpi, false);
#else
  return scale_from_dpi(dpi, true);
#endif
}

}  // namespace pelbo::tk
