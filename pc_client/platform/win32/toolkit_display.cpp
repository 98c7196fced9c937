#include "platform/toolkit_display.h"

namespace pelbo::platform {

void prepare_toolkit_display(void*) {}

}  // namespace pelbo::platform
