#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "executor.h"
#include "pc_actions.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string opt_text(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string opt_text(std::optional<double> d) {
  if (!d) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", *d);
  return buf;
}
std::string opt_text(std::optional<bool> b) { return b ? (*b ? "true" : "false") : "-"; }

// Every tool of the table as a recording fake: each call is written down
// as "name(arguments)" and answers `answer` (a success by default).
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;
  Json answer{{"success", true}, {"message", "done"}};
  std::optional<Json> media;
  bool session_ok = false;
  std::optional<int> brightness;
  bool wmi_ok = true;
  bool focus_ok = true;
  std::optional<int> failing_key;  // pressing this key fails
  std::string capture_base64 = "SlBFRw==";
  fs::path home;

  Json note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    return answer;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

PcTools recording_tools(const std::shared_ptr<Recorder>& r) {
  PcTools t;
  t.launch_app = [r](const std::string& a, const std::string& b) { return r->note("launch_app(" + a + "," + b + ")"); };
  t.close_app = [r](const std::string& a) { return r->note("close_app(" + a + ")"); };
  t.execute_powershell = [r](const std::string& a) { return r->note("powershell(" + a + ")"); };
  t.open_url = [r](const std::string& a) { return r->note("open_url(" + a + ")"); };
  t.open_address = [r](const std::string& a) {
    r->note("open_address(" + a + ")");
    return platform::ShellOpenResult{true, ""};
  };
  t.lock_workstation = [r] { return r->note("lock()"); };
  t.unlock_or_wake = [r](const std::optional<std::string>& pin) { return r->note("unlock(" + opt_text(pin) + ")"); };
  t.shutdown_system = [r](const Json& d) { return r->note("shutdown(" + text(d) + ")"); };
  t.restart_system = [r](const Json& d) { return r->note("restart(" + text(d) + ")"); };
  t.sleep_system = [r] { return r->note("sleep()"); };
  t.cancel_shutdown = [r] { return r->note("cancel_shutdown()"); };
  t.volume_control = [r](const std::string& a, std::optional<double> l) {
    return r->note("volume(" + a + "," + opt_text(l) + ")");
  };
  t.minimize_all_windows = [r] { return r->note("minimize_all()"); };
  t.minimize_window = [r](const std::optional<std::string>& a) { return r->note("minimize(" + opt_text(a) + ")"); };
  t.maximize_current_window = [r] { return r->note("maximize()"); };
  t.focus_window = [r](const std::string& a) {
    Json j = r->note("focus(" + a + ")");
    if (!r->focus_ok) j["success"] = false;
    return j;
  };
  t.close_current_window = [r] { return r->note("close_window()"); };
  t.move_window = [r](const std::string& a, long long m) {
    return r->note("move_window(" + a + "," + std::to_string(m) + ")");
  };
  t.list_open_windows = [r] { return r->note("list_windows()"); };
  t.take_screenshot = [r] { return r->note("take_screenshot()"); };
  t.capture_screen = [r](const std::string& m, int side, int q) {
    r->note("capture(" + m + "," + std::to_string(side) + "," + std::to_string(q) + ")");
    if (r->capture_base64.empty()) throw std::runtime_error("no grab");
    ScreenCapture c;
    c.jpeg_base64 = r->capture_base64;
    c.width = 1280;
    c.height = 720;
    c.left = -1280;
    c.label = "Monitor 2";
    return c;
  };
  t.system_status = [r] {
    r->note("system_status()");
    return Json{{"success", true}, {"status", {{"cpu_percent", 5}}}};
  };
  t.network_status = [r] {
    r->note("network()");
    return Json{{"success", true}, {"online", true}};
  };
  t.telemetry = [] { return Json{{"cpu_pct", 1.5}, {"last_ping_ms", nullptr}}; };
  t.static_specs = [] { return Json{{"os", "Windows 11"}}; };
  t.top_processes = [r](int limit, const std::string& sort) {
    r->note("top(" + std::to_string(limit) + "," + sort + ")");
    return Json::array({{{"name", "a.exe"}}});
  };
  t.read_brightness = [r] { return r->brightness; };
  t.set_brightness = [r](int level) {
    r->note("set_brightness(" + std::to_string(level) + ")");
    return r->brightness.has_value();
  };
  t.set_brightness_by_script = [r](int level) {
    r->note("brightness_script(" + std::to_string(level) + ")");
    return r->wmi_ok;
  };
  t.note_brightness = [r](int level) { r->note("note_brightness(" + std::to_string(level) + ")"); };
  t.beep = [r](int hz, int ms) { r->note("beep(" + std::to_string(hz) + "," + std::to_string(ms) + ")"); };
  t.media_snapshot = [r] { return r->media; };
  t.album_art = [r]() -> std::optional<std::string> {
    if (!r->media) return std::nullopt;
    return "QVJU";
  };
  t.media_command = [r](const std::string& c, std::optional<double> pos) {
    r->note("session(" + c + "," + opt_text(pos) + ")");
    return r->session_ok;
  };
  t.key = [r](int vk, bool down) {
    r->note("key(" + std::to_string(vk) + (down ? ",down)" : ",up)"));
    return down && r->failing_key == vk ? std::string("fake failure") : std::string();
  };
  t.manage_file = [r](const std::string& op, const std::string& path, const std::string& dest,
                      const std::string& content, bool overwrite, long long max_chars) {
    return r->note("manage_file(" + op + "," + path + "," + dest + "," + content + "," + (overwrite ? "1" : "0") + "," +
                   std::to_string(max_chars) + ")");
  };
  t.git_action = [r](const git_projects::GitActionArgs& a) {
    std::string files = a.files ? join(*a.files, ";") : "-";
    return r->note("git(" + a.action + "," + a.repo + "," + a.branch + "," + files + "," + a.message + "," + a.url +
                   "," + (a.stash ? "1" : "0") + "," + std::to_string(a.lines) + ")");
  };
  t.git_repos = [r](bool refresh) { return r->note(std::string("git_repos(") + (refresh ? "1" : "0") + ")"); };
  t.list_dir = [r](const std::string& p) { return r->note("list_dir(" + p + ")"); };
  t.open_file = [r](const file_search::OpenRequest& q) {
    return r->note("open_file(" + q.path + "," + q.name + "," + q.folder + "," + q.app + "," +
                   (q.monitor ? std::to_string(*q.monitor) : "-") + "," + (q.fullscreen ? "1" : "0") + "," + q.kind +
                   ")");
  };
  t.find_files = [r](const std::string& n, const std::string& f, const std::string& k) {
    return r->note("find_files(" + n + "," + f + "," + k + ")");
  };
  t.resolve_existing = [r](const std::string& p) {
    r->note("resolve(" + p + ")");
    file_operations::Resolved res;
    if (p == "missing") {
      res.error = "I couldn't find missing.";
    } else {
      res.path = r->home / p;
    }
    return res;
  };
  t.set_wallpaper = [r](const std::string& p) { return r->note("wallpaper(" + p + ")"); };
  t.app_volume = [r](const std::string& app, std::optional<double> l, std::optional<bool> m) {
    return r->note("app_volume(" + app + "," + opt_text(l) + "," + opt_text(m) + ")");
  };
  t.find_file = [r](const std::string& p, const std::string& w) {
    r->note("find_file(" + p + "," + w + ")");
    file_relay::Found f;
    if (p.empty() && w.empty()) {
      f.error = "Which file?";
    } else {
      f.file = r->home / "a.txt";
    }
    return f;
  };
  t.send_file = [r](const fs::path& f, const std::string& target) {
    return r->note("send_file(" + f.filename().string() + "," + target + ")");
  };
  t.receive_file = [r](const Json& p) { return r->note("receive_file(" + text(member(p, "file_id")) + ")"); };
  t.home = [r] { return r->home; };
  t.local_stamp = [] { return std::string("2026-12-21 101500"); };
  t.open_in_notepad = [r](const fs::path& f) { r->note("notepad(" + f.filename().string() + ")"); };
  t.wait = [r](double s) { r->note("wait(" + text(Json(s)) + ")"); };
  t.now = [] { return 1700000000.0; };
  t.read_window_text = [r](const std::string& target, int max_chars) {
    return r->note("read_window(" + target + "," + std::to_string(max_chars) + ")");
  };
  t.remote_input = [r](const Json& p) { return r->note("remote_input(" + dump_json(p) + ")"); };
  t.dispatch_command = [r](const std::string& q) {
    r->note("dispatch(" + q + ")");
    return Json{{"reply", "Locked."}, {"tool", "lock_workstation"}, {"result", {{"success", true}}}};
  };
  return t;
}

struct Notice {
  std::string title, message, query;
};

// An executor over the table with recording tools, recording its notices.
struct Fixture {
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  TempDir home;
  FakeClock clock;
  PcActionTable table;
  std::vector<Notice> notices;
  std::vector<std::string> opened;
  ExecutorEnv env;

  Fixture() {
    rec->home = home.path();
    table = make_pc_action_table(recording_tools(rec));
    env.table = &table;
    env.run_skill = [](const std::string&, const Json&) { return std::optional<Json>(); };
    env.shell_open = [this](const std::string& p) {
      opened.push_back(p);
      return platform::ShellOpenResult{true, ""};
    };
    env.speak_offline = [](const std::string&) { return true; };
    env.play_mp3 = [](const fs::path&) { return false; };
    env.clock = &clock;
  }
  LocalExecutor executor() {
    return LocalExecutor([this](const std::string& t, const std::string& m, const std::string& q) {
      notices.push_back({t, m, q});
    }, env);
  }
  Json run(const std::string& action, const Json& payload = Json::object()) {
    Json result = executor().execute_action(action, payload);
    result.erase("duration_sec");
    return result;
  }
};

struct Case {
  std::string action;
  Json payload;
  std::vector<std::string> calls;
  Json answer;            // compared without duration_sec; null: the fake's answer; "*": not compared here
  std::string notice;     // "title|message"; empty: no notice
};

}  // namespace

TEST(PcActionTable, HasEveryGroupAndEveryNameRoutes) {
  Fixture f;
  ASSERT_EQ(f.table.size(), 46u);
  EXPECT_EQ(f.table.front().names, (std::vector<std::string>{"launch_application", "launch_app", "open_app"}));
  EXPECT_EQ(f.table.back().names, (std::vector<std::string>{"command"}));
  std::vector<std::string> all;
  for (const PcActionGroup& group : f.table) {
    for (const std::string& name : group.names) {
      EXPECT_EQ(name, to_lower_ascii(trim(name)));
      EXPECT_EQ(std::count(all.begin(), all.end(), name), 0) << name << " belongs to two groups";
      all.push_back(name);
    }
  }
  for (const std::string& name : all) {
    Json result = f.executor().execute_action(name, Json::object());
    EXPECT_FALSE(text(member(result, "error")).starts_with("Unknown action type")) << name;
    EXPECT_TRUE(result.contains("duration_sec")) << name;
  }
  // The program's own table holds the same names in the same order.
  ASSERT_EQ(pc_action_table().size(), f.table.size());
  for (size_t i = 0; i < f.table.size(); ++i) EXPECT_EQ(pc_action_table()[i].names, f.table[i].names);
}

TEST(PcActionTable, EachGroupReachesItsToolWithItsDefaultsAndBounds) {
  const Json ok{{"success", true}, {"message", "done"}};
  const std::vector<Case> cases = {
      {"launch_app", {{"target", "notepad"}}, {"launch_app(notepad,)"}, nullptr, "App Launched|done"},
      {"open_app", {{"target", "x"}, {"args", "-n"}}, {"launch_app(x,-n)"}, nullptr, "App Launched|done"},
      {"kill_app", {{"target", "chrome"}}, {"close_app(chrome)"}, nullptr, "App Closed|done"},
      {"run_powershell", {{"command", std::string(60, 'g')}}, {"powershell(" + std::string(60, 'g') + ")"}, nullptr,
       "PowerShell Executed|" + std::string(50, 'g')},
      {"browse_url", {{"url", "example.com"}}, {"open_url(example.com)"}, nullptr, "Opening Webpage|example.com"},
      {"power", {{"action", " Shutdown "}}, {"shutdown(30)"}, nullptr, "Power Action|Executed: shutdown"},
      {"power_action", {{"action", "restart"}, {"delay_sec", 5}}, {"restart(5)"}, nullptr,
       "Power Action|Executed: restart"},
      {"power", {{"action", "unlock"}, {"pin", 1234}}, {"unlock(1234)"}, nullptr, "Power Action|Executed: unlock"},
      {"power", {{"action", "abort"}}, {"cancel_shutdown()"}, nullptr, "Power Action|Executed: abort"},
      {"power", {{"action", "hibernate"}}, {}, {{"success", false}, {"error", "Unknown power action: hibernate"}},
       "Power Action|Executed: hibernate"},
      {"volume", {{"action", "SET"}, {"level", "40"}}, {"volume(set,40)"}, nullptr, "Volume|done"},
      {"volume_control", {{"action", "up"}, {"quiet", true}}, {"volume(up,-)"}, nullptr, ""},
      {"window", {{"action", "show_desktop"}}, {"minimize_all()"}, nullptr, "Window Manager|Action: show_desktop"},
      {"window", {{"action", "focus"}}, {}, {{"success", false}, {"error", "Unknown window action: focus"}},
       "Window Manager|Action: focus"},
      {"window", {{"action", "focus"}, {"target", "code"}}, {"focus(code)"}, nullptr, "Window Manager|Action: focus"},
      {"window_action", {{"action", "move"}, {"target", "vlc"}}, {"move_window(vlc,2)"}, nullptr,
       "Window Manager|Action: move"},
      {"window", {{"action", "move_to_monitor"}, {"target", "vlc"}, {"monitor", "1"}}, {"move_window(vlc,1)"}, nullptr,
       "Window Manager|Action: move_to_monitor"},
      {"list_windows", {}, {"list_windows()"}, nullptr, ""},
      {"processes", {{"limit", 500}, {"sort_by", "Memory %"}}, {"top(50,memory)"}, "*", ""},
      {"top_processes", {{"limit", 0}}, {"top(10,cpu)"}, "*", ""},
      {"list_processes", {{"limit", -3}, {"sort_by", "name"}}, {"top(1,cpu)"}, "*", ""},
      {"screen_snapshot", {{"quality", 5}, {"max_width", 5000}}, {"capture(active,1920,20)"}, "*", ""},
      {"get_screen_snapshot", {{"quality", 95}, {"max_width", 100}, {"monitor", "2"}}, {"capture(2,320,90)"}, "*",
       ""},
      {"get_screen_snapshot", {}, {"capture(active,800,60)"}, "*", ""},
      {"stop_ring", {}, {}, {{"success", true}, {"message", "Beacon stops on its own."}}, ""},
      {"quickdrop", {}, {}, {{"success", false}, {"error", "Nothing to drop."}}, ""},
      {"quickdrop", {{"url", "https://a.b/c"}}, {"open_address(https://a.b/c)"},
       {{"success", true}, {"message", "Link opened on PC."}}, "\U0001F517 QuickDrop|Opened link: https://a.b/c"},
      {"media", {{"action", "seek"}, {"position_sec", "12.5"}}, {"session(seek,12.5)"},
       {{"success", false}, {"error", "Nothing is playing that can be moved."}}, ""},
      {"media_control", {{"action", "next"}}, {"session(next,-)", "key(176,down)", "key(176,up)"},
       {{"success", true}, {"action", "next"}}, "Media Control|Executed: next"},
      {"media", {{"action", "volume_up"}}, {"key(175,down)", "key(175,up)"}, {{"success", true}, {"action", "volume_up"}},
       "Media Control|Executed: volume_up"},
      {"media", {{"action", "volume_set"}, {"level", 30}}, {"volume(set,30)"}, nullptr, ""},
      {"media", {{"action", "rewind"}}, {}, {{"success", false}, {"error", "Unknown media action: rewind"}}, ""},
      {"brightness", {{"change", -10}}, {},
       {{"success", false}, {"error", "This display doesn't support software brightness control."}}, ""},
      {"show_message", {{"text", "  hi  "}}, {}, {{"success", true}, {"message", "Notification shown on PC."}},
       "Message|hi"},
      {"notify", {{"message", ""}, {"title", "T"}}, {}, {{"success", false}, {"error", "No message to show."}}, ""},
      {"file_operation", {{"op", "read"}, {"path", "a.txt"}},
       {"manage_file(read,a.txt,,,0,0)"}, nullptr, ""},
      {"manage_file", {{"op", "write"}, {"path", "b"}, {"content", 5}, {"overwrite", 1}, {"max_chars", "90"}},
       {"manage_file(write,b,,5,1,90)"}, nullptr, ""},
      {"git", {}, {"git(status,,,-,,,0,15)"}, nullptr, ""},
      {"git_action", {{"action", "commit"}, {"repo", "alpha"}, {"files", {"a.c", "b.c"}}, {"message", "m"},
                      {"stash", true}, {"lines", 0}},
       {"git(commit,alpha,,a.c;b.c,m,,1,15)"}, nullptr, ""},
      {"git", {{"files", Json::array()}}, {"git(status,,,-,,,0,15)"}, nullptr, ""},
      {"git_repos", {{"refresh", true}}, {"git_repos(1)"}, nullptr, ""},
      {"list_folder", {{"path", "~/x"}}, {"list_dir(~/x)"}, nullptr, ""},
      {"play_file", {{"name", "song"}, {"monitor", "2"}, {"fullscreen", true}, {"kind", "audio"}},
       {"open_file(,song,,,2,1,audio)"}, nullptr, "Opened|done"},
      {"open_file", {{"path", "a"}, {"monitor", ""}}, {"open_file(a,,,,-,0,)"}, nullptr, "Opened|done"},
      {"find_files", {{"name", "report"}}, {"find_files(report,,)"}, nullptr, ""},
      {"file_to_hub", {{"path", "missing"}}, {"resolve(missing)"}, {{"success", false}, {"error", "I couldn't find missing."}},
       ""},
      {"file_to_hub", {{"path", "a.txt"}}, {"resolve(a.txt)", "send_file(a.txt,)"}, nullptr, ""},
      {"wallpaper", {{"path", "p.jpg"}}, {"wallpaper(p.jpg)"}, nullptr, ""},
      {"app_volume", {{"app", "spotify"}, {"level", 20}}, {"app_volume(spotify,20,-)"}, nullptr, ""},
      {"app_volume", {{"app", "chrome"}, {"mute", false}}, {"app_volume(chrome,-,false)"}, nullptr, ""},
      {"send_file", {{"which", "latest_screenshot"}}, {"find_file(,latest_screenshot)", "send_file(a.txt,phone)"},
       nullptr, "Sent to phone|done"},
      {"send_file_to_phone", {{"path", "a"}, {"target", "dev1"}, {"quiet", true}}, {"find_file(a,)", "send_file(a.txt,dev1)"},
       nullptr, ""},
      {"send_file", {}, {"find_file(,)"}, {{"success", false}, {"error", "Which file?"}}, ""},
      {"receive_file", {{"file_id", "f1"}, {"from", "Pixel"}}, {"receive_file(f1)"}, nullptr, "File from Pixel|done"},
      {"receive_file", {{"file_id", "f2"}}, {"receive_file(f2)"}, nullptr, "File from your phone|done"},
      {"show_note", {{"text", "  "}}, {}, {{"success", false}, {"error", "The note is empty."}}, ""},
      {"say", {}, {}, {{"success", false}, {"error", "Nothing to say."}}, ""},
      {"type_text", {{"text", ""}}, {}, {{"success", false}, {"error", "No text to type."}}, ""},
      {"read_window", {{"target", "Slack"}}, {"read_window(Slack,4000)"}, nullptr, ""},
      {"read_screen_text", {{"app", "Word"}, {"target", "x"}, {"max_chars", 100}}, {"read_window(Word,100)"}, nullptr, ""},
      {"remote_input", {{"kind", "click"}}, {"remote_input({\"kind\":\"click\"})"}, nullptr, ""},
      {"hotkey", {{"keys", "Ctrl + Shift + Esc"}},
       {"key(17,down)", "key(16,down)", "key(27,down)", "key(27,up)", "key(16,up)", "key(17,up)"},
       {{"success", true}, {"message", "Pressed ctrl+shift+esc."}}, ""},
      {"press_keys", {{"keys", "win+D"}}, {"key(91,down)", "key(68,down)", "key(68,up)", "key(91,up)"},
       {{"success", true}, {"message", "Pressed win+d."}}, ""},
      {"press_keys", {{"keys", " + "}}, {}, {{"success", false}, {"error", "No keys given (e.g. 'ctrl+c')."}}, ""},
      {"command", {{"query", "lock my pc"}}, {"dispatch(lock my pc)"},
       {{"success", true}, {"query", "lock my pc"}, {"reply", "Locked."}, {"tool_used", "lock_workstation"},
        {"tool_result", {{"success", true}}}},
       "Pelbo Action|Locked."},
  };
  for (const Case& c : cases) {
    Fixture f;
    Json result = f.run(c.action, c.payload);
    SCOPED_TRACE(c.action + " " + dump_json(c.payload));
    EXPECT_EQ(f.rec->take(), c.calls);
    if (c.answer != "*") {
      EXPECT_EQ(result, c.answer.is_null() ? ok : c.answer);
    }
    if (c.notice.empty()) {
      EXPECT_TRUE(f.notices.empty()) << f.notices.front().title;
    } else {
      ASSERT_EQ(f.notices.size(), 1u);
      EXPECT_EQ(f.notices[0].title + "|" + f.notices[0].message, "\u26A1 " + c.notice);
    }
  }
}

TEST(PcActionTable, FailuresOfToolsStillShowTheAlwaysPopUpsAndOnlySuccessPopUpsWait) {
  Fixture f;
  f.rec->answer = {{"success", false}, {"error", "nope"}};
  EXPECT_EQ(f.run("launch_app", {{"target", "zz"}}), f.rec->answer);
  EXPECT_EQ(f.run("open_file", {{"name", "zz"}}), f.rec->answer);
  EXPECT_EQ(f.run("send_file", {{"path", "zz"}}), f.rec->answer);
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0].message, "Launched zz");
  // A bad whole number fails the action with the conversion's error.
  EXPECT_EQ(f.run("list_processes", {{"limit", "ten"}}), (Json{{"success", false}, {"error", "Not a whole number: ten"}}));
}

TEST(PcActionTable, AKeyThatCannotBePressedFailsTheAction) {
  Fixture f;
  f.rec->failing_key = 67;
  // What went down comes up again.
  EXPECT_EQ(f.run("press_keys", {{"keys", "ctrl+c"}}),
            (Json{{"success", false}, {"error", "Couldn't press ctrl+c (fake failure)."}}));
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"key(17,down)", "key(67,down)", "key(17,up)"}));
  f.rec->failing_key = 176;
  EXPECT_EQ(f.run("media_control", {{"action", "next"}}),
            (Json{{"success", false}, {"error", "Couldn't press the media key (fake failure)."}}));
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"session(next,-)", "key(176,down)"}));
}

TEST(PcActionTable, StatusAnswersCarryTheirParts) {
  Fixture f;
  Json status = f.run("Status ");
  EXPECT_EQ(status, (Json{{"success", true}, {"system", {{"cpu_percent", 5}}}, {"network", {{"success", true}, {"online", true}}},
                         {"telemetry", {{"cpu_pct", 1.5}, {"last_ping_ms", nullptr}}}, {"timestamp", 1700000000.0}}));
  Json specs = f.run("specs");
  EXPECT_EQ(specs["specs"], (Json{{"os", "Windows 11"}}));
  EXPECT_TRUE(specs["telemetry"]["last_ping_ms"].is_null());
  EXPECT_EQ(f.run("telemetry")["timestamp"], 1700000000.0);
  Json procs = f.run("list_processes");
  EXPECT_EQ(procs["sort_by"], "cpu");
  EXPECT_EQ(procs["processes"], (Json::array({{{"name", "a.exe"}}})));
}

TEST(PcActionTable, ScreenshotsAndMedia) {
  Fixture f;
  Json inline_shot = f.run("screenshot", {{"inline", true}});
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"take_screenshot()", "capture(all,1920,82)"}));
  EXPECT_EQ(inline_shot["image_base64"], "SlBFRw==");
  EXPECT_EQ(inline_shot["format"], "jpeg");
  EXPECT_EQ(inline_shot["label"], "Monitor 2");
  EXPECT_EQ(f.notices.back().title + "|" + f.notices.back().message, "\u26A1 Screenshot Saved|done");

  f.rec->capture_base64.clear();
  Json plain = f.run("take_screenshot", {{"inline", true}});
  EXPECT_FALSE(plain.contains("image_base64"));
  EXPECT_EQ(f.run("get_screen_snapshot"), (Json{{"success", false}, {"error", "Failed to capture desktop image."}}));

  f.rec->capture_base64 = "QQ==";
  Json snap = f.run("get_screen_snapshot");
  EXPECT_EQ(snap["left"], -1280);
  EXPECT_EQ(snap["top"], 0);
  EXPECT_EQ(snap["captured_at"], 1700000000.0);

  EXPECT_EQ(f.run("now_playing"), (Json{{"success", true}, {"media", nullptr}, {"playing", false}}));
  EXPECT_EQ(f.run("media_art"), (Json{{"success", false}, {"error", "No cover picture."}}));
  f.rec->media = Json{{"title", "Song"}, {"state", "playing"}};
  EXPECT_EQ(f.run("get_media"), (Json{{"success", true}, {"media", *f.rec->media}, {"playing", true}}));
  EXPECT_EQ(f.run("media_art"), (Json{{"success", true}, {"image_base64", "QVJU"}, {"format", "jpeg"}}));
  f.rec->session_ok = true;
  f.rec->take();
  EXPECT_EQ(f.run("media", {{"action", "next"}}), (Json{{"success", true}, {"action", "next"}, {"via", "session"}}));
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"session(next,-)"}));
}

TEST(PcActionTable, Brightness) {
  Fixture f;
  f.rec->brightness = 40;
  EXPECT_EQ(f.run("set_brightness", {{"level", 150}}),
            (Json{{"success", true}, {"level", 100}, {"message", "Brightness set to 100%."}}));
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"set_brightness(100)", "note_brightness(100)"}));
  EXPECT_EQ(f.notices.back().message, "Set to 100%");
  EXPECT_EQ(f.run("brightness", {{"change", "-10"}, {"quiet", true}})["level"], 30);
  EXPECT_EQ(f.notices.size(), 1u);
  f.rec->take();
  // A desktop monitor: the WMI call fails, the script is the last way.
  f.rec->brightness.reset();
  EXPECT_EQ(f.run("brightness")["level"], 50);
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"set_brightness(50)", "brightness_script(50)", "note_brightness(50)"}));
  f.rec->wmi_ok = false;
  EXPECT_EQ(f.run("brightness", {{"level", -5}}),
            (Json{{"success", false}, {"error", "This display doesn't support software brightness control."}}));
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"set_brightness(0)", "brightness_script(0)"}));
}

TEST(PcActionTable, ComposersAndTheCalendarOpenInTheBrowser) {
  Fixture f;
  Json mail = f.run("send_message", {{"recipient", "ann@example.com"}, {"message", "Hi & bye"}});
  EXPECT_EQ(mail, (Json{{"success", true}, {"action", "send_message"}, {"channel", "whatsapp"},
                        {"recipient", "ann@example.com"}, {"message", "Opened whatsapp composer for ann@example.com."}}));
  EXPECT_EQ(f.notices.back().message, "Opened whatsapp to ann@example.com");
  f.run("message", {{"recipient", "+1 (555) 0100"}, {"message", "on my way"}});
  f.run("message", {{"recipient", "Mum"}, {"message", "ok"}, {"channel", "WhatsApp"}});
  f.run("message", {{"recipient", "bob?x=1"}, {"message", "a"}, {"channel", "email"}});
  EXPECT_EQ(f.rec->take(),
            (std::vector<std::string>{
                "open_address(mailto:ann@example.com?subject=Message%20from%20Pelbo&body=Hi%20%26%20bye)",
                "open_address(https://web.whatsapp.com/send?phone=15550100&text=on%20my%20way)",
                "open_address(https://web.whatsapp.com/send?text=ok)",
                "open_address(mailto:bob%3Fx%3D1?subject=Message%20from%20Pelbo&body=a)"}));

  Json meeting = f.run("meeting", {{"title", "Q1 plan/review"}});
  EXPECT_EQ(meeting["url"], "https://calendar.google.com/calendar/render?action=TEMPLATE&text=Q1%20plan/review");
  EXPECT_EQ(meeting["message"], "Opened calendar setup for 'Q1 plan/review'.");
  EXPECT_EQ(f.notices.back().message, "Opened calendar for 'Q1 plan/review'");
  EXPECT_EQ(f.run("schedule_meeting", {{"platform", "zoom"}})["url"], "https://zoom.us/start/videomeeting");
  EXPECT_EQ(f.run("create_calendar_event")["title"], "New Meeting");
}

TEST(PcActionTable, NotesAndTyping) {
  Fixture f;
  std::string long_text(300, 'n');
  Json note = f.run("note", {{"text", long_text}, {"title", "Plan: A/B?"}});
  fs::path file = f.home.path() / "Documents" / "Pelbo Notes" / "2026-12-21 101500 Plan AB.txt";
  EXPECT_EQ(note["path"], file.string());
  EXPECT_TRUE(text(note["message"]).ends_with(" and opened it in Notepad."));
  EXPECT_EQ(read_file(file).value_or(""), long_text);
  EXPECT_EQ(f.notices.back().title, "\u26A1 Plan: A/B?");
  EXPECT_EQ(f.notices.back().message, std::string(220, 'n') + "\u2026");
  EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"notepad(2026-12-21 101500 Plan AB.txt)"}));

  Json short_note = f.run("show_note", {{"text", "buy milk"}});
  EXPECT_TRUE(short_note["path"].is_null());
  EXPECT_TRUE(text(short_note["message"]).starts_with("Shown on your PC"));
  EXPECT_EQ(f.notices.back().title, "\u26A1 Note from Pelbo");
  EXPECT_TRUE(f.rec->take().empty());

  // An app that isn't open is launched and brought forward; Ctrl+V pastes.
  f.rec->focus_ok = false;
  Json typed = f.run("type_text", {{"text", "hello"}, {"app", " notepad "}});
  if (succeeded(typed)) {
    EXPECT_EQ(typed["message"], "Drafted the text into notepad. Review it and press Enter or Send yourself.");
    EXPECT_EQ(f.rec->take(), (std::vector<std::string>{"focus(notepad)", "launch_app(notepad,)", "wait(3.0)",
                                                       "focus(notepad)", "wait(0.6)", "key(17,down)", "key(86,down)",
                                                       "key(86,up)", "key(17,up)", "wait(0.3)"}));
  } else {
    // No clipboard on this machine.
    EXPECT_EQ(typed["error"], "The clipboard is busy; try again.");
  }
}

TEST(PcActionTable, BeaconRingsFiveRoundsInTheBackground) {
  Fixture f;
  EXPECT_EQ(f.run("find_my_pc"), (Json{{"success", true}, {"message", "Audible beacon chiming on PC."}}));
  EXPECT_EQ(f.notices.back().title + "|" + f.notices.back().message,
            "\u26A1 \U0001F514 FIND MY LAPTOP|Mobile phone triggered beacon alarm!");
  // Waits on the beacon's own thread, which ends within a moment.
  std::vector<std::string> calls;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (calls.size() < 15 && std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> more = f.rec->take();
    calls.insert(calls.end(), more.begin(), more.end());
    std::this_thread::yield();
  }
  ASSERT_EQ(calls.size(), 15u);
  for (size_t i = 0; i < calls.size(); i += 3) {
    EXPECT_EQ((std::vector<std::string>(calls.begin() + i, calls.begin() + i + 3)),
              (std::vector<std::string>{"beep(1400,200)", "beep(1800,300)", "wait(0.1)"}));
  }
}

// ---- Real data through the program's own table.

namespace {

int run_git(const fs::path& dir, const std::string& args) {
  std::string command = "git -C '" + dir.string() + "' " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

}  // namespace

TEST(PcActionsReal, ProcessesStatusFolderFileAndGit) {
  LocalExecutor ex([](const std::string&, const std::string&, const std::string&) {});

  Json procs = ex.execute_action("list_processes", {{"limit", 5}, {"sort_by", "memory"}});
  ASSERT_TRUE(procs["success"].get<bool>()) << procs.dump();
  EXPECT_EQ(procs["sort_by"], "memory");
  ASSERT_FALSE(procs["processes"].empty());
  EXPECT_LE(procs["processes"].size(), 5u);
  EXPECT_TRUE(procs["processes"][0].contains("name"));

  Json status = ex.execute_action("get_pc_status");
  EXPECT_TRUE(status["success"].get<bool>());
  EXPECT_TRUE(status["system"].is_object());
  EXPECT_TRUE(status["network"].contains("online"));
  EXPECT_TRUE(status["telemetry"].contains("ram_pct"));
  EXPECT_TRUE(status["telemetry"]["last_ping_ms"].is_null());
  EXPECT_TRUE(status["timestamp"].is_number());

  TempDir dir;
  dir.write("notes.txt", "first line\nsecond line\n");
  dir.write("sub/inner.txt", "x");
  Json listing = ex.execute_action("list_dir", {{"path", dir.path().string()}});
  ASSERT_NE(listing.value("success", true), false) << listing.dump();
  std::string dumped = listing.dump();
  EXPECT_NE(dumped.find("notes.txt"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("sub"), std::string::npos);

  Json read = ex.execute_action("manage_file", {{"op", "read"}, {"path", (dir.path() / "notes.txt").string()}});
  ASSERT_TRUE(read["success"].get<bool>()) << read.dump();
  EXPECT_NE(read.dump().find("second line"), std::string::npos) << read.dump();

  fs::path repo = dir.path() / "alpha";
  fs::create_directories(repo);
  ASSERT_EQ(run_git(repo, "init -q"), 0);
  dir.write("alpha/changed.txt", "new");
  Json git = ex.execute_action("git", {{"repo", repo.string()}});
  ASSERT_TRUE(git["success"].get<bool>()) << git.dump();
  EXPECT_NE(git.dump().find("changed.txt"), std::string::npos) << git.dump();
}
