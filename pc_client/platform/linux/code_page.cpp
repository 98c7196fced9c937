#include "platform/code_page.h"

#include "base/utf8.h"

namespace pelbo::platform {

// Linux consoles have no OEM code page: programs write UTF-8.
std::optional<unsigned> oem_code_page() { return std::nullopt; }

std::string decode_oem(std::string_view bytes) { return utf8::sanitize(bytes); }

}  // namespace pelbo::platform
