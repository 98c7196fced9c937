#include "platform/beep.h"

#include <windows.h>

namespace pelbo::platform {

bool beep(int hz, int ms) { return Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms)) != 0; }

}  // namespace pelbo::platform
