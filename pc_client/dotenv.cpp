#include "dotenv.h"

#include <map>
#include <system_error>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace pelbo::dotenv {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_key_char(char c) { return c != '=' && c != '#' && c != ' ' && c != '\t' && c != '\n' && c != '\r'; }

struct Cursor {
  std::string_view s;
  size_t i = 0;
  size_t line = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return s[i]; }
  char take() {
    char c = s[i++];
    if (c == '\n') ++line;
    return c;
  }
  void skip_blanks() {
    while (!done() && is_blank(peek())) ++i;
  }
  void skip_line() {
    while (!done() && peek() != '\n') ++i;
    if (!done()) take();
  }
};

// Reads a quoted value after its opening quote; none when it never closes.
std::optional<std::string> quoted(Cursor& c, char quote) {
  std::string out;
  while (!c.done()) {
    char ch = c.take();
    if (ch == quote) return out;
    if (ch == '\\' && !c.done()) {
      char n = c.peek();
      if (quote == '\'') {
        if (n == '\'' || n == '\\') {
          out.push_back(c.take());
          continue;
        }
        out.push_back(ch);
        continue;
      }
      c.take();
      switch (n) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\'': out.push_back('\''); break;
        default: out.push_back('\\'); out.push_back(n); break;
      }
      continue;
    }
    out.push_back(ch);
  }
  return std::nullopt;
}

// Whether the value was single-quoted matters for expansion.
struct ParsedEntry {
  Entry entry;
  bool expandable = true;
};

std::vector<ParsedEntry> parse_full(std::string_view text) {
  std::vector<ParsedEntry> out;
  Cursor c{text};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") c.i = 3;  // byte order mark
  while (!c.done()) {
    size_t line_start = c.i;
    size_t first_line = c.line;
    c.skip_blanks();
    if (c.done()) break;
    if (c.peek() == '\n' || c.peek() == '\r' || c.peek() == '#') {
      c.skip_line();
      continue;
    }
    if (text.substr(c.i, 7) == "export " || text.substr(c.i, 7) == "export\t") {
      c.i += 7;
      c.skip_blanks();
    }
    std::string key;
    if (!c.done() && (c.peek() == '\'' || c.peek() == '"')) {
      char q = c.take();
      auto k = quoted(c, q);
      if (!k) break;
      key = *k;
    } else {
      while (!c.done() && is_key_char(c.peek())) key.push_back(c.take());
    }
    c.skip_blanks();
    ParsedEntry pe;
    pe.entry.key = key;
    pe.entry.first_line = first_line;
    bool ok = !key.empty();
    if (!c.done() && c.peek() == '=') {
      c.take();
      c.skip_blanks();
      if (!c.done() && (c.peek() == '\'' || c.peek() == '"')) {
        char q = c.take();
        auto v = quoted(c, q);
        if (!v) {
          // An unclosed quote spoils only its own line.
          c.i = line_start;
          c.line = first_line;
          c.skip_line();
          continue;
        }
        pe.entry.value = *v;
        pe.expandable = q == '"';
        c.skip_blanks();
        if (!c.done() && c.peek() == '#') {
          while (!c.done() && c.peek() != '\n') c.take();
        }
        c.skip_blanks();
        if (!c.done() && c.peek() == '\r') c.take();
        if (!c.done() && c.peek() != '\n') ok = false;
      } else {
        std::string raw;
        while (!c.done() && c.peek() != '\n') raw.push_back(c.take());
        // An inline comment starts at " #".
        for (size_t k = 0; k < raw.size(); ++k) {
          if (raw[k] == '#' && k > 0 && is_blank(raw[k - 1])) {
            raw.resize(k);
            break;
          }
        }
        pe.entry.value = trim(raw);
      }
    } else if (!c.done() && c.peek() != '\n' && c.peek() != '\r' && c.peek() != '#') {
      ok = false;
    }
    pe.entry.last_line = c.line;
    c.skip_line();
    if (ok) out.push_back(std::move(pe));
  }
  return out;
}

}  // namespace

std::vector<Entry> parse(std::string_view text) {
  std::vector<Entry> out;
  for (auto& pe : parse_full(text)) out.push_back(std::move(pe.entry));
  return out;
}

std::string expand(std::string_view value, const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '{') {
      size_t close = value.find('}', i + 2);
      if (close != std::string_view::npos) {
        std::string inner(value.substr(i + 2, close - i - 2));
        std::string name = inner, fallback;
        size_t dflt = inner.find(":-");
        if (dflt != std::string::npos) {
          name = inner.substr(0, dflt);
          fallback = inner.substr(dflt + 2);
        }
        bool valid = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                                          std::string::npos;
        if (valid) {
          auto v = lookup(name);
          out += (v && !v->empty()) ? *v : fallback;
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(value[i++]);
  }
  return out;
}

std::optional<Pairs> read(const fs::path& path,
                          const std::function<std::optional<std::string>(const std::string&)>& lookup,
                          bool override_existing) {
  auto data = read_file(path);
  if (!data) return std::nullopt;
  Pairs pairs;
  std::map<std::string, std::string> own;
  // References see the environment first unless the file overrides it.
  auto resolve = [&](const std::string& name) -> std::optional<std::string> {
    auto it = own.find(name);
    if (override_existing && it != own.end()) return it->second;
    if (auto v = lookup(name)) return v;
    if (it != own.end()) return it->second;
    return std::nullopt;
  };
  for (auto& pe : parse_full(*data)) {
    if (!pe.entry.value) continue;
    std::string v = pe.expandable ? expand(*pe.entry.value, resolve) : *pe.entry.value;
    own[pe.entry.key] = v;
    pairs.emplace_back(pe.entry.key, std::move(v));
  }
  return pairs;
}

std::optional<fs::path> find_upwards(const fs::path& start) {
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  while (!dir.empty()) {
    fs::path candidate = dir / ".env";
    if (fs::is_regular_file(candidate, ec)) return candidate;
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return std::nullopt;
}

std::string format_line(const std::string& key, const std::string& value) {
  std::string escaped;
  for (char ch : value) {
    if (ch == '\'' || ch == '\\') escaped.push_back('\\');
    escaped.push_back(ch);
  }
  return key + "='" + escaped + "'";
}

namespace {

// Each key's value as a reader takes it: the last entry wins.
std::map<std::string, std::optional<std::string>> key_values(std::string_view text) {
  std::map<std::string, std::optional<std::string>> out;
  for (auto& e : parse(text)) out[e.key] = std::move(e.value);
  return out;
}

// Whether `after` reads as `before` with only `key` changed to `value` (or
// gone): a broken line elsewhere, such as a quote that never closes, could
// otherwise swallow the new line or another key.
bool reads_as_intended(std::string_view before, std::string_view after, const std::string& key,
                       const std::optional<std::string>& value) {
  auto old_keys = key_values(before), new_keys = key_values(after);
  auto it = new_keys.find(key);
  if (value ? it == new_keys.end() || it->second != *value : it != new_keys.end()) return false;
  old_keys.erase(key);
  if (it != new_keys.end()) new_keys.erase(it);
  return old_keys == new_keys;
}

std::string rewrite(const fs::path& path, const std::string& key, const std::optional<std::string>& value) {
  // A file that is there but cannot be read is left alone: writing it from
  // nothing would lose its other keys.
  std::error_code ec;
  const bool present = fs::exists(path, ec) || (ec && ec != std::errc::no_such_file_or_directory);
  std::optional<std::string> old = read_file(path);
  if (!old && present) return "Couldn't read " + path_utf8(path) + "; left it as it is.";
  const std::string text = old.value_or("");
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  bool placed = false;
  std::vector<std::string> out;
  auto entries = parse(text);
  std::map<size_t, size_t> replace_at;  // first line -> last line of the key's entries
  for (const Entry& e : entries)
    if (e.key == key) replace_at[e.first_line] = e.last_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto it = replace_at.find(i);
    if (it == replace_at.end()) {
      out.push_back(lines[i]);
      continue;
    }
    if (value && !placed) {
      out.push_back(format_line(key, *value));
      placed = true;
    }
    i = it->second;
  }
  if (value && !placed) out.push_back(format_line(key, *value));
  std::string data = join(out, "\n");
  if (!out.empty()) data += "\n";
  if (!reads_as_intended(text, data, key, value))
    return "Couldn't change " + path_utf8(path) + " without another line of it reading differently; left it as it is.";
  WriteOptions options;
  options.owner_only = true;
  return write_file_atomic(path, data, options);
}

}  // namespace

std::string set_key(const fs::path& path, const std::string& key, const std::string& value) {
  return rewrite(path, key, value);
}

std::string unset_key(const fs::path& path, const std::string& key) { return rewrite(path, key, std::nullopt); }

}  // namespace pelbo::dotenv
