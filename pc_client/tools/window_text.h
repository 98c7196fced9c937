// Reads the text an app window shows (chat messages, a document, a dialog)
// through UI Automation, the interface screen readers use. It only reads.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "platform/uia.h"

namespace pelbo {

constexpr int MAX_ELEMENTS = 4000;
constexpr double TIME_BUDGET_SEC = 6.0;
constexpr int CONTROL_TYPE_EDIT = 50004;
constexpr int CONTROL_TYPE_DOCUMENT = 50030;
constexpr int MAX_TEXT_PATTERN_CHARS = 20000;

// Whether the window may not be read. Until the shared UI safety rules
// take this over, that is every window of this program.
bool window_text_refused(const platform::WindowInfo& window);

// Reads the visible window whose title contains `target` (the shortest such
// title), or the window in front when `target` is empty. Answers {success,
// window, text, truncated, message} or {success false, error}.
Json read_window_text(platform::UiaSource& uia, const Clock& clock, const std::string& target, int max_chars = 4000);
Json read_window_text(const std::string& target, int max_chars = 4000);

}  // namespace pelbo
