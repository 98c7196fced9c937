// The platform layer: one header per Windows facility, each with a win32/
// and a linux/ backend. Backends never throw across this boundary.
#pragma once

#include <string>

namespace pelbo::platform {

// "windows" or "linux": which backend this build carries.
const char* backend_name();

// The sentence a Linux stand-in answers with, for a facility such as
// "Window control": "Window control isn't available on this system."
std::string not_available(const std::string& facility);

}  // namespace pelbo::platform
