// Sheets of cards with headers, page headers, pills, legends, avatars and
// scroll areas.
#include "gallery.h"
#include "tk/interp.h"

namespace pelbo::gallery {

std::vector<Sheet> layout_sheets() { return {}; }

}  // namespace pelbo::gallery
