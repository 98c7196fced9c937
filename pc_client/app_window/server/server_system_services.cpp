#include "app_window/server/server_system_services.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "app_window/server/server_format.h"
#include "app_window/toolkit.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tk/palette.h"

namespace pelbo {

namespace {

constexpr const char* ELLIPSIS = "\u2026";

// Lower case by Unicode rules, so a filter matches descriptions in any script.
std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))).toLower().toUTF8String(out);
  return out;
}

std::string name_of(const Json& row) { return text(member(row, "name")); }

bool valid_row(const Json& row) {
  const Json& name = member(row, "name");
  return row.is_object() && name.is_string() && !name.get<std::string>().empty();
}

std::string active_of(const Json& row) { return to_lower_ascii(text(member(row, "active"))); }

bool running(const std::string& active) { return active == "active" || active == "activating" || active == "reloading"; }

std::string plural(long long n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

bool boot_critical(std::string_view name) {
  return std::find(BOOT_CRITICAL.begin(), BOOT_CRITICAL.end(), name) != BOOT_CRITICAL.end();
}

std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = utf8::length(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  const size_t n = utf8::length(text);
  return n < width ? std::string(width - n, ' ') + std::string(text) : std::string(text);
}

std::string cut_text(std::string_view text, size_t limit) {
  if (utf8::length(text) <= limit) return std::string(text);
  return utf8::substr(text, 0, limit > 1 ? limit - 1 : 1) + ELLIPSIS;
}

std::vector<Json> service_rows(const Json& view) {
  std::vector<Json> rows;
  const Json& services = member(view, "services");
  if (!services.is_array()) return rows;
  for (const Json& row : services) {
    if (valid_row(row)) rows.push_back(row);
  }
  return rows;
}

std::optional<Json> service_row(const Json& view, std::string_view name) {
  for (Json& row : service_rows(view)) {
    if (name_of(row) == name) return std::move(row);
  }
  return std::nullopt;
}

std::optional<bool> boot_state(const Json& boot) {
  const std::string s = to_lower_ascii(text(boot));
  if (s == "enabled" || s == "enabled-runtime") return true;
  if (s == "disabled") return false;
  return std::nullopt;
}

std::vector<Json> filter_services(const std::vector<Json>& rows, std::string_view filter) {
  const std::string needle = lower(collapse_white_space(filter));
  std::vector<std::pair<std::string, Json>> kept;  // (name in lower case, row)
  for (const Json& row : rows) {
    if (!valid_row(row)) continue;
    std::string name = lower(name_of(row));
    if (!needle.empty() && name.find(needle) == std::string::npos &&
        lower(text(member(row, "description"))).find(needle) == std::string::npos) {
      continue;
    }
    kept.emplace_back(std::move(name), row);
  }
  auto group = [](const Json& row) {
    const std::string a = active_of(row);
    return a == "failed" ? 0 : a == "active" ? 1 : 2;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    const int ga = group(a.second), gb = group(b.second);
    return ga != gb ? ga < gb : a.first < b.first;
  });
  std::vector<Json> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.second));
  return out;
}

std::vector<Json> filter_services(const Json& rows, std::string_view filter) {
  std::vector<Json> list;
  if (rows.is_array()) list.assign(rows.begin(), rows.end());
  return filter_services(list, filter);
}

std::string service_line(const Json& row, int width, std::optional<int> columns) {
  const size_t w = static_cast<size_t>(std::max(1, width));
  std::string name = name_of(row);
  if (name.empty()) name = "?";
  name = cut_text(name, w);
  std::vector<std::string> state;
  for (const char* key : {"active", "sub"}) {
    const std::string t = text(member(row, key));
    if (!t.empty()) state.push_back(t);
  }
  const std::string head = pad_right(name, w) + "  " + pad_right(ellipsize(join(state, "/"), 20), 20) + "  " +
                           pad_right(ellipsize(text(member(row, "boot")), 9), 9);
  long long room = 70;
  if (columns) room = std::min<long long>(room, *columns - static_cast<long long>(utf8::length(head)) - 2);
  if (room < 2) return head;
  return head + "  " + ellipsize(text(member(row, "description")), room);
}

int service_name_width(const std::vector<Json>& listed) {
  size_t longest = 0;
  for (const Json& row : listed) longest = std::max(longest, utf8::length(name_of(row)));
  return static_cast<int>(std::clamp<size_t>(longest, 14, 32));
}

std::string services_head(int width) {
  return pad_right("SERVICE", static_cast<size_t>(width)) + "  " + pad_right("STATE", 20) + "  " +
         pad_right("AT BOOT", 9) + "  DESCRIPTION";
}

std::string service_line_color(const Json& active) {
  const std::string a = to_lower_ascii(text(active));
  if (a == "failed") return SOFT_RED;
  if (a == "active") return SOFT;
  if (a == "activating" || a == "deactivating" || a == "reloading") return AMBER;
  return DIM;
}

ColoredText services_count_note(const std::vector<Json>& all) {
  if (all.empty()) return {"", DIM};
  long long active = 0, failed = 0;
  for (const Json& row : all) {
    const std::string a = active_of(row);
    active += a == "active";
    failed += a == "failed";
  }
  return {std::to_string(active) + " running · " + std::to_string(failed) + " failed · " +
              std::to_string(all.size()) + " in all",
          failed ? SOFT_RED : DIM};
}

ColoredText services_empty_line(bool has_services, bool busy, const std::string& error) {
  if (has_services) return {"  No service matches the filter.", DIM};
  if (busy) return {"  Loading services…", DIM};
  if (!error.empty()) return {"  " + error, SOFT_RED};
  return {"  Not loaded yet.", DIM};
}

ServiceControls service_controls(const std::optional<Json>& row, bool ready, bool controlling, bool booting) {
  ServiceControls c;
  if (!row) {
    c.selection = {"Select a service to start, stop or restart it.", MUTED};
    return c;
  }
  const std::string name = name_of(*row);
  std::string active = text(member(*row, "active"));
  if (active.empty()) active = "unknown";
  const std::string sub = text(member(*row, "sub"));
  std::string line = name + " · " + active;
  if (!sub.empty() && sub != active) line += " (" + sub + ")";
  c.selection = {ellipsize(line, 56), service_color(active)};
  const bool on = running(to_lower_ascii(active));
  c.logs = ready;
  c.start = ready && !controlling && !on;
  c.stop = ready && !controlling && on;
  c.restart = ready && !controlling;
  if (controlling) c.busy_text = "…";
  const auto boot = boot_state(member(*row, "boot"));
  c.switch_on = boot == true;
  c.switch_enabled = ready && boot.has_value() && !booting;
  if (booting) {
    c.switch_label = "At boot…";
  } else if (!boot) {
    const std::string state = text(member(*row, "boot"));
    c.switch_label = "At boot: " + (state.empty() ? std::string("n/a") : state);
  }
  return c;
}

BootQuestion boot_question(std::string_view name, bool enable) {
  const std::string n(name);
  if (enable) {
    return {"Start " + n + " at boot?",
            n + " will start automatically whenever the server boots. Nothing changes right now — it isn't "
                "started or stopped.",
            "Enable", false};
  }
  std::string message = n + " won't start automatically after the next reboot. It keeps running now.";
  if (boot_critical(name)) {
    message += " Careful: the server relies on " + n +
               " — after a reboot it would be missing until someone starts it by hand.";
  }
  return {"Stop starting " + n + " at boot?", message, "Disable", true};
}

std::string boot_done_text(const Json& result, std::string_view name, bool enable) {
  const std::string message = text(member(result, "message"));
  if (!message.empty()) return message;
  return std::string(name) + " will " + (enable ? "start" : "not start") + " at boot.";
}

TimersText timers_text(const Json& view, bool busy, const std::string& error) {
  TimersText out;
  if (view.is_null()) {
    if (busy) {
      out.chunks.emplace_back("Loading…", "dim");
    } else if (!error.empty()) {
      out.chunks.emplace_back(error, "err");
    } else {
      out.chunks.emplace_back("Not loaded yet.", "dim");
    }
    return out;
  }
  std::vector<std::string> cron;
  if (const Json& lines = member(view, "cron"); lines.is_array()) {
    for (const Json& line : lines) {
      const std::string t = text(line);
      if (!trim(t).empty()) cron.push_back(t);
    }
  }
  std::vector<std::string> timers;
  if (const Json& list = member(view, "timers"); list.is_array()) {
    for (const Json& t : list) {
      if (!t.is_object()) continue;
      std::string line = text(member(t, "line"));
      if (line.empty()) line = text(member(t, "timer"));
      timers.push_back(line);
    }
  }
  out.chunks.emplace_back("CRON JOBS (the agent user's crontab)\n", "head");
  if (cron.empty()) out.chunks.emplace_back("No cron jobs.\n", "dim");
  for (const auto& line : cron) out.chunks.emplace_back(line + "\n", "");
  out.chunks.emplace_back("\nSYSTEMD TIMERS (next run · left · last run · passed · unit · activates)\n", "head");
  if (timers.empty()) out.chunks.emplace_back("No timers.", "dim");
  for (size_t i = 0; i < timers.size(); ++i) {
    out.chunks.emplace_back(timers[i] + (i + 1 < timers.size() ? "\n" : ""), "");
  }
  out.note = plural(static_cast<long long>(cron.size()), "cron job") + " · " +
             plural(static_cast<long long>(timers.size()), "timer");
  return out;
}

}  // namespace pelbo
