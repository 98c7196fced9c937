// The action path of the real program in console mode against the test hub,
// beside a bare client on the same WebSocket stack that answers each action
// on its read loop (the floor this machine allows), in one run: the median
// round trip of lone actions, the time to answer bursts, and the ratios.
// Each hub has its own thread; agent and floor take turns, so that the
// machine's load falls on both alike. Ends with the agent's private memory
// and its thread count.
//
//   bench_engine [--rounds N] [--agent PROGRAM]
// (5 rounds by default; the program built beside the bench by default)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "net_asio.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace asio = net::asio;
namespace beast = net::beast;
namespace websocket = net::websocket;
using Steady = std::chrono::steady_clock;

namespace {

// Counts the ActionReplies that reach one hub.
class ReplyCounter {
 public:
  explicit ReplyCounter(TestHub& hub) {
    hub.on_frame([this](const Json& f) {
      if (!f.is_object() || !f.contains("req_id") || f.contains("type")) return;
      {
        std::lock_guard lock(mutex_);
        ++count_;
      }
      changed_.notify_all();
    });
  }
  long long count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool wait_for(long long target, double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count_ >= target; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long long count_ = 0;
};

// The floor: reads a frame, and for an action writes the unknown-action
// reply, on its read loop.
class BareClient {
 public:
  explicit BareClient(int port) : thread_([this, port] { run(port); }) {}
  ~BareClient() {
    io_.stop();
    thread_.join();
  }

 private:
  void run(int port) {
    asio::co_spawn(io_, serve(port), asio::detached);
    io_.run();
  }
  net::awaitable<void> serve(int port) {
    try {
      websocket::stream<beast::tcp_stream> ws(io_);
      net::tcp::endpoint hub(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
      co_await beast::get_lowest_layer(ws).async_connect(hub, net::use_awaitable);
      co_await ws.async_handshake("127.0.0.1", "/ws/devices?token=floor", net::use_awaitable);
      beast::flat_buffer buffer;
      for (;;) {
        buffer.clear();
        co_await ws.async_read(buffer, net::use_awaitable);
        auto frame = parse_json(beast::buffers_to_string(buffer.data()));
        if (!frame || !frame->is_object() || !frame->contains("req_id")) continue;
        const std::string action = text((*frame)["action"]);
        Json reply{{"req_id", (*frame)["req_id"]},
                   {"result", {{"success", false}, {"error", "Unknown action type: " + action}, {"duration_sec", 0.0}}},
                   {"device_id", "pc_floor"},
                   {"timestamp", 0.0}};
        ws.text(true);
        co_await ws.async_write(asio::buffer(dump_json(reply)), net::use_awaitable);
      }
    } catch (const std::exception&) {
      // The hub went away: the run is over.
    }
  }

  asio::io_context io_;
  std::thread thread_;
};

// One side of the comparison: a hub and the client connected to it.
struct Side {
  const char* name;
  TestHub hub;
  ReplyCounter replies{hub};
  long long sent = 0;

  explicit Side(const char* n) : name(n) {}

  std::string frame(long long n) const {
    return dump_json(Json{{"req_id", std::string(name) + "-" + std::to_string(n)},
                          {"action", "bench_unknown_action"},
                          {"payload", Json::object()}});
  }
  // Sends `n` actions at once; the seconds until all are answered.
  double burst(long long n) {
    std::vector<std::string> frames;
    for (long long i = 0; i < n; ++i) frames.push_back(frame(sent + i));
    const long long target = replies.count() + n;
    auto start = Steady::now();
    for (const std::string& f : frames) hub.send_raw(f);
    sent += n;
    if (!replies.wait_for(target, 120)) std::fprintf(stderr, "[-] %s: a burst went unanswered\n", name);
    return std::chrono::duration<double>(Steady::now() - start).count();
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void row(const char* what, double agent, double floor, const char* unit, double scale, const char* goal) {
  std::printf("%-26s %10.3f %10.3f %8.2fx   %s\n", (std::string(what) + " (" + unit + ")").c_str(), agent * scale,
              floor * scale, floor > 0 ? agent / floor : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string program = ZAVIROV_EXE;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--agent") program = argv[i + 1];
  }

  Side agent("agent"), floor("floor");
  TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::filesystem::create_directories(dir / "bin");
  ChildProcess child(ChildOptions{{program, "--cli"},
                                  {{"HOME", (dir / "home").string()},
                                   {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                   {"LOCALAPPDATA", (dir / "local").string()},
                                   {"PATH", (dir / "bin").string()},
                                   {"PELBO_SERVER_URL", agent.hub.ws_url()},
                                   {"PELBO_REMOTE_TOKEN", "bench-key-0123456789abc"},
                                   {"PELBO_TELEMETRY", "off"},
                                   {"PELBO_UPDATE_CHECK", "off"}}});
  // The agent's console, read as a terminal would.
  std::atomic<long long> lines{0};
  std::thread console([&] {
    while (child.read_line(600)) ++lines;
  });
  BareClient bare(floor.hub.port());
  bool up = agent.hub.wait_until([&] { return agent.hub.session_open(); }, 60) &&
            floor.hub.wait_until([&] { return floor.hub.session_open(); }, 10);
  if (!up) {
    std::fprintf(stderr, "[-] The agent or the bare client did not connect.\n");
    child.signal(SIGKILL);
    console.join();
    return 1;
  }
  // Warm both up: the first actions load the skill modules.
  agent.burst(50);
  floor.burst(50);

  // Lone round trips, one after the other, taking turns.
  std::vector<double> lone_agent, lone_floor;
  for (int i = 0; i < 300; ++i) {
    for (Side* s : {&agent, &floor}) {
      double t = s->burst(1);
      (s == &agent ? lone_agent : lone_floor).push_back(t);
    }
  }
  std::map<long long, std::vector<double>> burst_agent, burst_floor;
  for (int r = 0; r < rounds; ++r) {
    for (long long n : {1000LL, 10000LL}) {
      // Which side goes first alternates from round to round.
      if (r % 2 == 0) {
        burst_agent[n].push_back(agent.burst(n));
        burst_floor[n].push_back(floor.burst(n));
      } else {
        burst_floor[n].push_back(floor.burst(n));
        burst_agent[n].push_back(agent.burst(n));
      }
    }
  }
  const auto rss = process_status(child.pid(), "RssAnon");
  const auto threads = process_status(child.pid(), "Threads");

  std::printf("%-26s %10s %10s %9s   %s\n", "", "agent", "floor", "ratio", "goal");
  row("lone round trip, median", median(lone_agent), median(lone_floor), "ms", 1000, "<= 1.2x");
  row("burst of 1000, median", median(burst_agent[1000]), median(burst_floor[1000]), "ms", 1000, "<= 1.5x");
  row("burst of 10000, median", median(burst_agent[10000]), median(burst_floor[10000]), "ms", 1000, "");
  std::printf("agent after the run: private memory (RssAnon) %.1f MiB, %lld threads, %lld console lines\n",
              rss ? *rss / 1024.0 : -1.0, threads.value_or(-1), lines.load());
  std::printf("(%d rounds of bursts; 300 lone actions per side)\n", rounds);

  child.signal(SIGINT);
  child.wait(20);
  console.join();
  return 0;
}
