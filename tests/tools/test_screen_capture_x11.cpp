// Screen capture and screenshots: monitor choice, fall-backs, shrinking and
// file names on fake screens, and real grabs under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "base/files.h"
#include "imaging/codec.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/x_test_window.h"
#include "tools/screen_capture.h"

using namespace pelbo;
using pelbo::testing::FakeClock;
using pelbo::testing::FakeScreen;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;

namespace {

RgbaImage decoded(const ScreenCapture& c) {
  auto bytes = base64_decode(c.jpeg_base64);
  EXPECT_TRUE(bytes.has_value());
  auto image = decode_jpeg(bytes.value_or(""));
  EXPECT_TRUE(image.has_value());
  return image.value_or(RgbaImage());
}

platform::Rect frame_of(const ScreenCapture& c) { return {c.left, c.top, c.width, c.height}; }

}  // namespace

TEST(ScreenCapture, ChoosingTheMonitor) {
  // Monitor 2 lies left of the primary, monitor 3 above it.
  FakeScreen screen({{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}, {0, -720, 1280, 720}});
  screen.cursor = platform::Point{-1, 500};
  struct Case {
    const char* target;
    platform::Rect frame;
    const char* label;
  } cases[] = {
      {"All", {-1280, -720, 3200, 1800}, "All Screens (3 monitors)"},
      {"combined", {-1280, -720, 3200, 1800}, "All Screens (3 monitors)"},
      {"monitor 3", {0, -720, 1280, 720}, "Monitor 3"},
      {"1", {0, 0, 1920, 1080}, "Monitor 1"},
      {"monitor 4", {-1280, 0, 1280, 1024}, "Monitor 2"},  // no such monitor: the one under the cursor
      {"active", {-1280, 0, 1280, 1024}, "Monitor 2"},
  };
  for (const Case& c : cases) {
    ScreenCapture got = capture_screen_image(screen, c.target, {1920, 1920}, 60);
    EXPECT_EQ(frame_of(got), c.frame) << c.target;
    EXPECT_EQ(got.label, c.label) << c.target;
  }
  screen.cursor = platform::Point{5000, 5000};  // outside every monitor: monitor 1
  EXPECT_EQ(capture_screen_image(screen, "active").label, "Monitor 1");
  screen.cursor.reset();
  EXPECT_EQ(capture_screen_image(screen, "active").label, "Monitor 1");

  FakeScreen single({{0, 0, 1920, 1080}});
  single.cursor = platform::Point{100, 100};
  ScreenCapture one = capture_screen_image(single, "monitor 2");
  EXPECT_EQ(one.label, "Monitor 1");
  EXPECT_EQ(capture_screen_image(single, "all").label, "All Screens (1 monitors)");
}

TEST(ScreenCapture, FallBackReportsThePrimarysFrame) {
  // The primary is the second monitor in enumeration order.
  FakeScreen screen({{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}}, 1);
  screen.failing = {{-1920, 0, 1920, 1080}, {-1920, 0, 4480, 1440}};
  for (const char* target : {"1", "all"}) {
    ScreenCapture got = capture_screen_image(screen, target, {800, 800}, 60);
    EXPECT_EQ(frame_of(got), (platform::Rect{0, 0, 2560, 1440})) << target;
    EXPECT_EQ(got.label, "Monitor 2") << target;
  }
  screen.failing.push_back({0, 0, 2560, 1440});
  try {
    capture_screen_image(screen, "1");
    ADD_FAILURE() << "no grab succeeded, yet a capture came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Couldn't capture the screen: fake grab failure");
  }
}

TEST(ScreenCapture, ShrinksIntoTheBoxKeepingTheCapturedSize) {
  FakeScreen screen({{0, 0, 3840, 2160}});
  screen.fill[0] = 200, screen.fill[1] = 40, screen.fill[2] = 40, screen.fill[3] = 0;  // transparent: encoded as RGB
  ScreenCapture got = capture_screen_image(screen, "1", {800, 800}, 60);
  EXPECT_EQ(got.width, 3840);
  EXPECT_EQ(got.height, 2160);
  RgbaImage picture = decoded(got);
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 450);

  FakeScreen small({{0, 0, 640, 480}});
  RgbaImage kept = decoded(capture_screen_image(small, "1", {1280, 720}, 80));  // never enlarged
  EXPECT_EQ(kept.width, 640);
  EXPECT_EQ(kept.height, 480);
}

TEST(ScreenCapture, ScreenshotsGoToTheDesktopWithUniqueNames) {
  TempDir home;
  std::filesystem::create_directories(home / "Desktop");
  ScopedEnv env("HOME", home.path().string());
  FakeScreen screen({{0, 0, 64, 32}, {64, 0, 16, 16}});
  FakeClock clock(1000.0, 1700000000.75);

  Json first = take_screenshot(screen, clock);
  Json second = take_screenshot(screen, clock);
  ASSERT_TRUE(succeeded(first)) << first.dump();
  ASSERT_TRUE(succeeded(second)) << second.dump();
  std::string path = first["file_path"];
  EXPECT_EQ(path, (home / "Desktop" / "screenshot_1700000000.png").string());
  EXPECT_EQ(first["message"], "Screenshot saved to " + path);
  EXPECT_EQ(second["file_path"], (home / "Desktop" / "screenshot_1700000000_2.png").string());
  auto png = decode_png(read_file(path).value_or(""));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 80);  // the whole virtual desktop
  EXPECT_EQ(png->height, 32);

  screen.failing = {{0, 0, 80, 32}};
  EXPECT_EQ(take_screenshot(screen, clock, home / "x.png"),
            (Json{{"success", false}, {"error", "Couldn't capture the screen: fake grab failure"}}));
}

TEST(ScreenCaptureX11, ARedWindowDecodesRedWithItsMonitorLabel) {
  PELBO_REQUIRE_DISPLAY();
  pelbo::testing::XTestWindow window(300, 200, 200, 150, 0xff0000);
  ASSERT_TRUE(window.ok());
  platform::Rect primary = platform::system_screen().primary();
  window.raise();  // above any window another test program opened meanwhile
  ScreenCapture got = capture_screen_image("active", {primary.width, primary.height}, 90);
  EXPECT_EQ(got.label, "Monitor 1");
  EXPECT_EQ(frame_of(got), primary);
  RgbaImage picture = decoded(got);
  ASSERT_EQ(picture.width, primary.width);
  const uint8_t* p = picture.at(400, 275);
  EXPECT_GT(p[0], 230);
  EXPECT_LT(p[1], 25);
  EXPECT_LT(p[2], 25);
}

TEST(ScreenCaptureX11, ScreenshotHasTheScreensSize) {
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  Json answer = take_screenshot(dir / "shot.png");
  ASSERT_TRUE(succeeded(answer)) << answer.dump();
  auto png = decode_png(read_file(dir / "shot.png").value_or(""));
  ASSERT_TRUE(png.has_value());
  platform::Rect desk = platform::system_screen().virtual_desktop();
  EXPECT_EQ(png->width, desk.width);
  EXPECT_EQ(png->height, desk.height);
}
