#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "config.h"
#include "platform/processes.h"
#include "base/text.h"
#include "skills/coding_agents.h"
#include "skills/secret_scrub.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/temp_dir.h"
#include "tools/powershell.h"
#ifdef _WIN32
// After the job's constants, which share names with the system's.
#include <windows.h>
#endif

using namespace pelbo;
using namespace pelbo::coding_agents;
using pelbo::testing::FakeClock;
using pelbo::testing::ScopedEnv;
using pelbo::testing::ScopedFakeRunner;
using pelbo::testing::TempDir;

namespace {

constexpr double WALL = 1700000000.25;

// Waits (real time, generously) for something a real process does.
bool eventually(const std::function<bool()>& condition, double seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void set_age(const fs::path& path, double wall, double age) {
#ifdef _WIN32
  // The runtime's own setter can't open a folder for this.
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  const auto ticks = static_cast<unsigned long long>((wall - age + 11644473600.0) * 1e7);
  FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t)) << path;
  CloseHandle(h);
#else
  auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(wall - age)));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
#endif
}

bool gone(long long pid) {
  auto facts = platform::process_facts(pid);
  return !facts || !facts->alive;
}

#ifdef _WIN32
constexpr bool WINDOWS = true;
const char* const TOOL_FILE = "claude.exe";
#else
constexpr bool WINDOWS = false;
const char* const TOOL_FILE = "claude";
#endif

// A temporary home with a project folder, a jobs folder and the stand-in
// tool installed as `claude` on the search path; the agent's environment
// holds its key and a secret under a name that doesn't say so.
class CodingJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_cli_help();
    token.set("PELBO_REMOTE_TOKEN", "pelbo-test-token-0123456789abcdef");
    hidden.set("PELBO_HUB_AUTH", "pdk_hidden0123456789abcdef");
    home = path_utf8(fs::canonical(tmp.path()) / "home");
    fs::create_directories(utf8_path(project()));
    fs::create_directories(tmp / "bin");
    fs::copy_file(FAKE_CODING_TOOL_EXE, tmp / "bin" / TOOL_FILE);
    program = path_utf8(fs::canonical(tmp / "bin" / TOOL_FILE));
    setup.jobs_dir = tmp / "data" / "jobs";
    setup.folders = {WINDOWS, home, {}, {}, resolve_real};
    const std::string ending = WINDOWS ? ".exe" : "";
    setup.programs = {path_utf8(tmp / "bin"), WINDOWS ? ';' : ':', home, std::nullopt, std::nullopt, {ending}, {ending}};
    auto env = config::process_environment();
    setup.child_env = _child_env({env.begin(), env.end()}, false, "", WINDOWS);
    setup.clock = &clock;
    setup.sleeper = &clock;
  }

  void TearDown() override {
    // Nothing started here outlives the test.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(setup.jobs_dir, ec))
      if (job_running(entry.path()) && read_job(entry.path())->pid != platform::processes().own_pid()) coding_stop({{"job_id", entry.path().filename().string()}}, setup);
  }

  Json start(const std::string& id, const std::string& prompt, const std::string& folder = "") {
    return coding_start({{"tool", "Claude"},
                         {"job_id", id},
                         {"folder", folder.empty() ? project() : folder},
                         {"prompt", prompt}},
                        setup);
  }
  Json status(const std::string& id) { return coding_status({{"job_id", id}}, setup); }
  std::string project() const { return in_home("projects/app"); }
  std::string in_home(const std::string& rest) const {
    return path_utf8((utf8_path(home) / utf8_path(rest)).make_preferred());
  }
  fs::path job_dir(const std::string& id) const { return setup.jobs_dir / id; }

  // The wrapper's descendant that runs the tool's program.
  long long tool_pid(long long wrapper) {
    for (long long pid : platform::process_descendants(wrapper)) {
      auto facts = platform::process_facts(pid);
      if (facts && !facts->argv.empty() && facts->argv[0] == program) return pid;
    }
    return 0;
  }

  TempDir tmp;
  ScopedEnv token, hidden;
  std::string home, program;
  FakeClock clock{1000.0, WALL};
  CodingSetup setup;
};

}  // namespace

TEST_F(CodingJobs, AJobRunsTheToolAndIsStoppedWithItsTree) {
  Json r = start("job-1", "  print: hello\nwait\n\n");
  ASSERT_TRUE(r["success"]) << r.dump();
  EXPECT_EQ(r["message"], "Started Claude Code in app. It runs in the background on the PC.");
  EXPECT_EQ(r["folder"], project());
  const long long wrapper = r["pid"].get<long long>();

  // The record, byte for byte.
  auto facts = platform::process_facts(wrapper);
  ASSERT_TRUE(facts && facts->started);
  std::string expected = "{\n \"job_id\": \"job-1\",\n \"tool\": \"claude\",\n \"label\": \"Claude Code\",\n"
                         " \"folder\": " + Json(project()).dump() + ",\n \"program\": " + Json(program).dump() +
                         ",\n \"cli_args\": [\n  \"-p\",\n  \"--permission-mode\",\n  \"acceptEdits\",\n"
                         "  \"--permission-prompts\",\n  \"none\"\n ],\n \"started\": 1700000000.25,\n"
                         " \"pid\": " + std::to_string(wrapper) + ",\n \"linger_sec\": 20,\n \"pid_created\": " +
                         Json(*facts->started).dump() + "\n}";
  EXPECT_EQ(read_file(job_dir("job-1") / "job.json"), expected);
  EXPECT_EQ(read_file(job_dir("job-1") / "prompt.md"), "print: hello\nwait\n");

  // What the tool was given.
  const fs::path app = project();
  ASSERT_TRUE(eventually([&] { return read_file(app / "tool_prompt.txt") == "print: hello\nwait\n"; }));
  EXPECT_EQ(read_file(app / "tool_args.txt"), "-p --permission-mode acceptEdits --permission-prompts none");

  const fs::path log = job_dir("job-1") / "output.log";
  ASSERT_TRUE(eventually([&] { return read_file(log).value_or("").find("(y/n)") != std::string::npos; }));
  Json s = status("job-1");
  EXPECT_EQ(s["state"], "running") << s.dump();
  EXPECT_EQ(s["running"], true);
  EXPECT_TRUE(s["exit_code"].is_null());
  EXPECT_EQ(s["tail"], Json({"Reading the project", "Using *** for the push",
                             std::string(299, 'L') + "\xE2\x80\xA6", "hello", "Apply this edit to main.py? (y/n)"}));
  EXPECT_EQ(read_file(log).value_or("").rfind("\x1b[1;32mReading the project\x1b[0m\r\n", 0), 0u);

  // Silence after a question: after 12 seconds it counts as waiting.
  set_age(log, clock.wall(), 11);
  EXPECT_EQ(status("job-1")["state"], "running");
  EXPECT_EQ(status("job-1")["idle_sec"], 11);
  set_age(log, clock.wall(), 13);
  s = status("job-1");
  EXPECT_EQ(s["state"], "waiting_for_approval");
  EXPECT_EQ(s["waiting_for_approval"], true);
  EXPECT_EQ(s["message"], "Claude Code is waiting for approval (it may be stuck on a question).");
  // Nothing but the files tells the state.
  forget_cli_help();
  EXPECT_EQ(status("job-1"), s);

  // Without a recorded start, the wrapper's command line names the job folder.
  auto record = read_job(job_dir("job-1"));
  record->pid_created.reset();
  write_job(job_dir("job-1"), *record);
  EXPECT_EQ(status("job-1")["running"], true);

  const long long tool = tool_pid(wrapper);
  ASSERT_GT(tool, 0);
  Json stopped = coding_stop({{"job_id", "job-1"}}, setup);
  EXPECT_EQ(stopped["stopped"], true) << stopped.dump();
  EXPECT_GE(stopped["killed"].get<int>(), 2);
  EXPECT_EQ(stopped["message"], "Stopped Claude Code.");
  EXPECT_TRUE(eventually([&] { return !platform::process_facts(wrapper) && !platform::process_facts(tool); }));
  EXPECT_TRUE(fs::exists(job_dir("job-1") / "stopped.txt"));
  EXPECT_FALSE(fs::exists(job_dir("job-1") / "exit.txt"));
  EXPECT_EQ(status("job-1")["state"], "stopped");
  EXPECT_EQ(coding_stop({{"job_id", "job-1"}}, setup),
            Json({{"success", true}, {"stopped", false}, {"job_id", "job-1"},
                  {"message", "Claude Code had already finished."}}));
}

TEST_F(CodingJobs, EndingsGiveTheirStatesQuotaAndHints) {
  struct Case {
    std::string prompt, state;
    int code;
    bool quota;
    std::string hint;
  } cases[] = {
      {"print: HTTP 429 Too Many Requests\nexit: 3", "failed", 3, true, ""},
      {"print: HTTP 429 Too Many Requests\nexit: 0", "finished", 0, false, ""},
      {"print: fatal: not a git repository\nexit: 1", "failed", 1, false,
       "Codex only works inside a git repository. Run `git init` in the folder, then try again."},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "end-" + std::to_string(++n);
    ASSERT_TRUE(start(id, c.prompt)["success"]) << c.prompt;
    ASSERT_TRUE(eventually([&] { return fs::exists(job_dir(id) / "exit.txt"); })) << c.prompt;
    Json s = status(id);
    EXPECT_EQ(s["state"], c.state) << c.prompt;
    EXPECT_EQ(s["exit_code"], c.code) << c.prompt;
    EXPECT_EQ(s["quota_hit"], c.quota) << c.prompt;
    EXPECT_EQ(s.value("hint", ""), c.hint) << c.prompt;
  }
  EXPECT_EQ(status("end-1")["message"], "Claude Code stopped with exit code 3.");
  EXPECT_EQ(status("end-2")["message"], "Claude Code finished.");
}

TEST_F(CodingJobs, AReusedProcessIdIsNoLongerTheJob) {
  auto other = process_runner().start_detached({.argv = {program, "--sleep"}});
  ASSERT_TRUE(other.started) << other.error;
  auto facts = platform::process_facts(other.pid);
  ASSERT_TRUE(facts && facts->started);
  CodingJob job{"reused", "claude", "Claude Code", project(), program, {"-p"}, WALL, other.pid, 20,
                *facts->started + 5};
  fs::create_directories(job_dir("reused"));
  write_job(job_dir("reused"), job);

  Json s = status("reused");
  EXPECT_EQ(s["state"], "closed");
  EXPECT_EQ(s["exit_code"], -1);
  EXPECT_EQ(s["message"], "Claude Code's window was closed before it finished.");
  EXPECT_EQ(coding_stop({{"job_id", "reused"}}, setup)["message"], "Claude Code had already finished.");
  EXPECT_FALSE(gone(other.pid)) << "a stranger was ended";
  // Without a recorded start, only a command line naming the job folder is the job's.
  job.pid_created.reset();
  write_job(job_dir("reused"), job);
  EXPECT_EQ(status("reused")["state"], "closed");

  // Recorded within 2 seconds, it is the job.
  job.pid_created = *facts->started + 1.5;
  write_job(job_dir("reused"), job);
  EXPECT_EQ(status("reused")["state"], "running");
#ifdef _WIN32
  // Wine gives a program without a console one of its own as a child, a
  // moment after the program starts: the tree is counted once it is there.
  eventually([&] { return !platform::process_descendants(other.pid).empty(); }, 5);
#endif
  const size_t tree = 1 + platform::process_descendants(other.pid).size();
  EXPECT_EQ(coding_stop({{"job_id", "reused"}}, setup)["killed"], tree);
  EXPECT_TRUE(eventually([&] { return gone(other.pid); }));
}

TEST_F(CodingJobs, TwoStartsInOneFolderLetOneWin) {
  Json results[2];
  std::thread a([&] { results[0] = start("first", "sleep"); });
  std::thread b([&] { results[1] = start("second", "sleep"); });
  a.join();
  b.join();
  int won = results[0]["success"].get<bool>() + results[1]["success"].get<bool>();
  ASSERT_EQ(won, 1) << results[0].dump() << results[1].dump();
  const Json& lost = results[0]["success"] ? results[1] : results[0];
  const std::string winner = results[0]["success"] ? "first" : "second";
  EXPECT_EQ(lost["error"], "A coding job (" + winner +
                               ") is already running in that folder. Two tools in one folder would clash.");

  // Another folder is free; the same id is taken.
  fs::create_directories(in_home("projects/other"));
  EXPECT_EQ(start(winner, "sleep", in_home("projects/other"))["error"],
            "A job called '" + winner + "' already exists on this PC.");
  // Once the job has ended, its folder is free again.
  const long long wrapper = (results[0]["success"] ? results[0] : results[1])["pid"].get<long long>();
  ASSERT_TRUE(eventually([&] { return tool_pid(wrapper) > 0; }));
  coding_stop({{"job_id", winner}}, setup);
  EXPECT_TRUE(start("third", "exit: 0")["success"]);
}

TEST_F(CodingJobs, StartChecksComeFirstAndCreateNothing) {
  struct Case {
    Json payload;
    std::string error;
  } cases[] = {
      {{{"tool", "vim-with-a-very-long-name-indeed-yes"}}, "I don't know the coding tool 'vim-with-a-very-long-name-inde'. Use claude, gemini or codex."},
      {{{"tool", "codex"}, {"job_id", "../x"}}, "That job id isn't valid."},
      {{{"tool", "claude"}, {"job_id", "a"}, {"prompt", " \t "}}, "What should Claude Code do? The instructions are empty."},
      {{{"tool", "claude"}, {"job_id", "a"}, {"prompt", std::string(30001, 'x')}},
       "Those instructions are too long (over 30000 characters)."},
      // 30000 characters pass on to the folder check.
      {{{"tool", "claude"}, {"job_id", "a"}, {"prompt", std::string(30000, 'x')}}, "That doesn't look like a folder path."},
      {{{"tool", "gemini"}, {"job_id", "a"}, {"prompt", "go"}, {"folder", path_utf8(tmp / "nowhere" / "at" / "all")}},
       "That folder doesn't exist on this PC."},
  };
  for (const auto& c : cases) EXPECT_EQ(coding_start(c.payload, setup)["error"], c.error) << c.payload.dump();
  Json missing = coding_start({{"tool", "gemini"}, {"job_id", "a"}, {"prompt", "go"}, {"folder", project()}}, setup);
  EXPECT_EQ(missing, Json({{"success", false},
                           {"tool", "gemini"},
                           {"error", "Gemini CLI is not installed on this PC."},
                           {"install_hint", TOOLS[1].second.install_hint}}));
  EXPECT_FALSE(fs::exists(setup.jobs_dir));
  EXPECT_EQ(status("nope")["error"], "No such job on this PC (it may have been started before Pelbo PC was reinstalled).");
  EXPECT_EQ(coding_stop({{"job_id", "nope"}}, setup)["error"], "No such job on this PC.");
  EXPECT_EQ(status("COM1")["error"], "That job id isn't valid.");
}

TEST_F(CodingJobs, TheWindowsStartOpensPowerShellInANewConsole) {
  ScopedFakeRunner runner;
  runner->detached_result = {true, platform::processes().own_pid(), ""};
  setup.windows_wrapper = true;
  fs::create_directories(in_home("projects/other"));
  ASSERT_TRUE(start("win-1", "go")["success"]);
  Json r = start("win-2", "go", in_home("projects/other"));
  ASSERT_TRUE(r["success"]) << r.dump();
  EXPECT_EQ(r["message"], "Started Claude Code in other. A window opened on the PC so you can watch it.");

  auto starts = runner->starts();
  ASSERT_EQ(starts.size(), 2u);
  const fs::path dir = job_dir("win-1");
  EXPECT_EQ(starts[0].argv, (std::vector<std::string>{tools::powershell_program(), "-NoProfile", "-ExecutionPolicy",
                                                      "Bypass", "-File", path_utf8(dir / "run_job.ps1"), "-JobDir",
                                                      path_utf8(dir)}));
  EXPECT_EQ(starts[0].cwd, project());
  EXPECT_TRUE(starts[0].new_console);
  EXPECT_FALSE(starts[0].no_window);
  EXPECT_FALSE(starts[0].new_process_group);
  EXPECT_NE(std::find(starts[0].env_remove.begin(), starts[0].env_remove.end(), "PELBO_REMOTE_TOKEN"),
            starts[0].env_remove.end());
  auto script = read_file(dir / "run_job.ps1");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(script, read_file(job_dir("win-2") / "run_job.ps1"));
  EXPECT_EQ(script->find("win-1"), std::string::npos);
  EXPECT_NE(std::find(starts[0].env_remove.begin(), starts[0].env_remove.end(), "PELBO_HUB_AUTH"),
            starts[0].env_remove.end());
  // The help probe ran once, in the same environment, with no output that
  // names the extra option.
  ASSERT_EQ(runner->runs().size(), 1u);
  EXPECT_EQ(runner->runs()[0].env_remove, starts[0].env_remove);
  EXPECT_EQ(read_job(dir)->cli_args, (std::vector<std::string>{"-p", "--permission-mode", "acceptEdits"}));

  // A start that fails leaves no folder behind.
  runner->detached_result = {false, 0, "Couldn't start powershell.exe: the program wasn't found."};
  fs::create_directories(in_home("projects/third"));
  EXPECT_EQ(start("win-3", "go", in_home("projects/third"))["error"],
            "I couldn't open the window for Claude Code (the program wasn't found).");
  EXPECT_FALSE(fs::exists(job_dir("win-3")));
  // These jobs' process is this test: leave them be.
  fs::remove_all(setup.jobs_dir);
}

TEST_F(CodingJobs, AWrapperThatEndsAtOnceIsReported) {
  ScopedFakeRunner runner;
  runner->detached_result = {true, 0x7FFFFFF0, ""};  // no such process
  Json r = start("gone", "go");
  EXPECT_EQ(r["error"], "The window for Claude Code closed straight away.");
  EXPECT_TRUE(fs::exists(job_dir("gone") / "job.json"));
}

// Each way a job starts a process hands it the tool's environment: none of
// the agent's keys, nothing of the agent's that the scrubber would take out.
TEST_F(CodingJobs, NoProcessOfAJobSeesTheAgentsKeys) {
  const fs::path record = tmp / "environments.log";
  ScopedEnv log("FAKE_TOOL_ENV_LOG", path_utf8(record));
  struct Way {
    std::string name;
    std::function<void()> start;
    std::string arguments;  // what the recording tool was given
  };
  std::vector<Way> ways = {
      {"the help probe", [&] { _cli_help(program, setup.child_env); }, "--help"},
  };
  if (!WINDOWS)  // the Windows wrapper needs Windows PowerShell
    ways.push_back({"the job's wrapper",
                    [&] {
                      ASSERT_TRUE(start("env-1", "exit: 0")["success"]);
                      ASSERT_TRUE(eventually([&] { return fs::exists(job_dir("env-1") / "exit.txt"); }));
                    },
                    "-p --permission-mode acceptEdits --permission-prompts none"});
  for (const auto& way : ways) {
    fs::remove(record);
    way.start();
    const std::string seen = read_file(record).value_or("");
    ASSERT_EQ(seen.rfind("== " + way.arguments + "\n", 0), 0u) << way.name << ":\n" << seen;
    EXPECT_NE(seen.find("\nFAKE_TOOL_ENV_LOG="), std::string::npos) << way.name;
    for (const auto& line : split(seen, '\n')) {
      if (!starts_with_ci(line, "PELBO_")) continue;
      EXPECT_EQ(updater_skill::scrub_secrets(line), line) << way.name;
    }
    for (const char* secret : {"PELBO_REMOTE_TOKEN", "pelbo-test-token", "PELBO_HUB_AUTH", "pdk_hidden"})
      EXPECT_EQ(seen.find(secret), std::string::npos) << way.name << ": " << secret;
  }
}

// The log keeps 20 MiB of the tool's output; the rest is only shown.
TEST_F(CodingJobs, TheOutputLogStopsAfter20MiB) {
  ASSERT_TRUE(start("big", "lines: 22000 999\nprint: the very last line\nexit: 0")["success"]);
  ASSERT_TRUE(eventually([&] { return fs::exists(job_dir("big") / "exit.txt"); }, 60));
  EXPECT_EQ(read_file(job_dir("big") / "exit.txt"), "0");
  const auto size = fs::file_size(job_dir("big") / "output.log");
  EXPECT_GE(size, 20u * 1024 * 1024);
  EXPECT_LT(size, 20u * 1024 * 1024 + 1001);  // the line that crossed the mark is the last
  EXPECT_EQ(status("big")["tail"].back(), std::string(299, 'x') + "\xE2\x80\xA6");
}

TEST_F(CodingJobs, OldJobsArePrunedUnlessTheyRun) {
  auto make = [&](const std::string& id, double age, std::optional<long long> pid = {}, std::optional<double> created = {}) {
    fs::create_directories(job_dir(id));
    write_job(job_dir(id), {id, "claude", "Claude Code", project(), program, {}, WALL, pid, 20, created});
    set_age(job_dir(id), WALL, age);
  };
  auto live = process_runner().start_detached({.argv = {program, "--sleep"}});
  ASSERT_TRUE(live.started);
  make("old", 14 * 86400 + 60);
  make("young", 14 * 86400 - 60);
  make("old-running", 30 * 86400, live.pid, platform::process_facts(live.pid)->started);
  _prune_old_jobs(setup.jobs_dir, WALL);
  EXPECT_FALSE(fs::exists(job_dir("old")));
  EXPECT_TRUE(fs::exists(job_dir("young")));
  EXPECT_TRUE(fs::exists(job_dir("old-running")));
  _prune_old_jobs(tmp / "no-such-folder", WALL);
  platform::processes().end(live.pid, true);
}

TEST(CodingJobIds, OnlyPlainNamesAreValid) {
  struct Case {
    Json id;
    std::optional<std::string> clean;
  } cases[] = {
      {" fix-login_2.v1 ", "fix-login_2.v1"}, {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::nullopt},   {"-x", std::nullopt},
      {".x", std::nullopt},                   {"x.", std::nullopt},
      {"a b", std::nullopt},                  {"a/b", std::nullopt},
      {"COM1", std::nullopt},                 {"nul.txt", std::nullopt},
      {"lpt9.log.old", std::nullopt},         {"console", "console"},
      {"", std::nullopt},                     {Json(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_job_id(c.id), c.clean) << c.id.dump();
}

TEST(CodingFolders, WindowsPathRules) {
  // A Windows PC described by its existing folders.
  std::map<std::string, FolderPlace> disk = {
      {"c:\\", {"C:\\", true}},
      {"c:\\users", {"C:\\Users", true}},
      {"c:\\users\\ann", {"C:\\Users\\Ann", true}},
      {"c:\\users\\ann\\code\\app", {"C:\\Users\\Ann\\code\\app", true}},
      {"c:\\users\\ann\\notes.txt", {"C:\\Users\\Ann\\notes.txt", false}},
      {"c:\\users\\ann\\appdata\\local\\proj", {"C:\\Users\\Ann\\AppData\\Local\\proj", true}},
      {"c:\\users\\ann\\.ssh\\keys", {"C:\\Users\\Ann\\.ssh\\keys", true}},
      {"c:\\users\\ann\\link", {"D:\\elsewhere", true}},
      {"c:\\program files\\app", {"C:\\Program Files\\App", true}},
      {"c:\\windows\\system32", {"C:\\Windows\\System32", true}},
      {"d:\\work\\proj", {"D:\\Work\\proj", true}},
      {"d:\\work", {"D:\\Work", true}},
      {"d:\\elsewhere", {"D:\\elsewhere", true}},
  };
  auto resolve = [&](const std::string& p) -> std::optional<FolderPlace> {
    std::string key;
    for (char ch : p) key += ch == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    while (key.size() > 3 && key.back() == '\\') key.pop_back();
    auto it = disk.find(key);
    if (it == disk.end()) return std::nullopt;
    return it->second;
  };
  FolderEnv env{true, "C:\\Users\\Ann", {}, {"C:\\Windows", "C:\\Program Files", "C:\\ProgramData"}, resolve};
  env.roots = allowed_roots(env.home, " \"D:\\Work\" ; Z:\\missing;;relative", resolve, true);
  EXPECT_EQ(env.roots, (std::vector<std::string>{"C:\\Users\\Ann", "D:\\Work"}));
  env.roots.erase(env.roots.begin());

  const std::string outside =
      "That folder is outside your user folder. Coding jobs only run inside it, or inside a folder listed in "
      "PELBO_CODING_ROOTS (add that line to the .env file in %LOCALAPPDATA%\\ZavirOV on this PC).";
  struct Case {
    std::string in, folder, error;
  } cases[] = {
      {"\"C:\\Users\\Ann\\code\\app\"", "C:\\Users\\Ann\\code\\app", ""},
      {"c:/users/ann/code/app/", "C:\\Users\\Ann\\code\\app", ""},
      {"~\\code\\app", "C:\\Users\\Ann\\code\\app", ""},
      {"D:\\Work\\proj", "D:\\Work\\proj", ""},
      {"D:\\Work", "D:\\Work", ""},
      {"", "", "That doesn't look like a folder path."},
      {"C:\\a|b", "", "That doesn't look like a folder path."},
      {"C:\\a\tb", "", "That doesn't look like a folder path."},
      {"C:\\" + std::string(400, 'a'), "", "That doesn't look like a folder path."},
      {"code\\app", "", "I need the full path of the project folder (for example C:\\Users\\you\\projects\\app)."},
      {"\\code\\app", "", "I need the full path of the project folder (for example C:\\Users\\you\\projects\\app)."},
      {"C:\\nowhere", "", "That folder doesn't exist on this PC."},
      {"C:\\Users\\Ann\\notes.txt", "", "That path is a file, not a folder."},
      {"C:\\", "", "That is a whole drive. Pick a project folder."},
      {"C:\\Program Files\\App", "", "That is a Windows system folder, so I won't run a coding tool there."},
      {"C:\\WINDOWS\\System32", "", "That is a Windows system folder, so I won't run a coding tool there."},
      {"C:\\Users", "", "That is the folder that holds all user profiles. Pick a project folder."},
      {"C:\\Users\\Ann", "", "That is your whole user folder. Pick a project folder inside it."},
      {"C:\\Users\\Ann\\AppData\\Local\\proj", "", "That folder holds settings or credentials, so I won't run a coding tool there."},
      {"C:\\Users\\Ann\\.SSH\\keys", "", "That folder holds settings or credentials, so I won't run a coding tool there."},
      {"C:\\Users\\Ann\\link", "", outside},
  };
  EXPECT_TRUE(same_folder("C:\\Users\\Ann\\Code\\.\\x\\..\\", "c:/users/ann/code", true));
  EXPECT_FALSE(same_folder("C:\\Users\\Ann\\Code", "C:\\Users\\Ann\\Code2", true));
  EXPECT_FALSE(same_folder("/home/ann/Code", "/home/ann/code", false));
  for (const auto& c : cases) {
    FolderCheck r = check_folder(c.in, env);
    EXPECT_EQ(r.folder, c.folder) << c.in;
    EXPECT_EQ(r.error, c.error) << c.in;
  }
}

TEST(CodingFolders, RealHomeLinksAndRoots) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  const std::string home = path_utf8(base / "home" / "ann");
  for (auto rel : {"home/ann/code/app", "home/ann/.config/tool", "elsewhere/proj", "listed/proj"})
    fs::create_directories(base / rel);
  fs::create_directory_symlink(base / "elsewhere", base / "home/ann/code/out");
  FolderEnv env{false, home, {}, {}, resolve_real};
  env.roots = allowed_roots(home, path_utf8(base / "listed") + ";~/code", resolve_real, false);
  ASSERT_EQ(env.roots.size(), 3u);
  env.roots.erase(env.roots.begin());

  EXPECT_EQ(check_folder(" \"" + home + "/code/app\" ", env).folder, home + "/code/app");
  EXPECT_EQ(check_folder("~/code/app", env).folder, home + "/code/app");
  EXPECT_EQ(check_folder(path_utf8(base / "listed/proj"), env).folder, path_utf8(base / "listed/proj"));
  EXPECT_EQ(check_folder(path_utf8(base / "listed"), env).folder, path_utf8(base / "listed"));
  EXPECT_EQ(check_folder(home + "/code/out/proj", env).error.rfind("That folder is outside your user folder.", 0), 0u);
  EXPECT_EQ(check_folder(home + "/.config/tool", env).error,
            "That folder holds settings or credentials, so I won't run a coding tool there.");
  EXPECT_EQ(check_folder(path_utf8(base / "home"), env).error,
            "That is the folder that holds all user profiles. Pick a project folder.");
  EXPECT_EQ(check_folder("/", env).error, "That is a whole drive. Pick a project folder.");
}

TEST(CodingPrograms, SearchOrder) {
  TempDir tmp;
  for (auto rel : {"p1/claude.cmd", "p2/claude.exe", "p2/claude.cmd", "p2/claude.ps1", "home/.local/bin/claude.exe",
                   "home/.bun/bin/claude.bat", "local/pnpm/claude.cmd", "gemini.exe"})
    tmp.write(rel, "");
  ProgramSearch s{"", ';', path_utf8(tmp / "home"), std::nullopt, path_utf8(tmp / "local"),
                  {".exe", ".com", ".cmd", ".bat"}, {".exe", ".cmd", ".bat"}};
  // The search answers with the system's own separators.
  auto native = [](fs::path p) { return path_utf8(p.make_preferred()); };
  auto found = [&](const std::string& path_var, const std::string& name = "claude") {
    s.path_var = path_var;
    return find_program(name, s).value_or("none");
  };
  const std::string p1 = path_utf8(tmp / "p1"), p2 = path_utf8(tmp / "p2");
  EXPECT_EQ(found(p2 + ";" + p1), native(tmp / "p2/claude.exe"));
  EXPECT_EQ(found(" \"" + p1 + "\" ;" + p2), native(tmp / "p1/claude.cmd"));
  // Relative entries (the current folder among them) are never searched.
  EXPECT_EQ(found("p1;.;" + p2), native(tmp / "p2/claude.exe"));
  EXPECT_EQ(found(""), native(tmp / "home/.local/bin/claude.exe"));
  fs::remove(tmp / "home/.local/bin/claude.exe");
  EXPECT_EQ(found(""), native(tmp / "home/.bun/bin/claude.bat"));
  fs::remove(tmp / "home/.bun/bin/claude.bat");
  EXPECT_EQ(found(""), native(tmp / "local/pnpm/claude.cmd"));
  s.localappdata.reset();
  EXPECT_EQ(found(""), "none");
  // A script of another kind is not taken.
  fs::remove(tmp / "p2/claude.exe");
  fs::remove(tmp / "p2/claude.cmd");
  EXPECT_EQ(found(p2), "none");
}

TEST(CodingEnvironment, SecretsAndPackagedRuntimeVariablesAreDropped) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"PELBO_REMOTE_TOKEN", "t"}, {"pelbo_api_key", "k"}, {"PELBO_DB_PASSWORD", "p"}, {"PELBO_SERVER_URL", "u"},
      {"MY_TOKEN", "x"},           {"TCL_LIBRARY", "C:\\App\\tcl"},
      {"Path", "C:\\App;c:\\app\\lib;C:\\Windows;C:\\Apple"},
      // Secrets the scrubber knows, under names that don't say so.
      {"PELBO_RELAY_URL", "https://bob:hunter22@relay.example/x"}, {"PELBO_HUB_AUTH", "pdk_0123456789abcdef"},
      {"ANTHROPIC_API_KEY", "sk-ant-the-tools-own-key-0123456789"}};
  const std::vector<std::string> secrets = {"PELBO_REMOTE_TOKEN", "pelbo_api_key", "PELBO_DB_PASSWORD",
                                            "PELBO_RELAY_URL", "PELBO_HUB_AUTH"};
  ChildEnv dev = _child_env(env, false, "C:\\App", true);
  EXPECT_EQ(dev.remove, secrets);
  EXPECT_TRUE(dev.set.empty());
  ChildEnv packaged = _child_env(env, true, "C:\\App", true);
  std::vector<std::string> packaged_removed = secrets;
  packaged_removed.insert(packaged_removed.end(), {"TCL_LIBRARY", "TK_LIBRARY"});
  EXPECT_EQ(packaged.remove, packaged_removed);
  // Every entry whose text begins with the program's folder goes.
  EXPECT_EQ(packaged.set, (std::map<std::string, std::string>{{"PATH", "C:\\Windows"}}));
}

TEST(CodingTail, LongLogsGiveTheirLastLines) {
  TempDir tmp;
  std::string many;
  for (int i = 0; many.size() < 100 * 1024; ++i) many += "line " + std::to_string(i) + "\r\n";
  auto log = tmp.write("many.log", many);
  auto tail = read_tail(log);
  ASSERT_EQ(tail.size(), 25u);
  auto all = read_tail(tmp.write("all.log", many.substr(many.size() - 2000)));
  EXPECT_EQ(tail, std::vector<std::string>(all.end() - 25, all.end()));

  // The cut falls inside a long line: what is left of it is dropped.
  auto cut = tmp.write("cut.log", std::string(100 * 1024, 'A') + "\r\n\xEF\xBB\xBF" "one\r\n\r\n  \r\ntwo \xFF\nthree");
  EXPECT_EQ(read_tail(cut), (std::vector<std::string>{"one", "two \xEF\xBF\xBD", "three"}));
  EXPECT_TRUE(read_tail(tmp / "missing.log").empty());
}
