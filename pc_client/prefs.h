// The window's small choices, kept in prefs.json in the data folder.
// Nothing is cached: every read goes to the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo::prefs {

// hey_pelbo true, mic_muted false. Other keys have no default.
const Json& DEFAULTS();

// The prefs file of a data folder.
std::filesystem::path prefs_path(const std::filesystem::path& data_dir);

// The defaults overlaid with the file's keys; the defaults alone for a
// missing, unreadable or invalid file, or one that holds no object.
Json load(const std::filesystem::path& file);
// The file's value, else the key's default, else none.
std::optional<Json> get(const std::filesystem::path& file, const std::string& key);
// Stores one value and rewrites the whole file atomically. A failed write
// is ignored: the value is lost, the caller carries on.
void set(const std::filesystem::path& file, const std::string& key, const Json& value);

// The same against the process's data folder.
Json load();
std::optional<Json> get(const std::string& key);
void set(const std::string& key, const Json& value);

}  // namespace pelbo::prefs
