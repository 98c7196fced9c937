// The release zip of the Windows program, unpacked and run under Wine in
// console mode against the test hub on loopback: the Windows readers
// answer, the program folder's .env is read and written, and over TLS the
// program trusts what Windows' ROOT store holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "package/windows_program.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* KEY = PACKAGE_KEY;

class WindowsProgram : public UnpackedProgram {
 protected:
  Json ask(TestHub& hub, const std::string& action, const Json& payload = Json::object()) {
    const std::string id = "w" + std::to_string(++asked_);
    hub.send(Json{{"req_id", id}, {"action", action}, {"payload", payload}});
    Json result;
    hub.wait_until(
        [&] {
          for (const Json& r : hub.frames_of("reply"))
            if (r["req_id"] == id) {
              result = r["result"];
              return true;
            }
          return false;
        },
        90);
    return result;
  }

  int asked_ = 0;
};

TEST_F(WindowsProgram, ConsoleModeUnderWineAnswersFromTheWindowsReaders) {
  TestHub hub;
  start(hub.ws_url());
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); }, 90)) << child_->read_rest(5);

  // The connect query and the specs name Windows; heartbeats carry the
  // Win32 readings.
  const std::string target = hub.handshake_targets().at(0);
  EXPECT_NE(target.find("token=" + std::string(KEY) + "&"), std::string::npos) << target;
  EXPECT_NE(target.find("&platform=Windows"), std::string::npos) << target;
  ASSERT_TRUE(hub.wait_until([&] { return !hub.frames_of("device_info").empty(); }, 60));
  const Json specs = hub.frames_of("device_info")[0]["specs"];
  EXPECT_TRUE(text(specs["os"]).starts_with("Windows")) << dump_json(specs);
  EXPECT_FALSE(text(specs["cpu_model"]).empty()) << dump_json(specs);
  Json beat;
  ASSERT_TRUE(hub.wait_until(
      [&] {
        auto beats = hub.frames_of("heartbeat");
        if (beats.empty()) return false;
        beat = beats.back()["telemetry"];
        return beat.is_object() && !beat["top_processes"].empty();
      },
      90))
      << dump_json(beat);
  EXPECT_GT(beat["ram_total_gb"].get<double>(), 0.0) << dump_json(beat);
  EXPECT_GT(beat["process_count"].get<long long>(), 1) << dump_json(beat);

  Json procs = ask(hub, "list_processes", {{"limit", 50}, {"sort_by", "memory"}});
  ASSERT_EQ(procs["success"], true) << dump_json(procs);
  bool self = false;
  for (const Json& p : procs["processes"]) self = self || to_lower_ascii(text(p["name"])) == "zavirov.exe";
  EXPECT_TRUE(self) << dump_json(procs);

  Json status = ask(hub, "get_pc_status");
  ASSERT_EQ(status["success"], true) << dump_json(status);
  EXPECT_GT(status["telemetry"]["ram_total_gb"].get<double>(), 0.0) << dump_json(status);

  Json listing = ask(hub, "list_dir", {{"path", "C:\\"}});
  ASSERT_EQ(listing["success"], true) << dump_json(listing);
  std::vector<std::string> names;
  for (const Json& e : listing["entries"]) names.push_back(to_lower_ascii(text(e["name"])));
  EXPECT_NE(std::find(names.begin(), names.end(), "windows"), names.end()) << dump_json(listing);

  // A file with a name beyond ASCII, written and read back.
  const std::string note = windows_path(dir_ / "Grüße.txt");
  Json wrote = ask(hub, "manage_file", {{"op", "write"}, {"path", note}, {"content", "über alles\n"}});
  ASSERT_EQ(wrote["success"], true) << dump_json(wrote);
  EXPECT_EQ(read_text(dir_ / "Grüße.txt"), "über alles\r\n");  // Windows line ends
  Json read = ask(hub, "manage_file", {{"op", "read"}, {"path", note}});
  ASSERT_EQ(read["success"], true) << dump_json(read);
  EXPECT_EQ(read["content"], "über alles\r\n");

  // Wine's desktop on the X display, saved as a PNG on the Windows desktop.
  Json shot = ask(hub, "take_screenshot");
  ASSERT_EQ(shot["success"], true) << dump_json(shot);
  const fs::path shot_file = unix_path(text(shot["file_path"]));
  const std::string first = read_text(shot_file);
  EXPECT_EQ(first.substr(0, 8), "\x89PNG\r\n\x1a\n") << dump_json(shot);
  std::error_code ec;
  fs::remove(shot_file, ec);
  // The saved screenshot's notice is the HUD toast, drawn by Tk's Windows
  // port: a later screenshot differs once it shows. PELBO_TOAST_SHOT keeps
  // that one for a look.
  bool toast_seen = false;
  for (int i = 0; i < 20 && !toast_seen; ++i) {
    Json again = ask(hub, "take_screenshot");
    ASSERT_EQ(again["success"], true) << dump_json(again);
    const fs::path file = unix_path(text(again["file_path"]));
    toast_seen = read_text(file) != first;
    const char* keep = std::getenv("PELBO_TOAST_SHOT");
    if (toast_seen && keep && *keep) fs::copy_file(file, keep, fs::copy_options::overwrite_existing, ec);
    fs::remove(file, ec);
  }
  EXPECT_TRUE(toast_seen);

  EXPECT_EQ(ask(hub, "no_such_action")["error"], "Unknown action type: no_such_action");

  // A rotated key lands in the program folder's .env.
  const std::string fresh = "ROTATED-wine-abcdefghij-0123456789";
  hub.send(Json{{"type", "token_update"}, {"token", fresh}});
  ASSERT_TRUE(hub.wait_until([&] { return hub.sessions() == 2 && hub.session_open(); }, 60));
  EXPECT_NE(read_text(folder_ / ".env").find("PELBO_REMOTE_TOKEN='" + fresh + "'"), std::string::npos)
      << read_text(folder_ / ".env");

  // Another client of this PC took over: console mode ends with 0.
  hub.close(4000, "replaced");
  EXPECT_EQ(child_->wait(60), 0) << child_->read_rest(5);
}

class WindowsTrust : public WindowsProgram {
 protected:
  void TearDown() override {
    if (!ca_file_.empty()) run_tool({"root_store_tool.exe", "remove", windows_path(ca_file_)});
    WindowsProgram::TearDown();
  }

  fs::path ca_file_;
};

TEST_F(WindowsTrust, OverTlsTheTestCaInTheRootStoreIsTrusted) {
  TestHub hub(HubOptions{.tls = true, .cert_host = "localhost"});
  ca_file_ = dir_.write("test-ca.pem", hub.ca_pem());
  ChildRun added = run_tool({"root_store_tool.exe", "add", windows_path(ca_file_)});
  ASSERT_EQ(added.exit_code, 0) << added.output;
  start("wss://localhost:" + std::to_string(hub.port()));
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); }, 90)) << child_->read_rest(5);
  hub.close(4000, "replaced");
  EXPECT_EQ(child_->wait(60), 0) << child_->read_rest(5);
}

TEST_F(WindowsTrust, WithoutTheTestCaTheCertificateIsRefused) {
  TestHub hub(HubOptions{.tls = true, .cert_host = "localhost"});
  ca_file_ = dir_.write("test-ca.pem", hub.ca_pem());
  ChildRun removed = run_tool({"root_store_tool.exe", "remove", windows_path(ca_file_)});
  ASSERT_EQ(removed.exit_code, 0) << removed.output;
  start("wss://localhost:" + std::to_string(hub.port()));
  // The engine refuses the hub and tries again later; no WebSocket
  // handshake ever reaches the hub.
  std::string seen;
  int refused = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (refused < 2 && std::chrono::steady_clock::now() < until) {
    auto line = child_->read_line(5);
    if (!line) continue;
    seen += *line + "\n";
    if (line->find("Server rejected the connection") != std::string::npos) ++refused;
  }
  EXPECT_EQ(refused, 2) << seen;
  EXPECT_NE(seen.find("certificate verify failed"), std::string::npos) << seen;
  EXPECT_TRUE(hub.handshake_targets().empty()) << seen;
  EXPECT_EQ(hub.sessions(), 0);
  child_->signal(SIGKILL);
  child_->wait(30);
}

}  // namespace
