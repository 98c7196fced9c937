// Windows half of files.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

// The system's text for a Windows error code (a sentence).
std::string win32_error_text(unsigned long code);

// Writes `data` to `tmp` (created new), flushes it and moves it over `path`.
// With `owner_only`, the file gets a protected DACL for the current user.
std::string win32_write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                    std::string_view data, bool owner_only);

// The final path of an existing file or folder, junctions and links
// followed, in the spelling stored on disk; none when it cannot be opened.
std::optional<std::filesystem::path> win32_real_path(const std::filesystem::path& path);

}  // namespace pelbo
