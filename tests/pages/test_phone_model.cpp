#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_window/pages/phone_model.h"
#include "app_window/toolkit.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;

namespace {

Json phone(const std::string& id, bool online, double last_seen, Json telemetry = Json::object()) {
  return {{"device_id", id}, {"device_type", "mobile"}, {"name", id == "ph_a" ? "Pixel" : "Galaxy"},
          {"online", online}, {"last_seen", last_seen}, {"telemetry", telemetry}};
}

struct Toast {
  std::string title, message, kind;
  double duration;
};
struct Sent {
  std::string device_id, action;
  Json payload;
  std::string success, title;
  std::function<void(const Json&)> done;
};

// The model on a fake clock with a recording host: the engine's devices
// and connection are fields, every request waits for the test to answer.
struct Rig {
  FakeClock clock;
  FakeUiTimer timer{clock};
  Json devices = Json::object();
  bool connected = true, visible = true, engine = true;
  std::vector<Toast> toasts;
  std::vector<Sent> actions, submits;
  std::vector<std::string> logs, focused, uploads;
  std::map<std::string, std::string> fields;
  std::optional<std::string> clip, picked;
  std::function<void(const Json&)> upload_done;
  int renders = 0;
  PhoneModel model;

  Rig()
      : model(PageEnv{clock, timer},
              PhoneHost{
                  [this] { return devices; },
                  [this] { return connected; },
                  [this] { return visible; },
                  [this](const std::string& t, const std::string& m, const std::string& k, double d) {
                    toasts.push_back({t, m, k, d});
                  },
                  [this](const std::string& line) { logs.push_back(line); },
                  [this](const std::string& id, const std::string& a, const Json& p, const std::string& s,
                         const std::string& t, std::function<void(const Json&)> done) {
                    if (!engine) {
                      if (done) done(Json{{"success", false}, {"error", "The Pelbo engine isn't running."}});
                      return;
                    }
                    actions.push_back({id, a, p, s, t, std::move(done)});
                  },
                  [this](const std::string& id, const std::string& a, const Json& p,
                         std::function<void(const Json&)> done) {
                    if (!engine) return false;
                    submits.push_back({id, a, p, "", "", std::move(done)});
                    return true;
                  },
                  [this](const std::string& f) { return fields[f]; },
                  [this](const std::string& f, const std::string& t) { fields[f] = t; },
                  [this](const std::string& f) { focused.push_back(f); },
                  [this] { return clip; },
                  [this](const std::string&) { return picked; },
                  [this](const std::string& path, std::function<void(const Json&)> done,
                         std::function<void(const std::string&)>) {
                    uploads.push_back(path);
                    upload_done = std::move(done);
                  },
                  [this] { ++renders; },
                  [this] { ++renders; },
              }) {}

  void follow(std::vector<Json> phones) {
    devices = Json::object();
    for (Json& p : phones) devices[p["device_id"].get<std::string>()] = p;
    model.sync();
  }
  // Answers the request at `i` (a device action or a submit).
  static void answer(Sent& s, const Json& a) {
    auto done = s.done;
    if (done) done(a);
  }
};

}  // namespace

TEST(PhoneModel, Tiles) {
  struct Case {
    const char* key;
    Json telemetry;
    bool online;
    TileView want;
  };
  const std::vector<Case> cases = {
      {"battery", {{"battery_pct", 29.6}, {"is_charging", false}}, true, {"30%", "On battery", AMBER, "battery"}},
      {"battery", {{"battery_pct", 14.9}}, true, {"15%", "On battery", RED, "battery"}},
      {"battery", {{"battery_pct", 5}, {"is_charging", true}}, true, {"5% \xE2\x9A\xA1", "Charging", TEXT, "battery"}},
      {"battery", {{"battery_pct", "n/a"}}, true, {"\xE2\x80\x94", "", TEXT, "battery"}},
      {"network", {{"network_type", "5g"}, {"last_ping_ms", 41.6}}, true, {"5G", "42 ms to the hub", TEXT, "globe"}},
      {"network", {{"network_type", "Wifi"}, {"last_ping_ms", 40}}, false, {"Wi-Fi", "", TEXT, "wifi"}},
      {"network", {{"network_type", ""}, {"last_ping_ms", 40}}, true, {"\xE2\x80\x94", "", TEXT, "wifi"}},
      {"network", {{"network_type", "NONE"}}, true, {"No network", "", AMBER, "wifi"}},
      {"network", {{"network_type", "cellular"}}, true, {"Mobile data", "", TEXT, "cellular"}},
      {"storage", {{"storage_free_gb", 99.95}, {"storage_total_gb", 128}}, true,
       {"100.0 GB free", "of 128 GB", TEXT, "disk"}},
      {"storage", {{"storage_free_gb", 100}}, true, {"100 GB free", "", TEXT, "disk"}},
      {"storage", {{"storage_free_gb", 1}, {"storage_total_gb", 0}}, true, {"1.0 GB free", "", TEXT, "disk"}},
      {"storage", {{"storage_free_gb", 6}, {"storage_total_gb", 100}}, true, {"6.0 GB free", "of 100 GB", AMBER, "disk"}},
      {"storage", {{"storage_free_gb", 4.9}, {"storage_total_gb", 100}}, true, {"4.9 GB free", "of 100 GB", RED, "disk"}},
      {"ram", {{"ram_pct", 85}}, true, {"85%", "in use", AMBER, "memory"}},
      {"ram", {{"ram_pct", 95.2}}, true, {"95%", "in use", RED, "memory"}},
      {"screen", {{"screen_on", false}}, true, {"Off", "Asleep", TEXT, "brightness"}},
      {"screen", {{"screen_on", 1}}, true, {"\xE2\x80\x94", "", TEXT, "brightness"}},
      {"notif", {{"unread_notifications", 3.9}}, true, {"3", "unread", TEXT, "bell"}},
      {"notif", {{"unread_notifications", 0}}, true, {"0", "all caught up", TEXT, "bell"}},
      {"whatsapp", {{"unread_whatsapp", 0}}, true, {"0", "no new messages", TEXT, "chat"}},
      {"calls", {{"missed_calls", 2}}, true, {"2", "to call back", SOFT_RED, "call"}},
      {"calls", {{"missed_calls", 0}}, true, {"0", "none missed", TEXT, "call"}},
      {"calls", Json::object(), true, {"\xE2\x80\x94", "", TEXT, "call"}},
  };
  for (const Case& c : cases) {
    const TileView got = tile_view(c.key, c.telemetry, c.online);
    EXPECT_EQ(got, c.want) << c.key << " " << c.telemetry.dump() << ": " << got.value << "|" << got.sub << "|"
                           << got.color << "|" << got.icon;
  }
}

TEST(PhoneModel, PresenceHeroAndLayout) {
  const double now = 1.7e9;
  const Json on = phone("ph_a", true, now - 2, {{"model", "Pixel 8"}, {"android_version", 14}});
  const Json off = phone("ph_a", false, now - 30);
  EXPECT_EQ(presence_view(std::nullopt, true, now), (PresenceView{"\xE2\x97\x8F  Not connected", DIM, "", MUTED}));
  const PresenceView hub = presence_view(on, false, now);
  EXPECT_EQ(hub.pill, "\xE2\x97\x8F  Hub offline");
  EXPECT_EQ(hub.pill_color, AMBER);
  EXPECT_EQ(hub.line, "Last known: " + presence_line(on, now));
  EXPECT_EQ(presence_view(on, true, now), (PresenceView{"\xE2\x97\x8F  Online", GREEN, presence_line(on, now), GREEN}));
  EXPECT_EQ(presence_view(off, true, now).pill, "\xE2\x97\x8F  Offline");
  EXPECT_EQ(presence_view(off, true, now).line_color, SOFT);

  EXPECT_EQ(hero_view(on, true, now).model, "Pixel 8 \xC2\xB7 Android 14");
  EXPECT_EQ(hero_view(on, true, now).banner, "");
  EXPECT_EQ(hero_view(off, true, now).model, "Android");
  EXPECT_EQ(hero_view(off, true, now).banner, "Phone is offline \xE2\x80\x94 actions work again as soon as it reconnects.");
  EXPECT_EQ(hero_view(on, false, now).banner, "This PC isn't connected to the hub \xE2\x80\x94 reconnecting\xE2\x80\xA6");
  EXPECT_EQ(hero_view(std::nullopt, true, now).name, "No phone connected");

  EXPECT_FALSE(phone_layout(99));
  EXPECT_EQ(phone_layout(639)->tile_cols, 2);
  EXPECT_EQ(phone_layout(639)->cols, 1);
  EXPECT_EQ(phone_layout(640)->tile_cols, 4);
  EXPECT_EQ(phone_layout(719)->cols, 1);
  EXPECT_EQ(*phone_layout(1200), (PhoneLayout{2, 4, 1050, 508, 492}));
  EXPECT_EQ(with_commas(50001), "50,001");
  EXPECT_EQ(with_commas(999), "999");
  EXPECT_EQ(with_commas(1234567), "1,234,567");
}

TEST(PhoneModel, FollowsOnePhoneAndResetsOnASwitch) {
  Rig r;
  r.follow({phone("ph_a", true, 100), phone("ph_b", true, 50)});
  ASSERT_EQ(r.model._phone_id, "ph_a");
  // The other reports more recently: the page stays.
  r.follow({phone("ph_a", true, 100), phone("ph_b", true, 500)});
  EXPECT_EQ(r.model._phone_id, "ph_a");
  ASSERT_EQ(r.submits.size(), 1u);  // the first list was asked
  EXPECT_TRUE(r.model._notif_busy);

  // A pending volume send for ph_a, then ph_a goes offline: the page moves,
  // the late list answer is dropped and the level never goes to ph_b.
  r.model.volume_moved(40);
  r.follow({phone("ph_a", false, 100), phone("ph_b", true, 500)});
  EXPECT_EQ(r.model._phone_id, "ph_b");
  EXPECT_EQ(r.model.notif_view().empty, "Loading notifications\xE2\x80\xA6");
  r.timer.advance(1);
  EXPECT_EQ(r.submits.size(), 1u);
  Rig::answer(r.submits[0], {{"success", true}, {"notifications", {{{"app", "Mail"}, {"title", "x"}}}}});
  EXPECT_TRUE(r.model._notif_rows.empty());
  EXPECT_FALSE(r.model._notif_busy);
  EXPECT_FALSE(r.model._vol_level);

  // Hidden: only marked dirty; shown again it syncs.
  r.visible = false;
  r.follow({});
  EXPECT_TRUE(r.model._dirty);
  EXPECT_EQ(r.model._phone_id, "ph_b");
  r.visible = true;
  r.model.on_show();
  EXPECT_FALSE(r.model._phone_id);
  EXPECT_FALSE(r.model.reachable());
  EXPECT_EQ(r.model.notif_view().empty, "Connect your phone to see its notifications here.");
}

TEST(PhoneModel, FetchRules) {
  Rig r;
  r.follow({phone("ph_a", true, 100, {{"unread_notifications", 1}})});
  ASSERT_EQ(r.submits.size(), 1u);
  EXPECT_EQ(r.submits[0].action, "phone_notifications");
  EXPECT_EQ(r.submits[0].payload.dump(), R"({"limit":20})");
  Rig::answer(r.submits[0], {{"success", true}, {"notifications", Json::array()}});
  EXPECT_EQ(r.model.notif_view().empty, "No recent notifications.");

  // Shown again within 15 s: nothing; the unread count changes inside the
  // gap: fetched once the gap is over.
  r.clock.advance(5);
  r.model.on_show();
  r.follow({phone("ph_a", true, 100, {{"unread_notifications", 2}})});
  EXPECT_EQ(r.submits.size(), 1u);
  r.clock.advance(10);
  r.model.sync();
  ASSERT_EQ(r.submits.size(), 2u);
  // The refresh button 2 s after that: fetches, but not while one runs.
  r.clock.advance(2);
  r.model.refresh_notifications();
  EXPECT_EQ(r.submits.size(), 2u);
  Rig::answer(r.submits[1], {{"success", true}, {"notifications", Json::array()}});
  r.model.refresh_notifications();
  EXPECT_EQ(r.submits.size(), 3u);
  Rig::answer(r.submits[2], {{"success", true}});
  // Unchanged count after the gap: nothing.
  r.clock.advance(20);
  r.model.sync();
  EXPECT_EQ(r.submits.size(), 3u);
  // On show after the gap: fetches.
  r.model.on_show();
  EXPECT_EQ(r.submits.size(), 4u);

  // The engine's loop down: the error shows as the empty text.
  Rig down;
  down.engine = false;
  down.follow({phone("ph_a", true, 100)});
  EXPECT_EQ(down.model.notif_view().empty, "The Pelbo engine isn't running.");
}

TEST(PhoneModel, NotificationAnswers) {
  Rig r;
  r.follow({phone("ph_a", true, 100)});
  // Access off without text: the hint, no rows, no status.
  Rig::answer(r.submits[0], {{"success", false}, {"access", false}});
  NotifView v = r.model.notif_view();
  EXPECT_EQ(v.hint, "Notification access is off on the phone.");
  EXPECT_EQ(v.empty, "");
  EXPECT_EQ(v.status, "");
  EXPECT_TRUE(v.rows->empty());

  // 35 items: the 20 newest.
  Json items = Json::array();
  for (int i = 0; i < 35; ++i) items.push_back({{"app", "App"}, {"title", std::to_string(i)}, {"time", 1.7e9 - 1000 + i}});
  r.model.refresh_notifications();
  Rig::answer(r.submits[1], {{"success", true}, {"notifications", items}});
  v = r.model.notif_view();
  ASSERT_EQ(v.rows->size(), 20u);
  EXPECT_EQ(v.rows->front().title, "34");
  EXPECT_EQ(v.hint, "");
  EXPECT_EQ(v.status.rfind("Updated ", 0), 0u);
  const auto version = v.version;

  // A failure after rows keeps them, with the status cut to 48 in SOFT_RED.
  r.model.refresh_notifications();
  EXPECT_EQ(r.model.notif_view().status, "Loading\xE2\x80\xA6");
  const std::string long_error(60, 'e');
  Rig::answer(r.submits[2], {{"success", false}, {"reply", long_error}});
  v = r.model.notif_view();
  EXPECT_EQ(v.rows->size(), 20u);
  EXPECT_EQ(v.version, version);
  EXPECT_EQ(v.status, std::string(47, 'e') + "\xE2\x80\xA6");
  EXPECT_EQ(v.status_color, SOFT_RED);

  // Before rows, a failure is the empty text; an answer that isn't a map is
  // the unexpected reply.
  Rig fresh;
  fresh.follow({phone("ph_a", true, 100)});
  Rig::answer(fresh.submits[0], Json::array());
  EXPECT_EQ(fresh.model.notif_view().empty, "The phone sent an unexpected reply.");
  EXPECT_EQ(fresh.model.notif_view().status, "");
}

TEST(PhoneModel, GateAndSimpleActions) {
  Rig r;
  r.model.ring();
  ASSERT_EQ(r.toasts.size(), 1u);
  EXPECT_EQ(r.toasts[0].title, "No phone connected");
  r.follow({phone("ph_a", false, 100)});
  r.model.ring();
  EXPECT_EQ(r.toasts.back().title, "Ring Pixel");
  EXPECT_EQ(r.toasts.back().message, "Pixel is offline.");
  r.connected = false;
  r.follow({phone("ph_a", true, 100)});
  r.fields["call"] = "  Mum ";
  r.model.call();
  EXPECT_EQ(r.toasts.back().message, "This PC isn't connected to the hub right now.");
  EXPECT_EQ(r.fields["call"], "  Mum ");
  EXPECT_TRUE(r.actions.empty());

  r.connected = true;
  r.model.sync();
  r.model.ring();
  r.model.call();
  r.model.media("next");
  ASSERT_EQ(r.actions.size(), 3u);
  EXPECT_EQ(r.actions[0].action, "ring_device");
  EXPECT_EQ(r.actions[0].payload, Json(PHONE_RING()));
  EXPECT_EQ(r.actions[0].success, "Ringing Pixel\xE2\x80\xA6");
  EXPECT_EQ(r.actions[1].payload.dump(), R"({"to":"Mum"})");
  EXPECT_EQ(r.actions[1].title, "Call Mum");
  EXPECT_EQ(r.actions[2].payload.dump(), R"({"action":"next"})");
  EXPECT_EQ(r.actions[2].success, "Next track.");
}

TEST(PhoneModel, TorchIsOptimisticAndRevertsOnFailure) {
  Rig r;
  r.follow({phone("ph_a", true, 100, {{"torch_on", false}})});
  EXPECT_EQ(r.model._torch, false);
  r.model.torch();
  r.model.torch();
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0].payload.dump(), R"({"on":true})");
  EXPECT_EQ(r.actions[0].success, "Flashlight on.");
  EXPECT_EQ(r.actions[1].payload.dump(), R"({"on":false})");
  EXPECT_EQ(r.model._torch, false);
  // A heartbeat within 8 s doesn't override the click.
  r.model.torch();
  r.clock.advance(3);
  r.follow({phone("ph_a", true, 100, {{"torch_on", false}})});
  EXPECT_EQ(r.model._torch, true);
  // The first click's failure reverts to what was believed before it.
  Rig::answer(r.actions[0], {{"success", false}, {"error", "no torch"}});
  EXPECT_EQ(r.model._torch, false);
  EXPECT_EQ(r.model._torch_user_ts, 0);
  // The engine down: reverted at once.
  r.engine = false;
  r.model.torch();
  EXPECT_EQ(r.model._torch, false);
}

TEST(PhoneModel, VolumeDragSendsOnceAndHoldsTheSlider) {
  Rig r;
  r.follow({phone("ph_a", true, 100, {{"volume_level", 20}})});
  EXPECT_EQ(r.model._vol_level, 20);
  r.model.volume_moved(20.2);  // the reported level: nothing
  EXPECT_FALSE(r.model._vol_job.pending());
  for (double v : {25.0, 33.0, 47.0, 60.0}) {
    r.model.volume_moved(v);
    r.timer.advance(0.1);
  }
  EXPECT_TRUE(r.submits.size() == 1u && r.submits[0].action == "phone_notifications");
  r.timer.advance(0.3);
  ASSERT_EQ(r.submits.size(), 2u);
  EXPECT_EQ(r.submits[1].action, "phone_volume");
  EXPECT_EQ(r.submits[1].payload.dump(), R"({"level":60})");
  EXPECT_EQ(r.logs.back(), "[UI] Phone volume 60%");
  // A heartbeat at 2 s still saying 20 leaves the slider.
  r.clock.advance(1.5);
  r.follow({phone("ph_a", true, 100, {{"volume_level", 20}})});
  EXPECT_EQ(r.model._vol_level, 60);
  // A failure: the pop-up, the slider stays.
  Rig::answer(r.submits[1], {{"success", false}});
  EXPECT_EQ(r.toasts.back().title, "Phone volume");
  EXPECT_EQ(r.toasts.back().message, "The volume didn't change.");
  r.clock.advance(2);
  r.model.sync();
  EXPECT_EQ(r.model._vol_level, 60);
  r.clock.advance(2);
  r.model.sync();
  EXPECT_EQ(r.model._vol_level, 20);
  // A successful answer with a level moves it.
  r.model.volume_moved(70);
  r.timer.advance(0.3);
  ASSERT_EQ(r.submits.size(), 3u);
  Rig::answer(r.submits[2], {{"success", true}, {"level", 68.6}});
  EXPECT_EQ(r.model._vol_level, 69);
  // The engine down.
  r.engine = false;
  r.model.volume_moved(10);
  r.timer.advance(0.3);
  EXPECT_EQ(r.toasts.back().message, "The Pelbo engine isn't running.");
}

TEST(PhoneModel, SendLinkNoteAndClipboard) {
  Rig r;
  r.follow({phone("ph_a", true, 100)});
  r.model.send_drop();
  EXPECT_EQ(r.toasts.back().message, "Paste a link or type a note first.");
  EXPECT_EQ(r.toasts.back().duration, 3.5);
  EXPECT_EQ(r.focused.back(), "send");

  r.fields["send"] = "www.pelbo.test";
  r.model.send_drop();
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(r.actions[0].payload.dump(), R"({"url":"https://www.pelbo.test"})");
  EXPECT_EQ(r.actions[0].success, "Link sent to Pixel.");
  EXPECT_EQ(r.actions[0].title, "Send to Pixel");
  // Edited while in flight: the new text stays.
  r.fields["send"] = "something new";
  Rig::answer(r.actions[0], {{"success", true}});
  EXPECT_EQ(r.fields["send"], "something new");

  r.fields["send"] = " call mum at 5 ";
  r.model.send_drop();
  EXPECT_EQ(r.actions[1].payload.dump(), R"({"text":"call mum at 5","title":"From PC"})");
  EXPECT_EQ(r.actions[1].success, "Note sent to Pixel.");
  Rig::answer(r.actions[1], {{"success", true}});
  EXPECT_EQ(r.fields["send"], "");

  r.clip = "  ";
  r.model.send_clipboard();
  EXPECT_EQ(r.toasts.back().message, "The PC clipboard has no text to send.");
  r.clip = std::string(50000, 'x');
  r.model.send_clipboard();
  ASSERT_EQ(r.actions.size(), 3u);
  EXPECT_EQ(r.actions[2].action, "set_clipboard");
  EXPECT_EQ(r.actions[2].payload["text"].get<std::string>().size(), 50000u);
  r.clip = std::string(50001, 'x');
  r.model.send_clipboard();
  EXPECT_EQ(r.actions.size(), 3u);
  EXPECT_EQ(r.toasts.back().message,
            "That's 50,001 characters \xE2\x80\x94 too much for the phone's clipboard (up to 50,000).");
}

TEST(PhoneModel, MessagesAlarmsAndTimers) {
  Rig r;
  r.follow({phone("ph_a", true, 100)});
  // WhatsApp with an empty message still becomes the Enter channel.
  r.model.message("whatsapp");
  EXPECT_EQ(r.model._channel, "whatsapp");
  EXPECT_EQ(r.toasts.back().title, "WhatsApp");
  EXPECT_EQ(r.focused.back(), "message");
  r.fields["message"] = "hi";
  r.model.to_entered();
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(r.actions[0].action, "phone_whatsapp");
  EXPECT_EQ(r.actions[0].payload.dump(), R"({"to":"","message":"hi"})");
  EXPECT_EQ(r.actions[0].title, "WhatsApp");
  Rig::answer(r.actions[0], {{"success", true}});
  EXPECT_EQ(r.fields["message"], "");
  // SMS with an empty To: the prompt and the focus on To.
  r.fields["message"] = "hi";
  r.model.message("sms");
  EXPECT_EQ(r.toasts.back().message, "Who should get the text? Type a name or number.");
  EXPECT_EQ(r.focused.back(), "to");
  r.fields["to"] = "Anna";
  r.model.message("sms");
  EXPECT_EQ(r.actions[1].payload.dump(), R"({"to":"Anna","message":"hi"})");
  EXPECT_EQ(r.actions[1].title, "SMS to Anna");

  struct Case {
    const char* field;
    const char* typed;
    Json payload;        // null: refused
    const char* text;    // the success text, or the pop-up
  };
  const std::vector<Case> cases = {
      {"alarm", "7:30 pm", {{"hour", 19}, {"minute", 30}, {"label", "Pelbo alarm"}}, "Alarm set for 7:30 PM."},
      {"alarm", "25:00", nullptr, "\xE2\x80\x9C" "25:00\xE2\x80\x9D isn't a time \xE2\x80\x94 try 7:30 am, 19:05 or 7 pm."},
      {"timer", "1.5h", {{"seconds", 5400}, {"label", "Pelbo timer"}}, "Timer set for 1h 30m."},
      {"timer", "0", nullptr,
       "\xE2\x80\x9C" "0\xE2\x80\x9D isn't a timer length \xE2\x80\x94 type minutes (up to 24 hours), like 5 or 2.5."},
  };
  for (const Case& c : cases) {
    r.fields[c.field] = c.typed;
    const std::size_t before = r.actions.size();
    if (std::string(c.field) == "alarm")
      r.model.alarm();
    else
      r.model.timer();
    if (c.payload.is_null()) {
      EXPECT_EQ(r.actions.size(), before) << c.typed;
      EXPECT_EQ(r.toasts.back().message, c.text);
    } else {
      ASSERT_EQ(r.actions.size(), before + 1) << c.typed;
      EXPECT_EQ(r.actions.back().payload, c.payload);
      EXPECT_EQ(r.actions.back().success, c.text);
    }
  }

  // A file: the picked path goes to the upload with the result's pop-ups.
  r.model.send_file();
  EXPECT_TRUE(r.uploads.empty());
  r.picked = "/tmp/report.pdf";
  r.model.send_file();
  ASSERT_EQ(r.uploads.size(), 1u);
  EXPECT_EQ(r.toasts.back().message, "Sending report.pdf\xE2\x80\xA6");
  r.upload_done({{"success", true}});
  EXPECT_EQ(r.toasts.back().message, "Sent report.pdf.");
  EXPECT_EQ(r.toasts.back().kind, "success");
}
