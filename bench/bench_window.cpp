// What the window costs at rest, beside the console agent: the real program
// against the test hub (2 s heartbeats, the wake word off, a phone, a server
// and an activity feed that keep changing), its CPU time over a stretch after
// start-up settled, as the console agent (`--cli`), hidden in the tray
// (`--tray`, with a tray on a private session bus), shown on each page in
// turn, and hidden again after that. Also the time from launch to the first
// whole window: the first grab of the window without unpainted (black)
// pixels whose settled parts already match the settled window.
//
//   bench_window [--seconds S] [--settle S] [--rounds N] [--pages a,b,...]
//                [--agent PROGRAM] [--wine] [--shots DIR] [--start-up]
// (30 s, 10 s, 1 round and every page by default; the program built beside
// the bench; --wine runs a Windows build under wine with WINEPREFIX as set;
// --shots saves the first whole window and the settled one as PNGs;
// --start-up times only the window's start-up, once a round, with the
// program's CPU time until it settled)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "imaging/codec.h"
#include "support/child_process.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"
#include "support/x11_probe.h"

using namespace pelbo;
using namespace pelbo::testing;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }
void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

Json read_json_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto j = parse_json(text.str());
  return j ? *j : Json::object();
}

// ---- CPU time of a process and the children it waited for ----------------

// Nanoseconds each live thread of `pid` has run, by thread id.
std::map<std::string, long long> thread_runtimes(pid_t pid) {
  std::map<std::string, long long> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name + "/schedstat");
      long long ns = 0;
      if (in >> ns) out[e->d_name] = ns;
    }
    closedir(d);
  }
  return out;
}

// The clock ticks of /proc/<pid>/stat: the process's own and its reaped
// children's, user and system.
struct Ticks {
  long long own = 0, children = 0;
};
Ticks process_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Ticks t;
  const auto close = all.rfind(')');
  if (close == std::string::npos) return t;
  std::istringstream rest(all.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; rest >> s;) f.push_back(s);
  // After the name: state is field 3, utime 14 ... cstime 17.
  if (f.size() < 15) return t;
  t.own = std::stoll(f[11]) + std::stoll(f[12]);
  t.children = std::stoll(f[13]) + std::stoll(f[14]);
  return t;
}

// CPU seconds spent between two readings: the threads alive at the end (a
// thread started in between counts whole) plus the reaped children; threads
// that ended in between fall back to the process's tick count.
struct CpuReading {
  std::map<std::string, long long> threads;
  Ticks ticks;
};
CpuReading read_cpu(pid_t pid) { return {thread_runtimes(pid), process_ticks(pid)}; }
double cpu_between(const CpuReading& a, const CpuReading& b) {
  static const double HZ = static_cast<double>(sysconf(_SC_CLK_TCK));
  double ns = 0;
  bool lost = false;
  for (const auto& [tid, t] : b.threads) {
    auto it = a.threads.find(tid);
    ns += static_cast<double>(t - (it == a.threads.end() ? 0 : it->second));
  }
  for (const auto& [tid, t] : a.threads) lost |= !b.threads.count(tid);
  const double children = static_cast<double>(b.ticks.children - a.ticks.children) / HZ;
  if (lost) return static_cast<double>(b.ticks.own - a.ticks.own) / HZ + children;
  return ns / 1e9 + children;
}

// ---- The display ----------------------------------------------------------

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// One look at the window: its size, its unpainted pixels and the mean colour
// of each CELL x CELL square.
constexpr int CELL = 8;
struct Grab {
  double at = 0;  // seconds since launch
  int width = 0, height = 0;
  long long black = 0;
  std::vector<float> cells;  // r, g, b per cell, row by row
  std::vector<bool> flat;    // the cell is one colour (within a few levels)
  RgbaImage picture;         // kept for the grabs that are saved
};

std::optional<Grab> grab_window(Display* d, unsigned long window, bool keep) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, window, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  Window root = DefaultRootWindow(d);
  if (!XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
  XImage* image = XGetImage(d, root, x, y, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Grab g;
  g.width = attrs.width;
  g.height = attrs.height;
  const int cw = (g.width + CELL - 1) / CELL, ch = (g.height + CELL - 1) / CELL;
  g.cells.assign(static_cast<size_t>(cw * ch * 3), 0.f);
  std::vector<int> counts(static_cast<size_t>(cw * ch), 0);
  std::vector<std::array<int, 6>> range(static_cast<size_t>(cw * ch), {255, 255, 255, 0, 0, 0});
  if (keep) g.picture = RgbaImage(g.width, g.height);
  for (int py = 0; py < g.height; ++py)
    for (int px = 0; px < g.width; ++px) {
      const unsigned long p = XGetPixel(image, px, py);
      const int r = static_cast<int>((p >> 16) & 0xFF), gr = static_cast<int>((p >> 8) & 0xFF),
                b = static_cast<int>(p & 0xFF);
      if (r == 0 && gr == 0 && b == 0) ++g.black;
      const size_t c = static_cast<size_t>((py / CELL) * cw + px / CELL);
      g.cells[c * 3] += static_cast<float>(r);
      g.cells[c * 3 + 1] += static_cast<float>(gr);
      g.cells[c * 3 + 2] += static_cast<float>(b);
      ++counts[c];
      auto& m = range[c];
      const int v[3] = {r, gr, b};
      for (int k = 0; k < 3; ++k) m[static_cast<size_t>(k)] = std::min(m[static_cast<size_t>(k)], v[k]),
                                  m[static_cast<size_t>(k + 3)] = std::max(m[static_cast<size_t>(k + 3)], v[k]);
      if (keep) {
        uint8_t* q = g.picture.at(px, py);
        q[0] = static_cast<uint8_t>(r), q[1] = static_cast<uint8_t>(gr), q[2] = static_cast<uint8_t>(b), q[3] = 255;
      }
    }
  g.flat.assign(counts.size(), true);
  for (size_t c = 0; c < counts.size(); ++c) {
    for (int k = 0; k < 3; ++k) g.cells[c * 3 + static_cast<size_t>(k)] /= static_cast<float>(std::max(1, counts[c]));
    for (size_t k = 0; k < 3; ++k) g.flat[c] = g.flat[c] && range[c][k + 3] - range[c][k] <= 6;
  }
  XDestroyImage(image);
  return g;
}

constexpr float CELL_TOLERANCE = 3.0f;  // mean colour levels

bool cell_differs(const Grab& a, const Grab& b, size_t c) {
  if (a.flat[c] != b.flat[c]) return true;
  if (!a.flat[c]) return false;  // both drawn on: text or shapes, whatever they show
  for (int k = 0; k < 3; ++k)
    if (std::abs(a.cells[c * 3 + static_cast<size_t>(k)] - b.cells[c * 3 + static_cast<size_t>(k)]) > CELL_TOLERANCE)
      return true;
  return false;
}

// Presses Ctrl with a key over the window, as a user's keyboard would.
bool press_ctrl_key(Display* d, unsigned long window, KeySym key) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, window, &attrs)) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, 0);
  XSync(d, False);
  pause_for(0.05);
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), k = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, ctrl, True, 0);
  XTestFakeKeyEvent(d, k, True, 0);
  XTestFakeKeyEvent(d, k, False, 0);
  XTestFakeKeyEvent(d, ctrl, False, 0);
  XSync(d, False);
  return true;
}

// ---- The hub's side ---------------------------------------------------------

// A snapshot with two phones, a server and an activity feed, from the pages'
// scene files; the server's status for the REST call.
struct HubScene {
  Json snapshot;
  Json server_status;
};

HubScene load_hub_scene() {
  HubScene s;
  Json devices = Json::array(), activity = Json::array();
  for (const char* file : {"pages/scenes/phone.json", "pages/scenes/devices.json", "pages/scenes/activity_feed.json",
                           "server/scenes/server_overview.json"}) {
    const Json scene = read_json_file(fs::path(PELBO_TEST_SOURCE_DIR) / file);
    if (std::string(file).find("server_overview") != std::string::npos) s.server_status = member(scene, "status");
    for (const Json& frame : member(scene, "frames").is_array() ? member(scene, "frames") : Json::array()) {
      if (text(member(frame, "type")) != "snapshot") continue;
      for (const Json& d : member(frame, "devices").is_array() ? member(frame, "devices") : Json::array()) {
        const std::string id = text(member(d, "device_id"));
        if (id.rfind("pc_", 0) == 0) continue;
        bool known = false;
        for (const Json& have : devices) known |= text(member(have, "device_id")) == id;
        if (!known) devices.push_back(d);
      }
      for (const Json& a : member(frame, "activity").is_array() ? member(frame, "activity") : Json::array())
        activity.push_back(a);
    }
  }
  s.snapshot = {{"type", "snapshot"},
                {"server", {{"version", "2.1"}, {"server_time", 1700000000}}},
                {"devices", devices},
                {"activity", activity}};
  return s;
}

// While it runs, the hub sends the snapshot to each new session and then, as
// a busy account does, a phone's and the server's heartbeats every 2 s and a
// new activity entry every 6 s.
class LiveAccount {
 public:
  LiveAccount(TestHub& hub, HubScene scene) : hub_(hub), scene_(std::move(scene)) {
    hub_.set_rest_handler([this](const RecordedRequest& r) {
      RestAnswer a;
      if (r.target.rfind("/api/v1/server/status", 0) == 0) a.body = dump_json(scene_.server_status);
      return a;
    });
    hub_.on_session([this](bool up, const std::string& target) {
      if (up && target.rfind("/ws/devices", 0) == 0) ++sessions_;
    });
    thread_ = std::thread([this] { run(); });
  }
  ~LiveAccount() {
    stop_ = true;
    thread_.join();
  }

 private:
  // This PC's own device, with the hub's copy of its last two minutes, as
  // a hub that has been seeing the PC sends it.
  Json own_device() const {
    std::string id;
    for (const std::string& target : hub_.handshake_targets())
      if (auto at = target.find("device_id="); at != std::string::npos)
        id = target.substr(at + 10, target.find('&', at) - at - 10);
    Json h = {{"t", Json::array()}, {"cpu", Json::array()}, {"ram", Json::array()},
              {"net_down", Json::array()}, {"net_up", Json::array()}};
    for (int i = 0; i < 60; ++i) {
      h["t"].push_back(1700000000 - 118 + 2 * i);
      h["cpu"].push_back(8 + (i * 37) % 23);
      h["ram"].push_back(55 + (i % 5) * 0.4);
      h["net_down"].push_back((i * 53) % 40);
      h["net_up"].push_back((i * 17) % 9);
    }
    return {{"device_id", id}, {"device_type", "pc"}, {"name", "Bench PC"}, {"online", true},
            {"last_seen", 1700000000}, {"history", h}};
  }

  void run() {
    int seen = 0;
    long long beat = 0;
    while (!stop_) {
      if (sessions_ != seen) {
        seen = sessions_;
        pause_for(0.1);
        Json snapshot = scene_.snapshot;
        snapshot["devices"].push_back(own_device());
        hub_.send(snapshot);
      }
      ++beat;
      for (Json d : member(scene_.snapshot, "devices")) {
        if (text(member(d, "device_type")) == "mobile" || text(member(d, "device_type")) == "server") {
          Json& t = d["telemetry"];
          if (t.is_object()) {
            t["battery_pct"] = 40 + static_cast<double>(beat % 30);
            t["cpu_pct"] = 20 + static_cast<double>((beat * 7) % 50);
            t["last_ping_ms"] = 40 + static_cast<double>(beat % 9);
          }
          d["last_seen"] = 1700000000 + beat * 2;
          hub_.send(Json{{"type", "device_update"}, {"device", d}});
        }
      }
      if (beat % 3 == 0)
        hub_.send(Json{{"type", "activity"},
                       {"entry",
                        {{"id", "bench-" + std::to_string(beat)},
                         {"command", "what's the weather like " + std::to_string(beat)},
                         {"source", "phone"},
                         {"status", beat % 2 ? "done" : "running"},
                         {"created_at", 1700000000 + beat * 2}}}});
      for (int i = 0; i < 40 && !stop_ && sessions_ == seen; ++i) pause_for(0.05);
    }
  }

  TestHub& hub_;
  HubScene scene_;
  std::atomic<int> sessions_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- One launch of the program ---------------------------------------------

struct Bench {
  std::string program = ZAVIROV_EXE;
  bool wine = false;
  double seconds = 30, settle = 10;
  std::string shots;
  bool start_up_only = false;
};

class Launch {
 public:
  Launch(const Bench& bench, TestHub& hub, const std::string& bus, const std::vector<std::string>& args)
      : dir_() {
    for (const char* d : {"home", "run", "local/ZavirOV"}) fs::create_directories(dir_ / d);
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The wake word off, the getting-started guide already seen. Under Wine
    // the data folder is the prefix's own, in the Windows user's profile.
    fs::path data = dir_ / "local/ZavirOV";
    const char* prefix = std::getenv("WINEPREFIX");
    if (bench.wine && prefix) {
      const passwd* user = getpwuid(getuid());
      data = fs::path(prefix) / "drive_c/users" / (user ? user->pw_name : "root") / "AppData/Local/ZavirOV";
      fs::create_directories(data);
    }
    std::ofstream(data / "prefs.json") << R"({"hey_pelbo": false})";
    std::ofstream(data / "first_run.json") << R"({"guide_seen": true})";
    std::vector<std::string> argv;
    if (bench.wine) argv.push_back("/usr/bin/wine");  // started by path: no search of PATH
    argv.push_back(bench.program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = {{"HOME", (dir_ / "home").string()},
                                              {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                              {"LOCALAPPDATA", (dir_ / "local").string()},
                                              {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                              {"PELBO_SERVER_URL", hub.ws_url()},
                                              {"PELBO_REMOTE_TOKEN", "bench-key-0123456789abc"},
                                              {"PELBO_PC_NAME", "Bench PC"},
                                              {"PELBO_HEARTBEAT_SEC", "2"},
                                              {"PELBO_TELEMETRY", "off"},
                                              {"PELBO_UPDATE_CHECK", "off"},
                                              {"DBUS_SESSION_BUS_ADDRESS", bus}};
    for (const char* keep : {"DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER"})
      if (const char* v = std::getenv(keep)) env[keep] = v;
    if (bench.wine) {
      // Wine's own view of the environment: the data folder in the prefix.
      env.erase("LOCALAPPDATA");
      env["WINEPATH"] = "";
    }
    started_ = Steady::now();
    child_ = std::make_unique<ChildProcess>(ChildOptions{argv, env});
    console_ = std::thread([this] {
      while (child_->read_line(600)) ++lines_;
    });
  }
  ~Launch() {
    child_->signal(SIGTERM);
    if (!child_->wait(15)) child_->signal(SIGKILL);
    child_->wait(5);
    console_.join();
  }

  pid_t pid() const { return child_->pid(); }
  Steady::time_point started() const { return started_; }
  // CPU seconds over the next `seconds`.
  // With BENCH_WINDOW_PERF=<folder>, perf records each stretch there.
  double measure(double seconds, const std::string& row) const {
    std::thread perf;
    if (const char* dir = std::getenv("BENCH_WINDOW_PERF")) {
      std::string name = row;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      const std::string command = "perf record -q --call-graph dwarf,16384 -p " + std::to_string(pid()) + " -o " + dir + "/" + name +
                                  ".data -- sleep " + std::to_string(seconds) + " >/dev/null 2>&1";
      perf = std::thread([command] { (void)std::system(command.c_str()); });
    }
    // With BENCH_WINDOW_HOOK=<program>, "<program> begin|end <pid> <row>"
    // runs around each stretch (a profiler's switch, say).
    const char* hook = std::getenv("BENCH_WINDOW_HOOK");
    auto run_hook = [&](const char* when) {
      if (!hook) return;
      const std::string command = std::string(hook) + " " + when + " " + std::to_string(pid()) + " '" + row + "'";
      (void)std::system(command.c_str());
    };
    run_hook("begin");
    const CpuReading a = read_cpu(pid());
    pause_for(seconds);
    const CpuReading b = read_cpu(pid());
    run_hook("end");
    const double used = cpu_between(a, b);
    if (perf.joinable()) perf.join();
    if (std::getenv("BENCH_WINDOW_THREADS")) {
      // Each thread's part, by name, busiest first.
      std::map<std::string, double> by_name;
      for (const auto& [tid, ns] : b.threads) {
        std::ifstream in("/proc/" + std::to_string(pid()) + "/task/" + tid + "/comm");
        std::string name;
        std::getline(in, name);
        auto it = a.threads.find(tid);
        by_name[name] += static_cast<double>(ns - (it == a.threads.end() ? 0 : it->second)) / 1e9;
      }
      std::vector<std::pair<double, std::string>> sorted;
      for (const auto& [name, sec] : by_name) sorted.emplace_back(sec, name);
      std::sort(sorted.rbegin(), sorted.rend());
      for (const auto& [sec, name] : sorted)
        if (sec >= 0.001) std::fprintf(stderr, "      %-18s %.3f\n", name.c_str(), sec);
    }
    return used;
  }

 private:
  TempDir dir_;
  Steady::time_point started_;
  std::unique_ptr<ChildProcess> child_;
  std::thread console_;
  std::atomic<long long> lines_{0};
};

// The first whole window: grabs from the window's first showing until
// start-up settled. A window still being laid out or painted changes in whole
// cards from one grab to the next (most of the window); a whole one holds
// still but for the values that data arriving changes (the charts' history,
// a gauge's arc, a "—" that becomes a number). Whole: the first grab without
// unpainted pixels from which the grabs of the next 0.3 s differ in at most a
// tenth of the window. Under Wine a child window that has not painted yet
// shows its class's background rather than black and holds still while the
// window thread is busy, so the start-up is also timed against the settled
// window: whole like it from the first grab after which every grab has
// drawing in the same cells as the settled window but for a fiftieth.
struct StartUp {
  double shown = -1;          // first grab of the window
  double first_picture = -1;  // first grab without unpainted pixels
  double whole = -1;
  double like_settled = -1;
};

constexpr size_t LIKE_SETTLED_PART = 50;

constexpr double HOLD_STILL_SEC = 0.3;

StartUp watch_start_up(Display* d, const Launch& launch, unsigned long window, double settle, const std::string& shots) {
  std::vector<Grab> grabs;
  double next_shot = 0;
  while (since(launch.started()) < settle) {
    const bool keep = !shots.empty() && since(launch.started()) >= next_shot && next_shot < 4;
    if (auto g = grab_window(d, window, keep)) {
      g->at = since(launch.started());
      if (keep) {
        fs::create_directories(shots);
        char name[64];
        std::snprintf(name, sizeof name, "start_%05.2f.png", g->at);
        std::ofstream(fs::path(shots) / name, std::ios::binary) << encode_png(g->picture);
        g->picture = RgbaImage();
        next_shot = g->at + 0.25;
      }
      grabs.push_back(std::move(*g));
    }
    pause_for(0.04);
  }
  StartUp out;
  for (size_t i = 0; i < grabs.size(); ++i) {
    const Grab& g = grabs[i];
    if (out.shown < 0) out.shown = g.at;
    if (g.black > 0) continue;
    if (out.first_picture < 0) out.first_picture = g.at;
    bool still = false;
    for (size_t j = i + 1; j < grabs.size() && grabs[j].at <= g.at + HOLD_STILL_SEC; ++j) {
      const Grab& h = grabs[j];
      size_t differ = 0;
      if (h.width == g.width && h.height == g.height && h.black == 0)
        for (size_t c = 0; c < g.flat.size(); ++c) differ += cell_differs(g, h, c);
      else
        differ = g.flat.size();
      still = differ <= g.flat.size() / 10;
      if (std::getenv("BENCH_WINDOW_TRACE"))
        std::fprintf(stderr, "  %.2f s against %.2f s: %zu of %zu cells differ\n", g.at, h.at, differ, g.flat.size());
      if (!still) break;
    }
    if (still) {
      out.whole = g.at;
      break;
    }
  }
  if (auto settled = grab_window(d, window, !shots.empty())) {
    for (size_t i = grabs.size(); i-- > 0;) {
      const Grab& g = grabs[i];
      size_t differ = g.flat.size();
      if (g.width == settled->width && g.height == settled->height && g.black == 0) {
        differ = 0;
        for (size_t c = 0; c < g.flat.size(); ++c) differ += cell_differs(g, *settled, c);
      }
      if (std::getenv("BENCH_WINDOW_TRACE"))
        std::fprintf(stderr, "  %.2f s against the settled window: %zu of %zu cells differ\n", g.at, differ, g.flat.size());
      if (differ * LIKE_SETTLED_PART > g.flat.size()) break;
      out.like_settled = g.at;
    }
    if (!shots.empty()) {
      fs::create_directories(shots);
      std::ofstream(fs::path(shots) / "settled.png", std::ios::binary) << encode_png(settled->picture);
    }
  }
  return out;
}

struct Page {
  const char* key;
  KeySym shortcut;
};
constexpr Page PAGES[] = {{"overview", XK_1}, {"assistant", XK_2}, {"processes", XK_3},    {"devices", XK_4},
                          {"phone", XK_5},    {"activity", XK_6},  {"tools", XK_7},        {"integrations", XK_8},
                          {"log", XK_9},      {"server", XK_0}};

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  int rounds = 1;
  std::vector<std::string> pages;
  for (const Page& p : PAGES) pages.push_back(p.key);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--seconds" && has) bench.seconds = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--settle" && has) bench.settle = std::max(3.0, std::atof(argv[++i]));
    else if (a == "--rounds" && has) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--pages" && has) pages = split(argv[++i]);
    else if (a == "--agent" && has) bench.program = argv[++i];
    else if (a == "--shots" && has) bench.shots = argv[++i];
    else if (a == "--wine") bench.wine = true;
    else if (a == "--start-up") bench.start_up_only = true;
    else {
      std::fprintf(stderr, "usage: bench_window [--seconds S] [--settle S] [--rounds N] [--pages a,b] [--agent P] [--wine] [--shots DIR] [--start-up]\n");
      return 2;
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "[-] bench_window needs an X display (DISPLAY).\n");
    return 1;
  }
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "[-] Can't open the display %s.\n", std::getenv("DISPLAY"));
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  StatusNotifierHost tray_host;
  if (!tray_host.ok()) {
    std::fprintf(stderr, "[-] No private session bus for the tray (dbus-daemon).\n");
    return 1;
  }

  std::map<std::string, std::vector<double>> cpu;  // by row
  std::vector<double> shown, first_picture, whole, like_settled, start_cpu;
  auto log = [](const char* fmt, auto... args) {
    std::fprintf(stderr, fmt, args...);
    std::fflush(stderr);
  };

  for (int round = 0; round < rounds; ++round) {
    // The console agent and the tray, each its own launch.
    if (!bench.start_up_only)
    for (const auto& [row, args] : {std::pair<std::string, std::vector<std::string>>{"console", {"--cli"}},
                                    {"tray", {"--tray"}}}) {
      TestHub hub;
      LiveAccount account(hub, load_hub_scene());
      Launch launch(bench, hub, tray_host.address(), args);
      if (!hub.wait_until([&] { return hub.session_open(); }, 60)) log("[-] %s: no hub session\n", row.c_str());
      pause_for(std::max(0.0, bench.settle - since(launch.started())));
      if (row == "tray" && x11_find_window("Pelbo PC", 0.1)) log("[!] tray: the window is showing\n");
      cpu[row].push_back(launch.measure(bench.seconds, row));
      log("[*] round %d %-22s %.3f CPU-s\n", round + 1, row.c_str(), cpu[row].back());
    }
    // The window: its start-up, each page shown, then hidden to the tray.
    TestHub hub;
    LiveAccount account(hub, load_hub_scene());
    Launch launch(bench, hub, tray_host.address(), {});
    auto window = x11_find_window("Pelbo PC", 60);
    if (!window) {
      log("[-] The window never showed.\n");
      return 1;
    }
    const StartUp s = watch_start_up(display.get(), launch, *window, bench.settle, round == 0 ? bench.shots : "");
    shown.push_back(s.shown);
    first_picture.push_back(s.first_picture);
    whole.push_back(s.whole);
    like_settled.push_back(s.like_settled);
    log("[*] round %d shown %.2f s, first picture %.2f s, first whole window %.2f s, like the settled one %.2f s\n",
        round + 1, s.shown, s.first_picture, s.whole, s.like_settled);
    if (bench.start_up_only) {
      start_cpu.push_back(static_cast<double>(process_ticks(launch.pid()).own) / static_cast<double>(sysconf(_SC_CLK_TCK)));
      log("[*] round %d CPU-s in the first %.0f s: %.2f\n", round + 1, bench.settle, start_cpu.back());
      continue;
    }
    for (const std::string& key : pages) {
      const Page* page = nullptr;
      for (const Page& p : PAGES)
        if (key == p.key) page = &p;
      if (!page) {
        log("[-] No page %s\n", key.c_str());
        continue;
      }
      press_ctrl_key(display.get(), *window, page->shortcut);
      pause_for(3);
      const std::string row = "shown: " + key;
      cpu[row].push_back(launch.measure(bench.seconds, row));
      log("[*] round %d %-22s %.3f CPU-s\n", round + 1, row.c_str(), cpu[row].back());
    }
    x11_close_window(*window);
    pause_for(3);
    if (x11_find_window("Pelbo PC", 0.1)) log("[!] the window did not hide\n");
    cpu["hidden after use"].push_back(launch.measure(bench.seconds, "hidden after use"));
    log("[*] round %d %-22s %.3f CPU-s\n", round + 1, "hidden after use", cpu["hidden after use"].back());
  }

  if (bench.start_up_only) {
    std::printf("after launch: shown %.2f s; first picture %.2f s; first whole window %.2f s; like the settled one %.2f s\n",
                median(shown), median(first_picture), median(whole), median(like_settled));
    std::printf("CPU-s in the first %.0f s %.2f\n", bench.settle, median(start_cpu));
    std::printf("(median of %d round%s)\n", rounds, rounds == 1 ? "" : "s");
    return 0;
  }
  const double console = median(cpu["console"]);
  std::printf("%-24s %12s %10s\n", "", "CPU-s", "x console");
  std::vector<std::string> order = {"console", "tray"};
  for (const std::string& key : pages) order.push_back("shown: " + key);
  order.push_back("hidden after use");
  for (const std::string& row : order) {
    if (!cpu.count(row)) continue;
    const double v = median(cpu[row]);
    std::printf("%-24s %12.3f %9.2fx\n", row.c_str(), v, console > 0 ? v / console : 0.0);
  }
  std::printf("first picture after launch %.2f s; first whole window %.2f s\n", median(first_picture), median(whole));
  std::printf("(CPU time over %.0f s, %.0f s after launch; median of %d round%s)\n", bench.seconds, bench.settle,
              rounds, rounds == 1 ? "" : "s");
  return 0;
}
