// Whole-file reads and crash-safe writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

// The file's bytes; none when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

struct WriteOptions {
  // Only the current user may read or write the file (for files that hold
  // the device key or other secrets).
  bool owner_only = false;
  // Create missing parent folders.
  bool make_dirs = true;
};

// Writes `data` to a temporary file beside `path`, flushes it to disk and
// then replaces `path` with it, so a crash mid-write leaves either the old
// or the new content. Returns an error text, or empty on success.
//
// A symbolic link is written through: the file it leads to is replaced and
// the link stays. An existing file keeps its permissions (and, where the
// system allows, its owner and group); one this process may not write is
// left alone and the write fails. With `owner_only`, the file always ends
// up readable and writable by its owner alone.
std::string write_file_atomic(const std::filesystem::path& path, std::string_view data,
                              const WriteOptions& options = {});

// Creates an empty file at `path` only when nothing is there yet. Returns ""
// on success, "exists" when the name is taken, else the system's error text.
std::string create_new_file(const std::filesystem::path& path);

// The real absolute path of an existing file or folder, every link (and on
// Windows every junction) followed; none when it does not exist or cannot
// be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing is at `to`. Returns "" on
// success, "exists" when `to` is taken, else the system's error text.
std::string rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pelbo
