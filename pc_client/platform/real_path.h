// The path of a file as the file system itself names it: every link and
// junction followed, short (8.3) names expanded, "." and ".." gone.
// Windows: GetFinalPathNameByHandleW on the opened file or folder. Linux:
// the file system's canonical path.
#pragma once

#include <filesystem>
#include <optional>

namespace pelbo::platform {

// None when the path does not lead to an existing file or folder.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace pelbo::platform
