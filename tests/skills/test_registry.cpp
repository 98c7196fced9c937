#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "skills/registry.h"

using namespace pelbo;
using namespace pelbo::skills;

namespace {

SkillHandler answer(Json j) {
  return [j](const Json&) { return j; };
}

}  // namespace

TEST(SkillRegistry, TheSixModulesLoadInOrder) {
  std::vector<std::string> names;
  for (const auto& m : SKILL_MODULES()) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ui_automation", "browser_control", "system_controls", "coding_agents",
                                             "updater_skill", "meetings"}));
  for (const char* action : {"wifi_control", "bluetooth_control", "display_control", "printer_control", "pc_update_check"}) {
    EXPECT_TRUE(run(action, Json::object())) << action;
  }
#ifdef _WIN32
  EXPECT_EQ(run("ui_inspect", Json::object())->value("success", true), false);
#else
  EXPECT_EQ(run("ui_inspect", Json::object()),
            Json({{"success", false}, {"error", "Controlling app windows only works on Windows."}}));
#endif
  EXPECT_EQ(run("coding_start", Json::object()),
            Json({{"success", false}, {"error", "I don't know the coding tool ''. Use claude, gemini or codex."}}));
  EXPECT_EQ(run("browser_control", Json::object()),
            Json({{"success", false},
                  {"error", "Unknown browser action ''. Use one of: open, read, click, fill, screenshot, tabs, close."}}));
  EXPECT_EQ(run("meeting_join", Json::object()),
            Json({{"success", false}, {"error", "I only join https links to Google Meet, Zoom and Teams meetings."}}));
  EXPECT_TRUE(registry().skipped().empty());
}

TEST(SkillRegistry, LoadsOnceOnFirstUseEvenFromManyThreads) {
  std::atomic<int> loads{0};
  SkillRegistry reg({{"one", [&] {
                        ++loads;
                        std::this_thread::yield();
                        return SkillTable{{"ping", answer({{"pong", true}})}};
                      }}});
  EXPECT_EQ(loads, 0);  // nothing at construction
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (reg.run("ping", nullptr)) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(answered, 8);
  reg.load();
  EXPECT_EQ(loads, 1);
}

TEST(SkillRegistry, AModuleThatFailsOrIsMissingLosesOnlyItsOwnActions) {
  int later_loads = 0;
  SkillRegistry reg({
      {"absent", nullptr},
      {"broken", []() -> SkillTable { throw std::runtime_error("no UI Automation here"); }},
      {"odd", []() -> SkillTable { throw 42; }},
      {"later",
       [&] {
         ++later_loads;
         return SkillTable{{"later_action", answer({{"success", true}})}};
       }},
  });
  EXPECT_FALSE(reg.run("broken_action", Json::object()));
  EXPECT_TRUE(reg.run("later_action", Json::object()));
  EXPECT_EQ(later_loads, 1);
  auto skipped = reg.skipped();
  EXPECT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped["broken"], "no UI Automation here");
  EXPECT_EQ(skipped["odd"], "unknown error");
}

TEST(SkillRegistry, TheHandlerContract) {
  Json seen;
  SkillRegistry reg({
      {"first",
       [] {
         return SkillTable{{"Mixed_Case", answer({{"success", true}, {"from", "first"}})},
                           {"dup", answer({{"from", "first"}})}};
       }},
      {"second",
       [&] {
         return SkillTable{
             {"dup", answer({{"from", "second"}})},
             {"browser_control", [](const Json&) -> Json { throw std::runtime_error("the browser went away"); }},
             {"thrower", [](const Json&) -> Json { throw 1; }},
             {"bare_text", answer("just text")},
             {"nothing", answer(nullptr)},
             {"echo",
              [&](const Json& p) {
                seen = p;
                return Json{{"success", false}, {"error", "Nope."}, {"extra", 1}};
              }},
         };
       }},
  });
  struct Case {
    const char* action;
    Json payload;
    std::optional<Json> want;
  } cases[] = {
      {"mixed_case", nullptr, Json{{"success", true}, {"from", "first"}}},
      {"Mixed_Case", nullptr, std::nullopt},  // the registry is asked with the cleaned name only
      {"dup", nullptr, Json{{"from", "second"}}},
      {"browser_control", nullptr, Json{{"success", false}, {"error", "browser_control failed: the browser went away"}}},
      {"thrower", nullptr, Json{{"success", false}, {"error", "thrower failed: unknown error"}}},
      {"bare_text", nullptr, Json{{"success", true}, {"result", "just text"}}},
      {"nothing", nullptr, Json{{"success", true}, {"result", nullptr}}},
      {"echo", Json{{"a", 1}}, Json{{"success", false}, {"error", "Nope."}, {"extra", 1}}},
      {"unknown", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = reg.run(c.action, c.payload);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.action;
    if (got) {
      EXPECT_EQ(dump_json(*got), dump_json(*c.want)) << c.action;
    }
  }
  EXPECT_EQ(seen, (Json{{"a", 1}}));
  reg.run("echo", nullptr);
  EXPECT_EQ(seen, Json::object());  // an absent payload arrives as an empty object
}
