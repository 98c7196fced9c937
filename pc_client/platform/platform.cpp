#include "platform/platform.h"

namespace pelbo::platform {

const char* backend_name() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

std::string not_available(const std::string& facility) { return facility + " isn't available on this system."; }

}  // namespace pelbo::platform
