#include "platform/trust_store.h"

namespace pelbo::platform {

// OpenSSL's default verify paths are the system's bundle on Linux.
std::vector<std::string> system_root_certificates() { return {}; }

}  // namespace pelbo::platform
