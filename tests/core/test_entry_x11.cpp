// The real program on the test display: a start without a device key opens
// the sign-in window before anything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/child_process.h"
#include "support/require.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"

using namespace pelbo::testing;
namespace fs = std::filesystem;

TEST(LaunchOnADisplay, WithoutAKeyTheSignInWindowOpensFirstAndClosingItEndsTheProgram) {
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path runtime = dir / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ChildProcess child({{ZAVIROV_EXE},
                      {{"HOME", dir.path().string()},
                       {"XDG_RUNTIME_DIR", runtime.string()},
                       {"LOCALAPPDATA", (dir / "local").string()},
                       {"DISPLAY", std::getenv("DISPLAY")},
                       {"PELBO_REMOTE_TOKEN", ""}}});
  const auto window = x11_find_window("Pelbo PC \xC2\xB7 Sign in");
  ASSERT_TRUE(window) << child.read_rest(1);
  const auto rect = x11_window_rect(*window);
  ASSERT_TRUE(rect);
  EXPECT_GT(rect->width, 300);
  EXPECT_GT(rect->height, 300);
  // Closing it is a cancelled sign-in: the program ends and saves nothing.
  ASSERT_TRUE(x11_close_window(*window));
  EXPECT_EQ(child.wait(), 0);
  EXPECT_FALSE(fs::exists(dir / "local" / "ZavirOV" / ".env"));
}
