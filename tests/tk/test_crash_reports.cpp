// Failures the agent does not catch, reported to the test hub: one on a
// worker thread, one in a real Tk callback, each arriving once and without
// the secrets their texts held; past five an hour, reports are held back.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "base/paths.h"
#include "base/thread.h"
#include "entry.h"
#include "skills/crash_reporter.h"
#include "skills/updater_hub.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"
#include "tk/interp.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::RecordedRequest;
using pelbo::testing::RestAnswer;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;

namespace {

const std::string KEY = "pdk_crashkey0123456789abcd";

// Text that holds one of each kind of secret a failure can carry.
std::string secrets() {
  return "Authorization: Bearer abcdefghijklmnopqrstuvwxyz key AKIAIOSFODNN7EXAMPLE gh "
         "ghp_abcdefghijklmnopqrstuvwxyz0123 via https://bob:hunter22@hub.example/x device " + KEY;
}

void expect_scrubbed(const Json& report) {
  const std::string all = dump_json(report);
  for (const char* secret :
       {"abcdefghijklmnopqrstuvwxyz", "AKIAIOSFODNN7EXAMPLE", "ghp_", "hunter22", "crashkey0123"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
}

}  // namespace

TEST(CrashReports, WorkerAndWindowFailuresReachTheHubOnceAndScrubbed) {
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  TestHub hub;
  hub.set_rest_handler([](const RecordedRequest&) { return RestAnswer{}; });
  auto reports = [&] {
    std::vector<RecordedRequest> seen;
    for (auto& r : hub.requests())
      if (r.method == "POST" && r.target == "/api/v1/errors") seen.push_back(r);
    return seen;
  };
  ProgramPaths saved = program_paths();
  ProgramPaths paths = saved;
  paths.data_dir = dir.path();
  set_program_paths(paths);
  set_hub_source([&] { return std::pair<std::string, std::string>(hub.http_url(), KEY); });
  // Installed as a launch installs it, with the window callback hook.
  default_entry_hooks().install_crash_reporter();
  std::mutex log_mutex;
  std::vector<std::string> logged;
  LogSink old_sink = set_log_sink([&](std::string_view line) {
    std::lock_guard lock(log_mutex);
    logged.emplace_back(line);
  });

  spawn_thread("pelbo-worker", [] { throw std::runtime_error("upload failed: " + secrets()); }).join();
  ASSERT_TRUE(hub.wait_until([&] { return reports().size() == 1; }));

  // A button's command that throws, pressed in a real Tk window.
  std::thread([] {
    {
      auto tk = tk::Interp::create();
      tk->call({"button", ".b", "-command",
                tk->command([](const std::vector<std::string>&) { throw std::logic_error("click failed: " + secrets()); })});
      tk->call({"pack", ".b"});
      tk->call({".b", "invoke"});
    }
    tk::finish_thread();
  }).join();
  ASSERT_TRUE(hub.wait_until([&] { return reports().size() == 2; }));

  auto seen = reports();
  for (const RecordedRequest& r : seen) {
    EXPECT_EQ(r.headers.at("authorization"), "Bearer " + KEY);
    auto body = parse_json(r.body);
    ASSERT_TRUE(body) << r.body;
    expect_scrubbed(*body);
  }
  auto worker = *parse_json(seen[0].body);
  auto window = *parse_json(seen[1].body);
  EXPECT_EQ(worker["context"]["thread"], "pelbo-worker");
  EXPECT_EQ(worker["message"], "std::runtime_error: upload failed: Authorization: *** *** key *** gh *** via "
                               "https://***@hub.example/x device ***");
  EXPECT_EQ(window["context"]["where"], "window");
  EXPECT_TRUE(window["message"].get<std::string>().starts_with("std::logic_error: click failed: "));
  // The lines the failures left in the log hold no secret either.
  {
    std::lock_guard lock(log_mutex);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], "[!] Window callback failed: click failed: Authorization: *** *** key *** gh *** via "
                         "https://***@hub.example/x device ***");
    for (const std::string& line : logged) expect_scrubbed(Json(line));
  }

  // Three more distinct failures fill the hour's five; the sixth and the
  // seventh are held back and nothing more reaches the hub.
  for (int i = 3; i <= 7; ++i) {
    Failure f{"Failure" + std::to_string(i), "went wrong", "", "m:" + std::to_string(i)};
    EXPECT_EQ(report_exception(f), i <= REPORT_MAX_PER_HOUR) << i;
  }
  ASSERT_TRUE(hub.wait_until([&] { return reports().size() == 5; }));
  EXPECT_EQ(reports().size(), 5u);
  EXPECT_TRUE(std::filesystem::exists(dir / CRASH_FILE));

  set_log_sink(old_sink);
  set_hub_source({});
  set_program_paths(saved);
}
