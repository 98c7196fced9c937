#include "platform/message_box.h"

#include "base/log.h"

namespace pelbo::platform {

bool show_info_box(const std::string&, const std::string& text) {
  console_print(text);
  return true;
}

std::optional<bool> ask_yes_no(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace pelbo::platform
