// Which version this install is, and how two version texts compare.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace pelbo::version {

inline constexpr const char* VERSION = "3.3.0";
inline constexpr const char* VERSION_FILE = "version.txt";

// The program folder: the executable's folder when packaged, else the package folder.
std::filesystem::path app_dir();

// PELBO_PC_VERSION when it holds a version, else version.txt's first line
// when that does, else VERSION; a leading "v" removed, any suffix kept.
std::string current_version();
std::string current_version(const std::optional<std::string>& env_value, const std::filesystem::path& app_dir);

// The numbers of a version text, padded with zeros to three; none when the
// text is not a version. A JSON value is read as its text.
std::optional<std::vector<long long>> parse_version(std::string_view text);
std::optional<std::vector<long long>> parse_version_value(const Json& value);

// True only when both are versions and `latest` is higher.
bool is_newer(std::string_view latest, std::string_view current);

}  // namespace pelbo::version
