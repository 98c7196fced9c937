// The Windows process runner and owner-only files, under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/utf8.h"
#include "support/command_line_cases.h"

using namespace pelbo;

namespace {

std::wstring wide(const std::string& s) {
  auto u = utf8::to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(const wchar_t* w) {
  std::wstring_view v(w);
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(v.data()), v.size()));
}

// What the system itself reads from a command line.
std::vector<std::string> system_split(const std::string& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(wide(line).c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 0; argv && i < argc; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

std::filesystem::path exe_dir() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

std::string helper() { return (exe_dir() / "child_helper.exe").string(); }

// A fresh folder below the system's temporary folder.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() / ("pelbo-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                     std::to_string(GetTickCount64()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Waits on a real process with a generous deadline; true when it is gone.
bool process_ended(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return true;
  bool ended = WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
  DWORD code = 0;
  if (ended) GetExitCodeProcess(h, &code);
  CloseHandle(h);
  return ended && code != STILL_ACTIVE;
}

ProcessResult run(std::vector<std::string> argv, ProcessOptions options = {}) {
  options.argv = std::move(argv);
  return ProcessRunner().run(options);
}

}  // namespace

TEST(Win32Process, QuotingMatchesCommandLineToArgvW) {
  for (const auto& args : pelbo::testing::COMMAND_LINE_ROUND_TRIPS) {
    std::string line = windows_command_line(args);
    EXPECT_EQ(system_split(line), args) << line;
  }
  for (const auto& c : pelbo::testing::COMMAND_LINE_SPLITS) {
    EXPECT_EQ(system_split(c.line), c.args) << c.line;
    EXPECT_EQ(split_windows_command_line(c.line), system_split(c.line)) << c.line;
  }
}

TEST(Win32Process, TimeOutEndsChildAndGrandchild) {
  TempFolder dir;
  auto pid_file = dir.path / "pids.txt";
  auto r = run({helper(), "spawn", pid_file.string()}, {.timeout_sec = 2});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  auto pids = read_file(pid_file);
  ASSERT_TRUE(pids) << "the helper wrote no pids";
  DWORD child = 0, grandchild = 0;
  ASSERT_EQ(sscanf(pids->c_str(), "%lu %lu", &child, &grandchild), 2) << *pids;
  EXPECT_TRUE(process_ended(child)) << "child " << child;
  EXPECT_TRUE(process_ended(grandchild)) << "grandchild " << grandchild;
}

TEST(Win32Process, StdinStdoutStderrAndExitCode) {
  std::string input;
  for (int i = 0; i < 50000; ++i) input += "line " + std::to_string(i) + "\r\n";
  auto r = run({helper(), "cat"}, {.stdin_data = input, .max_stdout = 64 << 20});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.out == input) << r.out.size() << " of " << input.size();
  EXPECT_EQ(r.err, "read " + std::to_string(input.size()));

  auto capped = run({helper(), "cat"}, {.stdin_data = input, .max_stdout = 10, .max_stderr = 4});
  EXPECT_EQ(capped.out, input.substr(0, 10));
  EXPECT_TRUE(capped.out_truncated);
  EXPECT_EQ(capped.err, "read");
  EXPECT_TRUE(capped.err_truncated);

  // Without input the child reads an empty stream.
  auto empty = run({helper(), "cat"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "read 0");
}

TEST(Win32Process, ArgumentsArriveUnchanged) {
  for (const auto& args : pelbo::testing::COMMAND_LINE_ROUND_TRIPS) {
    std::vector<std::string> argv = {helper(), "args"};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    auto r = run(argv);
    std::string expected;
    for (size_t i = 1; i < args.size(); ++i) expected += args[i] + std::string(1, '\0');
    EXPECT_EQ(r.out, expected) << windows_command_line(argv);
  }
}

TEST(Win32Process, EnvironmentOverlayAndRemoval) {
  SetEnvironmentVariableW(L"PELBO_TEST_GONE", L"inherited");
  SetEnvironmentVariableW(L"PELBO_TEST_KEPT", L"kept");
  auto r = run({helper(), "env", "PELBO_TEST_GONE", "PELBO_TEST_KEPT", "PELBO_TEST_ADDED", "PATH"},
               {.env = {{"PELBO_TEST_ADDED", "d\xC3\xA9j\xC3\xA0 vu"}}, .env_remove = {"pelbo_test_gone"}});
  SetEnvironmentVariableW(L"PELBO_TEST_GONE", nullptr);
  SetEnvironmentVariableW(L"PELBO_TEST_KEPT", nullptr);
  ASSERT_TRUE(r.started) << r.error;
  auto path = std::getenv("PATH");
  EXPECT_EQ(r.out, "<unset>\nkept\nd\xC3\xA9j\xC3\xA0 vu\n" + std::string(path ? path : "") + "\n");
}

TEST(Win32Process, ProgramsThatCannotStartSaySo) {
  TempFolder dir;
  auto r = run({"pelbo-no-such-program"});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "Couldn't start pelbo-no-such-program: the program wasn't found.");
  auto in_missing = run({helper(), "cat"}, {.cwd = (dir.path / "missing").string()});
  EXPECT_FALSE(in_missing.started);
  EXPECT_EQ(in_missing.error, "Couldn't start " + helper() + ": the folder " + (dir.path / "missing").string() +
                                  " doesn't exist.");
  // A batch file is read by cmd.exe, which would take these as commands.
  auto batch = dir.path / "tool.cmd";
  write_file_atomic(batch, "@echo %1\r\n");
  auto unsafe = run({batch.string(), "x&calc"});
  EXPECT_FALSE(unsafe.started);
  EXPECT_NE(unsafe.error.find("a batch file can't be given"), std::string::npos) << unsafe.error;
}

TEST(Win32Process, ProgramLookupUsesPathext) {
  auto found = find_program("child_helper");
  EXPECT_FALSE(found);  // the test folder is not on PATH
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  SetEnvironmentVariableW(L"PATH", wide(exe_dir().string() + ";" + old_path).c_str());
  found = find_program("child_helper");
  SetEnvironmentVariableW(L"PATH", wide(old_path).c_str());
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::path(*found).filename().string(), "child_helper.exe");
  auto r = run({"child_helper", "args", "x"}, {.env = {{"Path", exe_dir().string()}}});
  EXPECT_EQ(r.out, std::string("x") + '\0') << r.error;
}

TEST(Win32Process, DetachedStartRunsOn) {
  TempFolder dir;
  auto marker = dir.path / "started";
  auto d = ProcessRunner().start_detached({.argv = {helper(), "touch", marker.string()}});
  ASSERT_TRUE(d.started) << d.error;
  EXPECT_GT(d.pid, 0);
  EXPECT_TRUE(process_ended(DWORD(d.pid)));
  EXPECT_TRUE(std::filesystem::exists(marker));
  auto missing = ProcessRunner().start_detached({.argv = {"pelbo-no-such-program"}});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, "Couldn't start pelbo-no-such-program: the program wasn't found.");

  // Its error output in a file of its own, the input and output still the null device.
  auto errors = dir.path / "errors.log";
  auto e = ProcessRunner().start_detached({.argv = {helper(), "cat"}, .stderr_file = errors.string()});
  ASSERT_TRUE(e.started) << e.error;
  EXPECT_TRUE(process_ended(DWORD(e.pid)));
  EXPECT_EQ(read_file(errors), "read 0");
}

// The DACL of a file as the system reports it: each entry's SID and mask.
struct Ace {
  std::string sid;
  DWORD mask;
};
struct Dacl {
  std::vector<Ace> aces;
  bool is_protected = false;
};

Dacl read_dacl(const std::filesystem::path& path) {
  Dacl out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.is_protected = control & SE_DACL_PROTECTED;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      out.aces.push_back({"(not an allow entry)", 0});
      continue;
    }
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &text);
    out.aces.push_back({text ? narrow(text) : "?", ace->Mask});
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

std::string current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char user[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text);
  std::string sid = text ? narrow(text) : "";
  LocalFree(text);
  return sid;
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(Win32Files, OwnerOnlyFileGrantsOnlyTheCurrentUser) {
  TempFolder dir;
  auto secret = dir.path / "secret.env";
  ASSERT_EQ(write_file_atomic(secret, "PELBO_DEVICE_KEY=k\n", {.owner_only = true}), "");
  EXPECT_EQ(read_file(secret), "PELBO_DEVICE_KEY=k\n");
  auto plain = dir.path / "plain.txt";
  ASSERT_EQ(write_file_atomic(plain, "x"), "");

  const std::string user = current_user_sid();
  Dacl dacl = read_dacl(secret);
  ASSERT_FALSE(dacl.aces.empty());
  if (!under_wine()) {
    ASSERT_EQ(dacl.aces.size(), 1u);
    EXPECT_TRUE(dacl.is_protected);
    EXPECT_EQ(dacl.aces[0].sid, user);
    EXPECT_EQ(dacl.aces[0].mask & FILE_ALL_ACCESS, DWORD(FILE_ALL_ACCESS));
    return;
  }
  // Wine 8 keeps no Windows security descriptor for a file: it turns the
  // DACL given at creation into Unix permission bits and reports a DACL
  // made from those (SYSTEM and the owner, never protected). What it
  // reports must still grant nobody but the user and SYSTEM, where a plain
  // file grants Everyone ("WD") read access.
  bool user_has_full_access = false;
  for (const Ace& ace : dacl.aces) {
    EXPECT_TRUE(ace.sid == user || ace.sid == "S-1-5-18") << ace.sid;
    if (ace.sid == user) user_has_full_access = (ace.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  EXPECT_TRUE(user_has_full_access);
  bool plain_grants_everyone = false;
  for (const Ace& ace : read_dacl(plain).aces) plain_grants_everyone |= ace.sid == "S-1-1-0";
  EXPECT_TRUE(plain_grants_everyone);
}

TEST(Win32Files, RealPathHasTheDiskSpellingAndNoDots) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path / "RealCase" / "inner");
  auto base = real_path(dir.path);
  ASSERT_TRUE(base);
  EXPECT_TRUE(base->is_absolute());
  EXPECT_EQ(base->wstring().rfind(L"\\\\?\\", 0), std::wstring::npos);
  EXPECT_EQ(real_path(dir.path / "realcase" / "inner" / ".." / "."), *base / "RealCase");
  EXPECT_FALSE(real_path(dir.path / "missing"));
}
