#include <gtest/gtest.h>

#include "app_window/pages/device_card_model.h"
#include "app_window/toolkit.h"

using namespace pelbo;

namespace {

DeviceCardModel::Texts texts_of(const Json& device) {
  return card_texts(device, card_kind(member(device, "device_type")));
}

std::string chip(const Json& device, const std::string& key) {
  for (const auto& [k, text] : texts_of(device).chips)
    if (k == key) return text;
  return "(no chip " + key + ")";
}

Json with_telemetry(const char* type, Json telemetry) {
  return {{"device_id", "d1"}, {"device_type", type}, {"telemetry", std::move(telemetry)}};
}

}  // namespace

TEST(DeviceCardModel, KindsFixTheAccentBadgeAndChips) {
  struct Case {
    Json type;
    const char* word;
    std::string accent;
    const char* icon;
    std::vector<std::string> chips;
  };
  for (const Case& c : {
           Case{"mobile", "Phone", SOFT_PURPLE, "phone", {"battery", "notif", "whatsapp", "calls"}},
           Case{"server", "Server", AMBER, "server", {"cpu", "ram", "disk", "uptime"}},
           Case{"pc", "PC", CYAN, "laptop", {"battery", "cpu", "ram", "disk"}},
           Case{Json(), "PC", CYAN, "laptop", {"battery", "cpu", "ram", "disk"}},
       }) {
    const CardKind& k = card_kind(c.type);
    EXPECT_EQ(k.word, c.word);
    EXPECT_EQ(k.accent, c.accent);
    EXPECT_EQ(k.icon, c.icon);
    std::vector<std::string> keys;
    for (const auto& chip : k.chips) keys.push_back(chip.key);
    EXPECT_EQ(keys, c.chips) << c.word;
  }
}

TEST(DeviceCardModel, NamesAndSubtitles) {
  EXPECT_EQ(texts_of({{"device_id", "d1"}, {"name", std::string(40, 'n')}}).name, std::string(27, 'n') + "…");
  EXPECT_EQ(texts_of({{"device_id", "d1"}, {"name", ""}, {"hostname", "desk-7"}}).name, "desk-7");
  EXPECT_EQ(texts_of({{"device_id", "d1"}}).name, "d1");
  EXPECT_EQ(texts_of({{"device_id", "srv"}, {"device_type", "server"}, {"platform", "Linux"}}).sub, "Linux · srv");
  EXPECT_EQ(texts_of({{"device_id", "ph"}, {"device_type", "mobile"}, {"telemetry", {{"model", "Pixel 8"}}}}).sub,
            "Phone · Pixel 8 · ph");
  EXPECT_EQ(texts_of({{"device_id", "ph"}, {"device_type", "mobile"}}).sub, "Phone · ph");
  // Only phones show a model.
  EXPECT_EQ(texts_of({{"device_id", "pc_x"}, {"device_type", "pc"}, {"telemetry", {{"model", "X1"}}}}).sub, "PC · pc_x");
}

TEST(DeviceCardModel, OnlineFlagWinsOverStatus) {
  EXPECT_FALSE(card_online({{"online", false}, {"status", "online"}}));
  EXPECT_TRUE(card_online({{"status", "online"}}));
  // The card doesn't read the presence block.
  EXPECT_FALSE(card_online({{"presence", {{"state", "online"}}}}));
  EXPECT_FALSE(card_online({{"online", nullptr}, {"status", "online"}}));
}

TEST(DeviceCardModel, ChipTexts) {
  struct Case {
    Json device;
    const char* key;
    const char* text;
  };
  for (const Case& c : {
           Case{with_telemetry("pc", Json::object()), "battery", "AC"},
           Case{with_telemetry("pc", {{"battery_pct", 86.6}, {"is_charging", true}}), "battery", "87% ⚡"},
           Case{with_telemetry("pc", {{"battery_pct", "40"}, {"is_charging", false}}), "battery", "40%"},
           Case{with_telemetry("pc", {{"cpu_pct", 12.5}}), "cpu", "CPU 12%"},
           Case{with_telemetry("pc", {{"cpu_pct", "busy"}}), "cpu", "CPU —"},
           Case{with_telemetry("pc", {{"ram_pct", 63.7}}), "ram", "RAM 64%"},
           Case{with_telemetry("pc", {{"ram_pct", "nan"}}), "ram", "RAM —"},
           Case{with_telemetry("pc", {{"disk_free_gb", 118.4}}), "disk", "118 GB free"},
           Case{with_telemetry("server", Json::object()), "disk", "Disk —"},
           Case{with_telemetry("server", {{"uptime_hours", 47.9}}), "uptime", "Up 48 h"},
           Case{with_telemetry("server", {{"uptime_hours", 48}}), "uptime", "Up 2 days"},
           Case{with_telemetry("server", {{"uptime_hours", 100}}), "uptime", "Up 4 days"},
           Case{with_telemetry("server", Json::object()), "uptime", "Up —"},
           Case{with_telemetry("mobile", {{"unread_notifications", 3.9}}), "notif", "3 alerts"},
           Case{with_telemetry("mobile", {{"unread_whatsapp", "lots"}}), "whatsapp", "0 WhatsApp"},
           Case{with_telemetry("mobile", Json::object()), "calls", "0 missed"},
           Case{with_telemetry("mobile", {{"missed_calls", 2}}), "calls", "2 missed"},
           Case{{{"device_id", "d1"}, {"device_type", "mobile"}, {"telemetry", "broken"}}, "battery", "AC"},
       })
    EXPECT_EQ(chip(c.device, c.key), c.text) << c.device.dump();
}

TEST(DeviceCardModel, SeenLine) {
  const double now = 1'800'000'000;
  DeviceCardModel card({{"device_id", "d1"}, {"online", true}, {"last_seen", now - 4}}, "pc_me");
  bool flipped = false;
  card.update_device(card.dev, flipped);
  EXPECT_EQ(card.seen_text(now), "Live now");
  card.update_device({{"device_id", "d1"}, {"online", false}, {"last_seen", now - 4}}, flipped);
  EXPECT_EQ(card.seen_text(now), "Last seen just now");
  card.update_device({{"device_id", "d1"}, {"online", false}, {"last_seen", now - 180}, {"commands_handled", 12}},
                     flipped);
  EXPECT_EQ(card.seen_text(now), "Last seen 3m ago · 12 commands");
  card.update_device({{"device_id", "d1"}, {"online", true}, {"commands_handled", 0}}, flipped);
  EXPECT_EQ(card.seen_text(now), "Last seen —");
}

TEST(DeviceCardModel, OnlineStateFlipsOnlyWhenItChanges) {
  DeviceCardModel card({{"device_id", "ph"}, {"device_type", "mobile"}}, "pc_me");
  EXPECT_FALSE(card._online.has_value());
  bool flipped = false;
  card.update_device({{"device_id", "ph"}, {"online", false}}, flipped);
  EXPECT_TRUE(flipped);  // the first update always draws it
  card.update_device({{"device_id", "ph"}, {"online", false}, {"name", "P"}}, flipped);
  EXPECT_FALSE(flipped);
  card.update_device({{"device_id", "ph"}, {"status", "online"}}, flipped);
  EXPECT_TRUE(flipped);
  EXPECT_EQ(card._online, true);

  const OnlineLook on = online_look(true), off = online_look(false);
  EXPECT_EQ(on.pill_text, "●  Online");
  EXPECT_EQ(on.pill_color, GREEN);
  EXPECT_EQ(on.pill_fill, tint(GREEN, 0.16));
  EXPECT_EQ(on.edge, mix(BORDER, GREEN, 0.25));
  EXPECT_EQ(off.pill_text, "●  Offline");
  EXPECT_EQ(off.pill_color, DIM);
  EXPECT_EQ(off.edge, BORDER);
}

TEST(DeviceCardModel, ButtonsByKindAndSelf) {
  auto row = [](const Json& device, const std::string& self) {
    std::vector<std::string> texts;
    for (const auto& b : DeviceCardModel(device, self).buttons())
      texts.push_back(b.text + (b.online_only ? "*" : "") + "/" + b.kind);
    return texts;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(row({{"device_id", "ph"}, {"device_type", "mobile"}}, "pc_me"),
            (V{"Ring*/secondary", "Send link / note*/secondary", "Rename/ghost", "Remove/danger"}));
  EXPECT_EQ(row({{"device_id", "srv"}, {"device_type", "server"}}, "pc_me"),
            (V{"Open Server page/secondary", "Rename/ghost", "Remove/danger"}));
  EXPECT_EQ(row({{"device_id", "pc_me"}, {"device_type", "pc"}}, "pc_me"), (V{"Rename/ghost"}));
  EXPECT_TRUE(DeviceCardModel({{"device_id", "pc_me"}}, "pc_me").is_self);
  EXPECT_FALSE(DeviceCardModel(Json::object(), "").is_self);
}

TEST(DeviceCardModel, ActionNamesAndToasts) {
  DeviceCardModel named({{"device_id", "ph"}, {"name", "Pixel"}, {"hostname", "host"}}, "");
  DeviceCardModel host({{"device_id", "ph"}, {"hostname", "host"}}, "");
  EXPECT_EQ(named.phone_name(), "Pixel");
  EXPECT_EQ(host.phone_name(), "phone");
  EXPECT_EQ(host.rename_name(), "host");
  EXPECT_EQ(host.remove_name(), "ph");
  EXPECT_EQ(named.ring_payload().dump(), R"({"message":"Find My Phone","duration_sec":15})");

  auto show = [](const CardToast& t) { return t.kind + "|" + t.title + "|" + t.message; };
  EXPECT_EQ(show(rename_toast({{"success", true}}, "Desk")), "success|Device Renamed|Renamed to 'Desk'");
  EXPECT_EQ(show(rename_toast({{"success", false}, {"error", "Name taken"}}, "Desk")), "error|Rename Failed|Name taken");
  EXPECT_EQ(show(rename_toast(Json::object(), "Desk")), "error|Rename Failed|Could not rename device");
  EXPECT_EQ(show(remove_toast({{"success", true}}, "Pixel")), "info|Device Removed|'Pixel' removed.");
  EXPECT_EQ(show(remove_toast({{"error", "HTTP 500"}}, "Pixel")), "error|Remove Failed|HTTP 500");
  EXPECT_EQ(show(remove_toast("odd", "Pixel")), "error|Remove Failed|Could not remove device");
}
