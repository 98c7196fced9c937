#include <gtest/gtest.h>

#include "app_window/pages/devices_model.h"

using namespace pelbo;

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
