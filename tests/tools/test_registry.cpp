#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "tools/registry.h"

using namespace pelbo;
using namespace pelbo::tools;

namespace {

// Every tool records its call as "name(args)" and answers `answers[name]`
// (success by default).
struct Recorder {
  std::vector<std::string> calls;
  std::map<std::string, Json> answers;

  Json hit(const std::string& call, const std::string& name) {
    calls.push_back(call);
    auto it = answers.find(name);
    return it != answers.end() ? it->second : Json{{"success", true}};
  }
  DispatchTools tools() {
    DispatchTools t;
    t.lock_workstation = [this] { return hit("lock", "lock"); };
    t.sleep_system = [this] { return hit("sleep", "sleep"); };
    t.cancel_shutdown = [this] { return hit("cancel_shutdown", "cancel_shutdown"); };
    t.restart_system = [this](int d) { return hit("restart(" + std::to_string(d) + ")", "restart"); };
    t.shutdown_system = [this](int d) { return hit("shutdown(" + std::to_string(d) + ")", "shutdown"); };
    t.volume_control = [this](const std::string& a, std::optional<double> l) {
      return hit("volume(" + a + (l ? "," + std::to_string(int(*l)) : "") + ")", "volume");
    };
    t.launch_app = [this](const std::string& a) { return hit("launch(" + a + ")", "launch"); };
    t.close_app = [this](const std::string& a) { return hit("close(" + a + ")", "close"); };
    t.minimize_all = [this] { return hit("minimize_all", "minimize_all"); };
    t.minimize_window = [this] { return hit("minimize", "minimize"); };
    t.maximize_window = [this] { return hit("maximize", "maximize"); };
    t.close_window = [this] { return hit("close_window", "close_window"); };
    t.take_screenshot = [this] { return hit("screenshot", "screenshot"); };
    t.get_system_status = [this] { return hit("status", "status"); };
    return t;
  }
};

}  // namespace

TEST(Dispatcher, PhrasesReachTheirRules) {
  struct Case {
    const char* query;
    const char* call;  // "" when no tool runs
    const char* tool;
    const char* reply;
  } cases[] = {
      {"Lock", "lock", "lock_workstation", "Workstation locked."},
      {"please lock screen now", "lock", "lock_workstation", "Workstation locked."},
      {"Unlock screen", "", "pc_dispatcher", "Executed command on PC: 'Unlock screen'."},
      {"lock the door", "", "pc_dispatcher", "Executed command on PC: 'lock the door'."},
      {"put pc to sleep", "sleep", "sleep_system", "Putting computer to sleep."},
      {"Cancel shutdown pc", "cancel_shutdown", "cancel_shutdown", "Scheduled shutdown cancelled."},
      {"restart pc", "restart(30)", "restart_system", "Computer will restart in 30 seconds."},
      {"shut down pc", "shutdown(30)", "shutdown_system", "Computer will shut down in 30 seconds."},
      {"Unmute the PC", "volume(unmute)", "volume_control", "System sound unmuted."},
      {"mute", "volume(mute)", "volume_control", "System volume muted."},
      {"mute spotify", "", "pc_dispatcher", "Executed command on PC: 'mute spotify'."},
      {"Set the volume to 40 percent", "volume(set,40)", "volume_control", "Volume set to 40%."},
      {"volume 999", "volume(set,999)", "volume_control", "Volume set to 999%."},
      // Digits of other scripts read as their values.
      {"volume ٤٠", "volume(set,40)", "volume_control", "Volume set to 40%."},
      {"volume to ４０", "volume(set,40)", "volume_control", "Volume set to 40%."},
      {"volume १००", "volume(set,100)", "volume_control", "Volume set to 100%."},
      {"volume up", "volume(up)", "volume_control", "Volume increased."},
      {"decrease volume", "volume(down)", "volume_control", "Volume decreased."},
      {"open notepad", "launch(notepad)", "launch_app", "Opening notepad."},
      {"open the", "", "pc_dispatcher", "Executed command on PC: 'open the'."},
      {"close spotify", "close(spotify)", "close_app", "Closed spotify."},
      {"Close window", "close_window", "close_window", "Closed active window."},
      {"close this", "close_window", "close_window", "Closed active window."},
      {"show desktop", "minimize_all", "minimize_all", "Minimized all windows."},
      {"minimize spotify", "minimize", "minimize_window", "Minimized active window."},
      {"maximize", "maximize", "maximize_window", "Maximized active window."},
  };
  for (const auto& c : cases) {
    Recorder rec;
    Json r = dispatch_pc_command(c.query, rec.tools());
    EXPECT_EQ(r["tool"], c.tool) << c.query;
    EXPECT_EQ(r["reply"], c.reply) << c.query;
    EXPECT_EQ(r["success"], true) << c.query;
    if (*c.call) {
      EXPECT_EQ(rec.calls, std::vector<std::string>{c.call}) << c.query;
      EXPECT_TRUE(r.contains("result")) << c.query;
      EXPECT_FALSE(r.contains("duration_sec")) << c.query;
    } else {
      EXPECT_TRUE(rec.calls.empty()) << c.query;
      EXPECT_FALSE(r.contains("result")) << c.query;
      EXPECT_TRUE(r.contains("duration_sec")) << c.query;
    }
  }
}

TEST(Dispatcher, ToolAnswersShapeTheReply) {
  Recorder rec;
  rec.answers["launch"] = {{"success", true}, {"message", "Launched Spotify via Start menu."}};
  EXPECT_EQ(dispatch_pc_command("launch spotify", rec.tools())["reply"], "Launched Spotify via Start menu.");

  // A launch or close answer without `success` counts as a failure.
  rec.answers["close"] = {{"message", "No process found for 'zzz'."}};
  Json closed = dispatch_pc_command("kill zzz", rec.tools());
  EXPECT_EQ(closed["success"], false);
  EXPECT_EQ(closed["reply"], "No process found for 'zzz'.");

  rec.answers["screenshot"] = {{"success", true}, {"file_path", "/home/u/Desktop/screenshot_1.png"}};
  EXPECT_EQ(dispatch_pc_command("take a screenshot", rec.tools())["reply"], "Screenshot saved to /home/u/Desktop/screenshot_1.png.");
  rec.answers["screenshot"] = {{"success", false}, {"error", "Screen capture isn't available on this system."}};
  Json shot = dispatch_pc_command("screenshot", rec.tools());
  EXPECT_EQ(shot["success"], false);
  EXPECT_EQ(shot["reply"], "Screen capture isn't available on this system.");

  // Every other rule reports its tool's failure too, in the tool's words.
  rec.answers["lock"] = {{"success", false}, {"error", "Locking isn't available on this system."}};
  Json lock = dispatch_pc_command("lock pc", rec.tools());
  EXPECT_EQ(lock["success"], false);
  EXPECT_EQ(lock["reply"], "Locking isn't available on this system.");

  rec.answers["status"] = {{"success", true}, {"status", {{"battery", {{"percent", 57}, {"power_plugged", true}}}}}};
  EXPECT_EQ(dispatch_pc_command("battery?", rec.tools())["reply"], "Battery is at 57% (plugged in).");
  rec.answers["status"] = {{"success", true}, {"status", {{"battery", {{"percent", nullptr}, {"power_plugged", false}}}}}};
  EXPECT_EQ(dispatch_pc_command("power status", rec.tools())["reply"], "Battery is at unknown% (on battery).");
  rec.answers["status"] = {{"success", true}, {"status", Json::object()}};
  Json desktop = dispatch_pc_command("battery", rec.tools());
  EXPECT_EQ(desktop["success"], true);
  EXPECT_EQ(desktop["reply"], "This PC has no battery, so it runs on mains power.");
}

TEST(Dispatcher, AcknowledgementTimesTheCall) {
  struct Slow : Clock {
    mutable double t = 10;
    double monotonic() const override { return t += 0.0125; }
    double wall() const override { return 0; }
  } clock;
  Recorder rec;
  Json r = dispatch_pc_command("  Sing a song ", rec.tools(), clock);
  EXPECT_EQ(r, (Json{{"success", true}, {"reply", "Executed command on PC: '  Sing a song '."}, {"tool", "pc_dispatcher"},
                     {"duration_sec", 0.012}}));
}
