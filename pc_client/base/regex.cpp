#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.h"

#include <pcre2.h>

namespace pelbo {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & ICASE) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  if (flags & EXTENDED) options |= PCRE2_EXTENDED;
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                   &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw RegexError("bad pattern at " + std::to_string(offset) + ": " + reinterpret_cast<char*>(buf));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // optional speed-up; matching works without it
  auto holder = std::make_shared<Code>();
  holder->code = code;
  code_ = std::move(holder);
}

std::optional<RegexMatch> Regex::match_at(std::string_view subject, size_t start, unsigned options) const {
  if (start > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!md) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options,
                       md.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    // The engine gave up (its step, depth or memory limits): not knowing is
    // not the same as no match.
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw RegexError("matching stopped: " + std::string(reinterpret_cast<char*>(buf)));
  }
  uint32_t pairs = pcre2_get_ovector_count(md.get());
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  RegexMatch m;
  m.subject_ = subject;
  m.code_ = code_;
  m.spans_.reserve(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET)
      m.spans_.emplace_back(RegexMatch::UNSET, RegexMatch::UNSET);
    else
      m.spans_.emplace_back(ov[2 * i], ov[2 * i + 1]);
  }
  return m;
}

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  return match_at(subject, start, 0);
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
  auto m = match_at(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  return m;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = match_at(subject, pos, 0);
    if (!m) break;
    size_t s = m->start(), e = m->end();
    out.push_back(*m);
    if (e > s) {
      pos = e;
    } else {
      // Empty match: step over one whole code point.
      pos = e + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  return out;
}

std::string Regex::replace(std::string_view subject, const std::function<std::string(const RegexMatch&)>& fn,
                           size_t max_count) const {
  std::string out;
  size_t last = 0;
  size_t count = 0;
  for (const RegexMatch& m : find_all(subject)) {
    if (max_count && count == max_count) break;
    out.append(subject.substr(last, m.start() - last));
    out.append(fn(m));
    last = m.end();
    ++count;
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::replace(std::string_view subject, std::string_view replacement, size_t max_count) const {
  return replace(
      subject,
      [&](const RegexMatch& m) {
        std::string r;
        for (size_t i = 0; i < replacement.size(); ++i) {
          char c = replacement[i];
          if (c != '\\' || i + 1 == replacement.size()) {
            r.push_back(c);
            continue;
          }
          char n = replacement[i + 1];
          if (n >= '0' && n <= '9') {
            size_t g = size_t(n - '0');
            ++i;
            if (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9' &&
                g * 10 + size_t(replacement[i + 1] - '0') < m.group_count()) {
              g = g * 10 + size_t(replacement[++i] - '0');
            }
            if (g < m.group_count()) r += m.str(g);
          } else if (n == 'g' && i + 2 < replacement.size() && replacement[i + 2] == '<') {
            size_t close = replacement.find('>', i + 3);
            if (close == std::string_view::npos) {
              r.push_back(c);
              continue;
            }
            std::string_view name = replacement.substr(i + 3, close - i - 3);
            bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
            if (digits) {
              size_t g = std::stoul(std::string(name));
              if (g < m.group_count()) r += m.str(g);
            } else {
              r += m.str(name);
            }
            i = close;
          } else if (n == '\\') {
            r.push_back('\\');
            ++i;
          } else if (n == 'n') {
            r.push_back('\n');
            ++i;
          } else if (n == 't') {
            r.push_back('\t');
            ++i;
          } else {
            r.push_back(c);
          }
        }
        return r;
      },
      max_count);
}

namespace {
std::optional<size_t> named_group(const pcre2_code* code, std::string_view name) {
  std::string key(name);
  int n = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (n < 0) return std::nullopt;
  return size_t(n);
}
}  // namespace

std::optional<size_t> Regex::group_index(std::string_view name) const { return named_group(code_->code, name); }

bool RegexMatch::matched(size_t group) const { return group < spans_.size() && spans_[group].first != UNSET; }
size_t RegexMatch::start(size_t group) const { return matched(group) ? spans_[group].first : UNSET; }
size_t RegexMatch::end(size_t group) const { return matched(group) ? spans_[group].second : UNSET; }

std::string RegexMatch::str(size_t group) const {
  if (!matched(group)) return {};
  return std::string(subject_.substr(spans_[group].first, spans_[group].second - spans_[group].first));
}

std::string RegexMatch::str(std::string_view name) const {
  if (!code_) return {};
  auto g = named_group(code_->code, name);
  return g ? str(*g) : std::string();
}

}  // namespace pelbo

namespace pelbo {
bool Regex::contains(std::string_view subject) const { return search(subject).has_value(); }
}  // namespace pelbo
