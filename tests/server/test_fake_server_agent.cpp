// The fake server agent answers each action of the console's table through
// the real engine, and fails or stays silent when told to.
#include <gtest/gtest.h>

#include <fstream>

#include "app_window/server/server_agent.h"
#include "support/engine_run.h"
#include "support/fake_server_agent.h"

namespace pelbo {
namespace {

using testing::EngineRun;
using testing::FakeServerAgent;
using testing::TestHub;

Json ask(EngineRun& run, const std::string& device, const std::string& action, const Json& payload, double wait) {
  auto result = run.node().submit(run.node().send_action(device, action, payload, wait));
  if (!result || result->wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Json("no answer");
  return result->get();
}

TEST(FakeServerAgentTest, AnswersEveryActionOfTheTable) {
  TestHub hub;
  FakeServerAgent agent(hub);
  std::filesystem::create_directories(agent.home() / "docs");
  {
    std::ofstream(agent.home() / "docs" / "a.txt") << "hello";
  }
  const std::string file = (agent.home() / "docs" / "a.txt").string();
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.node().connected(); }));
  // A payload of the table's keys for each row, and the field its reader needs.
  const std::map<std::string, std::pair<Json, std::string>> cases = {
      {"server_status", {Json::object(), "agent_version"}},
      {"control", {{{"kind", "service"}, {"name", "nginx"}, {"action", "restart"}}, "message"}},
      {"control/logs", {{{"kind", "service"}, {"name", "nginx"}, {"action", "logs"}, {"lines", 120}}, "stdout"}},
      {"list_dir", {{{"path", ""}}, "entries"}},
      {"manage_file", {{{"op", "read"}, {"path", file}}, "content"}},
      {"manage_file/copy", {{{"op", "copy"}, {"path", file}, {"destination", "b.txt"}}, "message"}},
      {"file_to_hub", {{{"path", file}}, "file"}},
      {"run_shell", {{{"command", "echo hi; exit 4"}, {"timeout", 18}}, "exit_code"}},
      {"list_processes", {{{"limit", 15}, {"sort", "memory"}}, "processes"}},
      {"sys_updates", {Json::object(), "updates"}},
      {"apply_updates", {{{"security_only", true}}, "message"}},
      {"reboot", {Json::object(), "message"}},
      {"cancel_reboot", {Json::object(), "message"}},
      {"storage", {Json::object(), "disks"}},
      {"cleanup", {{{"what", "apt_cache"}}, "message"}},
      {"network", {Json::object(), "interfaces"}},
      {"security", {Json::object(), "firewall"}},
      {"services_list", {Json::object(), "services"}},
      {"timers", {Json::object(), "timers"}},
      {"service_boot", {{{"name", "nginx"}, {"enable", true}}, "message"}},
      {"journal", {{{"lines", 50}}, "lines"}},
  };
  for (const auto& [key, c] : cases) {
    const std::string action = key.substr(0, key.find('/'));
    ASSERT_TRUE(find_server_action(action)) << action;
    const Json result = ask(run, agent.device_id(), action, c.first, find_server_action(action)->wait_sec);
    EXPECT_TRUE(succeeded(result)) << key << ": " << result.dump();
    EXPECT_TRUE(result.contains(c.second)) << key << ": " << result.dump();
  }
  EXPECT_EQ(agent.received().size(), cases.size());
  EXPECT_TRUE(std::filesystem::exists(agent.home() / "docs" / "b.txt"));
  const Json shell = ask(run, agent.device_id(), "run_shell", {{"command", "echo hi; exit 4"}, {"timeout", 18}}, 60);
  EXPECT_EQ(shell["exit_code"], 4);
  EXPECT_EQ(shell["stdout"], "hi\n");
  // Delete goes to the trash in the temporary home.
  const Json del = ask(run, agent.device_id(), "manage_file", {{"op", "delete"}, {"path", file}}, 140);
  EXPECT_TRUE(succeeded(del)) << del.dump();
  EXPECT_TRUE(std::filesystem::exists(agent.home() / ".pelbo-trash" / "a.txt"));
  EXPECT_FALSE(succeeded(ask(run, agent.device_id(), "manage_file", {{"op", "read"}, {"path", "/etc/passwd"}}, 140)));
}

TEST(FakeServerAgentTest, FailsAndReplacesAnswersWhenTold) {
  TestHub hub;
  FakeServerAgent agent(hub);
  agent.fail("storage", "The disk is busy.");
  agent.set_answer("network", Json{{"interfaces", Json::array({Json{{"name", "eth0"}}})}});
  agent.silence("security");
  EngineRun run(hub);
  run.start();
  ASSERT_TRUE(run.wait_for([&] { return run.node().connected(); }));
  EXPECT_EQ(ask(run, agent.device_id(), "storage", Json::object(), 140),
            (Json{{"success", false}, {"error", "The disk is busy."}}));
  EXPECT_EQ(ask(run, agent.device_id(), "network", Json::object(), 60)["interfaces"][0]["name"], "eth0");
  auto silent = run.node().submit(run.node().send_action(agent.device_id(), "security", Json::object(), 95));
  ASSERT_TRUE(silent);
  ASSERT_TRUE(hub.wait_until([&] { return agent.received().size() == 3; }));
  ASSERT_TRUE(run.clock.wait_scheduled(3));
  run.clock.advance(96);
  ASSERT_EQ(silent->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(silent->get()["error"], "TIMEOUT");
}

}  // namespace
}  // namespace pelbo
