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
std::string write_file_atomic(const std::filesystem::path& path, std::string_view data,
                              const WriteOptions& options = {});

// The real absolute path of an existing file or folder, every link (and on
// Windows every junction) followed; none when it does not exist or cannot
// be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing is at `to`. Returns "" on
// success, "exists" when `to` is taken, else the system's error text.
std::string rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pelbo
