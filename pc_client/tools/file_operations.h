// File tools: read, write, list, move, copy, rename, zip, unzip and delete
// (to the Recycle Bin) files and folders named the way a person says them,
// browse the drives for the file browser, and set the desktop wallpaper.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tools/file_relay.h"

namespace pelbo::file_operations {

namespace fs = std::filesystem;

inline constexpr size_t READ_LIMIT = 12000;
inline constexpr size_t FULL_READ_LIMIT = 400000;
inline constexpr size_t FOLDER_VIEW_LIMIT = 1000;
inline constexpr size_t LIST_ANSWER_LIMIT = 40;
inline constexpr int PDF_PAGES = 30;
inline constexpr int PDF_PAGES_FULL = 400;
// Plain-text suffixes read as text even with NUL bytes in them.
extern const std::vector<std::string> TEXT_SUFFIXES;

// Whether this build's paths follow Windows rules.
#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif

// Path strings by Windows or POSIX rules, whichever the flag names, so that
// both can be checked on either system.
// Windows: "C:\x", "C:/x", "\x" and "\\server\share" are absolute.
bool is_absolute_path(const std::string& text, bool windows);
// The components of a path, with "/" and (for Windows) "\" as separators;
// empty components are dropped.
std::vector<std::string> path_components(const std::string& text, bool windows);
// True when `inner` is `outer` or lies inside it, compared component by
// component (ignoring case for Windows).
bool is_within(const std::string& outer, const std::string& inner, bool windows);
// The components of an archive member's name below the target folder; none
// when the name is absolute by either system's rules or has a drive.
std::optional<std::vector<std::string>> member_components(const std::string& member);
// "~\" (or "~/") and the part below `home`, or else the full path.
std::string display_path(const std::string& path, const std::string& home, bool windows);

struct Resolved {
  std::optional<fs::path> path;
  std::string error;  // a sentence for the user, when there is no path
};

// A full path from text as a person gives it: quotes, "~", environment
// variables, a known folder as the first word, else (with `must_exist`) a
// file found by name, else a place in Documents.
Resolved resolve(const std::string& raw, bool must_exist = false,
                 const file_relay::FindContext& context = file_relay::process_find_context());

// The folder of a known-folder key ("downloads", "docs", "photos", ...), as
// the system or the home folder gives it, with the OneDrive redirect; none
// for any other word.
std::optional<fs::path> known_folder(const std::string& key, const file_relay::FindContext& context);

Json manage_file(const std::string& op, const std::string& path = "", const std::string& destination = "",
                 const std::string& content = "", bool overwrite = false, long long max_chars = 0,
                 const file_relay::FindContext& context = file_relay::process_find_context());

// FolderListing: the drive view for an empty path, else the folder view.
Json list_dir(const std::string& path = "",
              const file_relay::FindContext& context = file_relay::process_find_context());

Json set_wallpaper(const std::string& path,
                   const file_relay::FindContext& context = file_relay::process_find_context());

}  // namespace pelbo::file_operations
