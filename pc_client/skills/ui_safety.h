// The safety rules shared by the UI Automation actions and browser control:
// how a label or title is normalised before it is judged, the windows and
// pages that are off limits, the detectors for chat and mail programs,
// terminals, risky and send-like controls, secret fields and card numbers,
// the refusal and confirmation records, the rate limiter and the readers of
// payload values. Everything but the limiter is stateless and thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/regex.h"

namespace pelbo::ui_safety {

// ---- Text helpers -----------------------------------------------------------

// A payload value as text: null, false, zero and empty values give "";
// strings stay as they are, other values take their JSON spelling.
std::string text_form(const Json& value);
// Trims Unicode white space at both ends.
std::string strip(std::string_view text);
// Unicode lower case (full mappings, as for titles and patterns).
std::string lower(std::string_view text);

// ---- Normalised forms -------------------------------------------------------

// NFKC, hidden characters removed, look-alike letters replaced by Latin ones.
std::string fold(std::string_view text);
// `fold`, then identifiers split into words: "SendButton" -> "Send Button",
// "btn_send" -> "btn send".
std::string words(std::string_view text);
// White space collapsed and trimmed; longer than `limit` code points gives
// `limit` - 1 of them and "…".
std::string clip(std::string_view text, size_t limit = 80);
// "KeePassXC.exe" -> "keepassxc".
std::string proc_key(std::string_view name);

// ---- Patterns and block lists -----------------------------------------------

// Case-insensitive, Unicode-aware pattern.
Regex _rx(std::string_view pattern);

struct BlockRule {
  std::string reason;
  Regex pattern;
};

extern const std::vector<BlockRule> BLOCKED_TITLES;
extern const std::unordered_map<std::string, std::string> BLOCKED_PROCESSES;
inline constexpr std::string_view USER_BLOCK_REASON = "a window you chose to keep off limits";

extern const Regex CHAT_PROCESS_RX;
extern const Regex CHAT_TITLE_RX;
extern const Regex TERMINAL_PROCESS_RX;
extern const Regex TERMINAL_TITLE_RX;
extern const Regex TERMINAL_CONTROL_RX;
extern const Regex RISKY_RX;
extern const Regex SEND_LIKE_RX;
extern const Regex SENSITIVE_RX;
extern const Regex AFFIRM_RX;
extern const Regex DIALOG_RISK_RX;
extern const Regex CARD_CANDIDATE_RX;

inline constexpr size_t MAX_EXTRA_PATTERNS = 50;
inline constexpr size_t MAX_PATTERN_CHARS = 80;

// The user's own block patterns (`extra_blocked`): lower case, distinct, at
// most 50 of at most 80 characters. A text is split at line breaks, commas
// and semicolons; an array is taken item by item.
std::vector<std::string> extra_patterns(const Json& raw);
// One user pattern against a lower-case text: a glob ("*", "?", "[set]",
// "[!set]") matching anywhere when it holds "*" or "?", else a substring.
// The glob runs in time linear in the text for a pattern of bounded length.
bool _pattern_hits(std::string_view pattern, std::string_view text);

// ---- Detectors --------------------------------------------------------------

// The reason a window or page is off limits, or none.
std::optional<std::string> blocked_reason(std::string_view title, const std::vector<std::string>& processes = {},
                                          const Json& extra = nullptr);
bool is_chat_window(std::string_view title, const std::vector<std::string>& processes = {});
bool is_terminal_window(std::string_view title, const std::vector<std::string>& processes = {});
// A control that is a terminal pane inside another program, judged by its
// name and automation id.
bool is_terminal_control(std::string_view name, std::string_view automation_id);

// Each skips empty labels and judges the `words` form of the others.
bool looks_risky(std::initializer_list<std::string_view> labels);
bool looks_like_send(std::initializer_list<std::string_view> labels);
bool is_sensitive_field(std::initializer_list<std::string_view> labels);

// 13 to 19 digits (single blanks or hyphens between them allowed) that pass
// the Luhn check. Digits of any script count.
bool looks_like_card_number(std::string_view text);

// ---- Refusals and confirmations ---------------------------------------------

// Both are action results with `success` false.
using RefusalResult = Json;
using NeedsConfirmationResult = Json;

// Carries a finished RefusalResult or NeedsConfirmationResult out of an
// action; the action's entry returns `record()` unchanged.
class Refused : public std::runtime_error {
 public:
  explicit Refused(Json record);
  const Json& record() const noexcept { return record_; }

 private:
  Json record_;
};

// {success: false, error: message, ...extra keys in their order}.
RefusalResult refusal(std::string_view message, const Json& extra = Json::object());
// Throws Refused with refusal(message, extra).
[[noreturn]] void refuse(std::string_view message, const Json& extra = Json::object());
NeedsConfirmationResult confirm_result(std::string_view ask);

// ---- Rate limiter -----------------------------------------------------------

inline constexpr int RATE_LIMIT = 30;
inline constexpr double RATE_WINDOW_SEC = 60.0;

// A sliding window of `limit` calls per `window` seconds.
class RateLimiter {
 public:
  RateLimiter(int limit, double window, const Clock& clock = system_clock());
  // (allowed, seconds to wait). A refused call is not recorded.
  std::pair<bool, double> allow();
  int limit() const { return limit_; }
  double window() const { return window_; }

 private:
  const int limit_;
  const double window_;
  const Clock& clock_;
  std::mutex mutex_;
  std::deque<double> calls_;
};

// The one limiter of the UI actions.
extern RateLimiter LIMITER;

// ---- Payload readers --------------------------------------------------------

// "" for null, else the value's text form, trimmed.
std::string _s(const Json& value);
// True when any of the keys holds a true value: the texts "1", "true",
// "yes", "y", "on" (any case, trimmed), or a JSON-true value.
bool _flag(const Json& payload, std::initializer_list<std::string_view> keys);
// The whole number of a number or numeric text, cut toward zero and held to
// the range of a 64-bit integer; none for anything else or a non-finite value.
std::optional<long long> _int(const Json& value);

}  // namespace pelbo::ui_safety
