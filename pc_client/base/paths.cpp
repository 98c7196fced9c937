#include "base/paths.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/env.h"
#include "base/utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
extern char** environ;
#endif

#ifndef PELBO_SOURCE_DIR
#define PELBO_SOURCE_DIR ""
#endif
#ifndef PELBO_BINARY_DIR
#define PELBO_BINARY_DIR ""
#endif

namespace pelbo {
namespace {

std::mutex g_paths_mutex;
std::optional<ProgramPaths> g_paths;
std::mutex g_env_mutex;

bool is_inside(const fs::path& child, const fs::path& parent) {
  if (parent.empty()) return false;
  std::error_code ec;
  fs::path c = fs::weakly_canonical(child, ec);
  fs::path p = fs::weakly_canonical(parent, ec);
  auto [pi, ci] = std::mismatch(p.begin(), p.end(), c.begin(), c.end());
  return pi == p.end();
}

}  // namespace

std::optional<std::string> get_env(const std::string& key) {
#ifdef _WIN32
  std::u16string wkey = utf8::to_utf16(key);
  DWORD n = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wkey.c_str()), nullptr, 0);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::u16string buf(n, u'\0');
  n = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wkey.c_str()), reinterpret_cast<LPWSTR>(buf.data()), n);
  buf.resize(n);
  return utf8::from_utf16(buf);
#else
  std::lock_guard lock(g_env_mutex);
  const char* v = std::getenv(key.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

void set_env(const std::string& key, const std::optional<std::string>& value) {
#ifdef _WIN32
  _wputenv_s(reinterpret_cast<const wchar_t*>(utf8::to_utf16(key).c_str()),
             reinterpret_cast<const wchar_t*>(utf8::to_utf16(value.value_or("")).c_str()));
#else
  std::lock_guard lock(g_env_mutex);
  if (value)
    ::setenv(key.c_str(), value->c_str(), 1);
  else
    ::unsetenv(key.c_str());
#endif
}

#ifndef _WIN32
std::vector<std::string> environment_entries() {
  std::lock_guard lock(g_env_mutex);
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}
#endif

std::optional<fs::path> home_dir_from_env() {
#ifdef _WIN32
  auto home = get_env("USERPROFILE");
#else
  auto home = get_env("HOME");
#endif
  if (home && !home->empty()) return utf8_path(*home);
  return std::nullopt;
}

fs::path home_dir() {
  if (auto home = home_dir_from_env()) return *home;
  std::error_code ec;
  return fs::current_path(ec);
}

fs::path data_dir_from_env() {
  auto local = get_env("LOCALAPPDATA");
  if (local && !local->empty()) return fs::u8path(*local) / "ZavirOV";
  return home_dir() / "ZavirOV";
}

fs::path executable_path() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  buf.resize(n);
  return fs::path(buf);
#else
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
#endif
}

ProgramPaths compute_program_paths(const fs::path& exe) {
  ProgramPaths p;
  p.exe_dir = exe.parent_path();
  const fs::path source = fs::u8path(PELBO_SOURCE_DIR);
  const fs::path binary = fs::u8path(PELBO_BINARY_DIR);
  std::error_code ec;
  bool in_build_tree = is_inside(p.exe_dir, binary) && fs::is_directory(source / "pc_client", ec);
  p.packaged = !in_build_tree;
  if (p.packaged) {
    // The program folder holds all of the program's own files; the folder
    // it was unpacked into belongs to the user and is never read.
    p.package_dir = p.exe_dir;
    p.root_dir = p.exe_dir;
  } else {
    p.package_dir = source / "pc_client";
    p.root_dir = source;
  }
  p.data_dir = data_dir_from_env();
  return p;
}

const ProgramPaths& program_paths() {
  std::lock_guard lock(g_paths_mutex);
  if (!g_paths) g_paths = compute_program_paths(executable_path());
  return *g_paths;
}

void set_program_paths(const ProgramPaths& paths) {
  std::lock_guard lock(g_paths_mutex);
  g_paths = paths;
}

std::string path_utf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string host_name() {
#ifdef _WIN32
  wchar_t buf[256];
  DWORD n = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, buf, &n))
    return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
  return "";
#else
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
#endif
}

}  // namespace pelbo
