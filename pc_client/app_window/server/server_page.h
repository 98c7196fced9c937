// The Server page: the header with the status chip, the tab bar, the error
// banner and the Overview's empty state and five cards, drawn from
// ServerModel. Every widget change goes through `put`, which configures a
// widget only when its options changed, so a render of an unchanged state
// makes no toolkit call. Later tabs plug in through ServerTab.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_window/page.h"
#include "app_window/server/server_model.h"
#include "tk/button.h"
#include "tk/entry.h"
#include "tk/label.h"
#include "tk/progress.h"
#include "tk/card.h"

namespace pelbo {

class PelboDesktopApp;
class ScrollArea;
class ThinScrollbar;
class ServerTextDialog;
class PromptDialog;
class ServerPage;
namespace tk {
class Segmented;
}

// A tab after Overview. The page builds it on its first showing and tells
// it when it is shown, when the agent's readiness changed, and each second
// (its relative times, and its periodic re-read while it is the shown tab).
class ServerTab {
 public:
  virtual ~ServerTab() = default;
  // Makes the tab's widgets in `parent`; gives the tab's frame.
  virtual std::string build(const std::string& parent) = 0;
  // The tab was shown (its first read when one is due).
  virtual void shown() {}
  // The agent became reachable or not; `hint` says why not.
  virtual void ready(bool /*ready*/, const std::string& /*hint*/) {}
  // Once a second while the page is shown: the tab's relative times.
  virtual void times() {}
  // Once a second while this tab is shown: its periodic re-read.
  virtual void tick() {}
  // The live shell was closed (quiet: without clearing the status line).
  virtual void term_closed(bool /*quiet*/) {}
  // A control of a service or container started or answered.
  virtual void services_changed() {}
};
using ServerTabMaker = std::function<std::unique_ptr<ServerTab>(ServerPage& page)>;
// The tab makers by name; the tab bar shows Overview and each of TABS that has one.
std::map<std::string, ServerTabMaker>& server_tab_makers();

class ServerPage : public BasePage, public ServerHost, public ServerView {
 public:
  ServerPage(tk::Interp& tk, const std::string& master, const std::string& name, PelboDesktopApp* app);
  ~ServerPage() override;

  ServerModel model{*this, *this};
  // The hub's REST call (tests point it at their hub).
  std::function<Json(const std::string& method, const std::string& path, const std::optional<Json>& body,
                     double timeout)>
      hub_caller;

  // The page contract.
  void build() override;
  void on_show() override;
  void on_hide() override;
  void tick() override;
  void on_device(const Json& device) override;
  void sync_device() override;
  void term_disconnect(bool quiet) override;

  // Tabs.
  std::vector<std::string> tab_names() const;
  void show_tab(const std::string& name);
  std::map<std::string, std::unique_ptr<ServerTab>> tabs;
  std::map<std::string, std::string> tab_frames;

  // The Overview's one- or two-column layout; `width` in unscaled pixels,
  // none: the scroll area's own.
  void layout(std::optional<double> width = std::nullopt);
  int cols = 0;
  int wrap = 0;
  bool cards_on = false;
  bool banner_on = false;

  // Widget helpers.
  std::string label(const std::string& parent, const std::string& text, const std::string& font,
                    const std::string& color, const std::string& bg = CARD);
  tk::Label chip(const std::string& parent, const std::string& text, const std::string& color);
  // Configures the widget only when the options differ from those last set.
  void put(const std::string& widget, std::vector<std::pair<std::string, std::string>> options);
  void put_button(tk::Button& button, const std::string& text, bool enabled);
  // A tab's not-ready hint: packed above `before` with `text` while the agent
  // is not ready, taken away when it is.
  void put_hint(const std::string& hint, bool ready, const std::string& text, const std::string& before);
  void put_chip(tk::Label& chip, const std::string& text, const std::string& color);
  void clear(const std::string& box);
  // The helpers of the later tabs.
  // A segmented choice in the tab bar's look (font 11, on CARD).
  std::unique_ptr<tk::Segmented> segmented(const std::string& parent, const std::vector<std::string>& values,
                                           std::function<void(const std::string&)> command, double height = 28);
  // A scroll area whose inner frame fills it with 12 px at the sides and
  // the bottom: (area, inner frame).
  std::pair<std::unique_ptr<ScrollArea>, std::string> scroll_tab(const std::string& parent);
  // A read-only monospace text view in a rounded frame with a thin
  // scrollbar, the tags err, warn, dim, head and ok, and its own wheel:
  // (frame, view).
  std::pair<std::string, std::string> text_box(const std::string& parent, int lines, const std::string& wrap = "none");
  // Replaces the view's text with the (text, tag) chunks; scrolled to the
  // end, or else to the top.
  void fill_text(const std::string& view, const std::vector<std::pair<std::string, std::string>>& chunks,
                 bool end);
  // The wheel over the widget scrolls it by 3 lines and goes no further.
  void own_wheel(const std::string& widget);
  // A table's head row of DIM titles in row 0 of `parent`; the columns from
  // `pad_from` on stand 12 px apart.
  std::vector<std::string> table_head(const std::string& parent, const std::vector<std::string>& titles,
                                      int pad_from);
  // Toolkit calls that changed a widget, for the tests.
  long long widget_calls = 0;

  // The view's half of the model's redraws.
  void render() override;
  void render_header() override;
  void render_resources() override;
  void render_apps() override;
  void render_sites() override;
  void rerender_services() override;
  void render_times() override;
  void apply_ready(bool ready, const std::string& hint) override;
  void tab_shown() override;
  void tab_tick() override;
  void term_closed(bool quiet) override;
  std::string tabs_signature() const override;

  // ServerHost over the window.
  const Clock& clock() const override;
  bool closing() const override;
  std::function<void(std::function<void()>)> poster() override;
  void hub_call(const std::string& method, const std::string& path, const std::optional<Json>& body, double timeout,
                std::function<void(Json)> done, std::function<void(std::exception_ptr)> failed) override;
  PCClientNode* node() override;
  void toast(const std::string& title, const std::string& message, const std::string& kind,
             double duration) override;
  void log(const std::string& text) override;
  void confirm(const std::string& heading, const std::string& message, const std::string& button,
               std::function<void()> on_confirm, bool danger) override;
  void text_dialog(const std::string& name, std::function<void(TextDone)> load) override;
  std::string arm(long long ms, std::function<void()> fire) override;
  void cancel(const std::string& handle) override;
  void open_url(const std::string& url) override;

  // The page's own viewer and prompt, made on first use.
  ServerTextDialog& text_viewer();
  PromptDialog& prompt();

  // Widgets other parts read.
  std::string subtitle, checked, tabbar_path, banner, banner_text, body, empty, empty_title, empty_text;
  std::optional<tk::Label> status_chip;
  std::optional<tk::Button> refresh_btn, sites_btn, empty_retry, site_add_btn;
  std::optional<tk::Entry> site_entry;
  std::unique_ptr<ScrollArea> scroll;
  std::unique_ptr<tk::Segmented> tabbar;
  struct Meter {
    std::unique_ptr<tk::ProgressBar> bar;
    std::string value, detail;
    double level = -1;
  };
  std::map<std::string, Meter> meters;
  std::optional<tk::Card> problems_card, res_card, svc_card, apps_card, sites_card;
  std::string problems_note, problems_box, res_note, load_label, uptime_label, svc_box, apps_note, apps_info,
      apps_box, apps_empty, sites_note, sites_box, sites_empty, site_msg;
  std::vector<std::string> apps_head, sites_head;
  std::optional<std::string> problem_sig, svc_sig;

  // Keyed table rows.
  struct Cell {
    std::string path;
    int column = 0;
    std::vector<std::pair<std::string, std::string>> grid;
  };
  struct Row {
    std::vector<Cell> cells;
    std::string name, dot, title, status, uptime, memory, cpu, restarts, link, ms, cert;
    std::optional<tk::Label> new_chip, state_chip;
    std::optional<tk::Button> logs, restart, mute, remove;
  };
  std::map<std::string, Row> app_rows, site_rows;
  std::map<std::string, std::vector<std::string>> orders;
  void sync_rows(const std::string& table, std::map<std::string, Row>& rows, const std::vector<std::string>& keys,
                 const std::function<Row(const std::string& key)>& make);
  Row make_app_row(const std::string& key, const std::string& name);
  Row make_site_row(const std::string& domain);

 private:
  void build_header();
  void build_cards();
  void render_problems();
  void render_services();
  void place_cards();
  std::string button_slot(const std::string& parent, const std::string& text, std::function<void()> command,
                          const std::string& icon, const std::string& kind, double height, double font = 11);
  // The font with an underline, for a link under the pointer.
  std::string underline_font(const std::string& font);

  std::map<std::string, std::string> shown_;
  std::map<std::string, std::string> chip_styles_;
  std::string chip_proto_;
  std::unique_ptr<ServerTextDialog> text_dialog_;
  std::unique_ptr<PromptDialog> prompt_;
  std::string link_font_;
  std::vector<std::unique_ptr<ThinScrollbar>> scrollbars_;  // the text boxes'
};

}  // namespace pelbo
