// Startup entries on Linux: XDG autostart files.
#include "platform/autostart.h"

#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/linux/desktop_entry.h"

namespace pelbo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view GROUP = "[Desktop Entry]";

fs::path entry_path(const std::string& name) {
  fs::path config;
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    config = fs::path(*xdg);
  } else {
    config = home_dir() / ".config";
  }
  return config / "autostart" / (name + ".desktop");
}

// The escapes of a desktop entry's string values.
std::string escape_value(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The lines of a desktop file, with its main group's keys found by name.
struct DesktopFile {
  std::vector<std::string> lines;

  // Index range [begin, end) of the main group's key lines; begin is npos
  // when the group is missing.
  std::pair<size_t, size_t> group() const {
    size_t begin = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string t = trim(lines[i]);
      if (t.empty() || t[0] != '[') continue;
      if (begin != std::string::npos) return {begin, i};
      if (t == GROUP) begin = i + 1;
    }
    return {begin, lines.size()};
  }

  size_t find(std::string_view key) const {
    auto [begin, end] = group();
    if (begin == std::string::npos) return std::string::npos;
    for (size_t i = begin; i < end; ++i) {
      size_t eq = lines[i].find('=');
      if (eq != std::string::npos && trim(std::string_view(lines[i]).substr(0, eq)) == key) return i;
    }
    return std::string::npos;
  }

  std::optional<std::string> get(std::string_view key) const {
    size_t i = find(key);
    if (i == std::string::npos) return std::nullopt;
    return unescape_desktop_value(trim_left(std::string_view(lines[i]).substr(lines[i].find('=') + 1)));
  }

  void set(const std::string& key, std::string_view value) {
    std::string line = key + "=" + escape_value(value);
    if (size_t i = find(key); i != std::string::npos) {
      lines[i] = line;
      return;
    }
    auto [begin, end] = group();
    if (begin == std::string::npos) {
      lines.insert(lines.begin(), std::string(GROUP));
      end = 1;
    }
    lines.insert(lines.begin() + std::ptrdiff_t(end), line);
  }

  bool remove(std::string_view key) {
    size_t i = find(key);
    if (i == std::string::npos) return false;
    lines.erase(lines.begin() + std::ptrdiff_t(i));
    return true;
  }

  std::string text() const { return join(lines, "\n") + "\n"; }
};

std::optional<DesktopFile> read_entry(const std::string& name) {
  auto data = read_file(entry_path(name));
  if (!data) return std::nullopt;
  DesktopFile f;
  f.lines = split(*data, '\n');
  for (std::string& l : f.lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  while (!f.lines.empty() && f.lines.back().empty()) f.lines.pop_back();
  return f;
}

// The system's reason alone, without the path that write_file_atomic names.
std::optional<std::string> write_entry(const std::string& name, const DesktopFile& f) {
  const fs::path path = entry_path(name);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  std::string err = write_file_atomic(path, f.text());
  if (err.empty()) return std::nullopt;
  const std::string marker = path.string() + ": ";
  size_t at = err.find(marker);
  return at == std::string::npos ? err : err.substr(at + marker.size());
}

}  // namespace

std::optional<std::string> read_startup_entry(const std::string& name) {
  auto f = read_entry(name);
  return f ? f->get("Exec") : std::nullopt;
}

std::optional<std::string> write_startup_entry(const std::string& name, const std::string& command) {
  DesktopFile f;
  if (auto existing = read_entry(name)) {
    f = *existing;
  } else {
    f.lines = {std::string(GROUP), "Type=Application", "Name=" + escape_value(name), "Terminal=false"};
  }
  f.set("Exec", command);
  return write_entry(name, f);
}

bool delete_startup_entry(const std::string& name) {
  std::error_code ec;
  return fs::remove(entry_path(name), ec);
}

bool startup_entry_switched_off(const std::string& name) {
  auto f = read_entry(name);
  return f && f->get("Hidden") == "true";
}

void clear_startup_switch(const std::string& name) {
  auto f = read_entry(name);
  if (f && f->remove("Hidden")) write_entry(name, *f);
}

std::string startup_command_for(const fs::path& exe, const std::string& arg) {
  // Inside a quoted Exec argument these characters take a backslash, and a
  // percent sign is doubled so that it is not read as a field code.
  std::string quoted;
  for (char c : exe.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return "\"" + quoted + "\" " + arg;
}

}  // namespace pelbo::platform
