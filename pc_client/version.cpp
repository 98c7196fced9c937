#include "version.h"

#include <charconv>

#include "base/files.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config.h"

namespace pelbo::version {

namespace fs = std::filesystem;

namespace {

const Regex& number_pattern() {
  static const Regex re(R"(v?([0-9]+(?:\.[0-9]+){0,3})(?:[-+][A-Za-z0-9.+\-]*)?)");
  return re;
}

// The text without its leading "v" when it is a version.
std::optional<std::string> as_version(std::string_view raw) {
  std::string t = trim(raw);
  if (!number_pattern().full_match(t)) return std::nullopt;
  if (!t.empty() && t[0] == 'v') t.erase(0, 1);
  return t;
}

}  // namespace

fs::path app_dir() {
  const ProgramPaths& p = program_paths();
  return p.packaged ? p.exe_dir : p.package_dir;
}

std::string current_version(const std::optional<std::string>& env_value, const fs::path& dir) {
  if (env_value) {
    if (auto v = as_version(*env_value)) return *v;
  }
  auto data = read_file(dir / VERSION_FILE);
  if (data && utf8::is_valid(*data)) {
    std::string whole = trim(*data);
    std::string first = trim(whole.substr(0, whole.find_first_of("\r\n")));
    if (auto v = as_version(first)) return *v;
  }
  return VERSION;
}

std::string current_version() { return current_version(config::config().env("PELBO_PC_VERSION"), app_dir()); }

std::optional<std::vector<long long>> parse_version(std::string_view text) {
  std::string t = trim(text);
  auto m = number_pattern().full_match(t);
  if (!m) return std::nullopt;
  std::vector<long long> parts;
  for (const std::string& piece : split(m->str(1), '.')) {
    long long n = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec != std::errc()) return std::nullopt;  // too large to be a version number
    parts.push_back(n);
  }
  while (parts.size() < 3) parts.push_back(0);
  return parts;
}

std::optional<std::vector<long long>> parse_version_value(const Json& value) { return parse_version(text(value)); }

bool is_newer(std::string_view latest, std::string_view current) {
  auto a = parse_version(latest);
  auto b = parse_version(current);
  if (!a || !b) return false;
  size_t n = std::max(a->size(), b->size());
  a->resize(n, 0);
  b->resize(n, 0);
  return *a > *b;
}

}  // namespace pelbo::version
