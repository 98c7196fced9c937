// Base64 with the standard alphabet and padding (RFC 4648).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

std::string base64_encode(std::string_view bytes);
// None when the text is not padded standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace pelbo
