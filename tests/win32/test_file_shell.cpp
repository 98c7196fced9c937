// The shell's file places as Wine gives them. The Recycle Bin itself is not
// checked here: Wine answers success for a delete with undo but keeps the
// file, so that check belongs on a real Windows machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "base/paths.h"
#include "platform/file_shell.h"
#include "platform/screen.h"
#include "platform/window_control.h"
#include "wine_display.h"

using namespace pelbo;

TEST(Win32FileShell, DriveRootsWithTheirSpace) {
  auto drives = platform::file_shell().drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].name, "C:\\");
  EXPECT_EQ(drives[0].label, "C: drive");
  ASSERT_TRUE(drives[0].total_bytes);
  ASSERT_TRUE(drives[0].free_bytes);
  EXPECT_GT(*drives[0].total_bytes, 0u);
  EXPECT_LE(*drives[0].free_bytes, *drives[0].total_bytes);
  for (const auto& d : drives) EXPECT_NE(d.name.substr(0, 1), "A") << d.name;
}

TEST(Win32FileShell, KnownFoldersAreTheUsersFolders) {
  for (auto f : {platform::KnownFolder::desktop, platform::KnownFolder::documents, platform::KnownFolder::downloads}) {
    auto path = platform::file_shell().known_folder(f);
    ASSERT_TRUE(path);
    EXPECT_TRUE(std::filesystem::path(utf8_path(*path)).is_absolute()) << *path;
    EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
  }
}

TEST(Win32FileShell, RecycleBinRefusesWildCards) {
  EXPECT_EQ(platform::file_shell().move_to_recycle_bin("C:\\users\\*"), "There's nothing at C:\\users\\*.");
}

TEST(Win32Screen, WorkAreasHaveAPrimary) {
  REQUIRE_WINE_DISPLAY();
  auto areas = platform::system_screen().work_areas();
  ASSERT_FALSE(areas.empty());
  int primaries = 0;
  for (const auto& a : areas) {
    primaries += a.primary;
    EXPECT_GT(a.work.width, 0);
    EXPECT_GT(a.work.height, 0);
  }
  EXPECT_EQ(primaries, 1);
}

TEST(Win32WindowControl, PlaceMovesAndSizesAWindow) {
  REQUIRE_WINE_DISPLAY();
  HWND window = CreateWindowExW(0, L"STATIC", L"ZavirOV place test", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  auto handle = static_cast<platform::WindowHandle>(reinterpret_cast<uintptr_t>(window));
  ASSERT_TRUE(platform::window_control().place(handle, 140, 120, 500, 400));
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 400);
  DestroyWindow(window);
}
