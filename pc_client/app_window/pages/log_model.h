// The Log page's rules, without the toolkit: the colour tag of a log line by
// its prefix, how many lines of the view the oldest entries take when the
// view holds more than MAX_LOG_LINES entries (an entry may span several
// lines and always leaves whole), and the text that Copy copies.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelbo {

// The text tags and their colours.
const std::vector<std::pair<std::string, std::string>>& TAGS();

// The tag of an entry's text: "[+]" lines "ok"; "[-]" lines, and any line
// with "error" (in any case) in its first 40 characters, "err"; then "[*]"
// "info", "[PC]" "pc", "[UI]" "ui", "[Reminder]" "rem"; else "plain".
std::string _tag_for(std::string_view text);

// The entries a view shows, by the number of text lines each takes.
class LogEntries {
 public:
  // Counts one more entry of `text` (one line, and one more per line break).
  void add(std::string_view text);
  // Drops the oldest entries until at most `max` remain; gives how many
  // lines of the view they took.
  std::size_t trim(std::size_t max);
  std::size_t count() const { return lines_.size(); }
  void clear() { lines_.clear(); }

 private:
  std::deque<std::size_t> lines_;
};

// The entries as Copy gives them: each its time, two blanks and its text,
// one a line.
std::string log_copy_text(const std::deque<std::pair<std::string, std::string>>& entries);

}  // namespace pelbo
