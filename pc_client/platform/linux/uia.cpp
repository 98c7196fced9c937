// Linux has no UI Automation.
#include "platform/uia.h"

#include <unistd.h>

#include "platform/platform.h"

namespace pelbo::platform {

namespace {
class NoUia final : public UiaSource {
 public:
  std::string not_available_reason() override { return not_available("Window text"); }
  std::optional<WindowInfo> foreground_window() override { return std::nullopt; }
  std::vector<WindowInfo> visible_windows() override { return {}; }
  UiaOpenResult open_window(uintptr_t) override { return {nullptr, not_available("UI Automation"), ""}; }
};
}  // namespace

UiaSource& system_uia() {
  static NoUia uia;
  return uia;
}

unsigned long own_process_id() { return static_cast<unsigned long>(getpid()); }

}  // namespace pelbo::platform
