// Text that a console program wrote in the console's OEM code page (such as
// netsh's output on Windows), read as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbo::platform {

// The console's OEM code page as the system reports it (437, 850, 866, ...);
// none where the system has none or cannot tell.
std::optional<unsigned> oem_code_page();

// `bytes` decoded in the OEM code page, as UTF-8. Bytes the page cannot map
// come out replaced. Without a usable OEM code page the bytes are read as
// UTF-8, with invalid sequences replaced by U+FFFD.
std::string decode_oem(std::string_view bytes);

}  // namespace pelbo::platform
