#include "platform/toolkit_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

namespace pelbo::platform {

void prepare_toolkit_display(void* display) {
  if (display == nullptr) return;
  int event_base = 0, error_base = 0;
  XRenderQueryExtension(static_cast<Display*>(display), &event_base, &error_base);
}

}  // namespace pelbo::platform
