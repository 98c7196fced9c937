#include "app_window/pages/integrations_page.h"

#include "app_window/app.h"
#include "app_window/hub_json.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/interp.h"
#include "tk/style.h"

namespace pelbo {
namespace {

constexpr double CARD_SIDE = 6;    // each card's padding at its sides and above
constexpr double CARD_BELOW = 12;  // and below
constexpr double INSET = 16;       // a card's content from its edge
constexpr const char* CODE_FILL = "#03050B";

ButtonOptions look(const std::string& icon, const std::string& kind, double height) {
  ButtonOptions o;
  o.icon = icon;
  o.kind = kind;
  o.height = height;
  return o;
}

std::string error_text(const std::exception& e) { return e.what(); }

// A connect whose hub call failed in some other way than HubError: an error
// outcome with its text.
ConnectOutcome guarded(const std::function<ConnectOutcome()>& connect) {
  try {
    return connect();
  } catch (const std::exception& e) {
    return {"error", e.what(), ""};
  }
}

}  // namespace

void IntegrationsPage::_ui(std::function<void()> fn) { ui_sink()(std::move(fn)); }

std::function<void(std::function<void()>)> IntegrationsPage::ui_sink() const {
  return [poster = app->poster(), alive = std::weak_ptr<bool>(alive_)](std::function<void()> fn) {
    poster.post([alive, fn = std::move(fn)] {
      if (alive.lock()) fn();
    });
  };
}

void IntegrationsPage::submit(std::function<void()> job) {
  if (app->closing) return;
  app->pool.submit([job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // Every job turns its own failures into toasts; nothing else may leave a worker.
    }
  });
}

void IntegrationsPage::open_bg(const std::string& url) {
  // The link may carry the device key: it is never logged.
  app->run_bg([open = open_in_browser, url] { open(url); });
}

void IntegrationsPage::notify(const Notice& n) { app->toast(n.title, n.message, {}, n.kind, n.duration); }

// ---- Build --------------------------------------------------------------

void IntegrationsPage::build() {
  WidgetKit& kit = *app->kit;
  if (!open_in_browser) open_in_browser = [](const std::string& url) { platform::shell_open(url); };
  if (!web_url) web_url = [](const std::string& path) { return _web_url(path); };
  if (!sign_in) sign_in = [this] { app->pair_with_account(); };
  poll = std::make_unique<FathomPoll>(
      PageEnv{app->clock, app->timer()},
      FathomPoll::Hooks{
          [this](std::function<void(std::optional<FeatureState>)> done) {
            submit([hub = hub, ui = ui_sink(), done = std::move(done)] {
              std::optional<FeatureState> state;
              try {
                state = fathom_status(hub("GET", FEATURES_PATH, std::nullopt));
              } catch (...) {
                // A failed poll counts as not connected yet.
              }
              ui([done, state] { done(state); });
            });
          },
          [this] {
            _set_fathom_badge(true);
            notify(poll_connected_notice());
          },
          [this] { notify(poll_gave_up_notice()); }});

  scroll = std::make_unique<ScrollArea>(kit.style, frame, BG, false);
  tk.call({"pack", scroll->path, "-fill", "both", "-expand", 1});
  const std::string body = kit.style.child(scroll->body, "rows");
  tk.call({"frame", body, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"pack", body, "-fill", "x", "-expand", 1, "-padx", kit.px(12)});
  tk.call({"grid", "columnconfigure", body, 0, "-weight", 1});

  PageHeader head =
      kit.page_header(body, "Integrations & API", "Connect Pelbo to external apps and manage inbound API access keys");
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", kit.px(CARD_SIDE), "-pady",
           tk::list({kit.px(20), kit.px(12)})});
  refresh_button.emplace(
      kit.button(head.right, "Refresh", [this] { refresh_all(); }, look("refresh", "secondary", 32)));
  tk.call({"pack", refresh_button->path, "-side", "right"});

  build_catalog(body);
  build_keys(body);
  build_apps(body);
  build_examples(body);
}

std::string IntegrationsPage::badge(const std::string& parent, const BadgeLook& b) {
  WidgetKit& kit = *app->kit;
  tk::Label l(kit.style, parent, b.text, {b.color, SURFACE, kit.fonts(10, "bold"), b.fill, "", 6, 8, 2, "center"});
  tk.call({"pack", l.path, "-side", "right"});
  return l.path;
}

void IntegrationsPage::set_badge(std::string& path, const BadgeLook& b) {
  if (path.empty()) return;
  const std::string parent = tk.call({"winfo", "parent", path});
  tk.call({"destroy", path});
  path = badge(parent, b);
}

FlowRow IntegrationsPage::tile(const std::string& grid, int row, int column, const std::string& title,
                                   const BadgeLook& b, const std::string& description, std::string* badge_out) {
  WidgetKit& kit = *app->kit;
  tk::Card t(kit.style, grid, {SURFACE, CARD, 10, BORDER, 1, 12});
  tk.call({"grid", t.path, "-row", row, "-column", column, "-sticky", "nsew", "-padx", kit.px(5), "-pady", kit.px(5)});
  const std::string top = kit.style.child(t.path, "top");
  tk.call({"frame", top, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"pack", top, "-side", "top", "-fill", "x"});
  *badge_out = badge(top, b);
  tk::Label name(kit.style, top, title, {TEXT, SURFACE, kit.fonts.s(13)});
  tk.call({"pack", name.path, "-side", "left"});
  tk::Label about(kit.style, t.path, description,
      {MUTED, SURFACE, kit.fonts(11), "", "", 8, 0, 0, "w", "", kit.px(280)});
  tk.call({"pack", about.path, "-side", "top", "-fill", "x", "-pady", tk::list({kit.px(6), kit.px(10)})});
  wrap_to_width(tk, about.path, kit.px(280));
  // The buttons carry on to a second line in a narrow tile.
  const std::string buttons = kit.style.child(t.path, "buttons");
  tk.call({"frame", buttons, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"pack", buttons, "-side", "top", "-fill", "x"});
  return FlowRow(tk, buttons, kit.px(6), kit.px(6));
}

tk::Card IntegrationsPage::page_card(const std::string& parent, int row, const std::string& title,
                                     const std::string& icon, const std::string& about) {
  WidgetKit& kit = *app->kit;
  tk::Card card = kit.card(parent);
  tk.call({"grid", card.path, "-row", row, "-column", 0, "-sticky", "ew", "-padx", kit.px(CARD_SIDE), "-pady",
           tk::list({kit.px(CARD_SIDE), kit.px(CARD_BELOW)})});
  kit.card_header(card, title, icon);
  if (!about.empty()) {
    tk::Label line(kit.style, card.path, about, {MUTED, CARD, kit.fonts(12)});
    tk.call({"pack", line.path, "-side", "top", "-fill", "x", "-padx", kit.px(INSET)});
  }
  return card;
}

void IntegrationsPage::build_catalog(const std::string& parent) {
  WidgetKit& kit = *app->kit;
  tk::Card card = page_card(parent, 1, "Pre-Built Integration Catalog (1-Click Connect)", "", "");
  const std::string grid = kit.style.child(card.path, "grid");
  tk.call({"frame", grid, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", grid, "-side", "top", "-fill", "x", "-padx", kit.px(INSET - 5), "-pady",
           tk::list({0, kit.px(INSET - 5)})});
  for (int c = 0; c < 2; ++c) tk.call({"grid", "columnconfigure", grid, c, "-weight", 1, "-uniform", "tiles"});

  FlowRow row = tile(grid, 0, 0, "\U0001F399\uFE0F Fathom Video AI", fathom_badge_look(false),
                         "Meeting transcripts, AI summaries & action items from Zoom, Meet, Teams.", &fathom_badge);
  fathom_button.emplace(kit.button(row.frame(), "Connect Fathom", [this] { open_fathom_connector(); },
      look("link", "primary", 28)));
  row.add(fathom_button->path);
  fathom_key_button.emplace(kit.button(row.frame(), "Use an API key", [this] { _show_fathom_key_drawer(); },
      look("", "ghost", 28)));
  row.add(fathom_key_button->path);
  fathom_site_button.emplace(
      kit.button(row.frame(), "Fathom \u2197", [this] { _open_fathom_site(); }, look("", "ghost", 28)));
  row.add(fathom_site_button->path);

  std::string plenwork_badge;
  row = tile(grid, 0, 1, "\U0001F6E0\uFE0F Tarnwick Plenwork", {"Ready", PURPLE, tint(PURPLE, 0.2)},
             "Two-way sprint tracking, project issues, client deadlines & task management.", &plenwork_badge);
  plenwork_button.emplace(
      kit.button(row.frame(), "Pre-fill Settings", [this] { _prefill_plenwork(); }, look("bolt", "secondary", 28)));
  row.add(plenwork_button->path);

  row = tile(grid, 1, 0, "\U0001F4AC Slack", slack_badge_look(false),
             "Post alerts, morning briefings, and voice call outcomes into Slack channels.", &slack_badge);
  slack_button.emplace(
      kit.button(row.frame(), "Connect Slack", [this] { _connect_slack(); }, look("link", "secondary", 28)));
  row.add(slack_button->path);

  std::string google_badge;
  row = tile(grid, 1, 1, "\U0001F4C5 Google Calendar & Gmail", {"Account Link", CYAN, tint(CYAN, 0.2)},
             "Upcoming meetings, daily agenda announcements, and email monitoring.", &google_badge);
  google_button.emplace(
      kit.button(row.frame(), "Manage Google", [this] { _manage_google(); }, look("link", "secondary", 28)));
  row.add(google_button->path);

  // The key drawer, packed below the grid on demand.
  drawer.emplace(kit.style, card.path, tk::CardLook{SURFACE, CARD, 10, CYAN, 1, 10});
  tk::Label label(kit.style, drawer->path, "\U0001F511 Fathom API Key:", {TEXT, SURFACE, kit.fonts.s(12)});
  tk.call({"grid", label.path, "-row", 0, "-column", 0, "-padx", tk::list({kit.px(4), kit.px(10)})});
  tk::EntryLook entry = WidgetKit::field_look(kit.fonts(12), 0, 32);
  entry.outside = SURFACE;
  fathom_key.emplace(kit.style, drawer->path, entry, "Instead of one-click: a key from Fathom, Settings > API Access",
                     true);
  save_fathom_button.emplace(kit.button(drawer->path, "Save Fathom", [this] { _save_fathom(); },
                                        look("bolt", "primary", 32)));
  tk.call({"grid", save_fathom_button->path, "-row", 0, "-column", 2, "-padx", tk::list({kit.px(10), 0})});
  cancel_fathom_button.emplace(kit.button(drawer->path, "Cancel", [this] { _hide_fathom_key_drawer(); },
                                          look("", "ghost", 32)));
  tk.call({"grid", cancel_fathom_button->path, "-row", 0, "-column", 3, "-padx", tk::list({kit.px(6), 0})});
  tk.call({"grid", "columnconfigure", drawer->path, 1, "-weight", 1});
  // The field between the label and the buttons while its placeholder fits
  // there, else on a line of its own under them.
  const std::string label_path = label.path;
  auto fit = [this, label_path] {
    WidgetKit& k = *app->kit;
    auto width = [this](const std::string& w) { return std::stoi(tk.call({"winfo", "width", w})); };
    auto req = [this](const std::string& w) { return std::stoi(tk.call({"winfo", "reqwidth", w})); };
    if (width(drawer->path) <= 1) return;
    const int beside = req(label_path) + k.px(14) + req(save_fathom_button->path) + k.px(10) +
                       req(cancel_fathom_button->path) + k.px(6);
    // The room the field has between them: its own width, or, on a line of
    // its own, that width less what stands beside it.
    const int room = width(fathom_key->path) - (drawer_key_below_ ? beside : 0);
    const bool below = fathom_key->placeholder_width() > room;
    if (below == drawer_key_below_) return;
    drawer_key_below_ = below;
    if (below) {
      tk.call({"grid", fathom_key->path, "-row", 1, "-column", 0, "-columnspan", 4, "-sticky", "ew", "-pady",
               tk::list({k.px(8), 0})});
    } else {
      tk.call({"grid", fathom_key->path, "-row", 0, "-column", 1, "-columnspan", 1, "-sticky", "ew", "-pady", 0});
    }
  };
  tk.call({"grid", fathom_key->path, "-row", 0, "-column", 1, "-sticky", "ew"});
  tk.call({"bind", drawer->path, "<Configure>",
           tk.command([fit](const std::vector<std::string>&) { fit(); }, drawer->path)});
  tk.call({"bind", fathom_key->path, "<Return>",
           tk.command([this](const std::vector<std::string>&) { _save_fathom(); }, fathom_key->path)});
}

void IntegrationsPage::build_keys(const std::string& parent) {
  WidgetKit& kit = *app->kit;
  tk::Card card = page_card(parent, 2, "Inbound API Keys (External Apps -> Pelbo)", "bolt",
                            "Generate API keys for Plenwork, Scrapers, or any other app to talk to Pelbo.");

  const std::string form = kit.style.child(card.path, "form");
  tk.call({"frame", form, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", form, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({kit.px(10), kit.px(8)})});
  generate_button.emplace(kit.button(form, "Generate Key", [this] { create_key(); }, look("bolt", "primary", 34)));
  tk.call({"pack", generate_button->path, "-side", "right", "-padx", tk::list({kit.px(10), 0})});
  key_entry.emplace(kit.style, form, WidgetKit::field_look(kit.fonts(13), 0, 34),
      "Key name (e.g. Plenwork Integration)");
  tk.call({"pack", key_entry->path, "-side", "left", "-fill", "x", "-expand", 1});
  tk.call({"bind", key_entry->path, "<Return>",
           tk.command([this](const std::vector<std::string>&) { create_key(); }, key_entry->path)});

  keys_list = kit.style.child(card.path, "keys");
  tk.call({"frame", keys_list, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", keys_list, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({0, kit.px(INSET)})});

  banner.emplace(kit.style, card.path, tk::CardLook{tint(CYAN, 0.12), CARD, 10, CYAN, 1, 10});
  copy_key_button.emplace(kit.button(banner->path, "Copy Key", [this] { _copy_generated_key(); },
                                     look("copy", "primary", 28)));
  tk.call({"pack", copy_key_button->path, "-side", "right", "-anchor", "n"});
  banner_text = tk::Label(kit.style, banner->path, "",
                          {TEXT, tint(CYAN, 0.12), kit.fonts.m(12), "", "", 8, 0, 0, "w", "", kit.px(520)})
                    .path;
  tk.call({"pack", banner_text, "-side", "left", "-fill", "x", "-expand", 1});
}

void IntegrationsPage::build_apps(const std::string& parent) {
  WidgetKit& kit = *app->kit;
  tk::Card card = page_card(parent, 3, "Connected Apps & Webhooks (Pelbo -> External Services)", "link",
                            "Connect custom APIs, webhooks, or CRMs for Pelbo's AI Brain to communicate with.");

  const std::string form = kit.style.child(card.path, "form");
  tk.call({"frame", form, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", form, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({kit.px(12), kit.px(4)})});
  const tk::EntryLook field = WidgetKit::field_look(kit.fonts(13), 0, 34);
  // Two equal columns while every placeholder fits its half, else one.
  FlowRow fields(tk, form, kit.px(8), kit.px(8));
  auto place = [&](std::optional<tk::Entry>& entry, const std::string& placeholder, bool masked) {
    entry.emplace(kit.style, form, field, placeholder, masked);
    const tk::Entry e = *entry;
    fields.add(e.path, false, [e] { return e.placeholder_width(); });
  };
  place(app_name, "App Name (e.g. Tarnwick Plenwork)", false);
  place(app_url, std::string("Base URL (e.g. ") + PLENWORK_URL + ")", false);
  place(app_key, "API Key or Bearer Token (optional)", true);
  place(app_description, "Description for AI (e.g. Project tasks & deadlines)", false);
  fields.cells(2, true);

  const std::string actions = kit.style.child(card.path, "actions");
  tk.call({"frame", actions, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", actions, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({kit.px(6), kit.px(10)})});
  save_app_button.emplace(kit.button(actions, "Save Integration", [this] { add_app(); }, look("link", "primary", 34)));
  tk.call({"pack", save_app_button->path, "-side", "right"});

  apps_list = kit.style.child(card.path, "apps");
  tk.call({"frame", apps_list, "-background", CARD, "-borderwidth", 0});
  tk.call({"pack", apps_list, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({0, kit.px(INSET)})});
}

void IntegrationsPage::build_examples(const std::string& parent) {
  WidgetKit& kit = *app->kit;
  tk::Card card = page_card(parent, 4, "External App Integration Examples", "shell", "");
  examples = tk::Label(kit.style, card.path, examples_text(),
      {CYAN, CARD, kit.fonts.m(11), CODE_FILL, "", 8, 12, 10, "w"})
                 .path;
  tk.call({examples, "configure", "-justify", "left"});
  tk.call({"pack", examples, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({0, kit.px(INSET)})});
}

// ---- Lists --------------------------------------------------------------

void IntegrationsPage::refresh_all() {
  if (!built) return;
  submit(_fetch_keys());
  submit(_fetch_integrations());
  submit(_fetch_fathom());
}

std::function<void()> IntegrationsPage::_fetch_keys() {
  return [hub = hub, ui = ui_sink(), this] {
    Json keys;
    try {
      keys = answer_list(hub("GET", API_KEYS_PATH, std::nullopt), "keys");
    } catch (...) {
      return;  // silent: the list keeps what it shows until the next showing
    }
    ui([this, keys] { _render_keys(keys); });
  };
}

std::function<void()> IntegrationsPage::_fetch_integrations() {
  return [hub = hub, ui = ui_sink(), this] {
    Json items;
    try {
      items = answer_list(hub("GET", INTEGRATIONS_PATH, std::nullopt), "integrations");
    } catch (...) {
      return;
    }
    ui([this, items] { _render_integrations(items); });
  };
}

void IntegrationsPage::clear_rows(std::vector<ListRow>& rows, std::string& empty) {
  for (const ListRow& r : rows) tk.call({"destroy", r.frame});
  rows.clear();
  if (!empty.empty()) tk.call({"destroy", empty});
  empty.clear();
}

IntegrationsPage::ListRow& IntegrationsPage::add_row(const std::string& list, std::vector<ListRow>& rows,
                                                     const std::string& id, const std::string& name,
                                                     const std::string& line, const std::string& color) {
  WidgetKit& kit = *app->kit;
  tk::Card row(kit.style, list, {SURFACE, CARD, 8, BORDER, 1, 10});
  tk.call({"pack", row.path, "-side", "top", "-fill", "x", "-pady", kit.px(3)});
  const std::string buttons = kit.style.child(row.path, "buttons");
  tk.call({"frame", buttons, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"pack", buttons, "-side", "right"});
  const std::string text = kit.style.child(row.path, "text");
  tk.call({"frame", text, "-background", SURFACE, "-borderwidth", 0});
  tk.call({"pack", text, "-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::list({kit.px(4), 0})});
  tk::Label n(kit.style, text, name, {TEXT, SURFACE, kit.fonts.s(13)});
  tk.call({"pack", n.path, "-side", "top", "-anchor", "w"});
  tk::Label l(kit.style, text, line, {color, SURFACE, kit.fonts.m(11)});
  tk.call({"pack", l.path, "-side", "top", "-anchor", "w"});
  rows.push_back({id, row.path, buttons, n.path, l.path, {}});
  return rows.back();
}

void IntegrationsPage::_render_keys(const Json& keys) {
  WidgetKit& kit = *app->kit;
  clear_rows(key_rows, keys_empty);
  if (keys.empty()) {
    keys_empty =
        tk::Label(kit.style, keys_list, "No external API keys generated yet.", {DIM, CARD, kit.fonts(12)}).path;
    tk.call({"pack", keys_empty, "-side", "top", "-anchor", "w", "-pady", kit.px(4)});
    return;
  }
  const double now = app->clock.wall();
  for (const Json& key : keys) {
    const KeyRow shown = key_row(key, now);
    const std::string id = record_id(key);
    ListRow& row = add_row(keys_list, key_rows, id, shown.name, shown.line, MUTED);
    row.buttons.push_back(kit.button(row.actions, "Revoke", [this, id] { revoke_key(id); },
        look("delete", "danger", 28)));
    tk.call({"pack", row.buttons.back().path, "-side", "left"});
  }
}

void IntegrationsPage::create_key() {
  const std::optional<std::string> name = key_name(key_entry->get());
  if (!name) {
    app->toast("Name required", "Please enter a key name.", {}, "error");
    return;
  }
  submit([hub = hub, ui = ui_sink(), fetch = _fetch_keys(), name = *name, this] {
    Json answer;
    try {
      answer = hub("POST", API_KEYS_PATH, Json{{"name", name}});
    } catch (const std::exception& e) {
      ui([this, text = error_text(e)] { app->toast("Failed", text, {}, "error"); });
      return;
    }
    if (member(answer, "success") != true) {
      ui([this, text = refused_text(answer, "The hub didn't create the key.")] {
        app->toast("Failed", text, {}, "error");
      });
      return;
    }
    ui([this, token = created_token(answer)] { _show_created_key(token); });
    fetch();
  });
}

void IntegrationsPage::_show_created_key(const std::string& token) {
  WidgetKit& kit = *app->kit;
  generated_key = token;
  tk.call({banner_text, "configure", "-text", created_key_text(token)});
  tk.call({"pack", banner->path, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
           tk::list({0, kit.px(INSET)})});
  key_entry->set("");
  app->toast("API Key Created", "Save your key securely.", {}, "success");
}

void IntegrationsPage::_copy_generated_key() {
  if (generated_key.empty()) return;
  // Not copy_text: its toast would show the key.
  tk.call({"clipboard", "clear"});
  tk.call({"clipboard", "append", "--", generated_key});
  app->toast("Copied", "API key copied to clipboard.", {}, "success");
}

// Deletes one hub item, then reads its list again and says so; a failure
// is an error toast and the list stays.
void IntegrationsPage::_delete(const std::string& path, std::function<void()> fetch, const std::string& title,
                               const std::string& text) {
  submit([hub = hub, ui = ui_sink(), fetch = std::move(fetch), path, title, text, this] {
    try {
      hub("DELETE", path, std::nullopt);
    } catch (const std::exception& e) {
      ui([this, error = error_text(e)] { app->toast("Error", error, {}, "error"); });
      return;
    }
    fetch();
    ui([this, title, text] { app->toast(title, text, {}, "info"); });
  });
}

void IntegrationsPage::revoke_key(const std::string& key_id) {
  _delete(api_key_path(key_id), _fetch_keys(), "Revoked", "API key revoked.");
}

void IntegrationsPage::_render_integrations(const Json& items) {
  WidgetKit& kit = *app->kit;
  clear_rows(app_rows, apps_empty);
  if (items.empty()) {
    apps_empty = tk::Label(kit.style, apps_list, "No external apps connected yet.", {DIM, CARD, kit.fonts(12)}).path;
    tk.call({"pack", apps_empty, "-side", "top", "-anchor", "w", "-pady", kit.px(4)});
    return;
  }
  for (const Json& item : items) {
    const AppRow shown = app_row(item);
    const std::string id = record_id(item);
    ListRow& row = add_row(apps_list, app_rows, id, shown.name, shown.line, shown.color);
    row.buttons.push_back(
        kit.button(row.actions, "Test", [this, id] { test_app(id); }, look("pulse", "secondary", 28)));
    row.buttons.push_back(kit.button(row.actions, "Delete", [this, id] { delete_app(id); },
        look("delete", "danger", 28)));
    tk.call({"pack", row.buttons[0].path, "-side", "left"});
    tk.call({"pack", row.buttons[1].path, "-side", "left", "-padx", tk::list({kit.px(6), 0})});
  }
}

void IntegrationsPage::add_app() {
  const AppForm form{app_name->get(), app_url->get(), app_key->get(), app_description->get()};
  std::optional<Json> body = app_body(form);
  if (!body) {
    app->toast("Required fields", "Name and Base URL are required.", {}, "error");
    return;
  }
  submit([hub = hub, ui = ui_sink(), fetch = _fetch_integrations(), body = *body, this] {
    Json answer;
    try {
      answer = hub("POST", INTEGRATIONS_PATH, body);
    } catch (const std::exception& e) {
      ui([this, text = error_text(e)] { app->toast("Failed", text, {}, "error"); });
      return;
    }
    if (member(answer, "success") != true) {
      ui([this, text = refused_text(answer, "The hub didn't save the integration.")] {
        app->toast("Failed", text, {}, "error");
      });
      return;
    }
    ui([this] { _clear_app_inputs(); });
    fetch();
    ui([this, name = text(member(body, "name"))] {
      app->toast("Connected", name + " integration saved.", {}, "success");
    });
  });
}

void IntegrationsPage::_clear_app_inputs() {
  for (auto* entry : {&app_name, &app_url, &app_key, &app_description}) (*entry)->set("");
}

void IntegrationsPage::test_app(const std::string& int_id) {
  submit([hub = hub, ui = ui_sink(), fetch = _fetch_integrations(), path = integration_test_path(int_id), this] {
    Json answer;
    try {
      answer = hub("POST", path, std::nullopt);
    } catch (const std::exception& e) {
      ui([this, text = error_text(e)] { app->toast("Test Error", text, {}, "error"); });
      return;
    }
    ui([this, n = test_notice(answer)] { notify(n); });
    fetch();
  });
}

void IntegrationsPage::delete_app(const std::string& int_id) {
  _delete(integration_path(int_id), _fetch_integrations(), "Deleted", "Integration removed.");
}

// ---- Connectors ---------------------------------------------------------

std::function<void()> IntegrationsPage::_fetch_fathom() {
  return [hub = hub, ui = ui_sink(), this] {
    FeatureState state;
    try {
      state = fathom_status(hub("GET", FEATURES_PATH, std::nullopt));
    } catch (...) {
      return;  // silent: the badge stays as it is
    }
    ui([this, connected = state.connected] { _set_fathom_badge(connected); });
  };
}

void IntegrationsPage::_set_fathom_badge(bool connected) {
  _fathom_connected = connected;
  set_badge(fathom_badge, fathom_badge_look(connected));
  fathom_button->set_text(connected ? "Connected" : "Connect Fathom");
}

void IntegrationsPage::apply(const ConnectEffect& e, const std::string& url) {
  if (e.open == "url") open_bg(url);
  if (e.open == "web") open_bg(web_url("/features"));
  if (e.drawer) _show_fathom_key_drawer();
  notify(e.notice);
}

void IntegrationsPage::open_fathom_connector() {
  if (_fathom_connected) {
    app->toast("Fathom", "Fathom is already connected.", {}, "info");
    return;
  }
  submit([hub = hub, ui = ui_sink(), this] {
    ConnectOutcome outcome = guarded([&] { return fathom_connect(hub); });
    ui([this, outcome] { _fathom_connect_done(outcome); });
  });
}

void IntegrationsPage::_fathom_connect_done(const ConnectOutcome& outcome) {
  const ConnectEffect e = fathom_connect_effect(outcome);
  if (e.connected) _set_fathom_badge(true);
  apply(e, outcome.url);
  if (e.poll) poll->start();
}

void IntegrationsPage::_show_fathom_key_drawer() {
  WidgetKit& kit = *app->kit;
  if (!drawer_shown)
    tk.call({"pack", drawer->path, "-side", "top", "-fill", "x", "-padx", kit.px(INSET), "-pady",
             tk::list({0, kit.px(INSET)})});
  drawer_shown = true;
  tk.call({"focus", fathom_key->path});
}

void IntegrationsPage::_hide_fathom_key_drawer() {
  tk.call({"pack", "forget", drawer->path});
  drawer_shown = false;
}

void IntegrationsPage::_save_fathom() {
  const std::string key = trim(fathom_key->get());
  if (key.empty()) {
    app->toast("Key required", "Please enter your Fathom API key.", {}, "error");
    return;
  }
  submit([hub = hub, ui = ui_sink(), key, this] {
    KeySaveOutcome outcome;
    try {
      outcome = fathom_save_key(key, hub);
    } catch (const std::exception& e) {
      outcome.text = e.what();
    }
    ui([this, outcome] { _fathom_key_done(outcome); });
  });
}

void IntegrationsPage::_fathom_key_done(const KeySaveOutcome& outcome) {
  const ConnectEffect e = fathom_key_effect(outcome);
  if (e.hide_drawer) {
    fathom_key->set("");
    _hide_fathom_key_drawer();
  }
  if (e.connected) _set_fathom_badge(true);
  apply(e, "");
}

void IntegrationsPage::_connect_slack() {
  submit([hub = hub, ui = ui_sink(), this] {
    ConnectOutcome outcome = guarded([&] { return slack_connect(hub); });
    ui([this, outcome] { _slack_connect_done(outcome); });
  });
}

void IntegrationsPage::_slack_connect_done(const ConnectOutcome& outcome) {
  const ConnectEffect e = slack_connect_effect(outcome);
  if (e.connected) {
    _slack_connected = true;
    set_badge(slack_badge, slack_badge_look(true));
  }
  apply(e, outcome.url);
}

void IntegrationsPage::_prefill_plenwork() {
  app_name->set(PLENWORK_NAME);
  app_url->set(PLENWORK_URL);
  app_description->set(PLENWORK_DESCRIPTION);
  app->toast("Pre-filled", "Plenwork details prefilled in Connected Apps form below.", {}, "info");
}

void IntegrationsPage::_manage_google() {
  if (sign_in) sign_in();
}

void IntegrationsPage::_open_fathom_site() { open_in_browser(FATHOM_SITE); }

}  // namespace pelbo
