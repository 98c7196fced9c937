#include "app_window/server/server_system_logs.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "app_window/toolkit.h"
#include "base/clock.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tk/palette.h"

namespace pelbo {

namespace {

constexpr size_t GREP_LIMIT = 80;

bool matches(const Regex& re, std::string_view line) {
  try {
    return re.contains(line);
  } catch (const RegexError&) {
    return false;  // the engine gave up on this line: shown plain
  }
}

}  // namespace

const Regex& UNIT_RE() {
  static const Regex re("[A-Za-z0-9_.@-]+");
  return re;
}

const Regex& SINCE_RE() {
  static const Regex re("[\\w :+-]{1,30}");
  return re;
}

const Regex& LOG_ERR_RE() {
  static const Regex re(
      "\\b(?:error|err|fail|failed|failure|crit|critical|emerg|alert|panic|denied|segfault|fatal)\\b", Regex::ICASE);
  return re;
}

const Regex& LOG_WARN_RE() {
  static const Regex re("\\b(?:warn|warning)\\b", Regex::ICASE);
  return re;
}

std::pair<Json, std::string> journal_payload(std::string_view unit, std::string_view priority,
                                             std::string_view since, std::string_view grep, std::string_view lines) {
  Json payload = Json::object();
  // Lines: the number cut to a whole one; 100 when it is none or 0.
  long long n = 0;
  if (auto v = num(Json(std::string(lines))); v && std::isfinite(*v)) {
    n = static_cast<long long>(std::clamp(std::trunc(*v), -1e15, 1e15));
  }
  payload["lines"] = n == 0 ? 100 : n;

  const std::string u = trim(unit);
  if (!u.empty() && u != SERVER_ALL_UNITS) {
    if (!UNIT_RE().full_match(u)) {
      return {Json::object(), "A unit name only has letters, digits and . _ @ - (like nginx or nginx.service)."};
    }
    payload["unit"] = u;
  }

  const std::string p = to_lower_ascii(trim(priority));
  if (!p.empty() && p != "any") {
    if (std::find(SERVER_JOURNAL_PRIORITIES.begin(), SERVER_JOURNAL_PRIORITIES.end(), p) ==
        SERVER_JOURNAL_PRIORITIES.end()) {
      std::vector<std::string> names(SERVER_JOURNAL_PRIORITIES.begin() + 1, SERVER_JOURNAL_PRIORITIES.end());
      return {Json::object(), "Pick a priority from the list (" + join(names, ", ") + ")."};
    }
    payload["priority"] = p;
  }

  const std::string s = collapse_white_space(since);
  if (!s.empty() && s != "any time") {
    if (!SINCE_RE().full_match(s)) {
      return {Json::object(), "Write \"since\" like \"1 hour ago\", \"today\" or \"2026-10-01 08:00\"."};
    }
    payload["since"] = s;
  }

  const std::string g = trim(grep);
  if (!g.empty()) payload["grep"] = utf8::substr(g, 0, GREP_LIMIT);
  return {payload, ""};
}

std::string log_tag(std::string_view line) {
  if (matches(LOG_ERR_RE(), line)) return "err";
  if (matches(LOG_WARN_RE(), line)) return "warn";
  return "";
}

std::vector<std::string> journal_lines(std::string_view logs) {
  std::vector<std::string> lines = split(logs, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> journal_chunks(const Json& data, bool busy,
                                                                const std::string& error) {
  if (data.is_null()) {
    if (busy) return {{"Reading the journal…", "dim"}};
    if (!error.empty()) return {{error, "err"}};
    return {{"Press Refresh to read the system journal.", "dim"}};
  }
  const auto lines = journal_lines(text(member(data, "logs")));
  if (lines.empty()) return {{"No log lines match these filters.", "dim"}};
  std::vector<std::pair<std::string, std::string>> chunks;
  chunks.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    chunks.emplace_back(lines[i] + (i + 1 < lines.size() ? "\n" : ""), log_tag(lines[i]));
  }
  return chunks;
}

bool journal_ok(const Json& result) {
  return result.is_object() && member(result, "logs").is_string() && text(member(result, "error")).empty();
}

std::vector<std::string> logs_units(const Json& services_view) {
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (const Json& row : service_rows(services_view)) {
    std::string name = text(member(row, "name"));
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return to_lower_ascii(a) < to_lower_ascii(b); });
  names.insert(names.begin(), SERVER_ALL_UNITS);
  return names;
}

ColoredText journal_status(const Json& data, bool busy, const std::string& error, std::optional<double> at) {
  if (busy) return {"Loading…", DIM};
  if (!error.empty()) return {error, SOFT_RED};
  if (data.is_null()) return {"", DIM};
  const size_t n = journal_lines(text(member(data, "logs"))).size();
  std::vector<std::string> parts{std::to_string(n) + (n == 1 ? " line" : " lines")};
  const Json& payload = member(data, "payload");
  const std::string unit = text(member(payload, "unit"));
  parts.push_back(unit.empty() ? "all units" : "unit " + unit);
  if (const std::string p = text(member(payload, "priority")); !p.empty()) parts.push_back("priority " + p + " and worse");
  if (const std::string s = text(member(payload, "since")); !s.empty()) parts.push_back("since " + s);
  if (const std::string g = text(member(payload, "grep")); !g.empty()) parts.push_back("matching \u201c" + g + "\u201d");
  std::string line = join(parts, " · ");
  if (at) {
    if (const auto tm = local_time(static_cast<std::time_t>(std::floor(*at)))) {
      char buf[16];
      if (std::strftime(buf, sizeof buf, "%H:%M:%S", &*tm)) line += " · read " + std::string(buf);
    }
  }
  return {line, DIM};
}

}  // namespace pelbo
