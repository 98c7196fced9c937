#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_window/toast.h"
#include "app_window/widget_kit.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "support/fake_clock.h"
#include "support/manual_ui_timer.h"
#include "support/require.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

#ifndef _WIN32
// Last: X11 defines names such as None that the other headers use.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::ManualUiTimer;
using pelbo::testing::with_interp;

namespace {

// One monitor whose work area stops 48 pixels above the bottom.
class OneMonitor final : public platform::ScreenSource {
 public:
  std::vector<platform::Rect> monitors() override { return {{0, 0, 1920, 1080}}; }
  platform::Rect primary() override { return {0, 0, 1920, 1080}; }
  std::vector<platform::MonitorArea> work_areas() override { return {{{0, 0, 1920, 1032}, true}}; }
  platform::Rect virtual_desktop() override { return primary(); }
  std::optional<platform::Point> cursor_pos() override { return std::nullopt; }
  std::string grab(const platform::Rect& area, RgbaImage& out) override {
    return platform::system_screen().grab(area, out);
  }
};

// Lets the X server and Tk catch up (drawing, geometry) without moving time.
void settle(tk::Interp& tk) {
  for (int i = 0; i < 3; ++i) tk.call({"update"});
}

// The bottom right of the screen as a PNG in the build's screenshot folder.
void screenshot(tk::Interp& tk, const std::string& name) {
  settle(tk);
  RgbaImage picture;
  const std::string error = platform::system_screen().grab({1920 - 420, 1032 - 560, 420, 560}, picture);
  ASSERT_EQ(error, "");
  const auto dir = std::filesystem::path("screenshots");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / (name + ".png"), std::ios::binary) << encode_png(picture);
}

// The manager with its timers on a fake clock: time moves only in advance().
struct ToastRig {
  explicit ToastRig(tk::Interp& tk_) : tk(tk_), kit(tk, 1.0), toasts(kit, ".", closing, &screen, &timers) {
    tk.call({".", "configure", "-background", BG});
    tk.call({"wm", "geometry", ".", "900x500+100+100"});
    entry = ".entry";
    tk.call({"entry", entry});
    tk.call({"pack", entry});
    tk.call({"update"});
    tk.call({"focus", "-force", entry});
  }
  void advance(double seconds) {
    timers.advance(seconds);
    settle(tk);
  }
  tk::Interp& tk;
  FakeClock clock;
  ManualUiTimer timers{clock};
  WidgetKit kit;
  std::atomic<bool> closing{false};
  OneMonitor screen;
  ToastManager toasts;
  std::string entry;
};

std::string geometry_of(tk::Interp& tk, const Toast& t) { return tk.call({"wm", "geometry", t.window}); }

#ifndef _WIN32
// The bounding shape of an X window, as the server holds it.
std::vector<platform::Rect> shape_of(unsigned long long window) {
  std::vector<platform::Rect> rects;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return rects;
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, static_cast<Window>(window), ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) rects.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  if (r) XFree(r);
  XCloseDisplay(d);
  return rects;
}
#endif

}  // namespace

TEST(Toast, KindsAndTheirLooks) {
  EXPECT_STREQ(Toast::kind_of("warning").kind, "info");
  EXPECT_STREQ(Toast::kind_of("warning").accent, CYAN);
  EXPECT_STREQ(Toast::kind_of("warning").icon, "bolt");
  EXPECT_STREQ(Toast::kind_of("phone").accent, SOFT_PURPLE);
  EXPECT_EQ(nearest_work_area({{{0, 0, 1920, 1040}, true}, {{1920, 0, 1280, 984}, false}}, 2500, 300),
            (platform::Rect{1920, 0, 1280, 984}));
  EXPECT_EQ(nearest_work_area({{{0, 0, 1920, 1040}, true}, {{1920, 0, 1280, 984}, false}}, -50, 300),
            (platform::Rect{0, 0, 1920, 1040}));
  EXPECT_FALSE(nearest_work_area({}, 0, 0));
  using R = platform::Rect;
  EXPECT_EQ(rounded_bands(20, 12, 4),
            (std::vector<R>{{2, 0, 16, 1}, {1, 1, 18, 1}, {0, 2, 20, 8}, {1, 10, 18, 1}, {2, 11, 16, 1}}));
  EXPECT_EQ(rounded_bands(6, 4, 0), (std::vector<R>{{0, 0, 6, 4}}));
  // The radius is held to half the smaller side.
  EXPECT_EQ(rounded_bands(6, 4, 50), (std::vector<R>{{1, 0, 4, 1}, {0, 1, 6, 2}, {1, 3, 4, 1}}));
  EXPECT_TRUE(rounded_bands(0, 4, 2).empty());
}

TEST(Toast, EveryKindStacksBottomRightAndAFifthPushesTheOldestOut) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ToastRig rig(tk);
    auto& m = rig.toasts;
    m.show("Saved", "The file is on your desktop.", {}, "success", 30);
    m.show("Couldn't open it", "The program isn't installed on this PC.", {}, "error", 30);
    m.show("\xE2\x8F\xB0 Stretch", "Time to stand up for a minute.", {}, "reminder", 30);
    m.show("Pelbo", "Opening the dashboard", "open my dashboard", "info", 30);
    ASSERT_EQ(m.shown.size(), 4u);
    rig.advance(0.1);  // six steps of 16 ms fade them in
    // Newest at the bottom, 16 from the work area's edges, 10 between.
    Toast& newest = *m.shown.back();
    EXPECT_EQ(geometry_of(tk, newest), "344x" + std::to_string(newest.height) + "+1560+" +
                                           std::to_string(1032 - 16 - newest.height));
    Toast& below = *m.shown[2];
    EXPECT_EQ(geometry_of(tk, below), "344x" + std::to_string(below.height) + "+1560+" +
                                          std::to_string(1032 - 16 - newest.height - 10 - below.height));
    EXPECT_NEAR(newest.alpha, 0.97, 1e-9);
#ifndef _WIN32
    // On X11 the window is cut to the card's rounded outline.
    const auto frame = std::stoull(tk.call({"wm", "frame", newest.window}), nullptr, 0);
    EXPECT_EQ(shape_of(frame), rounded_bands(344, newest.height, 14));
#endif
    screenshot(tk, "toasts_four_kinds");

    // The oldest vanishes at once, without a fade, and its window, the one
    // freed last, comes back as the new toast at the bottom.
    Toast* oldest = m.shown.front().get();
    Toast* second = m.shown[1].get();
    const std::string second_place = geometry_of(tk, *second);
    m.show("Find My Phone", "Ringing your Pixel for 20 seconds.", {}, "phone", 30);
    EXPECT_EQ(m.shown.size(), 4u);
    EXPECT_TRUE(m.free.empty());
    EXPECT_EQ(m.shown.front().get(), second);
    EXPECT_EQ(m.shown.back().get(), oldest);
    EXPECT_EQ(oldest->shown_kind, "phone");
    EXPECT_NEAR(oldest->alpha, 0.19, 1e-9);  // hidden at once, now one step into its fade-in
    EXPECT_NE(geometry_of(tk, *second), second_place);  // moved up
    screenshot(tk, "toasts_fifth_pushes_oldest");

    // The pooled window is used again.
    m.close_all();
    EXPECT_TRUE(m.shown.empty() && m.free.empty());
  });
}

TEST(Toast, TextsAreClippedAndEmptyOnesAreNotShown) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ToastRig rig(tk);
    auto& m = rig.toasts;
    m.show("", "");
    EXPECT_TRUE(m.shown.empty());
    m.show("", "Only a message");
    ASSERT_EQ(m.shown.size(), 1u);
    const std::string query(100, 'q');
    m.show(std::string(70, 't'), "Heard you", query, "info", 30);
    Toast& t = *m.shown.back();
    EXPECT_EQ(t.shown_title, std::string(59, 't') + "\xE2\x80\xA6");
    EXPECT_EQ(t.shown_query, "\xE2\x80\x9C" + std::string(79, 'q') + "\xE2\x80\xA6\xE2\x80\x9D");
    const int with_query = t.height;
    m.show("Short", "No query here", {}, "info", 30);
    EXPECT_LT(m.shown.back()->height, with_query);
    screenshot(tk, "toasts_long_query");

    rig.closing = true;
    m.show("Late", "while closing");
    EXPECT_EQ(m.shown.size(), 3u);
  });
}

TEST(Toast, HoverHoldsLeavingDismissesLaterAndAClickFadesWithoutTakingFocus) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    ToastRig rig(tk);
    auto& m = rig.toasts;
    m.show("Held", "The pointer rests here", {}, "info", 0.3);
    Toast* t = m.shown.back().get();
    rig.advance(0.1);
    tk.call({"event", "generate", t->card.path, "<Enter>"});
    rig.advance(0.6);  // past its duration
    EXPECT_TRUE(t->visible);
    tk.call({"event", "generate", t->card.path, "<Leave>"});
    rig.advance(2.0);  // the pointer is looked for 80 ms after leaving
    EXPECT_TRUE(t->visible);  // 2 s after that, not before
    rig.advance(0.1);
    EXPECT_FALSE(t->visible);  // fading out
    rig.advance(0.1);
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(m.free.size(), 1u);

    m.show("Click me", "A click fades it", {}, "success", 30);
    Toast* c = m.shown.back().get();
    EXPECT_EQ(c, t);  // the pooled window again
    rig.advance(0.15);
    tk.call({"event", "generate", c->card.path + ".message", "<Button-1>"});
    EXPECT_FALSE(c->visible);
    EXPECT_EQ(m.shown.size(), 1u);  // fading out, still in its slot
    rig.advance(0.2);
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(c->alpha, 0.0);
    EXPECT_EQ(tk.call({"focus"}), rig.entry);
  });
}
