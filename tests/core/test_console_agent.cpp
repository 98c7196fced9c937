// The real program in console mode against the test hub, as a hub agent:
// its heartbeats carry this machine's readings and every action of the PC
// action table is answered, the file and git ones with real data.
//
// The child gets a temporary home and a PATH that holds only git, so that
// no action with an empty payload can reach a browser, a player or any
// other program of this machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "pc_actions.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string which(const std::string& program) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    fs::path p = fs::path(dir) / program;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

class ConsoleAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(home_ / "docs");
    dir_.write("home/docs/a.txt", "first line\nsecond line\n");
    dir_.write("home/docs/b.md", "# notes\n");
    // A project with one commit and one file git does not track yet.
    const std::string git = which("git");
    ASSERT_FALSE(git.empty()) << "git is needed";
    fs::create_directories(bin_);
    fs::create_symlink(git, bin_ / "git");
    fs::path repo = home_ / "Projects" / "demo";
    fs::create_directories(repo);
    const std::string q = "'" + repo.string() + "'";
    sh("cd " + q + " && git init -q -b main && echo one > tracked.txt && git add tracked.txt && "
       "git -c user.name=T -c user.email=t@example.com commit -qm first && echo two > untracked.txt");
  }

  // Starts the agent and waits until the hub holds its session.
  void start() {
    std::map<std::string, std::string> env{{"HOME", home_.string()},
                                           {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                           {"LOCALAPPDATA", (dir_ / "local").string()},
                                           {"PATH", bin_.string()},
                                           {"PELBO_SERVER_URL", hub_.ws_url()},
                                           {"PELBO_REMOTE_TOKEN", "console-key-0123456789"},
                                           {"PELBO_HEARTBEAT_SEC", "1"},
                                           {"PELBO_TELEMETRY", "off"}};
    child_ = std::make_unique<ChildProcess>(ChildOptions{{ZAVIROV_EXE, "--cli"}, env});
    ASSERT_TRUE(hub_.wait_until([&] { return hub_.session_open(); }, 30));
  }

  void TearDown() override {
    if (!child_) return;
    child_->signal(SIGINT);
    auto code = child_->wait();
    EXPECT_EQ(code, 0) << child_->read_rest(5);
  }

  // Sends one action and waits for its reply's result.
  Json ask(const std::string& action, const Json& payload = Json::object()) {
    const std::string id = "q" + std::to_string(++asked_);
    hub_.send(Json{{"req_id", id}, {"action", action}, {"payload", payload}});
    Json result;
    hub_.wait_until(
        [&] {
          for (const Json& r : hub_.frames_of("reply"))
            if (r["req_id"] == id) {
              result = r["result"];
              return true;
            }
          return false;
        },
        60);
    return result;
  }

  TempDir dir_;
  fs::path home_ = dir_ / "home";
  fs::path bin_ = dir_ / "bin";
  TestHub hub_;
  std::unique_ptr<ChildProcess> child_;
  int asked_ = 0;
};

// Other tests start and end processes all the time, so a listed process may
// be gone by the time it is checked. One still running must carry its own
// name (the kernel's short name is where the listed name starts). Returns
// whether it still runs.
bool runs_as_listed(const Json& row) {
  EXPECT_TRUE(row["pid"].is_number_integer() && row["name"].is_string()) << dump_json(row);
  if (!row["pid"].is_number_integer() || !row["name"].is_string()) return false;
  std::ifstream comm("/proc/" + std::to_string(row["pid"].get<long long>()) + "/comm");
  std::string short_name;
  if (!std::getline(comm, short_name)) return false;
  EXPECT_TRUE(row["name"].get<std::string>().starts_with(short_name)) << short_name << " " << dump_json(row);
  return true;
}

int running_as_listed(const Json& rows) {
  int running = 0;
  for (const Json& row : rows) running += runs_as_listed(row) ? 1 : 0;
  return running;
}

TEST_F(ConsoleAgent, HeartbeatsCarryThisMachinesReadings) {
  start();
  // The process list comes from the collector's slow cache: wait for a
  // heartbeat that has it.
  Json record;
  ASSERT_TRUE(hub_.wait_until(
      [&] {
        auto beats = hub_.frames_of("heartbeat");
        if (beats.empty()) return false;
        record = beats.back()["telemetry"];
        return record.is_object() && !record["top_processes"].empty();
      },
      60))
      << dump_json(record);
  for (const char* key : {"battery_pct", "is_charging", "battery_secs_left", "cpu_pct", "cpu_freq_mhz", "ram_pct",
                          "ram_used_gb", "ram_total_gb", "disk_free_gb", "disk_total_gb", "disk_pct", "net_up_kbps",
                          "net_down_kbps", "active_window", "active_process", "idle_sec", "volume_level", "is_muted",
                          "media", "ip_address", "wifi_ssid", "brightness", "uptime_hours", "process_count",
                          "top_processes", "tz_offset_min", "last_ping_ms"})
    EXPECT_TRUE(record.contains(key)) << key;
  EXPECT_GE(record["cpu_pct"].get<double>(), 0.0);
  EXPECT_LE(record["cpu_pct"].get<double>(), 100.0);
  EXPECT_GT(record["ram_total_gb"].get<double>(), 0.0);
  EXPECT_GT(record["process_count"].get<long long>(), 1);
  EXPECT_LE(record["top_processes"].size(), 8u);
  running_as_listed(record["top_processes"]);
  // Once a ping came back, the record carries it.
  ASSERT_TRUE(hub_.wait_until([&] {
    auto beats = hub_.frames_of("heartbeat");
    return !beats.empty() && beats.back()["telemetry"]["last_ping_ms"].is_number_integer();
  }));
}

TEST_F(ConsoleAgent, EveryActionOfTheTableIsAnswered) {
  start();
  std::vector<std::string> names;
  for (const PcActionGroup& group : pc_action_table())
    for (const std::string& name : group.names) names.push_back(name);
  ASSERT_FALSE(names.empty());
  // All at once, as a hub may send them; an empty payload each.
  std::map<std::string, std::string> unanswered;  // req_id -> action
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string id = "all" + std::to_string(i);
    unanswered[id] = names[i];
    hub_.send(Json{{"req_id", id}, {"action", names[i]}, {"payload", Json::object()}});
  }
  if (!hub_.wait_until([&] { return hub_.frames_of("reply").size() >= names.size(); }, 120)) {
    for (const Json& reply : hub_.frames_of("reply")) unanswered.erase(reply["req_id"].get<std::string>());
    std::vector<std::string> left;
    for (const auto& [id, action] : unanswered) left.push_back(action);
    FAIL() << "no answer to: " << join(left, ", ");
  }
  std::set<std::string> answered;
  for (const Json& reply : hub_.frames_of("reply")) {
    const Json& result = reply["result"];
    ASSERT_TRUE(result.is_object()) << dump_json(reply);
    EXPECT_TRUE(result["success"].is_boolean()) << dump_json(reply);
    EXPECT_EQ(text(member(result, "error")).find("Unknown action type"), std::string::npos) << dump_json(reply);
    answered.insert(reply["req_id"].get<std::string>());
  }
  EXPECT_EQ(answered.size(), names.size());
  // A name outside the table is the one that is unknown.
  EXPECT_EQ(ask("no_such_action")["error"], "Unknown action type: no_such_action");
}

TEST_F(ConsoleAgent, ActionsAnswerWithRealData) {
  start();
  Json procs = ask("list_processes", {{"limit", 20}, {"sort_by", "memory"}});
  ASSERT_EQ(procs["success"], true) << dump_json(procs);
  EXPECT_EQ(procs["sort_by"], "memory");
  EXPECT_LE(procs["processes"].size(), 20u);
  // Twenty of the largest are not all short-lived test processes.
  EXPECT_GT(running_as_listed(procs["processes"]), 0) << dump_json(procs);

  Json status = ask("get_pc_status");
  ASSERT_EQ(status["success"], true) << dump_json(status);
  EXPECT_TRUE(status["system"].is_object());
  EXPECT_TRUE(status["network"].is_object());
  EXPECT_GT(status["telemetry"]["ram_total_gb"].get<double>(), 0.0);
  EXPECT_TRUE(status["telemetry"]["last_ping_ms"].is_null());

  Json listing = ask("list_dir", {{"path", (home_ / "docs").string()}});
  ASSERT_EQ(listing["success"], true) << dump_json(listing);
  std::vector<std::string> entries;
  for (const Json& e : listing["entries"]) entries.push_back(e["name"]);
  EXPECT_EQ(entries, (std::vector<std::string>{"a.txt", "b.md"}));
  EXPECT_EQ(listing["entries"][0]["size"], 23);

  Json read = ask("manage_file", {{"op", "read"}, {"path", (home_ / "docs" / "a.txt").string()}});
  ASSERT_EQ(read["success"], true) << dump_json(read);
  EXPECT_EQ(read["content"], "first line\nsecond line\n");
  EXPECT_EQ(read["truncated"], false);

  Json git = ask("git", {{"repo", "demo"}});
  ASSERT_EQ(git["success"], true) << dump_json(git);
  EXPECT_NE(dump_json(git).find("untracked.txt"), std::string::npos) << dump_json(git);
  EXPECT_NE(dump_json(git).find("main"), std::string::npos) << dump_json(git);
}

}  // namespace
