// Taking credentials out of text before it leaves the PC: the secret
// scrubber (crash reports, coding jobs' log tails), the terminal-code
// stripper, and the stricter scrub of crash reports that also hides the
// user's folders and e-mail addresses. No state; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelbo::updater_skill {

// The hub's device keys start with this.
inline constexpr const char* DEVICE_KEY_PREFIX = "pdk_";

struct SecretPattern {
  std::string pattern;      // PCRE2, UTF and Unicode classes
  unsigned flags;           // Regex::Flag
  std::string replacement;  // \1 for a kept group
};

// The scrub rules, applied in this order, each to the output of the one before.
extern const std::vector<SecretPattern> _SECRET_PATTERNS;

// Credentials replaced by "***" (a private key by "[private key]"). The
// device key in use is taken out as written and percent-encoded, whatever
// its form. A step that cannot run (a rule the regular-expression engine
// gives up on for hostile text) gives empty text, never a partly scrubbed one.
std::string scrub_secrets(std::string_view text);
// The given rules applied in order as scrub_secrets applies its own; empty
// text when a rule cannot be compiled or run.
std::string apply_scrub_rules(std::string_view text, const std::vector<SecretPattern>& rules);

// Terminal escape sequences (CSI, OSC, two-byte) and carriage returns removed.
std::string strip_ansi(std::string_view text);

// scrub_secrets, then the home folder as "~", another user's folder name as
// "<user>" and e-mail addresses as "<email>".
std::string scrub_for_report(std::string_view text);
// The same with the home folder given (empty: none is replaced).
std::string scrub_for_report(std::string_view text, std::string_view home);

}  // namespace pelbo::updater_skill
