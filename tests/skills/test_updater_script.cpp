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

namespace {

// Reads the script's text back into steps, by the meaning of PowerShell's
// words, so that a fault in writing the tables out (a step dropped, two
// folders the wrong way round, a condition lost) shows.
struct ScriptReader {
  std::optional<swap::Name> name_of(std::string_view var) const {
    for (const auto& n : swap::NAMES)
      if (var == "$" + std::string(n.var)) return n.name;
    return std::nullopt;
  }
  // "'a' + $F + 'b'" (in parentheses or not) as "a{F}b".
  std::string text_of(std::string expr) const {
    if (expr.starts_with("(") && expr.ends_with(")")) expr = expr.substr(1, expr.size() - 2);
    std::string out;
    for (size_t i = 0; i < expr.size();) {
      if (expr[i] == '\'') {
        for (++i; i < expr.size(); ++i) {
          if (expr[i] == '\'' && i + 1 < expr.size() && expr[i + 1] == '\'') out += expr[++i];
          else if (expr[i] == '\'') break;
          else out += expr[i];
        }
        ++i;
      } else if (expr[i] == '$') {
        size_t end = expr.find(' ', i);
        std::string var = expr.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (var == "$script:reason") out += "{" + std::string(swap::REASON) + "}";
        else out += "{" + var.substr(1) + "}";
        i += var.size();
      } else if (expr.compare(i, 3, " + ") == 0) {
        i += 3;
      } else {
        ADD_FAILURE() << "not a text: " << expr;
        return out;
      }
    }
    return out;
  }
  swap::When when_of(const std::string& cond) const {
    swap::When w;
    std::string rest = cond;
    while (!rest.empty()) {
      size_t cut = rest.find(" -and ");
      std::string part = rest.substr(0, cut);
      rest = cut == std::string::npos ? "" : rest.substr(cut + 6);
      std::smatch m;
      if (part == "$script:swapBegun") w.begun = true;
      else if (part == "-not $script:healthy") w.unhealthy = true;
      else if (std::regex_match(part, m, std::regex(R"(\(?Test-Present (\$\w+)\)?)"))) w.exists = name_of(m[1].str()).value();
      else if (std::regex_match(part, m, std::regex(R"(-not \(Test-PelboName (\$\w+)\))")))
        w.not_pelbos = name_of(m[1].str()).value();
      else ADD_FAILURE() << "not a condition: " << part;
    }
    return w;
  }
  swap::Step step_of(const std::string& line) {
    using swap::Op;
    swap::Step s{Op::log};
    std::string cmd = line;
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(if \((.*)\) \{ (.*) \})"))) {
      s.when = when_of(m[1].str());
      cmd = m[2].str();
    }
    auto two = [&](Op op, const std::string& pattern) {
      if (!std::regex_match(cmd, m, std::regex(pattern))) return false;
      s.op = op;
      s.a = name_of(m[1].str()).value();
      if (m.size() > 2) s.b = name_of(m[2].str()).value();
      return true;
    };
    if (cmd.starts_with("Write-Log ")) {
      s.op = Op::log;
      texts.push_back(text_of(cmd.substr(10)));
    } else if (std::regex_match(cmd, m, std::regex(R"(Finish \$(true|false) (.*))"))) {
      s.op = Op::finish;
      s.ok = m[1] == "true";
      texts.push_back(text_of(m[2].str()));
    } else if (std::regex_match(cmd, m, std::regex(R"(exit (\d+))"))) {
      s.op = Op::quit;
      s.number = std::stoi(m[1].str());
    } else if (std::regex_match(cmd, m, std::regex(R"(Start-Sleep -Seconds (\d+))"))) {
      s.op = Op::pause;
      s.number = std::stoi(m[1].str());
    } else if (cmd == "Wait-AgentExit") s.op = Op::wait_for_agent;
    else if (cmd == "Stop-Agent") s.op = Op::stop_agent;
    else if (cmd == "$script:swapBegun = $true") s.op = Op::begun;
    else if (cmd == "$script:swapBegun = $false") s.op = Op::not_begun;
    else if (two(Op::keep_files, R"(Copy-Kept (\$\w+) (\$\w+))") || two(Op::remove, R"(Remove-UpdateFolder (\$\w+))") ||
             two(Op::move, R"(Move-Folder (\$\w+) (\$\w+))") ||
             two(Op::start_app, R"(\[void\]\(Start-App (\$\w+) (\$\w+)\))") ||
             two(Op::watch_app, R"(\$script:healthy = Watch-App (\$\w+) (\$\w+))")) {
    } else {
      bool found = false;
      for (const auto& rule : swap::SECTIONS)
        if (cmd == rule.function) s.op = Op::run, s.section = rule.id, found = true;
      if (!found) ADD_FAILURE() << "not a step: " << cmd;
    }
    return s;
  }
  std::vector<std::string> texts;  // the texts of the log and finish steps read so far
};

bool same(const swap::When& x, const swap::When& y) {
  return x.begun == y.begun && x.unhealthy == y.unhealthy && x.exists == y.exists && x.not_pelbos == y.not_pelbos;
}

}  // namespace

// The script's text is its step tables: each section is a function of its
// steps in order, each step the command for its work on its folders, under
// its condition, and each guarded section hands its failure on as the
// table says. The stand-in then shows what the tables do.
TEST(UpdateSwap, TheScriptIsItsStepTablesWordForWord) {
  const std::string& script = UPDATER_SCRIPT();
  for (const auto& rule : swap::SECTIONS) {
    SCOPED_TRACE(std::string(rule.function));
    const std::string head = "\nfunction " + std::string(rule.function) + " {\n";
    size_t begin = script.find(head);
    ASSERT_NE(begin, std::string::npos);
    begin += head.size();
    std::vector<std::string> lines;
    for (const auto& line : split(script.substr(begin, script.find("\n}\n", begin) - begin), '\n'))
      lines.push_back(trim(line));
    const bool guarded = rule.on_failure != swap::Section::none || !rule.failure_log.empty();
    std::vector<std::string> handling;
    if (guarded) {
      ASSERT_EQ(lines.front(), "try {");
      auto c = std::find(lines.begin(), lines.end(), "} catch {");
      ASSERT_NE(c, lines.end());
      handling.assign(c + 1, lines.end() - 1);
      ASSERT_EQ(lines.back(), "}");
      lines = std::vector<std::string>(lines.begin() + 1, c);
    }
    ScriptReader reader;
    ASSERT_EQ(lines.size(), rule.steps.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      const swap::Step& want = rule.steps[i];
      swap::Step got = reader.step_of(lines[i]);
      EXPECT_EQ(got.op, want.op);
      EXPECT_EQ(got.a, want.a);
      EXPECT_EQ(got.b, want.b);
      EXPECT_EQ(got.ok, want.ok);
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.section, want.section);
      EXPECT_TRUE(same(got.when, want.when));
      if (want.op == swap::Op::log || want.op == swap::Op::finish) {
        ASSERT_FALSE(reader.texts.empty());
        EXPECT_EQ(reader.texts.back(), want.text);
      }
    }
    if (!guarded) continue;
    ASSERT_EQ(handling.size(), rule.rethrow ? 3u : 2u);
    EXPECT_EQ(handling[0], "$script:reason = $_.Exception.Message");
    if (rule.on_failure != swap::Section::none) {
      EXPECT_EQ(handling[1], swap::section(rule.on_failure).function);
    } else {
      ASSERT_TRUE(handling[1].starts_with("Write-Log "));
      EXPECT_EQ(reader.text_of(handling[1].substr(10)), rule.failure_log);
    }
    if (rule.rethrow) {
      EXPECT_EQ(handling[2], "throw");
    }
  }
  // The script begins with its first section, once all are defined.
  EXPECT_TRUE(script.ends_with("\n" + std::string(swap::section(swap::FIRST).function) + "\n"));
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
