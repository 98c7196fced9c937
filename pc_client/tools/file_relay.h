// Single files between this PC and the account's other devices, by way of
// the hub: uploads to the hub's file store, downloads of files the hub
// announced, and finding the one file a user means by what they say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "hub_https.h"

namespace pelbo::file_relay {

inline constexpr size_t CHUNK = 262144;
inline constexpr uint64_t MAX_BYTES = 104857600;

// What find_file looks at; the process's own unless a test replaces it.
struct FindContext {
  std::filesystem::path home;
  std::filesystem::path cwd;
  std::optional<std::string> onedrive;  // the OneDrive variable
  std::function<std::optional<std::string>(const std::string&)> env;
  // The paths on the clipboard in the shell's file-list format; none when
  // the clipboard holds no such list or cannot be opened.
  std::function<std::optional<std::vector<std::string>>()> clipboard_files;
};
FindContext process_find_context();

struct Found {
  std::optional<std::filesystem::path> file;
  std::string error;  // empty when a file was found
};

// One existing file from a description: `which` is "latest_screenshot",
// "latest_download" or "clipboard"; otherwise `path` is a path or a name.
Found find_file(const std::string& path = "", const std::string& which = "");
Found find_file(const std::string& path, const std::string& which, const FindContext& context);

// `~` and %NAME%, $NAME, ${NAME} expanded; unset variables stay as written.
std::string expand_user_and_vars(const std::string& text, const FindContext& context);

// The media type of a file name by its extension.
std::string media_type(const std::string& file_name);

// Where received files land: Downloads/Pelbo under the home folder.
std::filesystem::path receive_dir();

// FileSendResult: uploads one file to the hub for `target` ("phone", a
// device id, or "" to store it without telling any device). The hub is
// reached only once the file passes the checks, so a refusal makes no
// network traffic; the same holds for receive_file.
Json send_file(const std::filesystem::path& file, const std::string& target = "phone");
Json send_file(const std::filesystem::path& file, const std::string& target, const hub_https::Connection& connection);

// Downloads the file a ReceivedFilePayload names into `dir` (receive_dir()
// for the first form).
Json receive_file(const Json& payload);
Json receive_file(const Json& payload, const std::filesystem::path& dir, const hub_https::Connection& connection);

// A received name reduced to a safe bare file name (no folders, drive,
// reserved device names, control characters or trailing dots and blanks).
std::string safe_file_name(const std::string& name);

}  // namespace pelbo::file_relay
