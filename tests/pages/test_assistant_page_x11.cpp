#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "app_window/mp3_player.h"
#include "app_window/pages/activity_page.h"
#include "app_window/pages/assistant_page.h"
#include "base/base64.h"
#include "support/page_scene.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::PageScene;
using pelbo::testing::SceneOptions;
using pelbo::testing::with_interp;

namespace {

// A short MP3 of silence: MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz,
// whose side information is all zero.
std::string silent_mp3() {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x00';
  std::string mp3;
  for (int i = 0; i < 12; ++i) mp3 += frame;
  return mp3;
}

// The hub's side of the assistant: answers each command by its query, or
// holds it until the test releases it; queries without an answer are never
// answered.
class Responder {
 public:
  explicit Responder(pelbo::testing::TestHub& hub) : hub_(hub) {
    hub.on_frame([this](const Json& frame) {
      if (!frame.is_object() || frame.value("type", "") != "send_to_device") return;
      const std::string query = frame["payload"].value("query", "");
      const std::string id = frame.value("request_id", "");
      std::lock_guard lock(mutex_);
      asked_.push_back(frame);
      if (held_.count(query)) {
        waiting_[query] = id;
      } else if (auto it = answers_.find(query); it != answers_.end()) {
        hub_.send({{"type", "command_result"}, {"request_id", id}, {"result", it->second}});
      }
    });
  }
  void answer(const std::string& query, Json result, bool hold = false) {
    std::lock_guard lock(mutex_);
    answers_[query] = std::move(result);
    if (hold) held_.insert(query);
  }
  // Sends a held answer once its command has arrived.
  bool release(const std::string& query) {
    if (!hub_.wait_until([&] {
          std::lock_guard lock(mutex_);
          return waiting_.count(query) > 0;
        }))
      return false;
    std::lock_guard lock(mutex_);
    held_.erase(query);
    return hub_.send({{"type", "command_result"}, {"request_id", waiting_[query]}, {"result", answers_[query]}});
  }
  std::vector<Json> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool wait_asked(std::size_t count) {
    return hub_.wait_until([&] { return asked().size() >= count; });
  }

 private:
  pelbo::testing::TestHub& hub_;
  std::mutex mutex_;
  std::map<std::string, Json> answers_;
  std::set<std::string> held_;
  std::map<std::string, std::string> waiting_;
  std::vector<Json> asked_;
};

struct AssistantScene {
  explicit AssistantScene(tk::Interp& tk) : scene(tk, options()), app(scene.app), responder(scene.fx.hub) {
    page = dynamic_cast<AssistantPage*>(app.page("assistant"));
  }
  static SceneOptions options() {
    SceneOptions o;
    o.show = "assistant";
    return o;
  }
  ChatView& chat() { return *page->chat; }
  ChatMessagePtr last() { return chat().messages().back(); }
  std::string shown(const ChatMessagePtr& m) { return app.tk.call({chat().canvas, "itemcget", m->text_id, "-text"}); }
  std::string meta(const ChatMessagePtr& m) { return app.tk.call({chat().canvas, "itemcget", m->meta_id, "-text"}); }
  // Waits until the newest message is settled.
  bool settled() { return scene.settle([&] { return !last()->pending; }); }

  PageScene scene;
  PelboDesktopApp& app;
  Responder responder;
  AssistantPage* page = nullptr;
};

}  // namespace

TEST(AssistantPage, CommandsTravelThroughTheHubAndRepliesSettleTheirPlaceholders) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  with_interp([](tk::Interp& tk) {
    AssistantScene s(tk);
    ASSERT_NE(s.page, nullptr);
    auto& hub = s.scene.fx.hub;
    Responder& r = s.responder;
    const double now = s.app.clock.wall();

    // "Volume 40": the user's bubble, the animated placeholder, then the reply.
    r.answer("Volume 40", {{"success", true}, {"reply", "Volume set to 40%."}, {"fast_path", true},
                           {"timings", {{"llm_ms", 3}}}},
             true);
    s.page->input->set("  Volume 40 ");
    s.page->submit();
    EXPECT_EQ(s.page->input->get(), "");
    ASSERT_EQ(s.chat().messages().size(), 2u);
    EXPECT_EQ(s.chat().messages()[0]->who, "user");
    EXPECT_EQ(s.shown(s.chat().messages()[0]), "Volume 40");
    ChatMessagePtr wait = s.last();
    EXPECT_TRUE(wait->pending);
    EXPECT_EQ(s.shown(wait), "Thinking");
    ASSERT_TRUE(r.wait_asked(1));
    const Json sent = r.asked()[0];
    EXPECT_EQ(sent["target_device_id"], "pc_my_pc");
    EXPECT_EQ(sent["payload"], (Json{{"query", "Volume 40"}, {"return_audio", true}, {"session_id", "pc_app"}}));

    // The hub's activity for it turns the feed's amber mark into the green check in place.
    s.app.show_page("activity");
    auto* activity = dynamic_cast<ActivityPage*>(s.app.page("activity"));
    ASSERT_NE(activity, nullptr);
    const Json running = {{"id", "cmd-1"}, {"status", "running"}, {"source", "pc"}, {"query", "Volume 40"}, {"ts", now}};
    ASSERT_TRUE(s.scene.play({{"frames", Json::array({{{"type", "activity"}, {"entry", running}}})}}));
    const ActivityFeed::Row* row = activity->feed->row("cmd-1");
    ASSERT_NE(row, nullptr);
    const std::string tag = row->tag;
    const std::string glyph = row->items.at("glyph");
    EXPECT_EQ(tk.call({activity->feed->canvas, "itemcget", glyph, "-fill"}), AMBER);
    ASSERT_TRUE(r.release("Volume 40"));
    Json done = running;
    done.update({{"status", "done"}, {"reply", "Volume set to 40%."}, {"fast_path", true}, {"latency_ms", 84}});
    ASSERT_TRUE(s.scene.play({{"frames", Json::array({{{"type", "activity"}, {"entry", done}}})}}));
    ASSERT_EQ(activity->feed->row("cmd-1"), row);
    EXPECT_EQ(row->tag, tag);
    EXPECT_EQ(tk.call({activity->feed->canvas, "itemcget", glyph, "-fill"}), GREEN);
    EXPECT_EQ(activity->stats_text, "1 commands \u00b7 100% ok \u00b7 \u26a1 100% fast \u00b7 p50 84 ms");
    s.app.show_page("assistant");
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.shown(wait), "Volume set to 40%.");
    EXPECT_EQ(s.meta(wait), "\u26a1 fast path  \u00b7  0 ms");
    EXPECT_FALSE(wait->error);

    // A chip: the model's time and three of the tools.
    r.answer("What's my battery?",
             {{"reply", "Your battery is at 81% and charging."},
              {"timings", {{"llm_ms", 812}}},
              {"tools", Json::array({{{"name", "battery"}}, {{"name", "system_info"}}, {{"name", "power"}},
                                     {{"name", "screen"}}, {{"name", "apps"}}})}});
    tk.call({s.page->chips.at(0).path, "invoke"});
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.meta(s.last()), "LLM 812 ms  \u00b7  battery, system_info, power  \u00b7  0 ms");

    // A failure without texts, and a reply that holds Tcl's special characters.
    r.answer("Take a screenshot", {{"success", false}});
    s.page->send("Take a screenshot");
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.shown(s.last()), "That didn't work.");
    EXPECT_TRUE(s.last()->error);
    const std::string odd = "Ran [exec touch x] with {braces} and $HOME \\ too";
    r.answer("Echo", {{"reply", odd}});
    s.page->send("Echo");
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.shown(s.last()), odd);
    EXPECT_FALSE(std::filesystem::exists("x"));

    // The spoken reply plays because "Speak replies" was on when it was sent.
    r.answer("Say hi", {{"reply", "Hi!"}, {"audio_base64", base64_encode(silent_mp3())}});
    s.page->send("Say hi");
    ASSERT_TRUE(s.settled());
    // (SDL's dummy driver stands in for the sound card.)
    EXPECT_TRUE(s.scene.settle([&] { return s.app.audio->started() == 1; }));
    EXPECT_EQ(s.app.audio->ready(), std::optional<bool>(true));

    // No answer: the engine's wait ends after 60 s.
    s.page->send("Pause music");
    ASSERT_TRUE(r.wait_asked(6));
    // The engine arms its wait once the command has left: a move of the
    // clock before that is made again.
    bool timed_out = false;
    for (int tries = 0; tries < 5 && !timed_out; ++tries) {
      s.scene.fx.engine_clock.advance(61);
      timed_out = s.scene.settle([&] { return !s.last()->pending; }, 2.0);
    }
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(s.shown(s.last()), "The hub took too long to answer.");
    EXPECT_EQ(s.meta(s.last()), "timeout  \u00b7  0 ms");
    EXPECT_FALSE(s.scene.screenshot("assistant_chat", 1180, 760).empty());

    // The history steps back over what was sent.
    s.page->_history_step(-1);
    EXPECT_EQ(s.page->input->get(), "Pause music");
    s.page->_history_step(+1);
    EXPECT_EQ(s.page->input->get(), "");

    // An answer that comes after Clear shows nothing.
    r.answer("Late one", {{"reply", "Too late"}}, true);
    s.page->send("Late one");
    s.page->clear();
    EXPECT_TRUE(s.chat().welcome_shown());
    ASSERT_TRUE(r.release("Late one"));
    ASSERT_TRUE(s.scene.drain());
    hub.wait_until([] { return true; }, 0.2);
    ASSERT_TRUE(s.scene.drain());
    EXPECT_TRUE(s.chat().messages().empty());
    EXPECT_TRUE(s.chat().welcome_shown());
    EXPECT_FALSE(s.scene.screenshot("assistant_welcome", 1180, 760).empty());

    // The quick tools: an empty recipient shows the error line and sends nothing.
    s.page->toggle_quick_tools();
    EXPECT_TRUE(s.page->quick_open);
    tk.call({"update"});
    const std::size_t before = r.asked().size();
    s.page->send_message();
    tk.call({"update"});
    EXPECT_TRUE(s.page->message_error_shown);
    EXPECT_EQ(tk.call({"winfo", "ismapped", s.page->message_error}), "1");
    EXPECT_FALSE(s.scene.screenshot("assistant_quick_tools", 1180, 760).empty());
    s.page->message_to->set("+15551234567");
    s.page->message_body->set("On my way");
    s.page->send_message();
    tk.call({"update"});
    EXPECT_FALSE(s.page->message_error_shown);
    EXPECT_EQ(tk.call({"winfo", "ismapped", s.page->message_error}), "0");
    s.page->send_meeting();
    ASSERT_TRUE(r.wait_asked(before + 2));
    const auto asked = r.asked();
    EXPECT_EQ(asked[before]["payload"]["query"], "Send a WhatsApp message to '+15551234567' saying: 'On my way'");
    EXPECT_EQ(asked[before + 1]["payload"]["query"],
              "Schedule a Google Calendar meeting titled 'Discussion' tomorrow at 3 PM");
  });
}

TEST(AssistantPage, WithTheEngineStoppedThePlaceholderResolvesAtOnce) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    AssistantScene s(tk);
    ASSERT_NE(s.page, nullptr);
    s.app.node->stop();
    ASSERT_TRUE(s.app.join_node(10));
    s.page->send("Volume 40");
    ASSERT_EQ(s.chat().messages().size(), 2u);
    EXPECT_FALSE(s.last()->pending);
    EXPECT_TRUE(s.last()->error);
    EXPECT_EQ(s.shown(s.last()), "The Pelbo engine isn't running yet \u2014 try again in a moment.");
    EXPECT_EQ(s.meta(s.last()), "0 ms");
    // Sending the same text again stores it once; nothing is spoken.
    s.page->send("Volume 40");
    EXPECT_EQ(s.page->history.entries(), std::vector<std::string>{"Volume 40"});
    EXPECT_EQ(s.app.audio->started(), 0);

    // The keys of the input: Return sends, Up brings the last text back.
    const std::string input = s.page->input->path;
    s.page->input->set("Open YouTube");
    tk.call({"event", "generate", input, "<Return>"});
    EXPECT_EQ(s.chat().messages().size(), 6u);
    EXPECT_EQ(s.page->input->get(), "");
    tk.call({"event", "generate", input, "<Up>"});
    EXPECT_EQ(s.page->input->get(), "Open YouTube");
    tk.call({"event", "generate", input, "<Up>"});
    EXPECT_EQ(s.page->input->get(), "Volume 40");
    tk.call({"event", "generate", input, "<Down>"});
    EXPECT_EQ(s.page->input->get(), "Open YouTube");
    tk.call({"event", "generate", input, "<Down>"});  // past the newest: what was typed
    EXPECT_EQ(s.page->input->get(), "");
    EXPECT_EQ(s.page->history.position(), std::nullopt);
  });
}
