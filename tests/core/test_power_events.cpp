// Power and session events: the message table, and the Linux stand-in
// source that tests trigger.
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <vector>

#include "power_events.h"

using namespace pelbo;
using platform::PowerSignal;

TEST(PowerEvents, MessageTable) {
  constexpr std::uint64_t LOGOFF = 0x80000000u;
  const struct {
    std::uint32_t msg;
    std::uint64_t wparam, lparam;
    std::optional<PowerSignal> signal;
    std::optional<std::int64_t> answer;
  } cases[] = {
      {536, 4, 0, PowerSignal::suspend, 1},  // WM_POWERBROADCAST, PBT_APMSUSPEND
      {536, 7, 0, PowerSignal::resume, 1},   // PBT_APMRESUMESUSPEND
      {536, 18, 0, PowerSignal::resume, 1},  // PBT_APMRESUMEAUTOMATIC
      {536, 10, 0, std::nullopt, 1},         // PBT_APMPOWERSTATUSCHANGE: answered, ignored
      {17, 0, 0, std::nullopt, 1},           // WM_QUERYENDSESSION: never refused
      {17, 0, LOGOFF, std::nullopt, 1},
      {22, 1, 0, PowerSignal::shutdown, 0},         // WM_ENDSESSION: shutdown or restart
      {22, 1, LOGOFF, PowerSignal::logoff, 0},      // sign-out
      {22, 1, LOGOFF | 1, PowerSignal::logoff, 0},  // with ENDSESSION_CLOSEAPP too
      {22, 1, 1, PowerSignal::shutdown, 0},
      {22, 0, LOGOFF, std::nullopt, 0},           // called off by another application
      {16, 0, 0, std::nullopt, std::nullopt},     // WM_CLOSE: the window's own business
      {2, 0, 0, std::nullopt, std::nullopt},      // WM_DESTROY
      {0x400, 4, 0, std::nullopt, std::nullopt},  // anything else: the default procedure
  };
  for (const auto& c : cases) {
    platform::PowerMessage m = platform::map_power_message(c.msg, c.wparam, c.lparam);
    EXPECT_EQ(m.signal, c.signal) << c.msg << " " << c.wparam << " " << c.lparam;
    EXPECT_EQ(m.answer, c.answer) << c.msg << " " << c.wparam << " " << c.lparam;
  }
}

namespace {

struct Calls {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(const std::string& what) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex);
    seen.push_back(what + "@" + name);
  }
};

}  // namespace

TEST(PowerEvents, StandInDeliversOnThePowerThread) {
  Calls calls;
  bool throw_on_suspend = true;
  PowerEvents events(
      [&] {
        calls.add("suspend");
        if (throw_on_suspend) throw std::runtime_error("engine gone");
      },
      [&] { calls.add("resume"); }, [&](const std::string& kind) { calls.add("end:" + kind); });
  EXPECT_EQ(platform::trigger_power_signal(PowerSignal::suspend), 0);  // not started: nobody hears it
  ASSERT_TRUE(events.start());
  ASSERT_TRUE(events.start());  // again: the same source
  for (PowerSignal s :
       {PowerSignal::suspend, PowerSignal::resume, PowerSignal::resume, PowerSignal::shutdown, PowerSignal::logoff})
    EXPECT_EQ(platform::trigger_power_signal(s), 1);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"suspend@pelbo-power", "resume@pelbo-power", "resume@pelbo-power",
                                                  "end:shutdown@pelbo-power", "end:logoff@pelbo-power"}));

  events.stop();
  EXPECT_EQ(platform::trigger_power_signal(PowerSignal::resume), 0);
  EXPECT_FALSE(events.start());  // not restarted
  EXPECT_EQ(calls.seen.size(), 5u);
}

TEST(PowerEvents, EverySourceHearsASignal) {
  int a = 0, b = 0;
  {
    PowerEvents first([&] { ++a; }, {}, {});
    PowerEvents second([&] { ++b; }, {}, {});
    ASSERT_TRUE(first.start() && second.start());
    EXPECT_EQ(platform::trigger_power_signal(PowerSignal::suspend), 2);
    EXPECT_EQ(platform::trigger_power_signal(PowerSignal::resume), 2);  // no resume callbacks: nothing happens
  }
  EXPECT_EQ(platform::trigger_power_signal(PowerSignal::suspend), 0);  // gone with their objects
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}
