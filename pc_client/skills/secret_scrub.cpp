#include "skills/secret_scrub.h"

#include <memory>

#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "skills/updater_hub.h"

namespace pelbo::updater_skill {

namespace {

constexpr unsigned CS = Regex::NONE;
constexpr unsigned CI = Regex::ICASE;

// Token characters: letters, digits, "_" and "-".
#define TOK "[A-Za-z0-9_-]"
#define ALNUM "[A-Za-z0-9]"

}  // namespace

const std::vector<SecretPattern> _SECRET_PATTERNS = {
    // 1. PEM private keys, through the end marker or the end of the text.
    {R"(-----BEGIN[A-Z ]* PRIVATE KEY-----[\s\S]*?(?:-----END[A-Z ]* PRIVATE KEY-----|\z))", CS, "[private key]"},
    {R"(\bsk-ant-)" TOK "{8,}", CS, "***"},                // 2. Anthropic
    {R"(\bsk-)" TOK "{16,}", CS, "***"},                   // 3. OpenAI form
    {R"(\bgsk_)" ALNUM "{16,}", CS, "***"},                // 4. Groq
    {R"(\bAIza)" TOK "{20,}", CS, "***"},                  // 5. Google API key
    {R"(\bgithub_pat_[A-Za-z0-9_]{20,})", CS, "***"},      // 6. GitHub fine-grained
    {R"(\bgh[pousr]_)" ALNUM "{20,}", CS, "***"},          // 7. GitHub classic kinds
    {R"(\bxox[abprs]-[A-Za-z0-9-]{10,})", CS, "***"},      // 8. Slack
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", CS, "***"},       // 9. AWS access key id
    {R"(\bya29\.)" TOK "{20,}", CS, "***"},                // 10. Google OAuth access token
    {std::string(R"(\b)") + DEVICE_KEY_PREFIX + TOK "{8,}", CS, "***"},  // 11. hub device key
    {R"(\beyJ)" TOK "{4,}\\." TOK "{4,}\\." TOK "{4,}", CS, "***"},     // 12. JSON Web Token
    {R"(\b(?:sk|rk)_(?:live|test)_)" ALNUM "{16,}", CS, "***"},         // 13. Stripe
    {R"(\bSG\.)" TOK "{16,}\\." TOK "{16,}", CS, "***"},                // 14. SendGrid
    {R"(\bnpm_)" ALNUM "{30,}", CS, "***"},                // 15. npm
    {R"(\bhf_)" ALNUM "{30,}", CS, "***"},                 // 16. Hugging Face
    {R"(\bglpat-)" TOK "{20,}", CS, "***"},                // 17. GitLab
    {R"(\b\d{8,10}:)" TOK "{35}\\b", CS, "***"},          // 18. Telegram bot
    {R"(\b[MNO])" TOK "{23,27}\\." TOK "{6}\\." TOK "{27,40}", CS, "***"},  // 19. Discord bot
    {R"((hooks\.slack\.com/services/)[A-Za-z0-9/_-]+)", CS, "\\1***"},     // 20. Slack webhook
    {R"(\bEAA)" ALNUM "{40,}", CS, "***"},                 // 21. Meta access token
    {R"(\b1//)" TOK "{30,}", CS, "***"},                   // 22. Google OAuth refresh token
    {R"(\bSK[0-9a-f]{32}\b)", CS, "***"},                  // 23. Twilio API key id
    {R"(\bAccountKey=[A-Za-z0-9+/=]{20,})", CI, "AccountKey=***"},          // 24. Azure storage
    // 25. HTTP basic credentials after an authorization field.
    {R"((\bauthorization["']?[ \t]*[:=][ \t]*["']?)basic[ \t]+[A-Za-z0-9+/=]{8,})", CI, "\\1Basic ***"},
    {R"(\bbearer[ \t]+[A-Za-z0-9._~+/=-]{12,})", CI, "Bearer ***"},        // 26. bearer token
    {R"(://[^/\s:@]+:[^/\s@]+@)", CS, "://***@"},          // 27. user and password in an address
    {R"(://[^/\s:@*]+@)", CS, "://***@"},                  // 27b. a user-only token in an address
    // 27c. every cookie of a Cookie header.
    {R"((\bcookie["']?[ \t]*:[ \t]*["']?)(?!\*\*\*)[^\r\n"']+)", CI, "\\1***"},
    // 28. a named secret: the name and separator stay.
    {R"((\b[\w-]*(?:api[_-]?key|access[_-]?key|secret[_-]?key|private[_-]?key|secret|token|password|passphrase)"
     R"(|passwd|pwd|authorization|credentials|credential|signature|cookie|session[_-]?id))"
     R"(["']?[ \t]*[:=][ \t]*["']?)(?!\*\*\*)[^\s"',;&]{4,})",
     CI, "\\1***"},
};

#undef TOK
#undef ALNUM

namespace {

using CompiledRules = std::vector<std::pair<Regex, std::string>>;

// Each rule on the output of the one before. A rule that cannot run (the
// engine giving up on hostile text) blanks the text, so no class of secret
// is let through half-scrubbed.
std::string apply_rules(std::string text, const CompiledRules& rules) {
  try {
    for (const auto& [re, replacement] : rules) text = re.replace(text, replacement);
    return text;
  } catch (...) {
    return "";
  }
}

struct Compiled {
  CompiledRules rules;  // _SECRET_PATTERNS
  Regex ansi{R"(\x1b\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[\x40-\x5f])"};
  Regex users{R"(([A-Za-z]:[\\/]+Users[\\/]+)[^\\/\s"']+)", Regex::ICASE};
  Regex email{R"([\w.+-]+@[\w-]+\.[\w.-]+)"};
  Compiled() {
    for (const auto& p : _SECRET_PATTERNS) rules.emplace_back(Regex(p.pattern, p.flags), p.replacement);
  }
};

const Compiled& compiled() {
  static const Compiled c;
  return c;
}

// Every occurrence of `needle`, in any case of its ASCII letters, replaced.
std::string replace_ci(std::string_view text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return std::string(text);
  std::string lower = to_lower_ascii(text);
  std::string low_needle = to_lower_ascii(needle);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = lower.find(low_needle, pos)) != std::string::npos; pos = hit + needle.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(with);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string apply_scrub_rules(std::string_view text, const std::vector<SecretPattern>& rules) {
  CompiledRules compiled_rules;
  try {
    for (const auto& p : rules) compiled_rules.emplace_back(Regex(p.pattern, p.flags), p.replacement);
  } catch (...) {
    return "";
  }
  return apply_rules(std::string(text), compiled_rules);
}

std::string scrub_secrets(std::string_view input) {
  std::string out(input);
  try {
    // The key in use goes first, whatever its form, so no rule below leaves
    // a piece of it behind.
    std::string key = _hub().second;
    if (key.size() >= 8) {
      out = replace_all(out, key, "***");
      std::string encoded = percent_encode(key);
      if (encoded != key) out = replace_ci(out, encoded, "***");
    }
  } catch (...) {
    return "";
  }
  return apply_rules(std::move(out), compiled().rules);
}

std::string strip_ansi(std::string_view input) {
  std::string out;
  try {
    out = compiled().ansi.replace(input, "");
  } catch (...) {
    out = std::string(input);
  }
  return replace_all(out, "\r", "");
}

std::string scrub_for_report(std::string_view text, std::string_view home) {
  std::string out = scrub_secrets(text);
  if (home.size() > 3) {
    out = replace_ci(out, home, "~");
    std::string forward = replace_all(home, "\\", "/");
    if (forward != home) out = replace_ci(out, forward, "~");
  }
  try {
    out = compiled().users.replace(out, "\\1<user>");
    out = compiled().email.replace(out, "<email>");
  } catch (...) {
    return "";
  }
  return out;
}

std::string scrub_for_report(std::string_view text) {
  std::string home;
  try {
    home = path_utf8(home_dir());
  } catch (...) {
  }
  return scrub_for_report(text, home);
}

}  // namespace pelbo::updater_skill
