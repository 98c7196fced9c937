#include "app_window/pages/activity_model.h"

#include <algorithm>
#include <cmath>

#include "app_window/toolkit.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"

namespace pelbo {

const std::vector<std::pair<std::string, SourcePill>>& SOURCES() {
  static const std::vector<std::pair<std::string, SourcePill>> table = {
      {"pc", {"PC", CYAN}},       {"mobile", {"PHONE", SOFT_PURPLE}}, {"voice", {"VOICE", GREEN}},
      {"web", {"WEB", SKY}},      {"dashboard", {"WEB", SKY}},        {"api", {"API", AMBER}},
  };
  return table;
}

SourcePill source_pill(const Json& source) {
  std::string name = to_lower_ascii(source.is_null() ? std::string() : text(source));
  if (name.empty()) name = "api";
  for (const auto& [key, pill] : SOURCES())
    if (key == name) return pill;
  return {utf8::substr(to_upper_ascii(name), 0, 8), MUTED};
}

std::string activity_id(const Json& entry) {
  const Json& id = member(entry, "id");
  return id.is_null() ? std::string() : text(id);
}

namespace {

std::string status_of(const Json& entry) { return text(member(entry, "status")); }

bool is_true(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// A value present and not null, written as the hub sent it.
std::optional<std::string> as_sent(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text(v);
}

std::string filled_or(const Json& v, const std::string& fallback) {
  std::string t = v.is_null() ? std::string() : text(v);
  return t.empty() ? fallback : t;
}

}  // namespace

ActivityRowContent activity_row(const Json& entry, double now) {
  ActivityRowContent row;
  const std::string status = status_of(entry);
  if (status == "running") {
    row.glyph = "running";
    row.glyph_color = AMBER;
  } else if (status == "error" || !succeeded(entry)) {
    row.glyph = "error";
    row.glyph_color = RED;
  } else {
    row.glyph = "check";
    row.glyph_color = GREEN;
  }
  row.pill = source_pill(member(entry, "source"));
  row.query = filled_or(member(entry, "query"), "\u2014");
  row.time = fmt_ago(member(entry, "ts"), now);

  const std::string reply = member(entry, "reply").is_null() ? std::string() : text(member(entry, "reply"));
  if (!reply.empty())
    row.reply = ellipsize(reply, 300);
  else
    row.reply = status == "running" ? "Working on it\u2026" : "\u2014";
  row.reply_color = status == "error" ? SOFT_RED : MUTED;

  std::vector<std::string> parts;
  if (is_true(member(entry, "fast_path"))) parts.push_back("\u26a1 fast path");
  std::vector<std::string> tools;
  const Json& listed = member(entry, "tools");
  if (listed.is_array())
    for (const Json& tool : listed) {
      if (tools.size() == 4) break;
      if (tool.is_string() && !tool.get<std::string>().empty()) tools.push_back(tool.get<std::string>());
    }
  if (!tools.empty()) parts.push_back("tools: " + join(tools, ", "));
  if (auto latency = as_sent(member(entry, "latency_ms"))) parts.push_back(*latency + " ms");
  row.meta = join(parts, "  \u00b7  ");
  return row;
}

std::string activity_stats(const Json& activity) {
  if (!activity.is_array()) return {};
  std::size_t finished = 0, ok = 0, fast = 0;
  std::vector<const Json*> latencies;
  for (const Json& entry : activity) {
    const std::string status = status_of(entry);
    if (status != "done" && status != "error") continue;
    ++finished;
    // An entry the hub marks "error" failed, with or without `success`.
    if (succeeded(entry) && status != "error") ++ok;
    if (is_true(member(entry, "fast_path"))) ++fast;
    const Json& latency = member(entry, "latency_ms");
    if (latency.is_number()) latencies.push_back(&latency);
  }
  if (finished == 0) return {};
  auto percent = [finished](std::size_t count) {
    return std::to_string(static_cast<long long>(round_half_even(100.0 * count / finished)));
  };
  std::string label = std::to_string(finished) + " commands \u00b7 " + percent(ok) + "% ok \u00b7 \u26a1 " +
                      percent(fast) + "% fast";
  if (!latencies.empty()) {
    std::stable_sort(latencies.begin(), latencies.end(),
                     [](const Json* a, const Json* b) { return a->get<double>() < b->get<double>(); });
    label += " \u00b7 p50 " + text(*latencies[latencies.size() / 2]) + " ms";
  }
  return label;
}

FeedMetrics FeedMetrics::scaled(const std::function<int(double)>& px) {
  FeedMetrics m;
  for (int* v : {&m.header, &m.x, &m.glyph_x, &m.pill_gap, &m.side, &m.time_room, &m.reply_top, &m.reply_side,
                 &m.reply_min, &m.no_reply, &m.meta_gap, &m.row_pad, &m.rule_side, &m.edge, &m.empty_top,
                 &m.empty_side, &m.empty_min})
    *v = px(*v);
  return m;
}

RowPlacement row_placement(const FeedMetrics& m, int width, double y, int pill_w) {
  RowPlacement p;
  p.header_y = y + m.header;
  p.glyph_x = m.glyph_x;
  p.pill_x = m.x;
  p.label_x = m.x + pill_w / 2.0;
  p.query_x = m.x + pill_w + m.pill_gap;
  p.query_room = std::max(40, static_cast<int>(width - m.side - m.time_room - p.query_x));
  p.time_x = width - m.side;
  p.reply_x = m.x;
  p.reply_y = y + m.reply_top;
  p.reply_wrap = std::max(m.reply_min, width - m.x - m.reply_side);
  return p;
}

double meta_top(const FeedMetrics& m, double y, std::optional<double> reply_bottom) {
  return (reply_bottom ? *reply_bottom : y + m.no_reply) + m.meta_gap;
}

RowBottom row_bottom(const FeedMetrics& m, int width, double y, std::optional<double> reply_bottom,
                     std::optional<double> meta_bottom) {
  RowBottom b;
  b.bottom = meta_bottom ? *meta_bottom : reply_bottom ? *reply_bottom : y + m.no_reply;
  b.bottom += m.row_pad;
  b.rule_x0 = m.rule_side;
  b.rule_x1 = width - m.rule_side;
  return b;
}

int pill_width(int label_pixels, double scale) {
  return static_cast<int>(std::floor(label_pixels / std::max(scale, 0.01) + 14));
}

Stack stack_rows(const FeedMetrics& m, const std::vector<double>& heights) {
  Stack s;
  double y = m.edge;
  for (double h : heights) {
    s.tops.push_back(y);
    y += h;
  }
  s.total = heights.empty() ? 0 : y + m.edge;
  return s;
}

}  // namespace pelbo
