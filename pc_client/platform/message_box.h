// Reports for a user who may have no console.
#pragma once

#include <string>

namespace pelbo::platform {

// Shows `text` in an information box titled `title` with an OK button and
// returns once the user closed it; false when no box could be shown.
// Linux has no such box for the agent: the text goes to the console.
bool show_info_box(const std::string& title, const std::string& text);

}  // namespace pelbo::platform
