// One copy per session with the Windows backend: the named mutex and events
// within one process, and two real processes through the stand-in program.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance.h"
#include "support/callback_recorder.h"

using namespace pelbo;
using pelbo::testing::CallbackRecorder;

namespace {

// A test name of its own per case, so no case sees another's objects.
std::string unique_name(const char* what) {
  return std::string("ZavirOVTest") + what + std::to_string(GetCurrentProcessId());
}

// The stand-in program beside this test, with its output read line by line.
class Child {
 public:
  explicit Child(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::filesystem::path exe = std::filesystem::path(self).parent_path() / INSTANCE_HOLDER_EXE;
    std::wstring cmd = L"\"" + exe.wstring() + L"\" " + args;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_write = nullptr, in_read = nullptr;
    CreatePipe(&out_, &out_write, &sa, 0);
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    CreatePipe(&in_read, &in_, &sa, 0);
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_write;
    si.hStdError = out_write;
    si.hStdInput = in_read;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
      process_ = pi.hProcess;
      CloseHandle(pi.hThread);
    }
    CloseHandle(out_write);
    CloseHandle(in_read);
  }
  ~Child() {
    if (process_) {
      if (!wait(0)) TerminateProcess(process_, 99);
      CloseHandle(process_);
    }
    close_stdin();
    CloseHandle(out_);
  }

  std::optional<std::string> read_line(double timeout_sec = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeout_sec * 1000));
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      DWORD avail = 0;
      if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr)) return std::nullopt;  // closed
      if (avail == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        Sleep(5);  // polling a real child's output
        continue;
      }
      char buf[512];
      DWORD got = 0;
      if (!ReadFile(out_, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr) || got == 0) return std::nullopt;
      buffer_.append(buf, got);
    }
  }
  std::string read_rest() {
    std::string out;
    while (auto line = read_line()) out += *line + "\n";
    return out;
  }
  void close_stdin() {
    if (in_) CloseHandle(in_);
    in_ = nullptr;
  }
  std::optional<int> wait(double timeout_sec = 20) {
    if (!process_ || WaitForSingleObject(process_, DWORD(timeout_sec * 1000)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return int(code);
  }

 private:
  HANDLE process_ = nullptr;
  HANDLE out_ = nullptr;
  HANDLE in_ = nullptr;
  std::string buffer_;
};

struct Launch {
  std::optional<int> exit_code;
  std::string output;
};
Launch launch(const std::wstring& args) {
  Child c(L"launch " + args);
  c.close_stdin();
  Launch r;
  r.output = c.read_rest();
  r.exit_code = c.wait();
  return r;
}

}  // namespace

TEST(Win32Instance, TheNamedObjectsOfTheSession) {
  const std::string name = unique_name("Objects");
  SingleInstance running(name), other(name);
  EXPECT_FALSE(other.signal(SingleInstance::SHOW));  // no copy: the event cannot be opened
  ASSERT_TRUE(running.acquire());
  EXPECT_FALSE(other.acquire());

  const std::wstring prefix = L"Local\\" + std::wstring(name.begin(), name.end());
  HANDLE show = OpenEventW(SYNCHRONIZE, FALSE, (prefix + L".Show").c_str());
  HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, (prefix + L".Quit").c_str());
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (prefix + L".Instance").c_str());
  ASSERT_TRUE(show && quit && mutex);
  // Created unsignalled, and not owned by the running copy.
  EXPECT_EQ(WaitForSingleObject(show, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
  ReleaseMutex(mutex);
  // Auto-reset: one signal wakes one wait.
  ASSERT_TRUE(other.signal(SingleInstance::QUIT));
  EXPECT_EQ(WaitForSingleObject(quit, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(quit, 0), DWORD(WAIT_TIMEOUT));
  for (HANDLE h : {show, quit, mutex}) CloseHandle(h);

  running.release();
  EXPECT_TRUE(other.acquire());
}

TEST(Win32Instance, ListenerHearsBothSignalsShowFirst) {
  const std::string name = unique_name("Listen");
  SingleInstance running(name), other(name);
  ASSERT_TRUE(running.acquire());
  ASSERT_TRUE(other.signal(SingleInstance::QUIT));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  ASSERT_TRUE(other.signal(SingleInstance::SHOW));
  CallbackRecorder r;
  running.listen(r.on("show"), r.on("quit"));
  running.listen(r.on("second show"), r.on("second quit"));  // one listener only
  ASSERT_TRUE(r.wait_for_count(2));
  running.release();
  EXPECT_EQ(r.seen(), (std::vector<std::string>{"show", "quit"}));
  EXPECT_FALSE(other.signal(SingleInstance::SHOW));  // released: the events are gone
}

TEST(Win32Instance, LaterLaunchesBesideARunningCopy) {
  Child holder(L"hold");
  ASSERT_EQ(holder.read_line(), "ready");

  Launch plain = launch(L"");
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.output, "");
  EXPECT_EQ(holder.read_line(), "show");

  Launch tray = launch(L"--tray");
  EXPECT_EQ(tray.exit_code, 0);
  EXPECT_EQ(tray.output, "");
  Launch quit = launch(L"--quit");
  EXPECT_EQ(quit.exit_code, 0);
  EXPECT_EQ(holder.read_line(), "quit");  // the --tray launch sent no Show
  EXPECT_EQ(holder.read_line(), "released");

  EXPECT_EQ(launch(L"--quit").exit_code, 1);
  Launch next = launch(L"");
  EXPECT_EQ(next.exit_code, 3);
  EXPECT_EQ(next.output, "acquired\n");

  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
}
