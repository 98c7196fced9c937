#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/require.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"
#include "ui/hud_toast.h"

using namespace pelbo;
using pelbo::testing::TempDir;

namespace {

constexpr double WAIT = 20.0;  // generous: only a stuck toast takes this long

std::string chars(size_t n, const std::string& piece = "a") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

TEST(HudToastLayout, ClipsQueryAndMessageByCharacters) {
  struct Case {
    std::string query, message, want_query, want_message;
  } cases[] = {
      {chars(30), chars(150), "\"" + chars(30) + "\"", chars(150)},
      {chars(31), chars(151), "\"" + chars(28) + "...\"", chars(147) + "..."},
      {chars(40), chars(200), "\"" + chars(28) + "...\"", chars(147) + "..."},
      // Characters, not bytes: each "é" is two bytes.
      {chars(30, "\xC3\xA9"), chars(151, "\xC3\xA9"), "\"" + chars(30, "\xC3\xA9") + "\"",
       chars(147, "\xC3\xA9") + "..."},
      {"", "hi", "", "hi"},
  };
  for (const auto& c : cases) {
    ToastLayout l = toast_layout(c.message, c.query, 1920, 1080);
    EXPECT_EQ(l.query_text, c.want_query) << c.query;
    EXPECT_EQ(l.message_text, c.want_message) << c.message;
  }
}

TEST(HudToastLayout, SitsAtTheBottomRightButNeverOffTheTopLeft) {
  struct Case {
    int sw, sh, x, y;
  } cases[] = {{1920, 1080, 1476, 910}, {1280, 1024, 836, 854}, {453, 179, 10, 10}, {454, 180, 10, 10},
               {300, 100, 10, 10}};
  for (const auto& c : cases) {
    ToastLayout l = toast_layout("m", "", c.sw, c.sh);
    EXPECT_EQ(l.x, c.x) << c.sw;
    EXPECT_EQ(l.y, c.y) << c.sh;
    EXPECT_EQ(l.width, 420);
    EXPECT_EQ(l.height, 120);
  }
}

TEST(HudToast, AnEmptyMessageStartsNoThread) { EXPECT_EQ(show_desktop_toast("Title", "", "query"), nullptr); }

TEST(HudToast, AppearsBottomRightWithClippedTextsAndClosesOnAClick) {
  PELBO_REQUIRE_DISPLAY();
  auto toast = show_desktop_toast("Not shown", chars(200, "m"), chars(40, "q"), 60.0);
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(toast->wait_shown(WAIT)) << toast->error();
  ToastView v = *toast->view();
  EXPECT_EQ(v.query_text, "\"" + chars(28, "q") + "...\"");
  EXPECT_EQ(v.message_text, chars(147, "m") + "...");

  // 24 from the right, 50 from the bottom of the screen.
  auto screen = pelbo::testing::x11_screen_size();
  ASSERT_TRUE(screen);
  auto rect = pelbo::testing::x11_window_rect(v.window_id);
  ASSERT_TRUE(rect);
  EXPECT_TRUE(rect->viewable);
  EXPECT_EQ(rect->x, screen->first - 420 - 24);
  EXPECT_EQ(rect->y, screen->second - 120 - 50);
  EXPECT_EQ(rect->width, 420);
  EXPECT_EQ(rect->height, 120);

  // A screenshot: the window's background at its edge, the 1-pixel outline
  // 2 pixels in, and the background again inside the frame.
  EXPECT_EQ(pelbo::testing::x11_pixel(rect->x + 1, rect->y + 60), 0x0B0F19u);
  EXPECT_EQ(pelbo::testing::x11_pixel(rect->x + 2, rect->y + 60), 0x38BDF8u);
  EXPECT_EQ(pelbo::testing::x11_pixel(rect->x + 417, rect->y + 60), 0x38BDF8u);
  EXPECT_EQ(pelbo::testing::x11_pixel(rect->x + 5, rect->y + 115), 0x0B0F19u);

  ASSERT_TRUE(pelbo::testing::x11_click_in(v.window_id, rect->x + 200, rect->y + 90));
  EXPECT_TRUE(toast->wait_closed(WAIT));
  EXPECT_EQ(toast->error(), "");
  EXPECT_FALSE(pelbo::testing::x11_window_rect(v.window_id));
}

TEST(HudToast, ClosesOnItsTimer) {
  PELBO_REQUIRE_DISPLAY();
  auto toast = show_desktop_toast("T", "Short-lived", "", 0.2);
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->wait_closed(WAIT));
  EXPECT_EQ(toast->error(), "");
}

TEST(HudToast, TclSyntaxInTheTextsIsShownLiterally) {
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  auto marker = dir / "evaluated";
  std::string message = "[exec touch " + marker.string() + "] {open \\ brace $HOME \\n\";";
  std::string query = "[exec touch " + marker.string() + "]";
  auto toast = show_desktop_toast("[exec touch " + marker.string() + "]", message, query, 60.0);
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(toast->wait_shown(WAIT)) << toast->error();
  ToastView v = *toast->view();
  EXPECT_EQ(v.message_text, message);
  EXPECT_EQ(v.query_text, "\"" + query.substr(0, 28) + "...\"");
  // The close mark, at the header's right end.
  ASSERT_TRUE(pelbo::testing::x11_click_in(v.window_id, v.x + 400, v.y + 18));
  EXPECT_TRUE(toast->wait_closed(WAIT));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(HudToast, FourToastsFromFourThreadsAtOnce) {
  PELBO_REQUIRE_DISPLAY();
  for (int round = 0; round < 2; ++round) {
    std::vector<std::shared_ptr<HudToast>> toasts(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&toasts, i] { toasts[i] = show_desktop_toast("T", "Toast " + std::to_string(i), "", 0.5); });
    }
    for (auto& t : threads) t.join();
    for (auto& toast : toasts) {
      ASSERT_NE(toast, nullptr);
      EXPECT_TRUE(toast->wait_shown(WAIT)) << toast->error();
    }
    for (auto& toast : toasts) {
      EXPECT_TRUE(toast->wait_closed(WAIT));
      EXPECT_EQ(toast->error(), "");
    }
  }
}
