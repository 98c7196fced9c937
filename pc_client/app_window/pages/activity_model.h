// The Activity page's decisions, without the toolkit: what one row of the
// feed shows for an ActivityEntry (status mark, source pill, reply, meta line,
// time), where a row's items go from its measured texts, and the line of
// statistics over the engine's activity list.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace pelbo {

inline constexpr std::size_t MAX_ACTIVITY_ROWS = 100;
inline constexpr const char* ACTIVITY_EMPTY_TEXT =
    "No activity yet. Commands from the phone, dashboard and this app appear here.";

// The pill of a source: known sources by name (lower case; a missing or
// empty source is "api"), any other in upper case cut to 8 characters on
// MUTED.
struct SourcePill {
  std::string label, color;
  bool operator==(const SourcePill&) const = default;
};
SourcePill source_pill(const Json& source);
// The known sources and their pills, in table order.
const std::vector<std::pair<std::string, SourcePill>>& SOURCES();

// What a row shows for an entry, `now` being the current wall time.
struct ActivityRowContent {
  std::string glyph, glyph_color;  // an ICONS name and its colour
  SourcePill pill;
  std::string query;
  std::string time;
  std::string reply, reply_color;
  std::string meta;
  bool operator==(const ActivityRowContent&) const = default;
};
ActivityRowContent activity_row(const Json& entry, double now);

// The entry's id as text; empty for an entry without one.
std::string activity_id(const Json& entry);

// The statistics label over the whole activity list: empty without a
// finished entry.
std::string activity_stats(const Json& activity);

// The lengths of a row at one scale (device pixels).
struct FeedMetrics {
  int header = 22, x = 48, glyph_x = 26, pill_gap = 8, side = 16, time_room = 78, reply_top = 36, reply_side = 20,
      reply_min = 120, no_reply = 52, meta_gap = 3, row_pad = 12, rule_side = 14, edge = 6, empty_top = 40,
      empty_side = 80, empty_min = 200;
  static FeedMetrics scaled(const std::function<int(double)>& px);
};

// Where a row's items go for a feed `width` wide with the row's top at `y`.
struct RowPlacement {
  double header_y = 0;  // the centre line of the header
  double glyph_x = 0, pill_x = 0, label_x = 0, query_x = 0, time_x = 0, reply_x = 0, reply_y = 0;
  int query_room = 0;  // the query's room in pixels, at least 40
  int reply_wrap = 0;
};
RowPlacement row_placement(const FeedMetrics& m, int width, double y, int pill_width);
// `reply_bottom` is the reply's measured lower edge, none when it has no
// extent. The meta line's top goes 3 below the reply.
double meta_top(const FeedMetrics& m, double y, std::optional<double> reply_bottom);
// The row's lower edge, after the meta line's measured lower edge when the
// line is not empty; the separator is the bottom's last pixel line.
struct RowBottom {
  double bottom = 0;
  double rule_x0 = 0, rule_x1 = 0;
};
RowBottom row_bottom(const FeedMetrics& m, int width, double y, std::optional<double> reply_bottom,
                     std::optional<double> meta_bottom);

// The pill image's logical width for a label `label_pixels` wide at `scale`.
int pill_width(int label_pixels, double scale);

// The tops of rows of the given heights stacked from the feed's top, and
// the content's total height.
struct Stack {
  std::vector<double> tops;
  double total = 0;
};
Stack stack_rows(const FeedMetrics& m, const std::vector<double>& heights);

}  // namespace pelbo
