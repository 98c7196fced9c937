#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "executor.h"
#include "platform/processes.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

struct Notice {
  std::string title, message, query;
  bool operator==(const Notice&) const = default;
  friend void PrintTo(const Notice& n, std::ostream* os) { *os << "{" << n.title << " | " << n.message << " | " << n.query << "}"; }
};

// An executor over a small table and fake skills, on a fake clock.
struct Fixture {
  FakeClock clock;
  std::vector<Notice> notices;
  std::vector<Notice> toasts;
  std::vector<std::string> skill_calls;
  PcActionTable table;
  ExecutorEnv env;

  Fixture() {
    table = {
        {{"get_pc_status", "pc_status"},
         [this](LocalExecutor&, const Json& p) {
           clock.advance(0.25);
           return Json{{"success", true}, {"seen", p}};
         }},
        {{"slow_status"},
         [](LocalExecutor&, const Json&) { return Json{{"success", true}, {"duration_sec", 9.5}}; }},
        {{"explode"}, [](LocalExecutor&, const Json&) -> Json { throw std::runtime_error("The disk is on fire."); }},
        {{"explode_oddly"}, [](LocalExecutor&, const Json&) -> Json { throw 3; }},
        {{"wrong_type"},
         [](LocalExecutor&, const Json& p) {
           int limit = p.at("limit").get<int>();  // "ten" is not a number
           return Json{{"limit", limit}};
         }},
        {{"notify"},
         [](LocalExecutor& ex, const Json&) {
           ex._notify_user("Process Ended", "notepad.exe (PID 42)", "end notepad");
           return Json{{"success", true}};
         }},
    };
    env.table = &table;
    env.clock = &clock;
    env.sleeper = &clock;
    env.run_skill = [this](const std::string& name, const Json& p) -> std::optional<Json> {
      skill_calls.push_back(name);
      if (name == "ui_inspect" || name == "get_pc_status") return Json{{"success", true}, {"skill", name}, {"p", p}};
      return std::nullopt;
    };
    env.show_toast = [this](const std::string& t, const std::string& m, const std::string& q) {
      toasts.push_back({t, m, q});
    };
  }

  LocalExecutor executor() {
    return LocalExecutor([this](const std::string& t, const std::string& m, const std::string& q) {
      notices.push_back({t, m, q});
    }, env);
  }
};

}  // namespace

TEST(Executor, RoutesThroughTheTableThenTheSkills) {
  Fixture f;
  LocalExecutor ex = f.executor();
  struct Case {
    std::string action;
    Json payload;
    Json want;
  } cases[] = {
      {" Get_PC_Status ", nullptr, {{"success", true}, {"seen", Json::object()}, {"duration_sec", 0.25}}},
      {"\tPC_STATUS\n", {{"a", 1}}, {{"success", true}, {"seen", {{"a", 1}}}, {"duration_sec", 0.25}}},
      {"slow_status", nullptr, {{"success", true}, {"duration_sec", 9.5}}},
      {"UI_Inspect", {{"q", 2}}, {{"success", true}, {"skill", "ui_inspect"}, {"p", {{"q", 2}}}, {"duration_sec", 0.0}}},
      {"no_such_action", nullptr,
       {{"success", false}, {"error", "Unknown action type: no_such_action"}, {"duration_sec", 0.0}}},
      {"   ", nullptr, {{"success", false}, {"error", "Unknown action type: "}, {"duration_sec", 0.0}}},
      {"explode", nullptr, {{"success", false}, {"error", "The disk is on fire."}, {"duration_sec", 0.0}}},
      {"explode_oddly", nullptr, {{"success", false}, {"error", "unknown error"}, {"duration_sec", 0.0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_json(ex.execute_action(c.action, c.payload)), dump_json(c.want)) << c.action;
  }
  // A table name never reaches the skills, even when a skill has it too.
  EXPECT_EQ(f.skill_calls, (std::vector<std::string>{"ui_inspect", "no_such_action", ""}));
}

TEST(Executor, AWrongPayloadTypeIsAFailureWithItsText) {
  Fixture f;
  Json r = f.executor().execute_action("wrong_type", {{"limit", "ten"}});
  EXPECT_EQ(r["success"], false);
  EXPECT_NE(r["error"].get<std::string>().find("type must be number"), std::string::npos) << r.dump();
  EXPECT_TRUE(r.contains("duration_sec"));
}

TEST(Executor, DurationIsRoundedToThreeDecimalsHalfToEven) {
  Fixture f;
  struct Case {
    double took, want;
  } cases[] = {{1.23456, 1.235}, {0.0004, 0.0}, {2.0, 2.0}, {0.0625, 0.062}, {0.1875, 0.188}};  // exact halves go to even
  for (const auto& c : cases) {
    f.table[0].run = [&](LocalExecutor&, const Json&) {
      f.clock.advance(c.took);
      return Json::object();
    };
    Json r = f.executor().execute_action("get_pc_status");
    EXPECT_EQ(r["duration_sec"].get<double>(), c.want) << c.took;
  }
}

TEST(Executor, NoticesGoToTheNotifierElseToAHudToastAndNeverFail) {
  Fixture f;
  Json ok = {{"success", true}, {"duration_sec", 0.0}};
  EXPECT_EQ(f.executor().execute_action("notify"), ok);
  Notice want{"\u26A1 Process Ended", "notepad.exe (PID 42)", "end notepad"};
  EXPECT_EQ(f.notices, (std::vector<Notice>{want}));
  EXPECT_TRUE(f.toasts.empty());

  LocalExecutor console({}, f.env);  // console mode: no notifier
  EXPECT_EQ(console.execute_action("notify"), ok);
  EXPECT_EQ(f.toasts, (std::vector<Notice>{want}));

  LocalExecutor throwing([](const std::string&, const std::string&, const std::string&) {
    throw std::runtime_error("the window is gone");
  }, f.env);
  EXPECT_EQ(throwing.execute_action("notify"), ok);
  f.env.show_toast = [](const std::string&, const std::string&, const std::string&) { throw 1; };
  EXPECT_EQ(LocalExecutor({}, f.env).execute_action("notify"), ok);
}

// ---- Ending processes: real processes on this machine.

namespace {

// A real child in a process group of its own, reaped by a thread of the
// test as soon as it ends, as its parent would.
struct Child {
  pid_t pid = -1;
  std::thread reaper;
  int status = 0;
  explicit Child(std::vector<std::string> argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    if (pid > 0) reaper = std::thread([this] { waitpid(pid, &status, 0); });
  }
  // The signal that ended it (0 when it exited by itself).
  int wait_signal() {
    if (reaper.joinable()) reaper.join();
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  ~Child() {
    if (pid > 0) ::kill(-pid, SIGKILL);  // the child and anything it left behind
    if (reaper.joinable()) reaper.join();
  }
};

std::optional<std::string> name_of(long long pid) {
  for (const auto& p : platform::processes().list()) {
    if (p.pid == pid) return p.name;
  }
  return std::nullopt;
}

// Waits (on the real child) until it has set itself up.
void wait_started(pid_t pid, const std::string& name) {
  for (int i = 0; i < 500 && name_of(pid) != name; ++i) usleep(10000);
}

// A machine whose processes are a table; records what was ended.
class FakeProcesses : public platform::Processes {
 public:
  std::vector<platform::ProcessEntry> rows;
  std::vector<std::pair<long long, bool>> ends;
  std::vector<platform::EndOutcome> outcomes;  // one per end() call; ended when out
  bool vanish_on_end = false;
  std::vector<platform::ProcessEntry> list() override { return rows; }
  platform::EndOutcome end(long long pid, bool force) override {
    ends.emplace_back(pid, force);
    if (vanish_on_end) rows.clear();
    if (outcomes.empty()) return platform::EndOutcome::ended;
    auto o = outcomes.front();
    outcomes.erase(outcomes.begin());
    return o;
  }
  long long own_pid() override { return 777; }
};

struct UseProcesses {
  explicit UseProcesses(std::shared_ptr<platform::Processes> p) { platform::set_processes(std::move(p)); }
  ~UseProcesses() { platform::set_processes(nullptr); }
};

}  // namespace

TEST(ExecutorKillProcess, AChildThatIgnoresTheRequestIsKilledAfterTheGracePeriod) {
  Fixture f;
  f.env.clock = nullptr;  // a real child on real time
  f.env.sleeper = nullptr;
  LocalExecutor ex = f.executor();
  // The shell makes the file once its trap is set; the request waits for it.
  TempDir dir;
  const fs::path ready = dir / "trap-set";
  Child child({"/bin/sh", "-c", "trap '' TERM; : > \"$0\"; sleep 60", ready.string()});
  ASSERT_GT(child.pid, 0);
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(ready)) << "the shell never set its trap";
  const pid_t pid = child.pid;
  Json r = ex._kill_process({{"pid", std::to_string(pid)}});
  EXPECT_EQ(r, (Json{{"success", true}, {"pid", pid}, {"name", "sh"}, {"message", "Ended sh."}}));
  EXPECT_EQ(child.wait_signal(), SIGKILL);
  EXPECT_EQ(f.notices, (std::vector<Notice>{{"\u26A1 Process Ended", "sh (PID " + std::to_string(pid) + ")", ""}}));
}

TEST(ExecutorKillProcess, AChildThatHonoursTheRequestEndsPolitely) {
  Fixture f;
  f.env.clock = nullptr;
  f.env.sleeper = nullptr;
  Child child({"/bin/sleep", "60"});
  ASSERT_GT(child.pid, 0);
  wait_started(child.pid, "sleep");
  Json r = f.executor()._kill_process({{"pid", child.pid}, {"name", "ignored when a pid is given"}});
  EXPECT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(r["message"], "Ended sleep.");
  EXPECT_EQ(child.wait_signal(), SIGTERM);
}

TEST(ExecutorKillProcess, RefusesProtectedProcessesItselfAndLowPids) {
  TempDir dir;
  fs::path fake_svchost = dir / "svchost.exe";
  fs::copy_file("/bin/sleep", fake_svchost);
  Child svchost({fake_svchost.string(), "60"});
  ASSERT_GT(svchost.pid, 0);
  wait_started(svchost.pid, "svchost.exe");

  Fixture f;
  LocalExecutor ex = f.executor();
  std::string own_name = *name_of(getpid());
  struct Case {
    Json pid;
    std::string name;
  } cases[] = {
      {svchost.pid, "svchost.exe"},
      {getpid(), own_name},
      {std::to_string(getpid()), own_name},
      {1, *name_of(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ex._kill_process({{"pid", c.pid}}),
              (Json{{"success", false}, {"error", "Refusing to end protected process " + c.name + "."}}))
        << c.pid;
  }
  EXPECT_TRUE(name_of(svchost.pid));
  EXPECT_TRUE(f.notices.empty());

  // Any case of a protected name, and the low pids, on a machine of fakes.
  auto procs = std::make_shared<FakeProcesses>();
  procs->rows = {{4, "System", ""}, {900, "SvcHost.EXE", ""}, {901, "MemCompression", ""}, {2, "init", ""}};
  UseProcesses use(procs);
  for (auto [pid, name] : {std::pair{4, "System"}, {900, "SvcHost.EXE"}, {901, "MemCompression"}, {2, "init"}}) {
    EXPECT_EQ(ex._kill_process({{"pid", pid}})["error"], "Refusing to end protected process " + std::string(name) + ".");
  }
  EXPECT_TRUE(procs->ends.empty());
}

TEST(ExecutorKillProcess, DeniedGoneAndVanishedOnTheWay) {
  Fixture f;  // fake clock: the grace period passes without real waiting
  LocalExecutor ex = f.executor();
  using platform::EndOutcome;
  auto procs = std::make_shared<FakeProcesses>();
  UseProcesses use(procs);
  procs->rows = {{5000, "notepad.exe", ""}};

  procs->outcomes = {EndOutcome::denied};
  EXPECT_EQ(ex._kill_process({{"pid", 5000}}),
            (Json{{"success", false}, {"error", "Access denied ending notepad.exe (it may need admin rights)."}}));
  procs->outcomes = {EndOutcome::gone};  // ended by itself after we looked
  EXPECT_EQ(ex._kill_process({{"pid", 5000}}), (Json{{"success", false}, {"error", "No process with PID 5000."}}));
  procs->outcomes = {EndOutcome::failed};
  EXPECT_EQ(ex._kill_process({{"pid", 5000}}), (Json{{"success", false}, {"error", "Could not end notepad.exe."}}));

  // Still there after the grace period: killed; gone by then counts as ended.
  procs->ends.clear();
  procs->outcomes = {EndOutcome::ended, EndOutcome::gone};
  double before = f.clock.monotonic();
  EXPECT_EQ(ex._kill_process({{"pid", 5000}})["success"], true);
  EXPECT_GE(f.clock.monotonic() - before, KILL_GRACE_SEC);
  EXPECT_EQ(procs->ends, (std::vector<std::pair<long long, bool>>{{5000, false}, {5000, true}}));
  procs->outcomes = {EndOutcome::ended, EndOutcome::denied};
  EXPECT_EQ(ex._kill_process({{"pid", 5000}})["error"], "Access denied ending notepad.exe (it may need admin rights).");

  // Gone at once after the request: no kill.
  procs->ends.clear();
  procs->vanish_on_end = true;
  EXPECT_EQ(ex._kill_process({{"pid", "5000"}}),
            (Json{{"success", true}, {"pid", 5000}, {"name", "notepad.exe"}, {"message", "Ended notepad.exe."}}));
  EXPECT_EQ(procs->ends, (std::vector<std::pair<long long, bool>>{{5000, false}}));
  EXPECT_EQ(f.notices.back(), (Notice{"\u26A1 Process Ended", "notepad.exe (PID 5000)", ""}));
}

TEST(ExecutorKillProcess, NoSuchProcessAndEndingAnAppByName) {
  Fixture f;
  std::vector<std::pair<std::string, bool>> closed;
  f.env.close_app = [&](const std::string& target, bool force) {
    closed.emplace_back(target, force);
    return Json{{"success", true}, {"message", "Closed Notepad."}};
  };
  LocalExecutor ex = f.executor();
  struct Case {
    Json payload;
    std::string error;
  } cases[] = {
      {{{"pid", 999999999}}, "No process with PID 999999999."},
      {{{"pid", "abc"}}, "No process with PID abc."},
      {{{"pid", 12.5}}, "No process with PID 12.5."},
      {{{"pid", true}}, "No process with PID true."},
      {{{"pid", -1}}, "No process with PID -1."},
      {{{"pid", 0}}, "No process with PID 0."},
      {Json::object(), "No process with PID (none)."},
      {{{"name", "   "}}, "No process with PID (none)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ex._kill_process(c.payload), (Json{{"success", false}, {"error", c.error}})) << c.payload.dump();
  }
  EXPECT_EQ(ex._kill_process({{"name", "  Notepad "}}), (Json{{"success", true}, {"message", "Closed Notepad."}}));
  EXPECT_EQ(ex._kill_process({{"pid", ""}, {"name", "Notepad"}})["success"], true);
  EXPECT_EQ(closed, (std::vector<std::pair<std::string, bool>>{{"Notepad", false}, {"Notepad", false}}));
}

// ---- Opening folders.

TEST(ExecutorOpenFolder, KnownFoldersPathsAndTheHomeFolder) {
  TempDir home;
  for (const char* sub : {"Downloads", "Pictures/Screenshots", "Music", "Some Folder"}) fs::create_directories(home / sub);
  ScopedEnv env("HOME", home.path().string());
  Fixture f;
  std::vector<std::string> opened;
  f.env.shell_open = [&](const std::string& path) {
    opened.push_back(path);
    return platform::ShellOpenResult{true, {}};
  };
  LocalExecutor ex = f.executor();
  std::string h = home.path().string();
  std::string home_name = home.path().filename().string();
  struct Case {
    std::string text, path, message;
  } cases[] = {
      {"Downloads\\", h + "/Downloads", "Opened Downloads."},
      {" SCREENSHOTS ", h + "/Pictures/Screenshots", "Opened Screenshots."},
      {"", h, "Opened " + home_name + "."},
      {"home/", h, "Opened " + home_name + "."},
      {"~", h, "Opened " + home_name + "."},
      {"~/Some Folder/", h + "/Some Folder", "Opened Some Folder."},
      {h + "/Music/../Downloads", h + "/Downloads", "Opened Downloads."},
      {"/", "/", "Opened /."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ex._open_folder(c.text), (Json{{"success", true}, {"path", c.path}, {"message", c.message}})) << c.text;
  }
  ASSERT_EQ(opened.size(), std::size(cases));
  EXPECT_EQ(opened[0], h + "/Downloads");
  EXPECT_EQ(f.notices[0], (Notice{"\u26A1 Folder Opened", h + "/Downloads", ""}));

  // Videos is a known folder, but this home has none.
  EXPECT_EQ(ex._open_folder("videos"), (Json{{"success", false}, {"error", "Folder not found: videos"}}));
  EXPECT_EQ(ex._open_folder(" /no/such/place "),
            (Json{{"success", false}, {"error", "Folder not found:  /no/such/place "}}));
  EXPECT_EQ(opened.size(), std::size(cases));

  f.env.shell_open = [](const std::string&) { return platform::ShellOpenResult{false, "No app opens that."}; };
  size_t notices = f.notices.size();
  EXPECT_EQ(f.executor()._open_folder("music"), (Json{{"success", false}, {"error", "No app opens that."}}));
  EXPECT_EQ(f.notices.size(), notices);
}

// ---- Speech.

namespace {

struct SpeechFake {
  std::vector<std::string> played;  // the bytes of each MP3 handed over
  std::vector<fs::path> files;
  std::vector<std::string> spoken;
  bool play_ok = false;

  void install(ExecutorEnv& env) {
    env.play_mp3 = [this](const fs::path& file) {
      files.push_back(file);
      std::ifstream in(file, std::ios::binary);
      played.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return play_ok;
    };
    env.speak_offline = [this](const std::string& text) {
      spoken.push_back(text);
      return true;
    };
  }
};

}  // namespace

TEST(ExecutorSpeech, RecordedVoiceFirstThenTheOfflineVoice) {
  Fixture f;
  SpeechFake fake;
  fake.install(f.env);
  LocalExecutor ex = f.executor();

  // "SUQzAAAA" is base64 for "ID3\0\0\0": played, and it worked.
  fake.play_ok = true;
  ex.speak_text("hello", "SUQzAAAA", true);
  ASSERT_EQ(fake.played, (std::vector<std::string>{std::string("ID3\0\0\0", 6)}));
  EXPECT_TRUE(fake.spoken.empty());
  EXPECT_EQ(fake.files[0].filename().string().rfind("pelbo_tts_", 0), 0u);
  EXPECT_EQ(fake.files[0].extension(), ".mp3");
  EXPECT_FALSE(fs::exists(fake.files[0]));  // deleted after playing

  // Not playable, or not base64 at all: the offline voice speaks the text.
  fake.play_ok = false;
  ex.speak_text("not an mp3", "SUQzAAAA", true);
  ex.speak_text("bad audio", "!!not base64!!", true);
  EXPECT_EQ(fake.played.size(), 2u);
  EXPECT_FALSE(fs::exists(fake.files[1]));

  // Quotes, semicolons and line breaks are just text; long text is cut.
  std::string tricky = "He said \"stop\"; then\nleft & $HOME `x`";
  ex.speak_text(tricky, "", true);
  ex.speak_text(std::string(1500, 'w'), "", true);
  ex.speak_text("", "", true);  // nothing to say
  EXPECT_EQ(fake.spoken, (std::vector<std::string>{"not an mp3", "bad audio", tricky, std::string(1000, 'w')}));
}

TEST(ExecutorSpeech, WithoutBlockingItReturnsAtOnceAndSpeaksOnItsOwnThread) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  std::thread::id speaker;
  f.env.speak_offline = [&](const std::string&) {
    std::lock_guard lock(m);
    speaker = std::this_thread::get_id();
    cv.notify_all();
    return true;
  };
  {
    LocalExecutor ex = f.executor();
    ex.speak_text("hi");
  }  // the executor may be gone before the speech runs
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return speaker != std::thread::id(); }));
  EXPECT_NE(speaker, std::this_thread::get_id());
}
