// The window's "integrations" page: the account's inbound API keys and its
// connected apps on the hub, a catalog of one-click connectors (Fathom,
// Plenwork, Slack, Google) and example requests for outside apps. Every hub
// call runs in the window's pool; the screen changes come back to the
// window's thread, and are dropped once the page is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window/fitting.h"
#include "app_window/page.h"
#include "app_window/pages/integrations_features.h"
#include "app_window/pages/integrations_model.h"
#include "app_window/scroll.h"
#include "tk/button.h"
#include "tk/card.h"
#include "tk/entry.h"
#include "tk/label.h"

namespace pelbo {

class IntegrationsPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  void on_show() override { refresh_all(); }
  // The key list, the app list and the Fathom state, read again.
  void refresh_all();
  // Hands `fn` to the window's thread; dropped once the page is gone.
  void _ui(std::function<void()> fn);

  // Keys. The fetch is a job for a worker, which hands the list to
  // _render_keys; a failed read is silent.
  std::function<void()> _fetch_keys();
  void _render_keys(const Json& keys);
  void create_key();
  void _show_created_key(const std::string& token);
  void _copy_generated_key();
  void revoke_key(const std::string& key_id);
  void _delete(const std::string& path, std::function<void()> fetch, const std::string& title,
               const std::string& text);

  // Apps, the same way.
  std::function<void()> _fetch_integrations();
  void _render_integrations(const Json& items);
  void add_app();
  void _clear_app_inputs();
  void test_app(const std::string& int_id);
  void delete_app(const std::string& int_id);

  // The connectors.
  std::function<void()> _fetch_fathom();
  void _set_fathom_badge(bool connected);
  void open_fathom_connector();
  void _fathom_connect_done(const ConnectOutcome& outcome);
  void _show_fathom_key_drawer();
  void _hide_fathom_key_drawer();
  void _save_fathom();
  void _fathom_key_done(const KeySaveOutcome& outcome);
  void _connect_slack();
  void _slack_connect_done(const ConnectOutcome& outcome);
  void _prefill_plenwork();
  void _manage_google();
  void _open_fathom_site();

  // The page's ways out, which tests replace: the hub call, the browser,
  // the sign-in window and the hub's web links.
  HubCall hub = default_hub_call();
  std::function<void(const std::string& url)> open_in_browser;
  std::function<void()> sign_in;
  std::function<std::string(const std::string& path)> web_url;

  bool _fathom_connected = false;
  bool _slack_connected = false;
  // The last created key, which the banner shows and "Copy Key" copies.
  std::string generated_key;
  std::unique_ptr<FathomPoll> poll;
  bool drawer_shown = false;

  // The widgets, for the tests.
  std::unique_ptr<ScrollArea> scroll;
  std::optional<tk::Button> refresh_button, fathom_button, fathom_key_button, fathom_site_button, plenwork_button,
      slack_button, google_button, save_fathom_button, cancel_fathom_button, generate_button, copy_key_button,
      save_app_button;
  std::string fathom_badge, slack_badge;
  std::optional<tk::Card> drawer, banner;
  std::string banner_text;
  std::optional<tk::Entry> fathom_key, key_entry, app_name, app_url, app_key, app_description;
  std::string keys_list, apps_list, examples;
  // What each list draws now: rows by the record's id, with their buttons.
  struct ListRow {
    std::string id, frame, actions, name, line;
    std::vector<tk::Button> buttons;
  };
  std::vector<ListRow> key_rows, app_rows;
  std::string keys_empty, apps_empty;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool drawer_key_below_ = false;  // the key field on a line of its own
  std::function<void(std::function<void()>)> ui_sink() const;
  // Runs `job` on a worker of the window's pool.
  void submit(std::function<void()> job);
  void open_bg(const std::string& url);
  void notify(const Notice& n);
  void apply(const ConnectEffect& effect, const std::string& url);
  std::string badge(const std::string& parent, const BadgeLook& look);
  void set_badge(std::string& badge, const BadgeLook& look);
  // One of the page's cards in its row, with its heading and the line under it ("" for none).
  tk::Card page_card(const std::string& parent, int row, const std::string& title, const std::string& icon,
                     const std::string& about);
  void build_catalog(const std::string& parent);
  void build_keys(const std::string& parent);
  void build_apps(const std::string& parent);
  void build_examples(const std::string& parent);
  void clear_rows(std::vector<ListRow>& rows, std::string& empty);
  ListRow& add_row(const std::string& list, std::vector<ListRow>& rows, const std::string& id, const std::string& name,
                   const std::string& line, const std::string& color);
  // A catalog tile; gives its row of buttons.
  FlowRow tile(const std::string& grid, int row, int column, const std::string& title, const BadgeLook& look,
               const std::string& description, std::string* badge_out);
};

}  // namespace pelbo
