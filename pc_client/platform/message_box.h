// Reports for a user who may have no console.
#pragma once

#include <optional>
#include <string>

namespace pelbo::platform {

// Shows `text` in an information box titled `title` with an OK button and
// returns once the user closed it; false when no box could be shown.
// Linux has no such box for the agent: the text goes to the console.
bool show_info_box(const std::string& title, const std::string& text);

// Asks a yes/no question in the system's own box titled `title` and gives
// whether the user chose Yes; none where the system has no such box (Linux:
// the caller asks in its own window) or none could be shown.
std::optional<bool> ask_yes_no(const std::string& title, const std::string& text);

}  // namespace pelbo::platform
