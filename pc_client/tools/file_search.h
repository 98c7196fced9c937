// Finding files by the fuzzy names people give them, within a time budget,
// opening them in their default app or a named player or editor, and
// placing windows on a chosen screen.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/screen.h"
#include "platform/window_control.h"
#include "tools/file_relay.h"

namespace pelbo::file_search {

namespace fs = std::filesystem;

inline constexpr double SEARCH_SECONDS = 4.0;
inline constexpr double WINDOW_WAIT_SEC = 8.0;
inline constexpr double WINDOW_POLL_SEC = 0.3;
inline constexpr double AMBIGUOUS_MARGIN = 0.02;

// Suffix sets by kind ("video", "audio", "image", "document").
extern const std::map<std::string, std::vector<std::string>> KINDS;
// Folder names (lower case) that a search never enters.
extern const std::vector<std::string> SKIP_DIRS;
// Known install paths by app key, tried in order (%VARS% expanded).
extern const std::vector<std::pair<std::string, std::vector<std::string>>> APP_EXES;

struct FileMatch {
  std::string name;
  std::string path;
  std::string folder;
  double score = 0;  // 0 to 1, two decimals
  Json to_json() const;
};

// What the search and the opening reach; the system's own by default.
struct Environment {
  const Clock* clock = &system_clock();
  Sleeper* sleeper = &real_sleeper();
  platform::ScreenSource* screen = nullptr;  // null: the system's screen
  file_relay::FindContext find = file_relay::process_find_context();
};

// Lower case, with everything but a-z and 0-9 left out.
std::string normalise(std::string_view text);
// The Ratcliff/Obershelp ratio 2M / (|a| + |b|) (1 for two empty texts),
// where M counts the bytes of the matching runs: the longest common run,
// then the same on the pieces to its left and to its right, recursively.
// For a `b` of 200 bytes or more, bytes that fill more than 1% of it start
// no run.
double similarity_ratio(std::string_view a, std::string_view b);
// How well a file name matches a spoken query, 0 to 1 (unrounded).
double score(const std::string& query, const std::string& file_name);
// How many folder levels below a root a search enters.
int walk_depth(const fs::path& root);
// The folders a search walks, in order, for a folder hint (may be empty).
std::vector<fs::path> search_roots(const std::string& folder, const file_relay::FindContext& context);

Json find_files(const std::string& name, const std::string& folder = "", const std::string& kind = "",
                long long limit = 8, const Environment& env = {});

// The executable of an app ("vlc", "word", "notepad++", ...); none when absent.
std::optional<std::string> find_app(const std::string& app);
// The monitors' work areas: the primary first, then by left edge.
std::vector<platform::MonitorArea> monitors(const Environment& env = {});
Json place_window(platform::WindowHandle window, long long monitor, bool maximize = true, const Environment& env = {});
Json open_with(const std::string& path, const std::string& app = "", std::optional<long long> monitor = std::nullopt,
               bool fullscreen = false, const Environment& env = {});

struct OpenRequest {
  std::string path;
  std::string name;
  std::string folder;
  std::string app;
  std::optional<long long> monitor;
  bool fullscreen = false;
  std::string kind;
};
Json open_file_smart(const OpenRequest& request, const Environment& env = {});

Json move_window(const std::string& target, long long monitor = 2, const Environment& env = {});

}  // namespace pelbo::file_search
