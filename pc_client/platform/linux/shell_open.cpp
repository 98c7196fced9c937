#include "platform/shell_open.h"

#include "base/process.h"
#include "platform/platform.h"

namespace pelbo::platform {

ShellOpenResult shell_open(const std::string& path) {
  if (!find_program("xdg-open")) return {false, not_available("Opening folders and files")};
  DetachedOptions o;
  o.argv = {"xdg-open", path};
  DetachedResult r = process_runner().start_detached(o);
  if (!r.started) return {false, r.error.empty() ? "xdg-open could not be started." : r.error};
  return {true, {}};
}

}  // namespace pelbo::platform
