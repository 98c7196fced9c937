// Where the program and its files live.
//
// The program is "packaged" when its executable does not run from the build
// tree it was compiled in. Packaged, the package folder and the project root
// are both the program folder: nothing above it (where the package was
// unpacked, such as Downloads) counts as the program's. In a build tree, the
// package folder is the source tree's pc_client/ and the project root the
// source tree itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

namespace fs = std::filesystem;

struct ProgramPaths {
  fs::path exe_dir;      // folder of the running executable
  fs::path package_dir;  // folder of the agent's own files
  fs::path root_dir;     // the program folder when packaged, else the source tree
  fs::path data_dir;     // %LOCALAPPDATA%\ZavirOV, or ~/ZavirOV
  bool packaged = false;
};

// The environment variable's value; none when unset.
std::optional<std::string> get_env(const std::string& key);

// The user's home folder: USERPROFILE on Windows, HOME elsewhere; the
// current folder when that is unset or empty.
fs::path home_dir();
// The same variable's folder; none when it is unset or empty.
std::optional<fs::path> home_dir_from_env();

// ZavirOV under LOCALAPPDATA, or under the home folder when that is unset or empty.
fs::path data_dir_from_env();

// The running executable's full path.
fs::path executable_path();

// Computes the paths for an executable at `exe` (from the environment and
// the build tree this program was compiled in).
ProgramPaths compute_program_paths(const fs::path& exe);

// The process's paths, computed on first use; tests may replace them.
const ProgramPaths& program_paths();
void set_program_paths(const ProgramPaths& paths);

// Paths and UTF-8 text: the path's UTF-8 spelling, and a path from UTF-8.
std::string path_utf8(const fs::path& p);
fs::path utf8_path(std::string_view text);

// The computer's host name.
std::string host_name();

}  // namespace pelbo
