// The executor's Windows backends under Wine: clipboard text through the
// Win32 clipboard, and ending a process by its id.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/clipboard.h"
#include "platform/process_control.h"
#include "platform/win32/clipboard_native.h"

using namespace pelbo;

namespace {

struct Child {
  PROCESS_INFORMATION pi{};
  bool start() {
    // child_helper.exe, beside this program, sleeping.
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe(self, n);
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"child_helper.exe";
    std::wstring cmd = L"\"" + exe + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  }
  ~Child() {
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 0);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

}  // namespace

TEST(Win32Clipboard, UnicodeTextRoundTrips) {
  const std::string texts[] = {"plain", "caf\xC3\xA9 \xE2\x9A\xA1 \xF0\x9F\x98\x80", "two\r\nlines", ""};
  for (const auto& t : texts) {
    ASSERT_TRUE(platform::set_clipboard_text(t)) << t;
    EXPECT_EQ(platform::get_clipboard_text(), t);
    EXPECT_EQ(platform::win32::native_get_clipboard_text(), t);  // the Win32 clipboard itself, no fallback
  }
}

TEST(Win32ProcessControl, NamesAndEndsAProcessById) {
  EXPECT_EQ(platform::current_process_id(), static_cast<long long>(GetCurrentProcessId()));
  auto own = platform::process_name(platform::current_process_id());
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, "test_win32.exe");

  Child child;
  ASSERT_TRUE(child.start());
  long long pid = child.pi.dwProcessId;
  EXPECT_EQ(platform::process_name(pid), "child_helper.exe");
  EXPECT_TRUE(platform::process_running(pid));

  EXPECT_EQ(platform::request_end_process(pid).status, platform::EndStatus::requested);
  ASSERT_EQ(WaitForSingleObject(child.pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(platform::process_running(pid));
  DWORD code = 0;
  GetExitCodeProcess(child.pi.hProcess, &code);
  EXPECT_EQ(code, 1u);
}

TEST(Win32ProcessControl, NoSuchProcess) {
  for (long long pid : {-5LL, 0x1FFFFFFFFLL, 0x7FFFFFF0LL}) {
    EXPECT_EQ(platform::request_end_process(pid).status, platform::EndStatus::gone) << pid;
    EXPECT_FALSE(platform::process_name(pid)) << pid;
    EXPECT_FALSE(platform::process_running(pid)) << pid;
  }
}
