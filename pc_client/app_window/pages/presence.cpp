#include "app_window/pages/presence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwchar>
#include <tuple>

#include "app_window/toolkit.h"
#include "base/clock.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "base/utf8.h"

namespace pelbo {

// Digits are written [0-9]: with Unicode properties on, \d would also take
// the digits of other scripts.
const Regex _URL_RE(R"(^(?:https?://|www\.)\S+$)", Regex::ICASE);
const Regex _HOST_RE(
    R"(^(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}|(?:[0-9]{1,3}\.){3}[0-9]{1,3})(?::[0-9]{1,5})?(?:[/?#]\S*)?$)",
    Regex::ICASE);
const Regex _IPV4_START_RE(R"(^(?:[0-9]{1,3}\.){3}[0-9]{1,3}(?:[:/?#]|$))");
const char* const _MERIDIEM = R"((a\.?m\.?|p\.?m\.?|a|p))";
const Regex _ALARM_RE(std::string(R"(^([0-9]{1,2})(?:\s*[:.h]\s*([0-9]{2}))?\s*)") + _MERIDIEM + "?$");
const Regex _ALARM_COMPACT_RE(std::string(R"(^([0-9]{1,2})([0-9]{2})\s*)") + _MERIDIEM + "?$");
const std::map<std::string, int> _TIMER_UNITS = {
    {"", 60},
    {"s", 1}, {"sec", 1}, {"secs", 1}, {"second", 1}, {"seconds", 1},
    {"m", 60}, {"min", 60}, {"mins", 60}, {"minute", 60}, {"minutes", 60},
    {"h", 3600}, {"hr", 3600}, {"hrs", 3600}, {"hour", 3600}, {"hours", 3600},
};

namespace {

constexpr const char* DASH = "—";

// A search that counts an engine that gives up as no match.
std::optional<RegexMatch> find(const Regex& re, std::string_view text) {
  try {
    return re.search(text);
  } catch (const RegexError&) {
    return std::nullopt;
  }
}

bool starts_with_scheme(std::string_view text) { return starts_with_ci(text, "http://") || starts_with_ci(text, "https://"); }

double current_time(std::optional<double> now) { return now ? *now : system_clock().wall(); }

// The local calendar time of a moment within the years 1 to 9999; none
// outside them or where the system refuses it.
std::optional<std::tm> local_at(double ts) {
  constexpr double FIRST = -62135596800.0, LAST = 253402300799.0;  // 0001-01-01, 9999-12-31 UTC
  if (!std::isfinite(ts) || ts < FIRST || ts > LAST) return std::nullopt;
  return local_time(static_cast<std::time_t>(std::floor(ts)));
}

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
long long day_number(const std::tm& t) {
  long long y = t.tm_year + 1900LL, m = t.tm_mon + 1, d = t.tm_mday;
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// One strftime field in the current time locale, as UTF-8.
std::string locale_field(const wchar_t* format, const std::tm& t) {
  wchar_t buf[64];
  const std::size_t n = std::wcsftime(buf, sizeof buf / sizeof buf[0], format, &t);
  if constexpr (sizeof(wchar_t) == 2)
    return utf8::from_utf16(std::u16string(buf, buf + n));
  else
    return utf8::encode(std::u32string(buf, buf + n));
}

// A rounded whole number as text ("-0" reads 0).
std::string whole_text(double v) {
  const double r = round_half_even(v);
  return fixed(r == 0 ? 0.0 : r, 0);
}

}  // namespace

const Json& PHONE_RING() {
  static const Json ring = {{"message", "Find My Phone"}, {"duration_sec", 20}};
  return ring;
}

bool device_online(const Json& device) {
  if (!device.is_object()) return false;
  if (auto it = device.find("online"); it != device.end()) {
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return !it->get<std::string>().empty();
    return !(it->is_null() || it->empty());
  }
  const Json& state = member(member(device, "presence"), "state");
  if (state == "online") return true;
  if (state == "offline") return false;
  return member(device, "status") == "online";
}

std::optional<Json> pick_phone(const Json& devices, const std::optional<std::string>& current_id) {
  std::vector<const Json*> phones;
  if (devices.is_object() || devices.is_array())
    for (const Json& d : devices) {
      const Json& id = member(d, "device_id");
      if (member(d, "device_type") == "mobile" && id.is_string() && !id.get_ref<const std::string&>().empty())
        phones.push_back(&d);
    }
  if (phones.empty()) return std::nullopt;
  const bool any_online = std::any_of(phones.begin(), phones.end(), [](const Json* p) { return device_online(*p); });
  if (current_id)
    for (const Json* p : phones)
      if ((*p)["device_id"] == *current_id && (device_online(*p) || !any_online)) return *p;
  auto rank = [](const Json* p) { return std::make_tuple(device_online(*p), _num(member(*p, "last_seen")).value_or(0)); };
  const Json* best = phones.front();
  for (const Json* p : phones)
    if (rank(p) > rank(best)) best = p;
  return *best;
}

bool looks_like_url(const std::optional<std::string>& text) {
  const std::string t = trim(text.value_or(""));
  return !t.empty() && (find(_URL_RE, t) || find(_HOST_RE, t));
}

std::string as_url(const std::optional<std::string>& text) {
  const std::string t = trim(text.value_or(""));
  if (starts_with_scheme(t)) return t;
  return (find(_IPV4_START_RE, t) ? "http://" : "https://") + t;
}

Json quickdrop_payload(const std::optional<std::string>& text, const std::string& title) {
  const std::string t = trim(text.value_or(""));
  if (looks_like_url(t)) return {{"url", as_url(t)}};
  return {{"text", t}, {"title", title}};
}

std::optional<std::pair<int, int>> parse_alarm_time(const std::optional<std::string>& text) {
  std::string s = to_lower_ascii(collapse_white_space(text.value_or("")));
  static const Regex at(R"(^at\s+)");
  if (auto m = find(at, s)) s.erase(0, m->end());
  if (s == "noon" || s == "midday") return std::pair{12, 0};
  if (s == "midnight") return std::pair{0, 0};
  auto m = find(_ALARM_RE, s);
  if (!m) m = find(_ALARM_COMPACT_RE, s);
  if (!m) return std::nullopt;
  const int hour = std::stoi(m->str(1));
  const int minute = m->matched(2) ? std::stoi(m->str(2)) : 0;
  if (minute > 59) return std::nullopt;
  if (m->matched(3)) {
    if (hour < 1 || hour > 12) return std::nullopt;
    return std::pair{hour % 12 + (m->str(3)[0] == 'p' ? 12 : 0), minute};
  }
  if (hour > 23) return std::nullopt;
  return std::pair{hour, minute};
}

std::optional<int> parse_timer_seconds(const std::optional<std::string>& text) {
  const std::string s = to_lower_ascii(collapse_white_space(text.value_or("")));
  static const Regex timer(R"(^([0-9]+(?:[.,][0-9]+)?)\s*([a-z]*)$)");
  auto m = find(timer, s);
  if (!m) return std::nullopt;
  auto unit = _TIMER_UNITS.find(m->str(2));
  if (unit == _TIMER_UNITS.end()) return std::nullopt;
  const std::string number = replace_all(m->str(1), ",", ".");
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  const double seconds = round_half_even(value * unit->second);
  if (!(seconds >= 1 && seconds <= 86400)) return std::nullopt;
  return static_cast<int>(seconds);
}

std::string fmt_clock(int hour, int minute) {
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(h12) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) + (hour < 12 ? " AM" : " PM");
}

std::string fmt_when(const Json& ts, std::optional<double> now) {
  const auto t = _num(ts);
  if (!t) return DASH;
  const auto when = local_at(*t), today = local_at(current_time(now));
  if (!when || !today) return DASH;
  const long long days = day_number(*today) - day_number(*when);
  const std::string clock = fmt_clock(when->tm_hour, when->tm_min);
  if (days <= 0) return clock;
  if (days == 1) return "yesterday " + clock;
  if (days <= 6) return locale_field(L"%a", *when) + " " + clock;
  return std::to_string(when->tm_mday) + " " + locale_field(L"%b", *when) + " " + clock;
}

std::string fmt_last_seen(const Json& ts, std::optional<double> now) {
  const auto t = _num(ts);
  if (!t || !(*t > 0)) return "Never seen";
  const double current = current_time(now);
  if (current - *t < 21600) return "Last seen " + fmt_ago(*t, current);
  return "Last seen " + fmt_when(*t, current);
}

std::string presence_line(const Json& device, std::optional<double> now) {
  const bool online = device_online(device);
  const Json& block = member(device, "presence");
  const bool agrees = member(block, "state") == (online ? "online" : "offline");
  static const Json none = Json::object();
  const Json& presence = agrees ? block : none;
  if (online) {
    const auto ms = _num(member(member(device, "telemetry"), "last_ping_ms"));
    return ms && std::isfinite(*ms) ? "Online · " + whole_text(*ms) + " ms" : "Online";
  }
  std::string line = "Offline";
  for (const Json* v : {&member(presence, "since"), &member(presence, "last_online_at"), &member(device, "last_seen")})
    if (auto t = _num(*v); t && *t != 0) {
      line = "Offline since " + fmt_when(*t, current_time(now));
      break;
    }
  const std::string reason = collapse_white_space(text(member(presence, "reason_text")));
  return reason.empty() ? line : line + " — " + reason;
}

std::optional<double> notification_time(const Json& value) {
  const auto t = _num(value);
  if (!t || !std::isfinite(*t) || *t <= 0) return std::nullopt;
  return *t > 1e11 ? *t / 1000 : *t;
}

std::vector<NotificationRow> normalize_notifications(const Json& items, std::size_t limit) {
  std::vector<NotificationRow> rows;
  if (!items.is_array()) return rows;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    NotificationRow row;
    row.title = collapse_white_space(text(member(item, "title")));
    row.text = collapse_white_space(text(member(item, "text")));
    if (row.title.empty() && row.text.empty()) continue;
    if (row.title.empty()) std::swap(row.title, row.text);
    row.app = collapse_white_space(text(member(item, "app")));
    if (row.app.empty()) row.app = collapse_white_space(text(member(item, "package")));
    if (row.app.empty()) row.app = "App";
    row.ts = notification_time(member(item, "time"));
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const NotificationRow& a, const NotificationRow& b) { return a.ts.value_or(0) > b.ts.value_or(0); });
  if (rows.size() > limit) rows.resize(limit);
  return rows;
}

}  // namespace pelbo
