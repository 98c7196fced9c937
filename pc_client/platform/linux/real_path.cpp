#include "platform/real_path.h"

#include <system_error>

namespace pelbo::platform {

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace pelbo::platform
