// Skill module `updater_skill`. Update check and install: pc_update_check,
// pc_update_apply. This part holds the check: what the hub offers, whether
// it is newer, whether this copy can replace itself, and the rules a release
// must pass before anything is downloaded.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "base/json.h"
#include "skills/skill.h"

namespace pelbo::updater_skill {

inline constexpr const char* EXE_NAME = "ZavirOV.exe";
inline constexpr const char* ASSET_NAME = "ZavirOV-windows.zip";
inline constexpr long long MAX_DOWNLOAD = 838860800;  // 800 MiB
inline constexpr double DOWNLOAD_TIMEOUT = 30;
inline constexpr double DOWNLOAD_BUDGET_SEC = 1800;
inline constexpr double FIRST_CHECK_DELAY_SEC = 90;
inline constexpr double CHECK_EVERY_SEC = 21600;

// GitHub's own host first, then the hosts that store release assets.
inline constexpr const char* ALLOWED_HOSTS[] = {"github.com", "objects.githubusercontent.com",
                                                "github-releases.githubusercontent.com",
                                                "release-assets.githubusercontent.com"};

// The release repository (owner/name) fixed at build time; empty until the
// project names one, and then every first address is refused.
const std::string& DEFAULT_REPO();

// `updates` and `update_state.json` in the data folder.
std::filesystem::path UPDATES_DIR();
std::filesystem::path STATE_FILE();

// A failure whose text is a whole sentence fit to show the user.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The apply state, one per process: "idle", "downloading", "installing",
// "restarting" or "failed".
struct UpdateProgress {
  std::string state = "idle";
  std::string message;
  std::string version;
  int percent = 0;
  Json to_json() const;
};
// A copy taken under the state's lock, and its replacement.
UpdateProgress apply_progress();
void set_apply_progress(const UpdateProgress& progress);

// The hub's ReleaseInfo for the platform, or {success false, error}.
Json fetch_latest(const std::string& platform = "windows");

// The UpdateCheckResult; the payload is ignored.
Json pc_update_check(const Json& payload);

// Why this copy cannot replace itself; empty when it can. Without a folder
// it judges the running executable's.
std::string install_problem();
std::string install_problem(const std::filesystem::path& folder);

// Whether a file can be made and removed in a folder. Replaceable, since a
// test run as root can write anywhere; an empty function restores the real one.
using WriteProbe = std::function<bool(const std::filesystem::path& folder)>;
void set_write_probe(WriteProbe probe);

struct ReleaseCheck {
  std::string version;
  std::string url;
  std::string sha256;
  long long cap = MAX_DOWNLOAD;
};
// The release's version, address, digest and download cap; throws UpdateError.
ReleaseCheck check_release_info(const Json& info);

// The text without its leading letters v and V.
std::string without_v(std::string_view text);

// The value trimmed and lower-cased without a leading "sha256:", when that
// is exactly 64 hexadecimal digits; else empty.
std::string normalise_sha256(std::string_view value);

// The module's SKILLS table.
skills::SkillTable SKILLS();

}  // namespace pelbo::updater_skill
