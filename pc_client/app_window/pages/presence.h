// Small rules the pages share about devices and what the user typed: whether
// a device is online and how its presence reads, which phone the Phone page
// follows, the find-my-phone payload, whether a text is a link or a note,
// the alarm and timer grammars, and the phone's notification rows. None of
// them keeps state or throws: a missing or wrongly typed value gives an
// empty result, "—" or a fixed fallback text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/regex.h"

namespace pelbo {

// {"message": "Find My Phone", "duration_sec": 20}; callers send a copy.
const Json& PHONE_RING();

// The number of notification rows kept, and asked of the phone.
inline constexpr std::size_t PHONE_NOTIF_LIMIT = 20;

// A written link: http://, https:// or www. (any case), then no white space.
extern const Regex _URL_RE;
// A bare host name or dotted IPv4 address (any case), an optional port of
// 1 to 5 digits, then optionally "/", "?" or "#" and no white space.
extern const Regex _HOST_RE;
// Text that begins with a dotted IPv4 address followed by ":", "/", "?",
// "#" or its end.
extern const Regex _IPV4_START_RE;
// The am/pm marker of the alarm grammar.
extern const char* const _MERIDIEM;
// An hour, an optional ":", "." or "h" and two minute digits, an optional
// marker (matched against lower-cased text); and the compact form 730/0730.
extern const Regex _ALARM_RE;
extern const Regex _ALARM_COMPACT_RE;
// Seconds in one unit of each unit word of the timer grammar; "" is the
// number alone, which means minutes.
extern const std::map<std::string, int> _TIMER_UNITS;

// The `online` flag when present; else `presence.state` when it is "online"
// or "offline"; else whether `status` is "online". False for a non-map.
bool device_online(const Json& device);

// Among the "mobile" devices with a `device_id` (a map or a list of
// records): the one with `current_id` while it is online or no phone is;
// else the greatest (online, last_seen). None without a phone.
std::optional<Json> pick_phone(const Json& devices, const std::optional<std::string>& current_id);

// A trimmed text without white space that starts with http://, https:// or
// www., or is a host name or dotted IPv4 address with an optional port and
// path, query or fragment.
bool looks_like_url(const std::optional<std::string>& text);
// The trimmed text with "http://" before a dotted IPv4 address and
// "https://" before anything else that has no http(s) scheme yet.
std::string as_url(const std::optional<std::string>& text);

// What a quick drop to the phone carries: {url} for a link, else
// {text, title} with the trimmed note.
Json quickdrop_payload(const std::optional<std::string>& text, const std::string& title = "From PC");

// (hour 0-23, minute 0-59) of a typed alarm time ("7:30 am", "19:05",
// "0730", "noon", "at 7 pm"); none when it doesn't read as one.
std::optional<std::pair<int, int>> parse_alarm_time(const std::optional<std::string>& text);
// Whole seconds from 1 to 86400 of a typed timer ("5", "90 s", "1.5h");
// none otherwise.
std::optional<int> parse_timer_seconds(const std::optional<std::string>& text);

// A 12-hour clock: "12:05 AM", "7:05 PM".
std::string fmt_clock(int hour, int minute);
// A moment (epoch seconds) in local words: the clock alone today or in the
// future, "yesterday" and the clock, the weekday within a week, else the
// day and month; "—" for anything the local calendar can't take. `now` of
// none is the current time.
std::string fmt_when(const Json& ts, std::optional<double> now = std::nullopt);
// "Never seen" without a positive moment; else "Last seen " and the age
// under 6 hours, or the moment in words.
std::string fmt_last_seen(const Json& ts, std::optional<double> now = std::nullopt);
// "Online", "Online · 64 ms", "Offline since …" or "Offline", with the
// hub's reason after " — " while the presence block agrees with the flag.
std::string presence_line(const Json& device, std::optional<double> now = std::nullopt);

// One notification as the Phone page lists it: texts with white space
// collapsed, the time in epoch seconds when the phone gave one.
struct NotificationRow {
  std::string app, title, text;
  std::optional<double> ts;
  bool operator==(const NotificationRow&) const = default;
};
// Epoch seconds of a phone's `time` (milliseconds above 1e11); none for
// anything that isn't a positive number.
std::optional<double> notification_time(const Json& value);
// The phone's notification list as rows, newest first (rows without a time
// last, equal times in the phone's order), at most `limit`.
std::vector<NotificationRow> normalize_notifications(const Json& items, std::size_t limit = PHONE_NOTIF_LIMIT);

}  // namespace pelbo
