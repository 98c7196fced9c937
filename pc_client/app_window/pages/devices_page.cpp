#include "app_window/pages/devices_page.h"

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/hub_json.h"
#include "app_window/widget_kit.h"
#include "base/exception_text.h"
#include "tk/interp.h"
#include "tk/label.h"
#include "tk/style.h"

namespace pelbo {
namespace {

constexpr double MARGIN = 28;  // the page's left and right margin
constexpr double CARD_GAP = 6;  // padding around each card

}  // namespace

void DevicesPage::build() {
  WidgetKit& kit = *app->kit;
  model = std::make_unique<DevicesModel>(
      PageEnv{app->clock, app->timer()},
      DevicesView{
          [this](DeviceCardModel& c) { cards[c.device_id] = std::make_unique<DeviceCard>(scroll->body, *this, c); },
          [this](DeviceCardModel& c, const Json& dev) { cards.at(c.device_id)->update_device(dev); },
          [this](DeviceCardModel& c, double now) { cards.at(c.device_id)->tick(now); },
          [this](const std::string& id) { cards.erase(id); },
          [this] { _layout(); },
      });
  if (app->node) model->self_id = app->node->device_id();

  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 2, "-weight", 1});

  PageHeader head = kit.page_header(frame, "Devices", "Everything connected to your Pelbo hub");
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", kit.px(MARGIN), "-pady",
           tk::list({kit.px(24), kit.px(14)})});
  counts = tk::Label(kit.style, head.right, "", {MUTED, BG, kit.fonts(12)}).path;
  tk.call({"pack", counts, "-side", "left", "-padx", tk::list({0, kit.px(14)})});
  ButtonOptions o;
  o.icon = "link";
  o.kind = "primary";
  o.height = 30;
  pair_button.emplace(kit.button(head.right, "+ Pair Device", [this] { _toggle_pair_bar(); }, o));
  tk.call({"pack", pair_button->path, "-side", "left"});

  build_pair_bar();

  scroll = std::make_unique<ScrollArea>(kit.style, frame, BG, false);
  tk.call({"grid", scroll->path, "-row", 2, "-column", 0, "-sticky", "nsew", "-padx",
           kit.px(MARGIN - CARD_GAP), "-pady", tk::list({0, kit.px(12)})});
  tk.call({"bind", scroll->path, "<Configure>",
           tk.command([this](const std::vector<std::string>&) { _queue_layout(); }, scroll->path)});
  empty = tk::Label(kit.style, scroll->body, "", {MUTED, BG, kit.fonts(13), "", "", 8, 0, 0, "center"}).path;

  sync();
}

void DevicesPage::build_pair_bar() {
  WidgetKit& kit = *app->kit;
  pair_bar.emplace(kit.style, frame, tk::CardLook{CARD, BG, 12, CYAN, 1, 12});
  tk::Label title(kit.style, pair_bar->path, "🔑 Enter Code from New Device:", {TEXT, CARD, kit.fonts.s(12)});
  tk.call({"pack", title.path, "-side", "left", "-padx", tk::list({kit.px(4), kit.px(12)})});

  const tk::EntryLook look = WidgetKit::field_look(kit.fonts.m(13), 160, 32);
  code.emplace(kit.style, pair_bar->path, look, "e.g. ABCD-1234");
  tk.call({"pack", code->path, "-side", "left"});
  tk.call({"bind", code->path, "<Return>",
           tk.command([this](const std::vector<std::string>&) { _approve_new_device(); }, code->path)});

  ButtonOptions o;
  o.icon = "bolt";
  o.kind = "primary";
  o.height = 32;
  approve_button.emplace(kit.button(pair_bar->path, "Approve & Connect", [this] { _approve_new_device(); }, o));
  tk.call({"pack", approve_button->path, "-side", "left", "-padx", tk::list({kit.px(10), 0})});
  ButtonOptions c;
  c.kind = "ghost";
  c.height = 32;
  cancel_button.emplace(kit.button(pair_bar->path, "Cancel", [this] { _toggle_pair_bar(true); }, c));
  tk.call({"pack", cancel_button->path, "-side", "left", "-padx", tk::list({kit.px(6), 0})});
}

void DevicesPage::on_show() { sync(); }

void DevicesPage::sync() {
  if (!built || !model) return;
  std::shared_ptr<const Json> devices = app->node ? app->node->devices() : nullptr;
  model->sync(devices ? *devices : Json::object(), visible);
}

void DevicesPage::upsert(const Json& dev) {
  if (!built || !model) return;
  model->upsert(dev, visible, true);
}

void DevicesPage::tick() {
  if (!built || !model) return;
  model->tick(visible);
}

void DevicesPage::_queue_layout() {
  if (model) model->_queue_layout();
}

void DevicesPage::_layout() {
  if (!model) return;
  WidgetKit& kit = *app->kit;
  const double width = std::stod(tk.call({"winfo", "width", scroll->path}));
  const DevicesModel::Layout layout = model->_layout(width, app->scale, visible);
  if (layout.place) {
    for (int c = 0; c < 3; ++c)
      tk.call({"grid", "columnconfigure", scroll->body, c, "-weight", c < layout.columns ? 1 : 0, "-uniform",
               c < layout.columns ? "dev" : ""});
    for (const GridPlace& p : layout.places)
      tk.call({"grid", cards.at(p.device_id)->card.path, "-row", p.row, "-column", p.column, "-sticky", "nsew",
               "-padx", kit.px(CARD_GAP), "-pady", kit.px(CARD_GAP)});
  }
  if (texts_.put("counts", layout.counts)) tk.call({counts, "configure", "-text", layout.counts});
  if (layout.empty) {
    const std::string text = empty_text(app->node && app->node->connected());
    if (texts_.put("empty", text)) tk.call({empty, "configure", "-text", text});
    tk.call({"grid", empty, "-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", kit.px(40)});
  } else {
    tk.call({"grid", "remove", empty});
  }
}

void DevicesPage::_toggle_pair_bar(bool force_hide) {
  if (!pair_bar) return;
  if (pair_shown || force_hide) {
    tk.call({"grid", "remove", pair_bar->path});
    pair_shown = false;
    return;
  }
  tk.call({"grid", pair_bar->path, "-row", 1, "-column", 0, "-sticky", "ew", "-padx", app->px(MARGIN), "-pady",
           tk::list({0, app->px(12)})});
  pair_shown = true;
  tk.call({"focus", code->path});
}

void DevicesPage::_approve_new_device() {
  const std::string typed = pair_code(code->get());
  if (typed.empty()) {
    app->toast("Code required", "Please enter the pairing code from the new device.", {}, "error");
    return;
  }
  auto shown = [this, alive = std::weak_ptr<bool>(alive_)](const CardToast& t) {
    if (!alive.lock()) return;
    if (t.ok) {
      code->set("");
      _toggle_pair_bar(true);
      model->pair_sync.restart(DevicesModel::PAIR_SYNC_MS, [this] { sync(); });
    }
    app->toast(t.title, t.message, {}, t.kind);
  };
  app->run_bg<Json>([typed] { return hub_json("POST", "/api/v1/pair/approve", Json{{"code", typed}}); },
                    [shown](const Json& answer) { shown(approval_toast(answer)); },
                    [shown](std::exception_ptr e) { shown(approval_failure(exception_text(e))); });
}

PromptDialog& DevicesPage::prompt() {
  if (!prompt_) prompt_ = std::make_unique<PromptDialog>(*app);
  return *prompt_;
}

void DevicesPage::card_done(const CardToast& toast) {
  app->toast(toast.title, toast.message, {}, toast.kind);
  if (toast.ok && model) model->card_sync.restart(DevicesModel::CARD_SYNC_MS, [this] { sync(); });
}

}  // namespace pelbo
