#include "skills/updater_apply.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "config.h"
#include "skills/updater_skill.h"
#include "skills/updater_watch.h"
#include "support/child_process.h"
#include "support/fake_process_runner.h"
#include "support/github_standin.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::ChildProcess;
using pelbo::testing::GitHubStandIn;
using pelbo::testing::ScopedEnv;
using pelbo::testing::ScopedFakeRunner;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

const std::string URL = "https://github.com/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.zip";

std::string sha256(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

// A release zip made with libzip: one top folder "Pelbo PC" with the program.
std::string release_zip(const fs::path& file) {
  static const std::string exe(60000, 'e');
  static const std::string lib = "library";
  int error = 0;
  zip_t* z = zip_open(path_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  zip_file_add(z, "Pelbo PC/ZavirOV.exe", zip_source_buffer(z, exe.data(), exe.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_file_add(z, "Pelbo PC/lib/x.txt", zip_source_buffer(z, lib.data(), lib.size(), 0), ZIP_FL_ENC_UTF_8);
  EXPECT_EQ(zip_close(z), 0);
  return read_file(file).value_or("");
}

// An install folder "Pelbo PC" with its updates folder, beside a release
// served by the GitHub stand-in.
struct Install {
  GitHubStandIn gh;
  fs::path install = gh.dir / "Pelbo PC";
  fs::path work = gh.dir / "updates";
  fs::path staging = gh.dir / "Pelbo PC.update";
  std::string zip = release_zip(gh.dir / "made.zip");
  Json info = {{"version", "v3.4.0"}, {"url", URL}, {"sha256", "SHA256:" + sha256(zip)}, {"size", zip.size()}};

  Install() {
    gh.dir.write("Pelbo PC/ZavirOV.exe", "old version");
    gh.dir.write("Pelbo PC/.env", "PELBO_REMOTE_TOKEN=kept\n");
  }
  std::string refusal(const UpdateCollaborators& with) {
    try {
      run_update(info, install, with);
    } catch (const UpdateError& e) {
      return e.what();
    }
    return "installed";
  }
};

void wait_for_free_lock() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (apply_lock_held() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

}  // namespace

TEST(RunUpdate, DownloadsVerifiesUnpacksAndHandsOverToTheScript) {
  Install in;
  in.gh.serve(in.gh.github, in.zip);
  in.gh.dir.write("updates/update_result.json", R"({"ok":false,"message":"stale"})");
  ScopedSetting rotated("PELBO_REMOTE_TOKEN", "key-read-at-start");
  ScopedFakeRunner runner;

  // The running agent, listening for its quit signal.
  fs::path runtime = in.gh.dir / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ScopedEnv xdg("XDG_RUNTIME_DIR", path_utf8(runtime));
  ChildProcess holder({{INSTANCE_HOLDER_EXE, "hold"},
                       {{"HOME", path_utf8(in.gh.dir.path())},
                        {"XDG_RUNTIME_DIR", path_utf8(runtime)},
                        {"LOCALAPPDATA", path_utf8(in.gh.dir / "local")}}});
  ASSERT_EQ(holder.read_line(), "ready");

  UpdateCollaborators with;
  with.work_dir = in.work;
  Json result = run_update(in.info, in.install, with);
  EXPECT_EQ(result, Json({{"success", true},
                          {"version", "3.4.0"},
                          {"message", "Pelbo PC 3.4.0 is ready; restarting to finish the update."}}));

  // Unpacked from the top folder, stamped with its version; the zip is gone.
  const fs::path staging = fs::canonical(in.staging);
  const fs::path payload = staging / "Pelbo PC";
  EXPECT_EQ(fs::file_size(payload / "ZavirOV.exe"), 60000u);
  EXPECT_EQ(read_file(payload / "version.txt"), "3.4.0\n");
  EXPECT_EQ(read_file(payload / "lib" / "x.txt"), "library");
  EXPECT_FALSE(fs::exists(in.work / "v3.4.0" / ASSET_NAME));
  EXPECT_FALSE(fs::exists(in.work / "update_result.json"));
  EXPECT_EQ(read_file(in.install / "ZavirOV.exe"), "old version");

  Json plan = {{"version", "3.4.0"},
               {"install_dir", path_utf8(in.install)},
               {"payload_dir", path_utf8(payload)},
               {"staging_dir", path_utf8(in.staging)},
               {"exe_name", "ZavirOV.exe"},
               {"launch_args", {"--tray"}},
               {"preserve", {".env", "unins*.exe", "unins*.dat", "unins*.msg"}},
               {"log_file", path_utf8(in.work / "update.log")},
               {"result_file", path_utf8(in.work / "update_result.json")},
               {"exit_wait_sec", 60},
               {"health_sec", 12},
               {"move_retries", 30},
               {"mark_file", ".pelbo-update"},
               {"launch_arguments", "--tray"}};
  EXPECT_EQ(read_file(in.work / "update_plan.json"), plan.dump(1));
  // The folders the swap makes and leaves beside the install folder all
  // carry the updater's mark: the staging folder, the payload (the next
  // install folder and, after a rollback, F.failed) and the install folder
  // (F.old after the swap).
  for (const fs::path& folder : {staging, payload, in.install}) EXPECT_TRUE(made_by_updater(folder)) << folder;
  EXPECT_EQ(read_file(in.work / "apply_update.ps1"), UPDATER_SCRIPT());

  // The helper starts detached, without the keys this process read from
  // its .env files.
  auto starts = runner->starts();
  ASSERT_EQ(starts.size(), 1u);
  const auto& argv = starts[0].argv;
  ASSERT_EQ(argv.size(), 11u);
  EXPECT_TRUE(argv[0].ends_with("powershell.exe")) << argv[0];
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-WindowStyle",
                                      "Hidden", "-File", path_utf8(in.work / "apply_update.ps1"), "-PlanFile",
                                      path_utf8(in.work / "update_plan.json")}));
  for (const auto& [key, value] : config::config().keys_from_files()) {
    EXPECT_NE(std::find(starts[0].env_remove.begin(), starts[0].env_remove.end(), key), starts[0].env_remove.end()) << key;
    EXPECT_FALSE(starts[0].env.contains(key)) << key;
  }
  EXPECT_NE(std::find(starts[0].env_remove.begin(), starts[0].env_remove.end(), "PELBO_REMOTE_TOKEN"),
            starts[0].env_remove.end());
  EXPECT_EQ(starts[0].cwd, path_utf8(in.work));
  EXPECT_TRUE(starts[0].no_window);
  EXPECT_TRUE(starts[0].new_process_group);

  // The agent was asked to quit.
  EXPECT_EQ(holder.read_line(), "quit");
  EXPECT_EQ(holder.read_line(), "released");
  holder.close_stdin();
  EXPECT_EQ(apply_progress().state, "restarting");
  EXPECT_EQ(apply_progress().message, "Restarting Pelbo PC to finish updating to 3.4.0");

  // The script is a fixed text: another plan gives the same bytes.
  UpdatePlan other;
  other.version = "9.9.9";
  other.install_dir = in.gh.dir / "Other Pelbo";
  auto [script, plan_file] = write_updater(other, in.gh.dir / "elsewhere");
  EXPECT_EQ(read_file(script), read_file(in.work / "apply_update.ps1"));
  EXPECT_TRUE(UPDATER_SCRIPT().starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(read_file(plan_file), read_file(in.work / "update_plan.json"));
}

TEST(RunUpdate, ATamperedDownloadIsThrownAwayBeforeAnythingIsUnpacked) {
  Install in;
  std::string tampered = in.zip;
  tampered[tampered.size() / 2] ^= 1;
  in.gh.serve(in.gh.github, tampered);
  bool launched = false, quit = false;
  UpdateCollaborators with;
  with.work_dir = in.work;
  with.launch = [&](const fs::path&, const fs::path&) { launched = true; };
  with.request_exit = [&] { return quit = true; };
  EXPECT_EQ(in.refusal(with),
            "The downloaded update didn't match its checksum, so I threw it away and did not install it.");
  EXPECT_FALSE(fs::exists(in.work / "v3.4.0" / ASSET_NAME));
  EXPECT_FALSE(fs::exists(in.staging));
  EXPECT_FALSE(launched || quit);
  EXPECT_EQ(read_file(in.install / "ZavirOV.exe"), "old version");
  EXPECT_EQ(read_file(in.install / ".env"), "PELBO_REMOTE_TOKEN=kept\n");
}

TEST(RunUpdate, FailuresAfterTheDownloadLeaveNoStagingFolder) {
  Install in;
  UpdateCollaborators with;
  with.work_dir = in.work;
  with.request_exit = [] { return false; };

  // A package without a real program file.
  TempDir made;
  int error = 0;
  zip_t* z = zip_open(path_utf8(made / "small.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_file_add(z, "Pelbo PC/ZavirOV.exe", zip_source_buffer(z, "tiny", 4, 0), ZIP_FL_ENC_UTF_8);
  ASSERT_EQ(zip_close(z), 0);
  std::string small = read_file(made / "small.zip").value_or("");
  in.info["sha256"] = sha256(small);
  in.gh.serve(in.gh.github, small);
  EXPECT_EQ(in.refusal(with), "The update package doesn't contain ZavirOV.exe, so I won't install it.");
  EXPECT_FALSE(fs::exists(in.staging));

  // The helper that doesn't start.
  in.info["sha256"] = sha256(in.zip);
  in.gh.serve(in.gh.github, in.zip);
  with.launch = [](const fs::path&, const fs::path&) { throw std::runtime_error("no shell"); };
  EXPECT_EQ(in.refusal(with), "I couldn't start the update helper (no shell).");
  EXPECT_FALSE(fs::exists(in.staging));

  // The release is checked again before anything is fetched.
  in.info["sha256"] = "abc";
  EXPECT_EQ(in.refusal(with), "The hub didn't give a checksum for this download, so I can't check it's genuine.");
}

TEST(UpdateApply, ASecondInstallDuringADownloadIsBusy) {
  Install in;
  std::atomic<bool> release{false}, downloading{false};
  UpdateCollaborators with;
  with.work_dir = in.work;
  with.download = [&](const std::string&, const fs::path&, long long, const DownloadProgress& progress) {
    progress(0, 100);
    downloading = true;
    while (!release) std::this_thread::yield();
    return std::string(64, '0');  // matches nothing: the worker fails and lets go
  };
  Json started = start_install(in.info, "3.3.0", in.install, with);
  EXPECT_EQ(started, Json({{"success", true},
                           {"started", true},
                           {"current", "3.3.0"},
                           {"latest", "3.4.0"},
                           {"message", "Downloading Pelbo PC 3.4.0 now. It will restart by itself in a few minutes."}}));
  while (!downloading) std::this_thread::yield();
  EXPECT_TRUE(apply_lock_held());
  Json busy = start_install(in.info, "3.3.0", in.install, with);
  EXPECT_EQ(busy, Json({{"success", true},
                        {"started", false},
                        {"in_progress", true},
                        {"progress", {{"state", "downloading"}, {"message", "Downloading Pelbo PC 3.4.0"},
                                      {"version", "3.4.0"}, {"percent", 0}}},
                        {"message", "An update is already being installed."}}));
  // While an install runs nothing is cleaned away.
  in.gh.dir.write("Pelbo PC.old/x", "x");
  cleanup_leftovers(in.install, in.work);
  EXPECT_TRUE(fs::exists(in.gh.dir / "Pelbo PC.old"));

  release = true;
  wait_for_free_lock();
  EXPECT_FALSE(apply_lock_held());
  UpdateProgress after = apply_progress();
  EXPECT_EQ(after.state, "failed");
  EXPECT_EQ(after.message, "The downloaded update didn't match its checksum, so I threw it away and did not install it.");
  EXPECT_EQ(after.version, "3.4.0");
}

TEST(UpdateApply, ASourceTreeRunCantUpdateItself) {
  Json answer = pc_update_apply(Json::object());
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["error"],
            "This copy of Pelbo PC runs from source code, not from an installed ZavirOV.exe, so it can't update "
            "itself. Download the latest version from the Pelbo website.");
  EXPECT_TRUE(answer.contains("current"));
}

namespace {

// The update path's log lines, for the length of a test.
struct UpdateLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  UpdateLog() {
    register_messages({}, [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    });
  }
  ~UpdateLog() { register_messages({}, {}); }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

}  // namespace

TEST(UpdateApply, LeftoversAreRemovedButNotTheirNeighbours) {
  TempDir dir;
  UpdateLog log;
  const std::string mark = std::string("/") + UPDATE_MARK;
  for (const std::string& item : std::vector<std::string>{"Pelbo PC/ZavirOV.exe", "Pelbo PC.old/ZavirOV.exe", "Pelbo PC.old" + mark,
                                 "Pelbo PC.update/Pelbo PC/a", "Pelbo PC.update" + mark, "Pelbo PC.failed/ZavirOV.exe",
                                 "Pelbo PC.failed" + mark, "Apps/keep", "updates/v3.4.0/ZavirOV-windows.zip",
                                 "updates/v1/x", "updates/keep/x", "updates/update.log", "updates/update_plan.json"})
    dir.write(item, "x");
  cleanup_leftovers(dir / "Pelbo PC", dir / "updates");
  for (const char* gone : {"Pelbo PC.old", "Pelbo PC.update", "Pelbo PC.failed", "updates/v3.4.0", "updates/v1"})
    EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  for (const char* kept : {"Pelbo PC/ZavirOV.exe", "Apps/keep", "updates/keep/x", "updates/update.log",
                           "updates/update_plan.json"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(log.all().empty());

  // A folder of the same name that the updater didn't make stays, and is
  // logged once.
  dir.write("Pelbo PC.old/my thesis.docx", "years of work");
  cleanup_leftovers(dir / "Pelbo PC", dir / "updates");
  cleanup_leftovers(dir / "Pelbo PC", dir / "updates");
  EXPECT_EQ(read_file(dir / "Pelbo PC.old" / "my thesis.docx"), "years of work");
  EXPECT_EQ(log.all(), (std::vector<std::string>{"[*] Left " + path_utf8(dir / "Pelbo PC.old") +
                                                 " alone: Pelbo PC's updater didn't make it."}));
}

// The program unpacked into a folder that isn't its own: the folders beside
// it are the user's, whatever they hold.
TEST(UpdateApply, NothingBesideAProgramFolderThatIsntItsOwnIsRemoved) {
  TempDir dir;
  const std::string mark = std::string("/") + UPDATE_MARK;
  for (const std::string& item : std::vector<std::string>{"Desktop/ZavirOV.exe", "Desktop.old/my thesis.docx", "Desktop.failed/x",
                                 "Desktop.failed" + mark, "updates/v3.4.0/x"})
    dir.write(item, "x");
  cleanup_leftovers(dir / "Desktop", dir / "updates");
  for (const char* kept : {"Desktop.old/my thesis.docx", "Desktop.failed/x", "updates/v3.4.0/x"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

// Before anything is downloaded: a folder beside the install folder that
// the swap would use, and that the updater didn't make, stops the install.
TEST(RunUpdate, AFolderInTheSwapsWayThatIsntTheUpdatersStopsIt) {
  for (const char* suffix : {".old", ".failed", ".update"}) {
    Install in;
    in.gh.dir.write(std::string("Pelbo PC") + suffix + "/my thesis.docx", "years of work");
    bool downloaded = false;
    UpdateCollaborators with;
    with.work_dir = in.work;
    with.download = [&](const std::string&, const fs::path&, long long, const DownloadProgress&) {
      downloaded = true;
      return std::string();
    };
    EXPECT_EQ(in.refusal(with), std::string("There's a folder called 'Pelbo PC") + suffix +
                                    "' next to Pelbo PC that the updater didn't make, so I didn't install the update. "
                                    "Move or rename it, then try again.");
    EXPECT_FALSE(downloaded) << suffix;
    EXPECT_EQ(read_file(in.gh.dir / (std::string("Pelbo PC") + suffix) / "my thesis.docx"), "years of work");
  }
}
