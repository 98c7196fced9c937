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
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "pc_actions.h"
#include "support/child_process.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

// The quarantine of freed memory the agent gets under AddressSanitizer.
constexpr int ASAN_QUARANTINE_MB = 16;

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
    // AddressSanitizer holds freed memory back in a quarantine before it is
    // used again, and the agent's resident memory grows by it: a small one
    // keeps the memory check below meaningful.
    if (ADDRESS_SANITIZER) env["ASAN_OPTIONS"] = "quarantine_size_mb=" + std::to_string(ASAN_QUARANTINE_MB);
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

// A soak at a size that runs in seconds: bursts of actions while the hub
// closes the connection in the middle of each. Every action that reached
// the agent ends with one line; its reply reaches the hub once, or the line
// says it was not delivered. The only replies the hub may miss otherwise
// are the last ones written before the agent read the hub's close: a peer
// that has sent its close drops what arrives after it. The agent's memory
// does not grow with the number of actions.
TEST_F(ConsoleAgent, BurstsSurviveDroppedConnectionsWithoutGrowing) {
  start();
  // The agent's console, read while it runs (a full pipe would stall it).
  std::mutex mutex;
  std::vector<std::string> lines;
  std::thread console([&] {
    while (auto line = child_->read_line(120)) {
      std::lock_guard lock(mutex);
      lines.push_back(*line);
    }
  });
  struct StopFirst {  // a failed assertion must not leave the reader running
    std::thread& reader;
    ChildProcess& child;
    ~StopFirst() {
      if (!reader.joinable()) return;
      child.signal(SIGINT);
      reader.join();
    }
  } stop_first{console, *child_};
  std::map<std::string, int> replies;  // req_id -> replies seen
  hub_.on_frame([&](const Json& f) {
    if (!f.is_object() || !f.contains("req_id") || f.contains("type")) return;
    std::lock_guard lock(mutex);
    ++replies[text(f["req_id"])];
  });
  auto replied = [&](const std::string& prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& [id, count] : replies) n += id.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  };
  // Each action is named as its request, so that its lines name it.
  auto burst = [&](const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i)
      hub_.send_raw(dump_json(Json{{"req_id", prefix + std::to_string(i)}, {"action", prefix + std::to_string(i)}}));
  };
  const pid_t pid = child_->pid();
  const int BURST = 2500;

  // A first burst of the same size, answered in full, sets the memory to
  // compare with.
  burst("warm_", BURST);
  ASSERT_TRUE(hub_.wait_until([&] { return replied("warm_") == BURST; }, 60));
  const auto memory_after_first = process_status(pid, "RssAnon");
  ASSERT_TRUE(memory_after_first);

  // 5000 more in two bursts, the hub closing the connection while each is
  // answered; the agent reconnects by itself.
  for (const std::string prefix : {"soak_a_", "soak_b_"}) {
    const int sessions = hub_.sessions();
    burst(prefix, BURST);
    ASSERT_TRUE(hub_.wait_until([&] { return replied(prefix) >= BURST / 5; }, 60));
    hub_.close(1012, "restarting");
    ASSERT_TRUE(hub_.wait_until([&] { return hub_.sessions() > sessions && hub_.session_open(); }, 60));
  }
  // Every soak action that reached the agent has ended, and the agent's
  // line for the last connection has been read too (the hub sees the
  // connection before the agent's console says so).
  auto name_in = [](const std::string& line, size_t from) { return line.substr(from, line.find(' ', from) - from); };
  const std::string task = "[PC] Received task: ";
  ASSERT_TRUE(hub_.wait_until(
      [&] {
        std::lock_guard lock(mutex);
        std::set<std::string> open;
        int connected = 0;
        for (const std::string& line : lines) {
          if (line.rfind(task + "soak_", 0) == 0) open.insert(name_in(line, task.size()));
          else if (line.rfind("[PC] soak_", 0) == 0) open.erase(name_in(line, 5));
          else if (line.rfind("[+] Connected", 0) == 0) ++connected;
        }
        return open.empty() && connected >= 3;
      },
      60));
  const auto memory_after_soak = process_status(pid, "RssAnon");
  ASSERT_TRUE(memory_after_soak);

  std::unique_lock lock(mutex);
  std::set<std::string> reached, ended;
  int delivered = 0, not_delivered = 0, connections = 0;
  bool missing_tail = false;  // on this connection, a reply the hub missed came already
  for (const std::string& line : lines) {
    if (line.rfind("[+] Connected", 0) == 0) {
      missing_tail = false;
      ++connections;
    } else if (line.rfind(task, 0) == 0) {
      reached.insert(name_in(line, task.size()));
    } else if (line.rfind("[PC] soak_", 0) == 0 || line.rfind("[PC] warm_", 0) == 0) {
      const std::string action = name_in(line, 5);
      EXPECT_TRUE(ended.insert(action).second) << action << " ended twice";
      EXPECT_EQ(line.rfind("[PC] " + action + " failed in ", 0), 0u) << line;
      const int seen = replies.count(action) ? replies[action] : 0;
      if (line.ends_with(" (reply not delivered)")) {
        EXPECT_EQ(seen, 0) << line;
        ++not_delivered;
      } else if (seen == 1) {
        EXPECT_FALSE(missing_tail) << action << " reached the hub after a reply before it was missed";
        ++delivered;
      } else {
        EXPECT_EQ(seen, 0) << line;
        missing_tail = true;
      }
    }
  }
  for (const auto& [id, count] : replies) {
    EXPECT_EQ(count, 1) << id << " was answered " << count << " times";
    EXPECT_TRUE(reached.count(id)) << id << " was answered without reaching the agent";
  }
  EXPECT_EQ(ended, reached);
  // Both connections were cut while actions ran, and the agent was told so.
  EXPECT_GE(connections, 3);
  EXPECT_GT(delivered, BURST);
  EXPECT_GT(not_delivered, 0);
  // A mebibyte, and under AddressSanitizer its quarantine with the shadow
  // memory that marks it.
  const long long slack_kib = 1024 + (ADDRESS_SANITIZER ? ASAN_QUARANTINE_MB * 1024 * 9 / 8 : 0);
  EXPECT_LE(*memory_after_soak, *memory_after_first + slack_kib)
      << "RssAnon grew from " << *memory_after_first << " KiB to " << *memory_after_soak << " KiB";
  lock.unlock();

  child_->signal(SIGINT);
  EXPECT_EQ(child_->wait(), 0);
  console.join();
}

}  // namespace
