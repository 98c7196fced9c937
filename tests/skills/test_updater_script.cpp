// The swap on a temporary install folder. Windows PowerShell isn't on this
// system: a stand-in carries out the step tables the script is written
// from (updater_steps.h), on the plan file that write_updater writes, with
// the arguments the script is started with.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "skills/updater_apply.h"
#include "skills/updater_steps.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

// An install folder with the user's files, and the new version unpacked in
// its staging folder, each folder marked as run_update marks them; the
// stand-in plays both programs.
struct SwapFixture {
  TempDir dir;
  std::string name;
  fs::path F, staging, payload;
  fs::path work = dir / "updates";

  explicit SwapFixture(const std::string& folder = "Pelbo PC")
      : name(folder), F(dir / folder), staging(dir / (folder + ".update")), payload(staging / "Pelbo PC") {
    fs::create_directories(F);
    fs::create_directories(payload);
    fs::copy_file(UPDATE_SWAP_STANDIN_EXE, F / "ZavirOV.exe");
    fs::copy_file(UPDATE_SWAP_STANDIN_EXE, payload / "ZavirOV.exe");
    write(folder + ".update/Pelbo PC/version.txt", "3.4.0\n");
    write(folder + "/.env", "PELBO_REMOTE_TOKEN=mine\n");
    write(folder + "/unins000.exe", "uninstaller");
    write(folder + "/unins000.dat", "uninstaller data");
    write(folder + "/notes.txt", "left behind");
    for (const fs::path& f : {F, staging, payload}) dir.write(path_utf8(fs::relative(f, dir.path()) / UPDATE_MARK), "");
  }
  void write(const std::string& rel, const std::string& text) const { dir.write(rel, text); }

  // Runs the swap as _launch_updater starts the script; gives its exit code.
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
    ProcessResult r = process_runner().run(
        {.argv = {UPDATE_SWAP_STANDIN_EXE, "-File", path_utf8(script), "-PlanFile", path_utf8(plan_file)},
         .cwd = path_utf8(work),
         .timeout_sec = 60});
    EXPECT_TRUE(r.started) << r.error;
    return r.exit_code;
  }
  fs::path sibling(const std::string& suffix) const { return dir / (name + suffix); }
  Json result() const { return parse_json(read_file(work / "update_result.json").value_or("")).value_or(Json()); }
  std::string starts() const { return read_file(dir / "starts.log").value_or(""); }
  // The log's texts, without their times.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const auto& line : split(read_file(work / "update.log").value_or(""), '\n'))
      if (line.size() > 20) lines.push_back(line.substr(20));
    return lines;
  }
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
  for (const std::string& folder : std::vector<std::string>{"Pelbo PC", "Pelbo [PC] 2"}) {
    SCOPED_TRACE(folder);
    SwapFixture s(folder);
    EXPECT_EQ(s.swap(), 0);
    expect_result(s.result(), true, "Updated to 3.4.0");
    EXPECT_EQ(read_file(s.F / "version.txt"), "3.4.0\n");
    EXPECT_EQ(read_file(s.F / ".env"), "PELBO_REMOTE_TOKEN=mine\n");
    EXPECT_EQ(read_file(s.F / "unins000.exe"), "uninstaller");
    EXPECT_EQ(read_file(s.F / "unins000.dat"), "uninstaller data");
    EXPECT_FALSE(fs::exists(s.F / "notes.txt"));
    EXPECT_TRUE(made_by_updater(s.F));  // so that its F.old can go after the next update
    for (const char* gone : {".old", ".failed", ".update"}) EXPECT_FALSE(fs::exists(s.sibling(gone))) << gone;
    EXPECT_EQ(s.starts(), "3.4.0 --tray\n");
    EXPECT_EQ(s.log(), (std::vector<std::string>{"Updating " + path_utf8(s.F) + " to 3.4.0", "Kept .env",
                                                 "Kept unins000.exe", "Kept unins000.dat",
                                                 "New version is in place; starting it",
                                                 "Result: ok=True - Updated to 3.4.0"}));
  }
}

TEST(UpdateSwap, ANewVersionThatExitsWithAnErrorIsRolledBack) {
  SwapFixture s;
  s.write("Pelbo PC.update/Pelbo PC/exit_code", "1");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The new version closed straight after starting, so I put the old one back.");
  EXPECT_EQ(read_file(s.sibling(".failed") / "version.txt"), "3.4.0\n");
  EXPECT_EQ(read_file(s.sibling(".failed") / ".env"), "PELBO_REMOTE_TOKEN=mine\n");
  EXPECT_FALSE(fs::exists(s.F / "version.txt"));
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_EQ(read_file(s.F / ".env"), "PELBO_REMOTE_TOKEN=mine\n");
  EXPECT_FALSE(fs::exists(s.sibling(".old")));
  EXPECT_EQ(s.starts(), "3.4.0 --tray\nold --tray\n");  // the old version runs again
  EXPECT_EQ(s.log(), (std::vector<std::string>{
                         "Updating " + path_utf8(s.F) + " to 3.4.0", "Kept .env", "Kept unins000.exe",
                         "Kept unins000.dat", "New version is in place; starting it",
                         "The new version stopped right after starting; putting the old one back",
                         "Result: ok=False - The new version closed straight after starting, so I put the old one "
                         "back."}));
}

TEST(UpdateSwap, AStartFailureAfterTheSwapBeganIsRolledBackAndSaysSo) {
  SwapFixture s;
  fs::remove(s.payload / "ZavirOV.exe");
  s.write("Pelbo PC.update/Pelbo PC/ZavirOV.exe", "not a program");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The update could not be installed, so Pelbo PC was left as it was.");
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_FALSE(fs::exists(s.F / "version.txt"));
  EXPECT_EQ(read_file(s.sibling(".failed") / "version.txt"), "3.4.0\n");
  EXPECT_FALSE(fs::exists(s.sibling(".old")));
  EXPECT_EQ(s.starts(), "old --tray\n");
  auto log = s.log();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[4], "New version is in place; starting it");
  EXPECT_TRUE(log[5].starts_with("Update failed: ")) << log[5];
  EXPECT_EQ(log[6], "Result: ok=False - The update could not be installed, so Pelbo PC was left as it was.");
}

TEST(UpdateSwap, ANewVersionThatCantMoveInPutsTheOldOneBack) {
  SwapFixture s;
  // Nothing to move into place, and nothing to keep (which would fail first).
  fs::remove_all(s.payload);
  for (const char* kept : {".env", "unins000.exe", "unins000.dat"}) fs::remove(s.F / kept);
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The update could not be installed, so Pelbo PC was left as it was.");
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_FALSE(fs::exists(s.sibling(".old")));
  EXPECT_FALSE(fs::exists(s.sibling(".failed")));
  EXPECT_EQ(s.starts(), "old --tray\n");
  auto log = s.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].starts_with("Update failed: ")) << log[1];
}

TEST(UpdateSwap, FoldersTheUpdaterDidntMakeAreLeftAlone) {
  // A user's own folder where the old version would go.
  SwapFixture s;
  s.write("Pelbo PC.old/my thesis.docx", "years of work");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "The update could not be installed, so Pelbo PC was left as it was.");
  EXPECT_EQ(read_file(s.sibling(".old") / "my thesis.docx"), "years of work");
  EXPECT_EQ(read_file(s.F / "notes.txt"), "left behind");
  EXPECT_EQ(s.starts(), "old --tray\n");
  auto log = s.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Left " + path_utf8(s.sibling(".old")) + " alone: the updater did not make it"),
            log.end());
  // ... and a folder the updater made goes.
  SwapFixture marked;
  marked.write("Pelbo PC.failed/" + std::string(UPDATE_MARK), "");
  marked.write("Pelbo PC.failed/ZavirOV.exe", "an earlier failure");
  EXPECT_EQ(marked.swap(), 0);
  EXPECT_FALSE(fs::exists(marked.sibling(".failed")));
}

TEST(UpdateSwap, AFolderNotNamedForPelboIsLeftAlone) {
  SwapFixture s("Apps");
  EXPECT_EQ(s.swap(), 1);
  expect_result(s.result(), false, "Pelbo PC is not in a folder of its own, so it was not updated.");
  EXPECT_EQ(read_file(s.dir / "Apps" / "notes.txt"), "left behind");
  EXPECT_TRUE(fs::exists(s.payload / "version.txt"));
  EXPECT_FALSE(fs::exists(s.dir / "Apps.old"));
  EXPECT_EQ(s.starts(), "");
  EXPECT_EQ(s.log(), (std::vector<std::string>{
                         "Updating " + path_utf8(s.F) + " to 3.4.0",
                         "The install folder is not named for Pelbo PC; leaving everything as it is",
                         "Result: ok=False - Pelbo PC is not in a folder of its own, so it was not updated."}));
}

// What the stand-in cannot run: the script's own commands. Paths reach
// them only as the .NET classes take them, or through -LiteralPath: the
// cmdlets that read [ and ] as wildcards in a path appear nowhere. And the
// plan the script reads is the plan the agent writes.
TEST(UpdateSwap, TheScriptTakesPathsLiterallyAndReadsOnlyThePlansKeys) {
  const std::string& script = UPDATER_SCRIPT();
  for (const char* wildcard_taker : {"Start-Process", "Join-Path", "Split-Path", "Copy-Item", "Move-Item", "Remove-Item",
                                     "Rename-Item", "Get-Item ", "Test-Path", "New-Item", "-Path ", "-FilePath",
                                     "-WorkingDirectory", "Resolve-Path", "Get-Content", "Set-Content", "Out-File"})
    EXPECT_EQ(script.find(wildcard_taker), std::string::npos) << wildcard_taker;
  for (const char* cmdlet : {"Set-Location", "Get-ChildItem"}) {
    for (size_t at = script.find(cmdlet); at != std::string::npos; at = script.find(cmdlet, at + 1))
      EXPECT_EQ(script.compare(at + std::string(cmdlet).size(), 14, " -LiteralPath "), 0) << cmdlet;
  }

  UpdatePlan plan;
  const Json written = plan.to_json();
  std::set<std::string> read;
  const std::regex key(R"(\$plan\.([a-z_]+))");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), key); it != std::sregex_iterator(); ++it)
    read.insert((*it)[1]);
  for (const auto& k : read) EXPECT_TRUE(written.contains(k)) << "the script reads a key the plan lacks: " << k;
  for (const auto& n : swap::NAMES) {
    if (n.from == swap::From::sibling) continue;
    EXPECT_TRUE(written.contains(std::string(n.key))) << n.key;
  }
  EXPECT_EQ(written["launch_arguments"], "--tray");
  plan.launch_args = {"--tray", "", "two words", "a\"quote"};
  EXPECT_EQ(plan.to_json()["launch_arguments"], "--tray \"two words\" \"a\\\"quote\"");
}
