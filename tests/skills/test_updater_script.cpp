// The swap on a temporary install folder. Windows PowerShell isn't on this
// system, so a stand-in program follows the script's numbered steps on the
// same plan file that write_updater writes.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "skills/updater_apply.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

// An install folder with the user's files, and the new version unpacked in
// its staging folder; the stand-in plays both programs.
struct SwapFixture {
  TempDir dir;
  fs::path F;
  fs::path staging;
  fs::path payload;
  fs::path work = dir / "updates";

  explicit SwapFixture(const std::string& folder = "Pelbo PC") : F(dir / folder) {
    staging = dir / (folder + ".update");
    payload = staging / "Pelbo PC";
    fs::create_directories(F);
    fs::create_directories(payload);
    fs::copy_file(UPDATE_SWAP_STANDIN_EXE, F / "ZavirOV.exe");
    fs::copy_file(UPDATE_SWAP_STANDIN_EXE, payload / "ZavirOV.exe");
    dir.write(folder + ".update/Pelbo PC/version.txt", "3.4.0\n");
    dir.write(folder + "/.env", "PELBO_REMOTE_TOKEN=mine\n");
    dir.write(folder + "/unins000.exe", "uninstaller");
    dir.write(folder + "/unins000.dat", "uninstaller data");
    dir.write(folder + "/notes.txt", "left behind");
  }

  // Runs the swap; gives its exit code.
  int swap() {
    UpdatePlan plan;
    plan.version = "3.4.0";
    plan.install_dir = F;
    plan.payload_dir = payload;
    plan.staging_dir = staging;
    plan.log_file = work / "update.log";
    plan.result_file = work / "update_result.json";
    plan.health_sec = 5;
    plan.move_retries = 2;
    auto [script, plan_file] = write_updater(plan, work);
    ProcessResult r = process_runner().run({.argv = {UPDATE_SWAP_STANDIN_EXE, path_utf8(plan_file)}, .timeout_sec = 60});
    EXPECT_TRUE(r.started) << r.error;
    return r.exit_code;
  }
  Json result() const { return parse_json(read_file(work / "update_result.json").value_or("")).value_or(Json()); }
  std::string starts() const { return read_file(dir / "starts.log").value_or(""); }
  std::string log() const { return read_file(work / "update.log").value_or(""); }
};

void expect_result(const Json& result, bool ok, const std::string& message) {
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["ok"], ok);
  EXPECT_EQ(result["version"], "3.4.0");
  EXPECT_EQ(result["message"], message);
  EXPECT_TRUE(result["finished"].is_number_integer());
}

}  // namespace

TEST(UpdateSwap, AHealthyNewVersionReplacesTheOldAndKeepsTheUsersFiles) {
  SwapFixture s;
  EXPECT_EQ(s.swap(), 0);
  expect_result(s.result(), true, "Updated to 3.4.0");
  EXPECT_EQ(read_file(s.F / "version.txt"), "3.4.0\n");
  EXPECT_EQ(read_file(s.F / ".env"), "PELBO_REMOTE_TOKEN=mine\n");
  EXPECT_EQ(read_file(s.F / "unins000.exe"), "uninstaller");
  EXPECT_EQ(read_file(s.F / "unins000.dat"), "uninstaller data");
  EXPECT_FALSE(fs::exists(s.F / "notes.txt"));
  EXPECT_FALSE(fs::exists(s.dir / "Pelbo PC.old"));
  EXPECT_FALSE(fs::exists(s.staging));
  EXPECT_EQ(s.starts(), "3.4.0 --tray\n");
  const std::string log = s.log();
  for (const char* line : {" Updating ", " Kept .env\n", " Kept unins000.exe\n", " New version is in place; starting it\n",
                           " Result: ok=True - Updated to 3.4.0\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(UpdateSwap, ANewVersionThatExitsWithAnErrorIsRolledBack) {
  SwapFixture s;
  s.dir.write("Pelbo PC.update/Pelbo PC/exit_code", "1");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The new version closed straight after starting, so I put the old one back.");
  EXPECT_EQ(read_file(s.dir / "Pelbo PC.failed" / "version.txt"), "3.4.0\n");
  EXPECT_FALSE(fs::exists(s.F / "version.txt"));
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_FALSE(fs::exists(s.dir / "Pelbo PC.old"));
  EXPECT_EQ(s.starts(), "3.4.0 --tray\nold --tray\n");  // the old version runs again
}

TEST(UpdateSwap, AStartFailureAfterTheSwapBeganIsRolledBackAndSaysSo) {
  SwapFixture s;
  fs::remove(s.payload / "ZavirOV.exe");
  s.dir.write("Pelbo PC.update/Pelbo PC/ZavirOV.exe", "not a program");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The update could not be installed, so Pelbo PC was left as it was.");
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_FALSE(fs::exists(s.F / "version.txt"));
  EXPECT_EQ(read_file(s.dir / "Pelbo PC.failed" / "version.txt"), "3.4.0\n");
  EXPECT_EQ(s.starts(), "old --tray\n");
  EXPECT_NE(s.log().find(" Update failed: "), std::string::npos);
}

TEST(UpdateSwap, AFolderNotNamedForPelboIsLeftAlone) {
  SwapFixture s("Apps");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "Pelbo PC is not in a folder of its own, so it was not updated.");
  EXPECT_EQ(read_file(s.dir / "Apps" / "notes.txt"), "left behind");
  EXPECT_TRUE(fs::exists(s.payload / "version.txt"));
  EXPECT_FALSE(fs::exists(s.dir / "Apps.old"));
  EXPECT_EQ(s.starts(), "");
  EXPECT_NE(s.log().find(" The install folder is not named for Pelbo PC; leaving everything as it is\n"), std::string::npos);
}
