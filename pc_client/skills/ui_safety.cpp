#include "skills/ui_safety.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/utf8.h"

namespace pelbo::ui_safety {
namespace {

// White space: the Unicode blanks and line breaks, and the ASCII
// separators U+001C to U+001F.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_hidden(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Cyrillic and Greek letters that look like Latin ones.
const std::unordered_map<char32_t, char32_t> LOOKALIKES = {
    {0x0430, U'a'}, {0x0435, U'e'}, {0x043E, U'o'}, {0x0440, U'p'}, {0x0441, U'c'}, {0x0445, U'x'},
    {0x0443, U'y'}, {0x0456, U'i'}, {0x0455, U's'}, {0x0458, U'j'}, {0x04BB, U'h'}, {0x0501, U'd'},
    {0x0410, U'A'}, {0x0412, U'B'}, {0x0415, U'E'}, {0x041A, U'K'}, {0x041C, U'M'}, {0x041D, U'H'},
    {0x041E, U'O'}, {0x0420, U'P'}, {0x0421, U'C'}, {0x0422, U'T'}, {0x0425, U'X'}, {0x0423, U'Y'},
    {0x03BF, U'o'}, {0x03B1, U'a'}, {0x03C1, U'p'}, {0x03B9, U'i'}, {0x03BD, U'v'}, {0x0391, U'A'},
    {0x0392, U'B'}, {0x0395, U'E'}, {0x0399, U'I'}, {0x039A, U'K'}, {0x039C, U'M'}, {0x039D, U'N'},
    {0x039F, U'O'}, {0x03A1, U'P'}, {0x03A4, U'T'}, {0x03A7, U'X'},
};

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool any_words_match(const Regex& rx, std::initializer_list<std::string_view> labels) {
  for (std::string_view label : labels) {
    if (!label.empty() && rx.contains(words(label))) return true;
  }
  return false;
}

std::vector<std::string> process_keys(const std::vector<std::string>& processes) {
  std::vector<std::string> keys;
  keys.reserve(processes.size());
  for (const auto& p : processes) keys.push_back(proc_key(p));
  return keys;
}

// ---- Globs ------------------------------------------------------------------

struct GlobToken {
  enum Kind { ANY, SET, LITERAL } kind;
  char32_t literal;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  explicit GlobToken(Kind k, char32_t c = 0) : kind(k), literal(c) {}

  bool matches(char32_t c) const {
    if (kind == ANY) return true;
    if (kind == LITERAL) return c == literal;
    bool in = std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) { return r.first <= c && c <= r.second; });
    return in != negated;
  }
};

// The pieces of a glob between its asterisks. A "[" without its "]" is a
// plain character, as is "]" first in a set.
std::vector<std::vector<GlobToken>> glob_segments(const std::u32string& p) {
  std::vector<std::vector<GlobToken>> segments(1);
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == U'*') {
      if (!segments.back().empty()) segments.emplace_back();
      continue;
    }
    if (c == U'?') {
      segments.back().emplace_back(GlobToken::ANY);
      continue;
    }
    if (c == U'[') {
      size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') ++j;
      if (j < p.size() && p[j] == U']') ++j;
      size_t close = p.find(U']', j);
      if (close != std::u32string::npos) {
        GlobToken set(GlobToken::SET);
        size_t k = i + 1;
        if (p[k] == U'!') {
          set.negated = true;
          ++k;
        }
        while (k < close) {
          if (k + 2 < close && p[k + 1] == U'-') {
            if (p[k] <= p[k + 2]) set.ranges.emplace_back(p[k], p[k + 2]);
            k += 3;
          } else {
            set.ranges.emplace_back(p[k], p[k]);
            ++k;
          }
        }
        segments.back().push_back(std::move(set));
        i = close;
        continue;
      }
    }
    segments.back().emplace_back(GlobToken::LITERAL, c);
  }
  if (segments.back().empty()) segments.pop_back();
  return segments;
}

bool segment_at(const std::vector<GlobToken>& seg, const std::u32string& text, size_t pos) {
  if (pos + seg.size() > text.size()) return false;
  for (size_t k = 0; k < seg.size(); ++k) {
    if (!seg[k].matches(text[pos + k])) return false;
  }
  return true;
}

// "*seg*seg*...*": each piece taken at its leftmost place after the one
// before. Greedy placement is exact when both ends are asterisks, and costs
// at most (text length) x (pattern length) steps.
bool glob_anywhere(std::string_view pattern, std::string_view text) {
  auto segments = glob_segments(utf8::decode(pattern));
  std::u32string t = utf8::decode(text);
  size_t pos = 0;
  for (const auto& seg : segments) {
    bool found = false;
    for (; pos + seg.size() <= t.size(); ++pos) {
      if (segment_at(seg, t, pos)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    pos += seg.size();
  }
  return true;
}

}  // namespace

// ---- Text helpers -----------------------------------------------------------

std::string text_form(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_boolean() && !value.get<bool>()) return {};
  if (value.is_number() && value.get<double>() == 0) return {};
  if ((value.is_array() || value.is_object()) && value.empty()) return {};
  return text(value);
}

std::string strip(std::string_view text) {
  std::u32string cps = utf8::decode(text);
  size_t b = 0, e = cps.size();
  while (b < e && is_space(cps[b])) ++b;
  while (e > b && is_space(cps[e - 1])) --e;
  return utf8::encode(std::u32string_view(cps).substr(b, e - b));
}

std::string lower(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

// ---- Normalised forms -------------------------------------------------------

std::string fold(std::string_view text) {
  if (text.empty()) return {};
  icu::UnicodeString src = to_icu(text);
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(err);
  icu::UnicodeString norm;
  if (U_SUCCESS(err)) norm = nfkc->normalize(src, err);
  if (U_FAILURE(err)) norm = src;
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < norm.length();) {
    UChar32 c = norm.char32At(i);
    i += U16_LENGTH(c);
    if (is_hidden(static_cast<char32_t>(c))) continue;
    if (U_IS_SURROGATE(c)) c = utf8::REPLACEMENT;
    auto look = LOOKALIKES.find(static_cast<char32_t>(c));
    utf8::append(out, look == LOOKALIKES.end() ? static_cast<char32_t>(c) : look->second);
  }
  return out;
}

std::string words(std::string_view text) {
  std::string s = fold(text);
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto is_sep = [](char c) { return c == '_' || c == '-' || c == '.' || c == '/' || c == '\\' || c == ':'; };
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (is_sep(c)) {
      if (i == 0 || !is_sep(s[i - 1])) out += ' ';
      continue;
    }
    out += c;
    if (i + 1 < s.size() && lower_or_digit(c) && s[i + 1] >= 'A' && s[i + 1] <= 'Z') out += ' ';
  }
  return strip(out);
}

std::string clip(std::string_view text, size_t limit) {
  std::u32string cps = utf8::decode(text);
  std::u32string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (is_space(c)) {
      if (!out.empty() && out.back() != U' ') out += U' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == U' ') out.pop_back();
  if (out.size() > limit) {
    if (limit == 0) return {};
    out.resize(limit - 1);
    out += U'\u2026';
  }
  return utf8::encode(out);
}

std::string proc_key(std::string_view name) {
  std::string key = lower(strip(name));
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
  return key;
}

// ---- Patterns ---------------------------------------------------------------

Regex _rx(std::string_view pattern) { return Regex(pattern, Regex::ICASE); }

#define PELBO_RISKY_WORDS                                                                                         \
  R"(\b(?:send|submit|post|publish|pay|buy|purchase|confirm|delete|remove|transfer|check ?out|place order|)"      \
  R"(order now|install|uninstall|download|restart|reboot|shut ?down|deploy|erase|donate|factory reset|wipe|)"     \
  R"(empty (?:the )?(?:recycle bin|trash)|reply all|forward|share|invite|call|dial|accept|agree|authori[sz]e|)" \
  R"(allow|grant access|sign ?out|log ?out|unsubscribe|format)\b)"

const std::vector<BlockRule> BLOCKED_TITLES = {
    {"a password manager",
     _rx(R"(\b(?:1password|bitwarden|lastpass|keepass(?:xc)?|dashlane|nordpass|enpass|roboform|proton pass|)"
         R"(password (?:manager|vault|safe)|credential manager|keeper (?:password|security|vault)|passkeys?)\b)")},
    {"a banking or payment page",
     _rx(R"(\b(?:bank(?:ing)?|net ?bank|commbank|westpac|anz|nab|st\.? ?george|bankwest|hdfc|icici|sbi|)"
         R"(axis bank|kotak|chase|wells fargo|bank of america|citibank|hsbc|barclays|santander|revolut|monzo|)"
         R"(paypal|stripe|venmo|cash app|google pay|apple pay|paytm|phonepe|razorpay|afterpay|klarna|zip ?pay|)"
         R"(upi|checkout|payments?|pay ?now|billing|credit card|debit card|card (?:number|details)|)"
         R"(secure payment|order summary|place (?:your )?order)\b)")},
    {"a crypto wallet",
     _rx(R"(\b(?:wallet|metamask|coinbase|binance|kraken|trust wallet|exodus|ledger live|trezor|electrum|)"
         R"(crypto\.com)\b)")},
    {"a Windows security or sign-in prompt",
     _rx(R"(\b(?:user account control|windows security|windows defender|windows hello|windows sign.?in|)"
         R"(bitlocker|smartscreen|enter (?:your )?(?:network )?credentials|sign in to your pc)\b)")},
    {"Task Manager or an admin tool",
     _rx(R"(\b(?:task manager|registry editor|local security policy|group policy editor|)"
         R"(firewall with advanced security|device manager|disk management|computer management|)"
         R"(certificate manager)\b)")},
};

const std::unordered_map<std::string, std::string> BLOCKED_PROCESSES = [] {
  std::unordered_map<std::string, std::string> m;
  auto add = [&m](const char* reason, std::initializer_list<const char*> keys) {
    for (const char* k : keys) m.emplace(k, reason);
  };
  add("a password manager", {"1password", "bitwarden", "lastpass", "keepass", "keepassxc", "dashlane", "nordpass",
                             "enpass", "roboform", "keeper", "protonpass"});
  add("a Windows security or sign-in prompt", {"consent", "credentialuibroker", "logonui", "winlogon", "lockapp",
                                               "securityhealthsystray", "sechealthui", "smartscreen"});
  add("Task Manager or an admin tool", {"taskmgr", "regedit", "mmc", "secpol", "gpedit"});
  add("a crypto wallet", {"exodus", "electrum", "ledger live", "trezor suite", "atomic wallet"});
  return m;
}();

const Regex CHAT_PROCESS_RX = _rx(
    "whatsapp|telegram|discord|slack|^ms-?teams|^teams|messenger|^signal|outlook|^olk$|hxoutlook|hxmail|"
    "thunderbird|skype|viber|wechat|mailspring|emclient");
const Regex CHAT_TITLE_RX = _rx(
    R"(\b(?:whatsapp|telegram|discord|slack|microsoft teams|teams|messenger|signal|outlook|thunderbird|gmail|)"
    R"(yahoo mail|proton ?mail|e-?mail|skype|viber|wechat|inbox|mail)\b)");
const Regex TERMINAL_PROCESS_RX = _rx(
    "^(?:cmd|powershell|powershell_ise|pwsh|windowsterminal|wt|conhost|openconsole|wsl|bash|mintty|putty|"
    "searchhost|searchapp|startmenuexperiencehost)$");
const Regex TERMINAL_TITLE_RX = _rx(R"(command prompt|powershell|windows terminal|\bwsl\b|^run$)");
const Regex TERMINAL_CONTROL_RX = _rx(R"(\b(?:terminal|console|command prompt|powershell|shell|bash|zsh|cmd)\b)");
const Regex RISKY_RX = _rx(PELBO_RISKY_WORDS);
const Regex SEND_LIKE_RX = _rx(
    R"(\b(?:send|post|publish|submit|tweet|enviar|envoyer|senden|invia|verzenden|skicka|wy[sś]lij|g[oö]nder)\b)");
const Regex SENSITIVE_RX = _rx(
    R"(\b(?:passwords?|passwd|pwd|passcode|pass ?phrase|pin|otp|2fa|mfa|one[- ]?time(?: code| password)?|)"
    R"(verification code|security code|authenticator code|card ?(?:number|no|num)|credit ?card|debit ?card|)"
    R"(cc ?(?:num|number)|cvv|cvc|csc|cvn|expir(?:y|ation)(?: date)?|iban|routing number|account number|bsb|)"
    R"(ssn|social security|tax file number|secret|api ?key|access ?key|private ?key|seed phrase|)"
    R"(recovery (?:phrase|code|key)|backup code|mnemonic|token|security (?:answer|question)|)"
    R"(auth(?:entication|orisation|orization)? code|sms code|login code|sign ?in code|confirmation code|)"
    R"(sort code|card ?holder|passport(?: number)?|medicare(?: number)?)\b)");
const Regex AFFIRM_RX = _rx(R"(^\W*(?:yes|ok|okay|continue|proceed|accept|agree|allow|run|got it)\W*$)");
// The added words match inside longer ones too ("discarded"); "overwrit"
// covers overwrite, overwriting and overwritten.
const Regex DIALOG_RISK_RX = _rx(PELBO_RISKY_WORDS "|are you sure|security warning|overwrit|permanently|discard");
const Regex CARD_CANDIDATE_RX = _rx(R"((?<![\d])(?:\d[ -]?){13,19}(?![\d]))");

#undef PELBO_RISKY_WORDS

// ---- User patterns ----------------------------------------------------------

std::vector<std::string> extra_patterns(const Json& raw) {
  std::vector<std::string> items;
  if (raw.is_string()) {
    std::string cur;
    for (char c : raw.get_ref<const std::string&>()) {
      if (c == '\n' || c == '\r' || c == ',' || c == ';') {
        items.push_back(std::move(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    items.push_back(std::move(cur));
  } else if (raw.is_array()) {
    for (const auto& item : raw) items.push_back(item.is_null() ? std::string() : text(item));
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    if (out.size() >= MAX_EXTRA_PATTERNS) break;
    std::string p = utf8::substr(lower(strip(item)), 0, MAX_PATTERN_CHARS);
    if (p.empty() || !seen.insert(p).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

bool _pattern_hits(std::string_view pattern, std::string_view text) {
  if (pattern.find_first_of("*?") == std::string_view::npos) return text.find(pattern) != std::string_view::npos;
  return glob_anywhere(pattern, text);
}

// ---- Detectors --------------------------------------------------------------

std::optional<std::string> blocked_reason(std::string_view title, const std::vector<std::string>& processes,
                                          const Json& extra) {
  std::string folded = fold(title);
  for (const auto& rule : BLOCKED_TITLES) {
    if (rule.pattern.contains(folded)) return rule.reason;
  }
  std::vector<std::string> keys = process_keys(processes);
  for (const auto& key : keys) {
    auto it = BLOCKED_PROCESSES.find(key);
    if (it != BLOCKED_PROCESSES.end()) return it->second;
  }
  std::vector<std::string> patterns = extra_patterns(extra);
  if (patterns.empty()) return std::nullopt;
  std::string low = lower(folded);
  for (const auto& p : patterns) {
    bool hit = _pattern_hits(p, low) ||
               std::any_of(keys.begin(), keys.end(), [&p](const std::string& k) { return _pattern_hits(p, k); });
    if (hit) return std::string(USER_BLOCK_REASON);
  }
  return std::nullopt;
}

bool is_chat_window(std::string_view title, const std::vector<std::string>& processes) {
  if (CHAT_TITLE_RX.contains(fold(title))) return true;
  for (const auto& key : process_keys(processes)) {
    if (CHAT_PROCESS_RX.contains(key)) return true;
  }
  return false;
}

bool is_terminal_window(std::string_view title, const std::vector<std::string>& processes) {
  if (TERMINAL_TITLE_RX.contains(strip(fold(title)))) return true;
  for (const auto& key : process_keys(processes)) {
    if (TERMINAL_PROCESS_RX.contains(key)) return true;
  }
  return false;
}

bool is_terminal_control(std::string_view name, std::string_view automation_id) {
  return any_words_match(TERMINAL_CONTROL_RX, {name, automation_id});
}

bool looks_risky(std::initializer_list<std::string_view> labels) { return any_words_match(RISKY_RX, labels); }
bool looks_like_send(std::initializer_list<std::string_view> labels) { return any_words_match(SEND_LIKE_RX, labels); }
bool is_sensitive_field(std::initializer_list<std::string_view> labels) {
  return any_words_match(SENSITIVE_RX, labels);
}

bool looks_like_card_number(std::string_view text) {
  for (const auto& m : CARD_CANDIDATE_RX.find_all(text)) {
    std::vector<int> digits;
    for (char32_t c : utf8::decode(m.str())) {
      if (u_isdigit(static_cast<UChar32>(c))) digits.push_back(u_charDigitValue(static_cast<UChar32>(c)));
    }
    if (digits.size() < 13 || digits.size() > 19) continue;
    int sum = 0;
    for (size_t pos = 0; pos < digits.size(); ++pos) {
      int d = digits[digits.size() - 1 - pos];
      if (pos % 2 == 1) {
        d *= 2;
        if (d > 9) d -= 9;
      }
      sum += d;
    }
    if (sum % 10 == 0) return true;
  }
  return false;
}

// ---- Refusals and confirmations ---------------------------------------------

Refused::Refused(Json record) : std::runtime_error(text(member(record, "error"))), record_(std::move(record)) {}

RefusalResult refusal(std::string_view message, const Json& extra) {
  Json record = {{"success", false}, {"error", std::string(message)}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) record[key] = value;
  }
  return record;
}

void refuse(std::string_view message, const Json& extra) { throw Refused(refusal(message, extra)); }

NeedsConfirmationResult confirm_result(std::string_view ask) {
  return {{"success", false},
          {"error", "NEEDS_CONFIRMATION"},
          {"ask", std::string(ask)},
          {"needs_confirmation", true},
          {"reply", "Ask the user to confirm first, then call the tool again with confirmed=true."}};
}

// ---- Rate limiter -----------------------------------------------------------

RateLimiter::RateLimiter(int limit, double window, const Clock& clock)
    : limit_(limit), window_(window), clock_(clock) {}

std::pair<bool, double> RateLimiter::allow() {
  std::lock_guard lock(mutex_);
  double now = clock_.monotonic();
  while (!calls_.empty() && now - calls_.front() >= window_) calls_.pop_front();
  if (static_cast<long long>(calls_.size()) >= limit_) {
    double wait = calls_.empty() ? window_ : window_ - (now - calls_.front());
    return {false, std::max(wait, 0.0)};
  }
  calls_.push_back(now);
  return {true, 0.0};
}

RateLimiter LIMITER(RATE_LIMIT, RATE_WINDOW_SEC);

// ---- Payload readers --------------------------------------------------------

std::string _s(const Json& value) {
  if (value.is_null()) return {};
  return strip(text(value));
}

bool _flag(const Json& payload, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const Json& v = member(payload, key);
    if (v.is_string()) {
      std::string t = lower(strip(v.get_ref<const std::string&>()));
      if (t == "1" || t == "true" || t == "yes" || t == "y" || t == "on") return true;
    } else if (v.is_boolean()) {
      if (v.get<bool>()) return true;
    } else if (v.is_number()) {
      if (v.get<double>() != 0) return true;
    } else if ((v.is_array() || v.is_object()) && !v.empty()) {
      return true;
    }
  }
  return false;
}

std::optional<long long> _int(const Json& value) {
  constexpr long long LO = std::numeric_limits<long long>::min();
  constexpr long long HI = std::numeric_limits<long long>::max();
  if (value.is_number_unsigned()) {
    auto u = value.get<unsigned long long>();
    return u > static_cast<unsigned long long>(HI) ? HI : static_cast<long long>(u);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_boolean()) return std::nullopt;
  std::optional<double> d = num(value);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  double t = std::trunc(*d);
  // 2^63 is exactly representable; anything at or beyond it is held.
  if (t >= 9223372036854775808.0) return HI;
  if (t <= -9223372036854775808.0) return LO;
  return static_cast<long long>(t);
}

}  // namespace pelbo::ui_safety
