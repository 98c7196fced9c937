#include "tools/window_text.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/processes.h"
#include "skills/ui_safety.h"

namespace pelbo {

namespace {

Json failure(const std::string& error) { return Json{{"success", false}, {"error", error}}; }

std::optional<platform::WindowInfo> choose_window(platform::UiaSource& uia, const std::string& target,
                                                  std::string& error) {
  std::string wanted = to_lower_ascii(trim(target));
  if (wanted.empty()) {
    auto front = uia.foreground_window();
    if (!front) error = "No window is in front.";
    return front;
  }
  std::optional<platform::WindowInfo> best;
  for (const platform::WindowInfo& w : uia.visible_windows()) {
    if (to_lower_ascii(w.title).find(wanted) == std::string::npos) continue;
    size_t len = utf8::length(w.title);
    if (!best || len < utf8::length(best->title) || (len == utf8::length(best->title) && w.handle < best->handle))
      best = w;
  }
  if (!best) error = "No open window matches '" + target + "'.";
  return best;
}

// The element's name and, for edit and document controls, its content.
// None when the element fails to answer.
std::optional<std::vector<std::string>> element_texts(platform::UiaElements& elements, size_t i) {
  auto name = elements.name(i);
  auto type = elements.control_type(i);
  if (!name || !type) return std::nullopt;
  std::vector<std::string> texts{trim(*name)};
  if (*type == CONTROL_TYPE_EDIT || *type == CONTROL_TYPE_DOCUMENT) {
    auto content = elements.text_pattern(i, MAX_TEXT_PATTERN_CHARS);
    if (!content) return std::nullopt;
    if (trim(*content).empty()) {
      content = elements.value_pattern(i);
      if (!content) return std::nullopt;
    }
    if (!trim(*content).empty()) texts.push_back(trim(*content));
  }
  return texts;
}

}  // namespace

bool window_text_refused(const platform::WindowInfo& window) {
  return window.process_id == platform::own_process_id();
}

std::optional<std::string> window_text_block_reason(const platform::WindowInfo& window) {
  std::vector<std::string> names;
  if (window.process_id != 0) {
    for (const platform::ProcessEntry& p : platform::processes().list())
      if (p.pid == static_cast<long long>(window.process_id) && !p.name.empty()) names.push_back(p.name);
  }
  return ui_safety::blocked_reason(window.title, names);
}

Json read_window_text(platform::UiaSource& uia, const Clock& clock, const std::string& target, int max_chars) {
  if (std::string reason = uia.not_available_reason(); !reason.empty()) return failure(reason);
  if (max_chars <= 0) max_chars = 4000;
  std::string error;
  auto window = choose_window(uia, target, error);
  if (!window) return failure(error);
  // The title of a refused window is not echoed.
  if (window_text_refused(*window)) {
    Json refusal = failure("That window belongs to this program, so I won't read it.");
    refusal["blocked"] = true;
    return refusal;
  }
  if (auto reason = window_text_block_reason(*window)) {
    return ui_safety::refusal("I won't read that window: it looks like " + *reason + ".",
                              {{"blocked", true}, {"reason", *reason}});
  }

  platform::UiaOpenResult opened = uia.open_window(window->handle);
  if (!opened.unavailable.empty()) return failure("UI Automation is unavailable: " + opened.unavailable);
  if (!opened.elements) return failure("Couldn't read '" + window->title + "': " + opened.error);

  platform::UiaElements& elements = *opened.elements;
  const double start = clock.monotonic();
  const size_t limit = std::min(elements.size(), size_t(MAX_ELEMENTS));
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  size_t collected = 0;
  for (size_t i = 0; i < limit; ++i) {
    if (clock.monotonic() - start >= TIME_BUDGET_SEC || collected >= size_t(max_chars)) break;
    auto texts = element_texts(elements, i);
    if (!texts) continue;
    for (std::string& t : *texts) {
      if (utf8::length(t) < 2 || !seen.insert(t).second) continue;
      collected += utf8::length(t) + 1;
      lines.push_back(std::move(t));
    }
  }
  std::string text = utf8::substr(join(lines, "\n"), 0, size_t(max_chars));
  return Json{{"success", true},
              {"window", window->title},
              {"text", text},
              {"truncated", collected >= size_t(max_chars)},
              {"message", "Read " + std::to_string(lines.size()) + " text items from '" + window->title + "'."},
              {"note", WINDOW_TEXT_NOTE}};
}

Json read_window_text(const std::string& target, int max_chars) {
  return read_window_text(platform::system_uia(), system_clock(), target, max_chars);
}

}  // namespace pelbo
