// Installing a release: the background download and unpack, the plan and
// the swap script that replaces the install folder once the agent has quit,
// and the clean-up after the next start.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "skills/updater_download.h"
#include "skills/updater_skill.h"

namespace pelbo::updater_skill {

// Name patterns of the install folder's items that the new folder keeps.
inline constexpr const char* PRESERVE[] = {".env", "unins*.exe", "unins*.dat", "unins*.msg"};
inline constexpr int EXIT_WAIT_SEC = 60;
inline constexpr int HEALTH_SEC = 12;
inline constexpr int MOVE_RETRIES = 30;
// The file the updater writes into every folder it makes beside the install
// folder (and into the install folder before the swap renames it), so that
// only those folders are ever deleted.
inline constexpr const char* UPDATE_MARK = ".pelbo-update";

// The swap script's only input besides its own text.
struct UpdatePlan {
  std::string version;
  std::filesystem::path install_dir;
  std::filesystem::path payload_dir;
  std::filesystem::path staging_dir;
  std::string exe_name = EXE_NAME;
  std::vector<std::string> launch_args{"--tray"};
  std::vector<std::string> preserve{std::begin(PRESERVE), std::end(PRESERVE)};
  std::filesystem::path log_file;
  std::filesystem::path result_file;
  int exit_wait_sec = EXIT_WAIT_SEC;
  int health_sec = HEALTH_SEC;
  int move_retries = MOVE_RETRIES;
  std::string mark_file = UPDATE_MARK;
  // Also written: `launch_arguments`, the non-empty launch arguments as the
  // one text a Windows process start takes, quoted as Windows reads them.
  Json to_json() const;
};

// True when `folder` carries the updater's mark.
bool made_by_updater(const std::filesystem::path& folder);

// The swap script's fixed text, UTF-8 with a byte-order mark.
const std::string& UPDATER_SCRIPT();

// Writes apply_update.ps1 and update_plan.json (indented by one space) into
// `folder`, creating it; gives (script, plan file).
std::pair<std::filesystem::path, std::filesystem::path> write_updater(const UpdatePlan& plan,
                                                                      const std::filesystem::path& folder);

// Starts the script detached, without the keys the agent read from its .env
// files. Throws with the reason when it can't start.
void _launch_updater(const std::filesystem::path& script, const std::filesystem::path& plan_file);
// Asks the running agent to quit through the one-copy signal; true when the
// signal was delivered.
bool _request_exit();

using Launcher = std::function<void(const std::filesystem::path& script, const std::filesystem::path& plan_file)>;

// What run_update works with; the defaults are the real ones.
struct UpdateCollaborators {
  Downloader download;                // _download_file when empty
  Launcher launch;                    // _launch_updater when empty
  std::function<bool()> request_exit; // _request_exit when empty
  std::filesystem::path work_dir;     // the updates folder when empty
  int health_sec = HEALTH_SEC;
  int exit_wait_sec = EXIT_WAIT_SEC;
  std::vector<std::string> launch_args{"--tray"};
};

// The whole install of one ReleaseInfo up to the agent's quit; throws
// UpdateError with a sentence for the user.
Json run_update(const Json& info, const std::filesystem::path& install_dir, const UpdateCollaborators& with = {});

// The install action: answers at once; the work goes on in "pelbo-update".
Json pc_update_apply(const Json& payload);
// Steps of pc_update_apply from the lock on, for an install folder and
// collaborators of the caller's choice.
Json start_install(const Json& info, const std::string& current, const std::filesystem::path& install_dir,
                   const UpdateCollaborators& with = {});
// True while an install runs in this process.
bool apply_lock_held();

// Removes the folders that earlier updates left beside the install folder
// and the download folders; only for the packaged program, only while no
// install runs, only when the install folder is Pelbo PC's own, and only
// folders that carry the updater's mark (one without it is logged once and
// left alone). The second form works on the folders given.
void cleanup_leftovers();
void cleanup_leftovers(const std::filesystem::path& install_dir, const std::filesystem::path& updates_dir);

}  // namespace pelbo::updater_skill
