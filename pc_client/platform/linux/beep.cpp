#include "platform/beep.h"

namespace pelbo::platform {

bool beep(int, int) { return false; }

}  // namespace pelbo::platform
