// The shell's file places as Wine gives them. Wine has no drive or size
// rules for a Recycle Bin and answers the shell's file operation with "not
// implemented", so the guard's decisions are checked over the records the
// shell reports, and under Wine only that a delete answers without a dialog
// and never falsely.
#include <gtest/gtest.h>

#include <windows.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>

#include "base/paths.h"
#include "platform/file_shell.h"
#include "platform/screen.h"
#include "platform/win32/recycle_guard.h"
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

TEST(Win32RecycleBin, ADeleteForGoodIsStoppedBeforeItBegins) {
  using platform::win32::RecycleRecord;
  RecycleRecord recycled;
  EXPECT_EQ(platform::win32::before_delete(TSF_DELETE_RECYCLE_IF_POSSIBLE | TSF_COPY_HARD_LINK, recycled), S_OK);
  EXPECT_FALSE(recycled.refused_permanent);
  // No recycle flag: a USB stick, a network share, too big for the bin.
  RecycleRecord permanent;
  EXPECT_EQ(platform::win32::before_delete(TSF_NORMAL, permanent), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  EXPECT_TRUE(permanent.refused_permanent);
}

TEST(Win32RecycleBin, AnswersFromWhatTheShellReported) {
  using platform::win32::RecycleRecord;
  auto ran = [](HRESULT result, bool in_bin) {
    RecycleRecord r;
    platform::win32::after_delete(result, in_bin, r);
    return r;
  };
  RecycleRecord refused;
  refused.refused_permanent = true;
  const std::string couldnt = "Windows couldn't move it to the Recycle Bin (code ";
  struct Case {
    HRESULT performed;
    bool aborted;
    RecycleRecord record;
    std::string answer;
  } cases[] = {
      {S_OK, false, ran(S_OK, true), ""},
      {HRESULT_FROM_WIN32(ERROR_CANCELLED), true, refused,
       "Windows can't put it in the Recycle Bin (its drive has no bin, or it's too big for it), so it was left "
       "where it is."},
      {S_OK, false, ran(S_OK, false), "Windows deleted it without putting it in the Recycle Bin."},
      {S_OK, true, ran(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), false), couldnt + "0x80070020)."},
      {E_NOTIMPL, false, RecycleRecord{}, couldnt + "0x80004001)."},
      // Success with no word of the item: not taken as recycled.
      {S_OK, false, RecycleRecord{}, couldnt + "0x80004005)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::win32::recycle_answer(c.performed, c.aborted, c.record), c.answer) << c.answer;
}

TEST(Win32RecycleBin, ADeleteAnswersWithoutADialogAndNeverFalsely) {
  auto dir = std::filesystem::temp_directory_path() / "zavirov-recycle-test";
  std::filesystem::create_directories(dir);
  auto file = dir / "keep-or-bin.txt";
  std::ofstream(file) << "x";
  std::string answer = platform::file_shell().move_to_recycle_bin(path_utf8(file));
  // Under Wine the operation is not implemented: the file stays and the answer says so.
  if (answer.empty()) {
    EXPECT_FALSE(std::filesystem::exists(file));
  } else {
    EXPECT_TRUE(std::filesystem::exists(file)) << answer;
    EXPECT_EQ(answer.rfind("Windows ", 0), 0u) << answer;
  }
  std::filesystem::remove_all(dir);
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
