// The System tab without the toolkit: the seven agent views it keeps, which
// section is shown, when a view is read and re-read, and what the bar's
// status line says. Its sections add their own rules through SystemPart;
// what is drawn goes through SystemView, so tests drive it on a fake clock.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_window/server/server_model.h"

namespace pelbo {

// The agent views the tab keeps, in key order.
inline constexpr std::array<std::string_view, 7> SYS_VIEWS = {"updates",  "storage", "network", "security",
                                                             "services", "timers",  "journal"};

// The last answer of one agent view and its load state.
struct SystemViewState {
  std::optional<Json> data;  // the last good answer, whole; kept through failed reads
  bool busy = false;         // a read is in flight
  std::string error;         // the wording of the last failed read; a good read empties it
  std::optional<double> at;  // wall-clock time of the last good answer
  double asked = FAR_PAST;   // monotonic time the last read was sent
  bool tried = false;        // a read was sent at least once
  // Counts the good answers: a new answer is a new data object, for the
  // render signatures.
  long long answers = 0;
};

// A line of text in a colour.
struct SysStatus {
  std::string text, color;
  bool operator==(const SysStatus&) const = default;
};

// The views a section's status line follows: journal for Logs, else the
// view keys its SECTION_LOADS row reads.
std::vector<std::string> section_keys(std::string_view section);
// The server action that reads a view key; empty for journal.
std::string sys_action(std::string_view key);

// A section's own rules in the frame, registered in SystemModel::parts
// under its section name.
class SystemPart {
 public:
  virtual ~SystemPart() = default;
  // The first reads after the frame's own (the views of its SECTION_LOADS
  // row that were never tried).
  virtual void first_reads() {}
  // The bar's Refresh; true when the section read itself, false to let the
  // frame read the views of its SECTION_LOADS row.
  virtual bool refresh() { return false; }
  // A status line that comes before the frame's rules, or none.
  virtual std::optional<SysStatus> status() const { return std::nullopt; }
};

// What the model asks the tab to draw. Each does nothing by default.
class SystemView {
 public:
  virtual ~SystemView() = default;
  // One view through its renderer (each returns at once while its section isn't built).
  virtual void render_sys(const std::string& /*key*/) {}
  // The status line, the bar's Refresh button and the reboot note.
  virtual void render_sys_status() {}
  // The controls of every built section, then the bar's Refresh button.
  virtual void render_sys_controls() {}
};

class SystemModel {
 public:
  SystemModel(ServerModel& server, SystemView& view);
  ~SystemModel();
  SystemModel(const SystemModel&) = delete;
  SystemModel& operator=(const SystemModel&) = delete;

  ServerModel& server;
  SystemView& view;

  // The shown section; stays when the user leaves the tab.
  std::string section = "Updates";
  std::map<std::string, SystemViewState> views;  // one per SYS_VIEWS key
  // The last render signature by name; a renderer skips a redraw when it is unchanged.
  std::map<std::string, std::string> sys_sigs;
  // The sections' own rules by section name (not owned).
  std::map<std::string, SystemPart*> parts;
  // Whether the tab is built and the System tab is the page's shown tab; the
  // tab sets them.
  bool built = false;
  bool shown() const;

  // Every server action of the tab goes through here: the page's action
  // channel, or a test's.
  std::function<void(const std::string& name, const Json& payload, ServerModel::ResultFn done)> send;
  void action(const std::string& name, const Json& payload, ServerModel::ResultFn done);
  // The agent is ready, as the page last applied it.
  bool ready() const { return server.ready.value_or(false); }

  // The first reads of the shown section's never-tried views.
  void section_shown();
  // The bar's Refresh button.
  void section_refresh();
  // Reads one view other than the journal; nothing (and no word) while it is
  // busy, the tab isn't built or the agent isn't reachable.
  void sys_load(const std::string& key);
  void sys_loaded(const std::string& key, const std::string& action, const Json& result);
  // The status line of the shown section at wall-clock `now`.
  SysStatus sys_status(std::optional<double> now = std::nullopt) const;
  // The bar's Refresh button is enabled: ready and none of the section's status views busy.
  bool refresh_enabled() const;
  // Once a second while the tab is shown: the network re-read.
  void tick();
  // Called when a good updates view arrives (drops the last install's reboot flag).
  std::function<void()> updates_arrived;

 private:
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
