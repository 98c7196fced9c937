// Regular expressions over UTF-8 through PCRE2, with Unicode properties
// (\w, \d, \b and case folding by Unicode rules). Offsets are in bytes.
// A compiled Regex is immutable and may be shared between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegexMatch;

class Regex {
 public:
  enum Flag : unsigned { NONE = 0, ICASE = 1, MULTILINE = 2, DOTALL = 4, EXTENDED = 8 };

  // Throws RegexError for an invalid pattern. The searches below throw
  // RegexError when the engine gives up before it can tell (hostile text
  // past its step or memory limits); a miss is none or empty.
  explicit Regex(std::string_view pattern, unsigned flags = NONE);

  const std::string& pattern() const { return pattern_; }

  // The first match at or after byte `start`.
  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;
  bool contains(std::string_view subject) const;
  // A match that covers the whole subject.
  std::optional<RegexMatch> full_match(std::string_view subject) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> find_all(std::string_view subject) const;

  // Replaces every match. The template takes \1 .. \99 and \g<name> for
  // groups and \\ for a backslash; a group that did not match gives "".
  std::string replace(std::string_view subject, std::string_view replacement, size_t max_count = 0) const;
  std::string replace(std::string_view subject, const std::function<std::string(const RegexMatch&)>& fn,
                      size_t max_count = 0) const;

  // The number of a named group; none when there is no such group.
  std::optional<size_t> group_index(std::string_view name) const;

 struct Code;  // the compiled pattern, shared by matches

 private:
  std::optional<RegexMatch> match_at(std::string_view subject, size_t start, unsigned options) const;
  std::string pattern_;
  std::shared_ptr<const Code> code_;
};

class RegexMatch {
 public:
  bool matched(size_t group = 0) const;
  size_t start(size_t group = 0) const;
  size_t end(size_t group = 0) const;
  // The group's text; empty when the group did not take part.
  std::string str(size_t group = 0) const;
  std::string str(std::string_view name) const;
  size_t group_count() const { return spans_.size(); }

 private:
  friend class Regex;
  static constexpr size_t UNSET = static_cast<size_t>(-1);
  std::string_view subject_;
  std::vector<std::pair<size_t, size_t>> spans_;
  std::shared_ptr<const Regex::Code> code_;
};

}  // namespace pelbo
