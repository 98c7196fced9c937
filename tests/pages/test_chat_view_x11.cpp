#include <gtest/gtest.h>

#include <sstream>

#include "app_window/pages/chat_view.h"
#include "app_window/toolkit.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_ui_timer.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::AppFixture;
using pelbo::testing::AppFixtureOptions;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeUiTimer;
using pelbo::testing::with_interp;

namespace {

// A conversation in a plain frame of the real window, its animation and
// resize timers on a fake clock.
struct ChatHost {
  explicit ChatHost(tk::Interp& tk_, int width = 800, int height = 500)
      : tk(tk_), fx(tk_, no_engine()), timer(clock) {
    tk.call({"wm", "minsize", ".", 1, 1});
    tk.call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height) + "+0+0"});
    host = ".chathost";
    tk.call({"frame", host, "-background", SURFACE});
    tk.call({"place", host, "-x", 0, "-y", 0, "-relwidth", 1, "-relheight", 1});
    tk.call({"grid", "rowconfigure", host, 0, "-weight", 1});
    tk.call({"grid", "columnconfigure", host, 0, "-weight", 1});
    view = std::make_unique<ChatView>(*fx.app, host, PageEnv{clock, timer});
    tk.call({"grid", view->canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
    tk.call({"grid", view->scrollbar.path, "-row", 0, "-column", 1, "-sticky", "ns"});
    tk.call({"grid", "remove", view->scrollbar.path});
    settle();
  }
  static AppFixtureOptions no_engine() {
    AppFixtureOptions o;
    o.engine = false;
    return o;
  }
  // Lets the window take its size and runs the coalesced resize.
  void settle() {
    tk.call({"update"});
    timer.advance(0.05);
    tk.call({"update"});
  }
  std::string item(const std::string& id, const char* option) {
    return tk.call({view->canvas, "itemcget", id, option});
  }
  std::vector<double> coords(const std::string& id) {
    std::istringstream in(tk.call({view->canvas, "coords", id}));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  // The canvas position shown at the view's top edge.
  double top_pixel() { return std::stod(tk.call({view->canvas, "canvasy", 0})); }
  double first_visible() {
    std::istringstream in(tk.call({view->canvas, "yview"}));
    double first = 0;
    in >> first;
    return first;
  }

  tk::Interp& tk;
  AppFixture fx;
  FakeClock clock;
  FakeUiTimer timer;
  std::string host;
  std::unique_ptr<ChatView> view;
};

}  // namespace

TEST(ChatView, BubblesAreWholeAndThePlaceholderAnimates) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ChatHost h(tk);
    ChatView& v = *h.view;
    EXPECT_TRUE(v.welcome_shown());
    EXPECT_EQ(v.wrap(), chat_wrap(ChatMetrics{}, 800));

    ChatMessagePtr user = v.add(USER_ROLE, "x");
    EXPECT_FALSE(v.welcome_shown());
    EXPECT_EQ(user->tag, "m1");
    // A one-character message: a bubble of two corners and 2, its pieces
    // meeting on whole pixels.
    const auto a = h.coords(user->shape["a"]);
    const auto tl = h.coords(user->shape["tl"]);
    const auto tr = h.coords(user->shape["tr"]);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_GE(tr[0] - tl[0], 30);
    EXPECT_EQ(a[0], tl[0] + 14);
    EXPECT_EQ(a[2], tr[0] - 14);
    EXPECT_EQ(tr[0], 800 - 16);
    EXPECT_EQ(h.item(user->text_id, "-fill"), "#FFFFFF");
    EXPECT_EQ(h.item(user->shape["top"], "-state"), "hidden");  // no edge on the user's bubble

    ChatMessagePtr wait = v.add(PELBO_ROLE, "Thinking", true);
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Thinking");
    EXPECT_EQ(h.item(wait->text_id, "-fill"), MUTED);
    EXPECT_EQ(h.item(wait->shape["left"], "-state"), "normal");
    h.timer.advance(0.35);
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Thinking.");
    h.timer.advance(0.70);
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Thinking...");
    h.timer.advance(2.10);  // step 9, 3.15 s after it was added
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Thinking.  3s");
    EXPECT_EQ(wait->text, "Thinking");

    v.update_message(wait, "Volume set to 40%.", "\u26a1 fast path  \u00b7  84 ms");
    EXPECT_FALSE(wait->pending);
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Volume set to 40%.");
    EXPECT_EQ(h.item(wait->text_id, "-fill"), TEXT);
    EXPECT_EQ(h.item(wait->meta_id, "-text"), "\u26a1 fast path  \u00b7  84 ms");
    h.timer.advance(1.0);  // the animation stopped
    EXPECT_EQ(h.item(wait->text_id, "-text"), "Volume set to 40%.");
    // The message ends below its meta line.
    EXPECT_GT(wait->bottom, h.coords(wait->shape["bl"])[1]);

    ChatMessagePtr failed = v.add(PELBO_ROLE, "Thinking", true);
    v.update_message(failed, "That didn't work.", "12 ms", true);
    EXPECT_EQ(h.item(failed->text_id, "-fill"), SOFT_RED);
    EXPECT_EQ(h.item(failed->shape["top"], "-fill"), tint(RED, 0.45, SURFACE));

    // A right-click on a message copies what it says now.
    h.tk.call({"update"});
    const auto box = h.coords(failed->text_id);
    h.tk.call({"event", "generate", v.canvas, "<Motion>", "-x", static_cast<int>(box[0]) + 4, "-y",
               static_cast<int>(box[1]) + 6});
    h.tk.call({"event", "generate", v.canvas, "<ButtonPress-3>", "-x", static_cast<int>(box[0]) + 4, "-y",
               static_cast<int>(box[1]) + 6});
    h.tk.call({"update"});
    ASSERT_FALSE(h.fx.toasts.empty());
    EXPECT_EQ(h.fx.toasts.back().title, "Copied");
    EXPECT_EQ(h.fx.toasts.back().message, "That didn't work.");
    EXPECT_EQ(h.tk.call({"clipboard", "get"}), "That didn't work.");

    v.clear();
    EXPECT_TRUE(v.welcome_shown());
    EXPECT_TRUE(v.messages().empty());
    EXPECT_EQ(h.tk.call({v.canvas, "find", "withtag", "m1"}), "");
    // A reply to a cleared placeholder changes nothing.
    v.update_message(failed, "late", "1 ms");
    EXPECT_EQ(h.tk.call({v.canvas, "find", "withtag", failed->tag}), "");
  });
}

TEST(ChatView, KeepsTheNewest120AndFollowsOnlyFromTheBottom) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ChatHost h(tk, 700, 400);
    ChatView& v = *h.view;
    ChatMessagePtr first = v.add(PELBO_ROLE, "Thinking", true);
    for (int i = 2; i <= 121; ++i) v.add(i % 2 ? PELBO_ROLE : USER_ROLE, "message " + std::to_string(i));
    ASSERT_EQ(v.messages().size(), 120u);
    EXPECT_EQ(v.messages().front()->text, "message 2");
    EXPECT_FALSE(first->held);
    EXPECT_EQ(h.timer.pending(), 0u);  // the trimmed placeholder stopped animating
    v.update_message(first, "late");
    EXPECT_EQ(h.tk.call({v.canvas, "find", "withtag", first->tag}), "");
    EXPECT_TRUE(v.scrollbar_shown());
    EXPECT_TRUE(v.at_bottom());

    // Scrolled up, a reply and an update leave the view where it is.
    h.tk.call({v.canvas, "yview", "moveto", 0.2});
    const double at = h.top_pixel();
    EXPECT_FALSE(v.at_bottom());
    ChatMessagePtr wait = v.add(PELBO_ROLE, "Thinking", true);
    v.update_message(wait, "A reply\nover two lines");
    EXPECT_EQ(h.top_pixel(), at);
    // The user's own message always scrolls to the bottom.
    v.add(USER_ROLE, "mine");
    EXPECT_TRUE(v.at_bottom());

    // The wheel scrolls only while the scrollbar shows.
    const double before = h.first_visible();
    v.scroll_pixels(-120);
    EXPECT_LT(h.first_visible(), before);

    v.clear();
    h.tk.call({"update"});
    EXPECT_FALSE(v.scrollbar_shown());
    EXPECT_EQ(h.first_visible(), 0);
    v.scroll_pixels(-120);
    EXPECT_EQ(h.first_visible(), 0);
  });
}

TEST(ChatView, WrapFollowsTheWidthWithinItsBounds) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ChatHost h(tk, 300, 400);
    ChatView& v = *h.view;
    ChatMessagePtr m = v.add(PELBO_ROLE, std::string(400, 'w'));
    EXPECT_EQ(v.wrap(), 220);
    EXPECT_EQ(h.item(m->text_id, "-width"), "220");
    h.tk.call({"wm", "geometry", ".", "1800x400"});
    h.settle();
    EXPECT_EQ(v.wrap(), 720);
    EXPECT_EQ(h.item(m->text_id, "-width"), "720");
    // Resizes within 40 ms are one pass.
    h.tk.call({"wm", "geometry", ".", "900x400"});
    h.tk.call({"update"});
    h.tk.call({"wm", "geometry", ".", "1000x400"});
    h.tk.call({"update"});
    EXPECT_EQ(h.timer.pending(), 1u);
    h.timer.advance(0.05);
    EXPECT_EQ(v.wrap(), chat_wrap(ChatMetrics{}, 1000));
  });
}
