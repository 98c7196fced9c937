#include "app_window/pages/log_model.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "tk/palette.h"

namespace pelbo {

const std::vector<std::pair<std::string, std::string>>& TAGS() {
  static const std::vector<std::pair<std::string, std::string>> tags = {
      {"ok", GREEN}, {"err", SOFT_RED}, {"info", CYAN}, {"pc", SOFT_PURPLE},
      {"ui", SKY},   {"rem", AMBER},    {"ts", DIM},    {"plain", SOFT},
  };
  return tags;
}

std::string _tag_for(std::string_view text) {
  auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
  if (starts("[+]")) return "ok";
  if (starts("[-]") || to_lower_ascii(utf8::substr(text, 0, 40)).find("error") != std::string::npos) return "err";
  if (starts("[*]")) return "info";
  if (starts("[PC]")) return "pc";
  if (starts("[UI]")) return "ui";
  if (starts("[Reminder]")) return "rem";
  return "plain";
}

void LogEntries::add(std::string_view text) {
  lines_.push_back(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

std::size_t LogEntries::trim(std::size_t max) {
  std::size_t dropped = 0;
  while (lines_.size() > max) {
    dropped += lines_.front();
    lines_.pop_front();
  }
  return dropped;
}

std::string log_copy_text(const std::deque<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const auto& [time, text] : entries) lines.push_back(time + "  " + text);
  return join(lines, "\n");
}

}  // namespace pelbo
