// Power actions are not offered on this system.
#include "platform/backend_slot.h"
#include "platform/platform.h"
#include "platform/power_actions.h"

namespace pelbo::platform {
namespace {

class NoPowerActions final : public PowerActions {
 public:
  bool lock(std::string& error) override {
    error = not_available("Locking the session");
    return false;
  }
  bool can_shut_down(std::string& error) override {
    error = not_available("Power control");
    return false;
  }
  bool can_suspend() override { return false; }
  bool suspend() override { return false; }
  std::optional<bool> session_locked() override { return std::nullopt; }
};

BackendSlot<PowerActions> power_slot([]() -> std::shared_ptr<PowerActions> { return std::make_shared<NoPowerActions>(); });

}  // namespace

PowerActions& power_actions() { return power_slot.get(); }
void set_power_actions(std::shared_ptr<PowerActions> backend) { power_slot.set(std::move(backend)); }

}  // namespace pelbo::platform
