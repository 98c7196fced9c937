// A small program the Windows process tests start as a child:
//   child_helper spawn <file>   starts "child_helper sleep", writes "<own pid> <its pid>" to <file>, sleeps
//   child_helper sleep          sleeps for five minutes
//   child_helper cat            copies standard input to standard output, its size to standard error, exits 3
//   child_helper args           writes each argument after "args", each ended by a NUL
//   child_helper env NAME...    writes each variable's value, or <unset>, one a line
//   child_helper touch <file>   creates <file>
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void write_out(HANDLE h, const std::string& s) {
  DWORD n = 0;
  WriteFile(h, s.data(), DWORD(s.size()), &n, nullptr);
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  std::wstring verb = argv[1];
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (verb == L"sleep") {
    Sleep(300000);
  } else if (verb == L"spawn" && argc == 3) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 4;
    HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    write_out(f, std::to_string(GetCurrentProcessId()) + " " + std::to_string(pi.dwProcessId));
    CloseHandle(f);
    Sleep(300000);
  } else if (verb == L"cat") {
    std::string all;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
    write_out(out, all);
    write_out(GetStdHandle(STD_ERROR_HANDLE), "read " + std::to_string(all.size()));
    return 3;
  } else if (verb == L"args") {
    for (int i = 2; i < argc; ++i) write_out(out, utf8(argv[i]) + std::string(1, '\0'));
  } else if (verb == L"env") {
    for (int i = 2; i < argc; ++i) {
      wchar_t value[4096];
      DWORD n = GetEnvironmentVariableW(argv[i], value, 4096);
      write_out(out, (n ? utf8(std::wstring(value, n)) : std::string("<unset>")) + "\n");
    }
  } else if (verb == L"touch" && argc == 3) {
    HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 5;
    CloseHandle(f);
  } else {
    return 2;
  }
  LocalFree(argv);
  return 0;
}
