// The System tab's Updates section: the operating-system updates the
// server's package manager offers, installing the security ones or all of
// them, and rebooting the server or cancelling a planned reboot. The model
// half holds the install and reboot state and every text; the section draws
// them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/server/server_system.h"
#include "app_window/server/server_system_model.h"
#include "tk/interp.h"

namespace pelbo {

// Seconds from an accepted reboot to the planned restart.
inline constexpr double SERVER_REBOOT_DELAY_SEC = 60.0;
// A planned restart is forgotten this long after its time.
inline constexpr double SERVER_REBOOT_FORGET_SEC = 600.0;

// The updates view as the section reads it.
struct UpdatesNumbers {
  Json data = Json::object();         // the view's answer, or an empty object
  Json packages = Json::array();      // object entries with a name, in the agent's order
  long long security = 0;             // the security count as a whole number
};
UpdatesNumbers updates_numbers(const std::optional<Json>& data);

// "{n} update(s)" in AMBER, or "Up to date" in GREEN; then the security and reboot chips.
std::vector<SysStatus> update_chips(const UpdatesNumbers& u, bool needs_reboot);
// "{n} package(s)", with " (the first 200)" from 200 on.
std::string package_count_note(size_t n);
// The release note, empty when no newer release is reported.
std::string release_note_text(const Json& data);
// The package list as (text, tag) chunks for the text box.
std::vector<std::pair<std::string, std::string>> package_lines(const SystemViewState& view,
                                                              const Json& packages);

class UpdatesModel : public SystemPart {
 public:
  explicit UpdatesModel(SystemModel& sys);
  ~UpdatesModel() override;

  SystemModel& sys;
  std::optional<std::string> applying;  // "security" or "all" while an install runs
  std::string apply_output;             // the output of the last install that returned one
  std::optional<bool> reboot_needed;    // the last install's flag, until the next good view
  bool reboot_busy = false;             // a reboot or cancel request is in flight
  std::optional<double> reboot_at;      // wall-clock time of the planned restart

  UpdatesNumbers numbers() const { return updates_numbers(sys.views.at("updates").data); }
  bool needs_reboot() const;
  // The restart card's text at wall-clock `now`, in its colour; forgets a
  // restart that is long past.
  SysStatus reboot_text(double now);
  std::optional<SysStatus> status() const override;

  void apply_updates(bool security_only);
  void applied(const Json& result);
  void reboot_server();
  void rebooted(const Json& result);
  void cancel_reboot();
  void reboot_cancelled(const Json& result);

 private:
  void redraw();
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class UpdatesSection : public SystemSection {
 public:
  explicit UpdatesSection(SystemTab& sys);
  ~UpdatesSection() override;

  UpdatesModel model;

  std::string build(const std::string& parent) override;
  void render(const std::string& key) override;
  void controls() override { render_update_buttons(); }
  void times(double now) override { render_reboot(now); }

  void render_updates();
  void render_update_buttons();
  void render_reboot(std::optional<double> now = std::nullopt);

  // Widgets.
  std::string frame, summary, chip_row, kernel, release, buttons, install_note, reboot_label, count_note, list_view,
      last_card, last_view;
  std::vector<tk::Label> chips;
  std::optional<tk::Button> check_btn, security_btn, all_btn, reboot_btn, cancel_btn;

 private:
  std::unique_ptr<ScrollArea> scroll_;
  std::map<std::string, bool> placed_;
  std::string shown_output_;
  void place(const std::string& widget, bool on, std::vector<tk::Arg> grid);
};

}  // namespace pelbo
