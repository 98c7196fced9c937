// Sheets of the widget set in its states.
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

std::vector<Sheet> widget_sheets() { return {}; }

}  // namespace pelbo::gallery
