// Linux has no UI Automation: there is no backend to make.
#include "platform/uia_backend.h"

namespace pelbo::platform::ui {

std::shared_ptr<UIBackend> make_ui_backend() {
  throw BackendUnavailable("Controlling app windows only works on Windows.");
}

}  // namespace pelbo::platform::ui
