// Unpacking a downloaded release into the staging folder beside the install
// folder, after the whole archive has been vetted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pelbo::updater_skill {

inline constexpr uint64_t MAX_UNPACKED = 2621440000;  // 2,500 MiB
inline constexpr int MAX_FILES = 30000;
// The program file of a real release is bigger than this.
inline constexpr uint64_t MIN_EXE_BYTES = 50000;

// Why an archive member's name may not be unpacked; empty when it may. The
// name is read with backslashes as folder separators.
std::string unsafe_member_reason(const std::string& name);

// Unpacks the zip into `dest` and gives the payload folder: `dest` itself or
// one of its direct sub-folders, the first in name order that holds a real
// program file. Counts, sizes, free space and every member's name and target
// are checked before the first byte is written. Throws UpdateError for a
// refused or damaged archive, and any other exception when the
// files can't be written.
std::filesystem::path extract_release(const std::filesystem::path& zip_path, const std::filesystem::path& dest);

}  // namespace pelbo::updater_skill
