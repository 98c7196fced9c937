#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "base/paths.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "config.h"
#include "skills/crash_reporter.h"
#include "skills/throw_trace.h"
#include "skills/updater_apply.h"
#include "skills/updater_hub.h"
#include "skills/updater_watch.h"
#include "support/scoped_setting.h"
#include "support/fake_clock.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::FakeClock;
using pelbo::testing::ScopedSetting;
using pelbo::testing::TempDir;
using pelbo::testing::read_text;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// A loopback hub that takes every request, answers {} and records it.
class ErrorsHub {
 public:
  struct Seen {
    std::string target, authorization;
    Json body;
  };
  ErrorsHub() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ErrorsHub() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);  // wakes the accept
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool wait_for(size_t n) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= n; });
  }

 private:
  void serve() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket sock(io_);
      acceptor_.accept(sock, ec);
      if (ec || stopping_) return;
      boost::beast::flat_buffer buf;
      http::request<http::string_body> req;
      http::read(sock, buf, req, ec);
      if (ec) continue;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({std::string(req.target()), std::string(req[http::field::authorization]),
                         parse_json(req.body()).value_or(Json())});
      }
      cv_.notify_all();
      http::response<http::string_body> res{http::status::ok, 11};
      res.body() = "{}";
      res.prepare_payload();
      http::write(sock, res, ec);
      sock.shutdown(tcp::socket::shutdown_both, ec);
    }
  }
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

const std::string KEY = "pdk_testkey0123456789abcd";

Failure failure_at(const std::string& type, const std::string& frame) {
  return {type, "went wrong", type + ": went wrong\n", frame};
}

ReporterOptions options_for(const TempDir& dir, const FakeClock& clock, const ErrorsHub& hub) {
  ReporterOptions o;
  o.clock = &clock;
  o.ledger = [path = dir / CRASH_FILE] { return path; };
  o.hub = [base = hub.base()] { return std::pair<std::string, std::string>(base, KEY); };
  o.telemetry = [] { return true; };
  return o;
}

}  // namespace

TEST(CrashReporter, FivePerHourAndOnePerFailureAcrossRestarts) {
  TempDir dir;
  FakeClock clock;
  ErrorsHub hub;
  {
    CrashReporter reporter(options_for(dir, clock, hub));
    EXPECT_TRUE(reporter.report(failure_at("E0", "m:0x10"), nullptr, true));
    // The same failure again within the hour: refused, ledger untouched.
    std::string before = read_text(dir / CRASH_FILE);
    clock.advance(60);
    EXPECT_FALSE(reporter.report(failure_at("E0", "m:0x10"), nullptr, true));
    EXPECT_EQ(read_text(dir / CRASH_FILE), before);
    // The same type thrown elsewhere is another failure.
    for (int i = 1; i < 5; ++i) {
      clock.advance(60);
      EXPECT_TRUE(reporter.report(failure_at("E0", "m:0x" + std::to_string(20 + i)), nullptr, true)) << i;
    }
    EXPECT_FALSE(reporter.report(failure_at("E6", "m:0x99"), nullptr, true));
  }
  EXPECT_EQ(hub.seen().size(), 5u);

  // A restart within the hour: the ledger still refuses, the seventh too.
  CrashReporter restarted(options_for(dir, clock, hub));
  EXPECT_FALSE(restarted.report(failure_at("E7", "m:0x77"), nullptr, true));
  Json ledger = parse_json(read_text(dir / CRASH_FILE)).value();
  EXPECT_EQ(ledger["sent"].size(), 5u);
  EXPECT_EQ(ledger["seen"].size(), 5u);

  // An hour after the first report one slot is free again, not the fingerprint
  // seen later.
  clock.advance(3600 - 4 * 60);
  EXPECT_FALSE(restarted.report(failure_at("E0", "m:0x24"), nullptr, true));
  EXPECT_TRUE(restarted.report(failure_at("E0", "m:0x10"), nullptr, true));
  EXPECT_FALSE(restarted.report(failure_at("E8", "m:0x88"), nullptr, true));
  EXPECT_EQ(hub.seen().size(), 6u);

  // A damaged ledger counts as empty; the in-memory limits still hold.
  dir.write(CRASH_FILE, "{not json");
  EXPECT_FALSE(restarted.report(failure_at("E9", "m:0x99"), nullptr, true));
  CrashReporter fresh(options_for(dir, clock, hub));
  EXPECT_TRUE(fresh.report(failure_at("E9", "m:0x99"), nullptr, true));
  EXPECT_EQ(hub.seen().size(), 7u);
}

TEST(CrashReporter, NothingWithoutKeyOrWithTelemetryOff) {
  TempDir dir;
  FakeClock clock;
  ErrorsHub hub;
  for (const char* off : {"off", " DISABLED ", "0", "False", "no", "none"}) EXPECT_FALSE(telemetry_enabled(std::string(off))) << off;
  for (const char* on : {"", "on", "1", "yes"}) EXPECT_TRUE(telemetry_enabled(std::string(on))) << on;
  EXPECT_TRUE(telemetry_enabled(std::nullopt));

  // The process's switch is PELBO_TELEMETRY of the settings.
  auto saved = config::config().env("PELBO_TELEMETRY");
  config::config().set_env("PELBO_TELEMETRY", " Disabled ");
  ReporterOptions off = options_for(dir, clock, hub);
  off.telemetry = {};
  EXPECT_FALSE(CrashReporter(off).report(failure_at("E", "m:1"), nullptr, true));
  config::config().set_env("PELBO_TELEMETRY", saved.value_or(""));

  ReporterOptions no_key = options_for(dir, clock, hub);
  no_key.hub = [] { return std::pair<std::string, std::string>("http://127.0.0.1:9", ""); };
  EXPECT_FALSE(CrashReporter(no_key).report(failure_at("E", "m:1"), nullptr, true));
  EXPECT_FALSE(CrashReporter(options_for(dir, clock, hub)).report(Failure{}, nullptr, true));
  EXPECT_TRUE(hub.seen().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / CRASH_FILE));  // nothing counted
}

TEST(CrashReporter, ReportRecordIsScrubbedAndClipped) {
  TempDir dir;
  FakeClock clock;
  ErrorsHub hub;
  CrashReporter reporter(options_for(dir, clock, hub));
  Failure f{"std::runtime_error", std::string(600, 'x'), "at /x\nAuthorization: Bearer abcdefghijklmnopq\n", "m:1"};
  Json context = {{"thread", "pelbo-node"}, {"detail", std::string(250, 'd') + "é"}, {"n", 7}};
  Json r = reporter.build_report(f, context);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "version", "message", "stack", "context"}));
  EXPECT_EQ(r["source"], "pc");
  std::string message = r["message"];
  EXPECT_EQ(utf8::length(message), MESSAGE_CHARS);
  EXPECT_EQ(message.substr(message.size() - 3), "…");
  EXPECT_EQ(r["stack"], "at /x\nAuthorization: *** ***\n");
  keys.clear();
  for (const auto& [k, v] : r["context"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cpp_runtime", "frozen", "os", "thread", "detail", "n"}));
  EXPECT_EQ(r["context"]["thread"], "pelbo-node");  // the caller's key replaces the reporter's
  EXPECT_EQ(r["context"]["detail"], std::string(200, 'd'));
  EXPECT_EQ(r["context"]["n"], "7");

  EXPECT_EQ(fingerprint({"E", "", "", ""}), "1f07b878ac628553c7ad7e28051c536c3049ecd1");
}

TEST(CrashReporter, ThreadFailureArrivesOnceAndScrubbed) {
  TempDir dir;
  ErrorsHub hub;
  ProgramPaths saved = program_paths();
  ProgramPaths paths = saved;
  paths.data_dir = dir.path();
  set_program_paths(paths);
  set_hub_source([base = hub.base() + "/"] { return std::pair<std::string, std::string>(base, " " + KEY + " "); });
  ASSERT_TRUE(install_crash_reporter());
  auto terminate_handler = std::get_terminate();
  EXPECT_TRUE(install_crash_reporter());
  EXPECT_EQ(std::get_terminate(), terminate_handler);  // installed once

  spawn_thread("pelbo-worker", [] {
    throw std::runtime_error(
        "upload failed: Authorization: Bearer abcdefghijklmnopqrstuvwxyz key AKIAIOSFODNN7EXAMPLE "
        "gh ghp_abcdefghijklmnopqrstuvwxyz0123 via https://bob:hunter22@hub.example/x device " + KEY);
  }).join();
  ASSERT_TRUE(hub.wait_for(1));
  auto seen = hub.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/v1/errors");
  EXPECT_EQ(seen[0].authorization, "Bearer " + KEY);
  const Json& r = seen[0].body;
  std::string all = dump_json(r);
  for (const char* secret : {"abcdefghijklmnopqrstuvwxyz", "AKIAIOSFODNN7EXAMPLE", "ghp_", "hunter22", "testkey0123"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  EXPECT_EQ(r["message"], "std::runtime_error: upload failed: Authorization: *** *** key *** gh *** via "
                          "https://***@hub.example/x device ***");
  EXPECT_EQ(r["context"]["thread"], "pelbo-worker");
  // Where it was thrown: frames of this test program, the failure's line last.
  // (Not under AddressSanitizer: its runtime takes over the throw, and the
  // hook that records the throw site is left out of that build.)
  std::string stack = r["stack"];
  if (!pelbo::testing::ADDRESS_SANITIZER) {
    EXPECT_NE(stack.find("Thrown at"), std::string::npos) << stack;
  }
  EXPECT_TRUE(stack.ends_with("device ***\n")) << stack;
  EXPECT_TRUE(std::filesystem::exists(dir / CRASH_FILE));

  // A window callback's failure, handed over by the toolkit's trampoline.
  try {
    throw std::logic_error("callback failed");
  } catch (...) {
    report_callback_exception(std::current_exception());
  }
  ASSERT_TRUE(hub.wait_for(2));
  EXPECT_EQ(hub.seen()[1].body["context"]["where"], "window");

  // An exception nothing catches, in a child process: its one report has
  // reached the hub before the handler that was there before ends it with
  // its own words.
  // Under AddressSanitizer there is no throw site, and a failure of the
  // worker's type without one would count as the worker's again: the child
  // throws a type of its own there.
  auto fatal = [] {
    if (pelbo::testing::ADDRESS_SANITIZER) throw std::range_error("fatal at start-up");
    throw std::runtime_error("fatal at start-up");
  };
  const std::string fatal_type = pelbo::testing::ADDRESS_SANITIZER ? "std::range_error" : "std::runtime_error";
  EXPECT_DEATH({ std::thread(fatal).join(); }, "terminate called after throwing an instance of '" + fatal_type +
                                                   "'\\s+what\\(\\):\\s+fatal at start-up");
#ifndef _WIN32
  // (On Windows the child runs the whole test again, with a stand-in hub of
  // its own.)
  ASSERT_EQ(hub.seen().size(), 3u);
  EXPECT_EQ(hub.seen()[2].body["message"], fatal_type + ": fatal at start-up");
#endif

  set_hub_source({});
  set_program_paths(saved);
}

TEST(CrashReporter, NestedCausesAndCancellation) {
  std::exception_ptr error;
  try {
    try {
      throw std::out_of_range("index 9");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("loading prefs"));
    }
  } catch (...) {
    error = std::current_exception();
  }
  auto f = describe_exception(error);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message, "loading prefs");
  size_t cause = f->stack.find("std::out_of_range: index 9");
  size_t outer = f->stack.find(": loading prefs");
  EXPECT_NE(cause, std::string::npos);
  EXPECT_NE(outer, std::string::npos);
  EXPECT_LT(cause, outer);

  EXPECT_FALSE(describe_exception(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::operation_canceled)))));
  EXPECT_FALSE(describe_exception(nullptr));
}

namespace {

[[gnu::noinline]] void fail_here() { throw std::runtime_error("same words"); }
[[gnu::noinline]] void fail_there() { throw std::runtime_error("same words"); }

std::exception_ptr caught(void (*fail)()) {
  try {
    fail();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

#ifdef _WIN32
const char* const PROGRAM = "test_skills.exe";
#else
const char* const PROGRAM = "test_skills";
#endif

}  // namespace

// Where a failure was thrown tells failures of one type apart (so each has
// its own report an hour), and the update's crash line names the places.
TEST(CrashReporter, TheThrowSiteTellsFailuresOfOneTypeApart) {
  enable_throw_traces();
  auto here = describe_exception(caught(fail_here));
  auto again = describe_exception(caught(fail_here));
  auto there = describe_exception(caught(fail_there));
  ASSERT_TRUE(here && again && there);
  EXPECT_EQ(fingerprint(*here), fingerprint(*again));
  // Under AddressSanitizer its runtime takes over the throw and the build
  // leaves out the hook that records where: a failure then carries no
  // place, failures of one type with the same words count as one, and the
  // line says what failed without where.
  if (pelbo::testing::ADDRESS_SANITIZER) {
    EXPECT_EQ(here->stack.find("Thrown at"), std::string::npos) << here->stack;
    EXPECT_EQ(fingerprint(*here), fingerprint(*there));
    EXPECT_EQ(log_trace(caught(fail_here)), "std::runtime_error: same words");
    return;
  }
  EXPECT_TRUE(here->frame.starts_with(std::string(PROGRAM) + ":0x")) << here->frame;
  EXPECT_NE(here->stack.find(std::string("Thrown at (innermost first):\n  ") + PROGRAM + "+0x"), std::string::npos)
      << here->stack;
  EXPECT_NE(fingerprint(*here), fingerprint(*there));

  const std::string line = log_trace(caught(fail_here));
  const std::regex form("std::runtime_error: same words \\(thrown at " + std::string(PROGRAM) +
                        "\\+0x[0-9a-f]+[^,]*(, [^,]+){0,2}\\)");
  EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(CrashReporter, AnUpdateThatCrashesLogsWhereItWasThrown) {
  enable_throw_traces();
  TempDir dir;
  ScopedSetting repo("PELBO_UPDATE_REPO", "pelbo/pc");
  std::mutex mutex;
  std::vector<std::string> lines;
  register_messages({}, [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  UpdateCollaborators with;
  with.work_dir = dir / "updates";
  with.download = [](const std::string&, const std::filesystem::path&, long long, const DownloadProgress&) -> std::string {
    fail_here();
    return "";
  };
  Json info = {{"version", "3.4.0"},
               {"url", "https://github.com/pelbo/pc/releases/download/v3.4.0/ZavirOV-windows.zip"},
               {"sha256", std::string(64, 'a')}};
  ASSERT_EQ(start_install(info, "3.3.0", dir / "Pelbo PC", with)["started"], true);
  for (int i = 0; i < 2000 && apply_lock_held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  register_messages({}, {});
  std::lock_guard lock(mutex);
  ASSERT_EQ(lines.size(), 1u);
  // (Under AddressSanitizer the failure carries no place: see above.)
  if (pelbo::testing::ADDRESS_SANITIZER) {
    EXPECT_EQ(lines[0], "[-] Update crashed: std::runtime_error: same words");
    return;
  }
  const std::regex form("\\[-\\] Update crashed: std::runtime_error: same words \\(thrown at " + std::string(PROGRAM) +
                        "\\+0x[0-9a-f]+[^,]*(, [^,]+){0,2}\\)");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
}
