#include <gtest/gtest.h>

#include <utility>

#include "app_window/pages/devices_model.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

TEST(DevicesModel, OrderPutsThisPcThenOnlineThenOtherKindsBeforePhones) {
  const std::vector<CardOrderKey> cards = {
      {"ph_a", false, true, true, "A"},
      {"pc_b", false, false, false, "b"},
      {"srv_c", false, true, false, "C"},
      {"pc_me", true, false, false, "zz"},
  };
  EXPECT_EQ(card_order(cards), (std::vector<std::string>{"pc_me", "srv_c", "ph_a", "pc_b"}));
  // Without a name, the id; servers and PCs aren't told apart.
  EXPECT_EQ(card_order({{"srv_b", false, true, false, ""}, {"pc_a", false, true, false, ""},
                        {"x", false, true, false, "Beta"}}),
            (std::vector<std::string>{"x", "pc_a", "srv_b"}));
}

TEST(DevicesModel, ColumnsByUnscaledWidth) {
  struct Case {
    double width, scale;
    int columns;
  };
  for (const Case& c : {Case{859, 1, 1}, Case{860, 1, 2}, Case{1319, 1, 2}, Case{1320, 1, 3}, Case{1290, 1.5, 2},
                        Case{1289, 1.5, 1}, Case{400, 0.25, 1}, Case{430, 0.25, 2}, Case{0, 1, 1}})
    EXPECT_EQ(column_count(c.width, c.scale), c.columns) << c.width << " at " << c.scale;
}

TEST(DevicesModel, GridPlacesFillRowsLeftToRight) {
  auto places = grid_places({"a", "b", "c", "d", "e"}, 2);
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places[3].device_id, "d");
  EXPECT_EQ(places[3].row, 1);
  EXPECT_EQ(places[3].column, 1);
  EXPECT_EQ(places[4].row, 2);
  EXPECT_EQ(places[4].column, 0);
}

TEST(DevicesModel, CountsEmptyTextsAndPairingCode) {
  EXPECT_EQ(counts_text(3, 1), "3 online · 1 offline");
  EXPECT_EQ(counts_text(0, 2), "0 online · 2 offline");
  EXPECT_EQ(counts_text(0, 0), "");
  EXPECT_EQ(empty_text(true), "No devices are connected to the hub.");
  EXPECT_EQ(empty_text(false), "No devices yet — waiting for the hub…");
  EXPECT_EQ(pair_code("  abcd-1234 "), "ABCD-1234");
  EXPECT_EQ(pair_code(" \t "), "");
}

TEST(DevicesModel, ApprovalToasts) {
  auto show = [](const CardToast& t) { return t.kind + "|" + t.title + "|" + t.message; };
  EXPECT_EQ(show(approval_toast({{"success", true}, {"device_name", "Anna's phone"}})),
            "success|Device Connected|Approved Anna's phone successfully!");
  EXPECT_EQ(show(approval_toast({{"success", true}})), "success|Device Connected|Approved New device successfully!");
  EXPECT_EQ(show(approval_toast({{"success", false}, {"error", "That code has expired."}})),
            "error|Approval Failed|That code has expired.");
  EXPECT_EQ(show(approval_toast({{"success", "yes"}})),
            "error|Approval Failed|Could not approve code. Check that it matches.");
  EXPECT_EQ(show(approval_toast(Json::object())), "error|Approval Failed|Could not approve code. Check that it matches.");
  EXPECT_EQ(show(approval_failure("Can't reach your Pelbo server (hub.example).")),
            "error|Error|Can't reach your Pelbo server (hub.example).");
}

namespace {

// A page's card views written down as calls; drawing updates the card's model
// as the real view does.
struct DevicesRig {
  FakeClock clock{1000.0, 1'800'000'000};
  FakeUiTimer timer{clock};
  std::vector<std::string> calls;
  int layouts = 0;
  DevicesModel model{PageEnv{clock, timer}, DevicesView{
                                                [this](DeviceCardModel& c) {
                                                  bool flipped = false;
                                                  c.update_device(c.dev, flipped);
                                                  calls.push_back("make " + c.device_id);
                                                },
                                                [this](DeviceCardModel& c, const Json& dev) {
                                                  bool flipped = false;
                                                  c.update_device(dev, flipped);
                                                  calls.push_back("draw " + c.device_id);
                                                },
                                                [this](DeviceCardModel& c, double now) {
                                                  calls.push_back("tick " + c.device_id + " " +
                                                                  std::to_string(static_cast<long long>(now)));
                                                },
                                                [this](const std::string& id) { calls.push_back("destroy " + id); },
                                                [this] { ++layouts; },
                                            }};
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

Json device(const char* id, bool online, const char* name = "", const char* type = "pc") {
  Json d = {{"device_id", id}, {"device_type", type}, {"online", online}};
  if (*name) d["name"] = name;
  return d;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(DevicesModel, UpsertMakesDrawsOrStoresAndFoldsLayoutsIntoOne) {
  DevicesRig rig;
  rig.model.upsert({{"name", "no id"}}, true);
  EXPECT_TRUE(rig.model.cards.empty());
  EXPECT_EQ(rig.timer.pending(), 0u);

  rig.model.upsert(device("a", true), true);
  rig.model.upsert(device("b", true), true);
  rig.model.upsert(device("a", true, "A"), true);
  EXPECT_EQ(rig.take(), (Calls{"make a", "make b", "draw a"}));
  EXPECT_EQ(rig.timer.armed(), (std::vector<long long>{60}));
  rig.timer.advance(0.059);
  EXPECT_EQ(rig.layouts, 0);
  rig.timer.advance(0.001);
  EXPECT_EQ(rig.layouts, 1);

  // Hidden: stored and marked, nothing drawn, no tick.
  rig.model.upsert(device("a", false, "A"), false, false);
  EXPECT_TRUE(rig.take().empty());
  EXPECT_TRUE(rig.model.cards.at("a")._dirty);
  EXPECT_EQ(rig.model.cards.at("a")._online, true);  // still the drawn state
  EXPECT_EQ(rig.timer.pending(), 0u);
  rig.model.tick(false);
  EXPECT_TRUE(rig.take().empty());

  // Shown: the dirty card is drawn, the other gets the one clock reading.
  rig.model.tick(true);
  EXPECT_EQ(rig.take(), (Calls{"draw a", "tick b 1800000000"}));
  EXPECT_FALSE(rig.model.cards.at("a")._dirty);
  EXPECT_EQ(rig.model.cards.at("a")._online, false);
}

TEST(DevicesModel, AFlipAsksForALayoutEvenWithoutRelayout) {
  DevicesRig rig;
  rig.model.upsert(device("a", true), true);
  rig.timer.advance(1);
  rig.model.upsert(device("a", true, "Same state"), true, false);
  EXPECT_EQ(rig.timer.pending(), 0u);
  rig.model.upsert(device("a", false), true, false);
  EXPECT_EQ(rig.timer.pending(), 1u);
}

TEST(DevicesModel, SyncForgetsVanishedDevicesAndLaysOutOnce) {
  DevicesRig rig;
  rig.model.sync({{"a", device("a", true)}, {"b", device("b", false)}}, true);
  EXPECT_EQ(rig.take(), (Calls{"make a", "make b"}));
  rig.timer.advance(1);
  EXPECT_EQ(rig.layouts, 1);
  // Hidden, the layouts are owed, not run; the showing's sync lays out
  // at once, with the cards drawn from their latest records.
  rig.model.sync({{"b", device("b", true)}}, false);
  rig.model.upsert(device("c", true), false);
  rig.model.upsert(device("b", false), false);
  EXPECT_EQ(rig.take(), (Calls{"destroy a", "make c"}));
  EXPECT_EQ(rig.model.cards.size(), 2u);
  EXPECT_TRUE(rig.model.cards.at("b")._dirty);
  EXPECT_EQ(rig.timer.pending(), 0u);
  rig.timer.advance(10);
  EXPECT_EQ(rig.layouts, 1);
  rig.model.sync({{"b", device("b", false)}, {"c", device("c", true)}}, true);
  EXPECT_EQ(rig.layouts, 2);
  EXPECT_EQ(rig.timer.pending(), 0u);
  EXPECT_EQ(rig.take(), (Calls{"draw b", "draw c"}));
  rig.model.sync(Json(), true);  // not a map: no devices
  EXPECT_EQ(rig.take(), (Calls{"destroy b", "destroy c"}));
}

TEST(DevicesModel, LayoutReplacesCardsOnlyWhenOrderOrColumnsChange) {
  DevicesRig rig;
  rig.model.self_id = "pc_me";
  rig.model.sync({{"ph_a", device("ph_a", true, "A", "mobile")},
                  {"pc_b", device("pc_b", false, "b")},
                  {"srv_c", device("srv_c", true, "C", "server")},
                  {"pc_me", device("pc_me", true, "Me")}},
                 true);
  auto layout = rig.model._layout(1000, 1, true);
  EXPECT_TRUE(layout.place);
  EXPECT_EQ(layout.columns, 2);
  EXPECT_EQ(rig.model._order, (std::vector<std::string>{"pc_me", "srv_c", "ph_a", "pc_b"}));
  EXPECT_EQ(layout.places[2].device_id, "ph_a");
  EXPECT_EQ(layout.places[2].row, 1);
  EXPECT_EQ(layout.counts, "3 online · 1 offline");
  EXPECT_FALSE(layout.empty);
  EXPECT_EQ(rig.timer.pending(), 0u);  // the queued layout is this one

  EXPECT_FALSE(rig.model._layout(1000, 1, true).place);
  EXPECT_TRUE(rig.model._layout(1400, 1, true).place);

  // Going offline while hidden moves the card back once it is drawn.
  rig.model.upsert(device("srv_c", false, "C", "server"), false);
  EXPECT_FALSE(rig.model._layout(1400, 1, false).place);
  layout = rig.model._layout(1400, 1, true);
  EXPECT_TRUE(layout.place);
  EXPECT_EQ(rig.model._order, (std::vector<std::string>{"pc_me", "ph_a", "pc_b", "srv_c"}));
  EXPECT_EQ(layout.counts, "2 online · 2 offline");

  rig.model.sync(Json::object(), true);
  layout = rig.model._layout(1400, 1, true);
  EXPECT_TRUE(layout.empty);
  EXPECT_EQ(layout.counts, "");
}
