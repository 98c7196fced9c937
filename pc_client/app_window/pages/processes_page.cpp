#include "app_window/pages/processes_page.h"

#include <stdexcept>

#include "app_window/app.h"
#include "app_window/dialogs.h"
#include "app_window/widget_kit.h"
#include "base/exception_text.h"
#include "executor.h"
#include "telemetry.h"
#include "tk/interp.h"
#include "tk/label.h"

namespace pelbo {

using tk::list;

namespace {

constexpr const char* SUBTITLE = "Busiest apps on this PC · refreshes every 3 s while open";
constexpr const char* NO_ENGINE = "The Pelbo engine isn't running.";

}  // namespace

void ProcessesPage::build() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  model = std::make_unique<ProcessesModel>(
      PageEnv{a.clock, a.timer()},
      ProcessesView{
          [this](const std::string& sort, bool fresh, std::function<void(Json)> done,
                 std::function<void(std::string)> failed) { read(sort, fresh, std::move(done), std::move(failed)); },
          [this](const Json& pid, std::function<void(Json)> done) { kill(pid, std::move(done)); },
          [this](const std::string& heading, const std::string& message, const std::string& ok,
                 std::function<void()> yes) { app->confirm().ask(heading, message, ok, std::move(yes), true); },
          [this](const Json& rows, const std::string& empty) {
            if (table) table->set_rows(rows, empty);
          },
          [this](const std::string& text) {
            if (texts_.put("subtitle", text)) tk.call({subtitle, "configure", "-text", text});
          },
          [this](const std::string& text, const std::string& color) {
            if (texts_.put("status", text)) tk.call({status, "configure", "-text", text});
            if (texts_.put("status_color", color)) tk.call({status, "configure", "-foreground", color});
          },
          [this] { return filter ? filter->get() : std::string(); },
          [this] { return visible && !app->closing.load(); },
      });

  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 1, "-weight", 1});
  PageHeader head = kit.page_header(frame, "Processes", SUBTITLE);
  subtitle = head.subtitle;
  texts_.put("subtitle", SUBTITLE);
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", a.px(18), "-pady",
           list({a.px(16), a.px(12)})});

  ButtonOptions ro;
  ro.icon = "refresh";
  ro.width = 36;
  ro.height = 32;
  refresh_button.emplace(kit.button(head.right, "", [this] { refresh(true); }, ro));
  tk.call({"pack", refresh_button->path, "-side", "right"});
  tk::EntryLook look = WidgetKit::field_look(kit.fonts(12), 210, 32);
  look.fill = CARD;
  look.outside = BG;
  look.focus_edge = tint(CYAN, 0.55, CARD);
  filter.emplace(kit.style, head.right, look, "Filter by name or PID");
  tk.call({"pack", filter->path, "-side", "right", "-padx", list({0, a.px(8)})});
  tk.call({"bind", filter->path, "<KeyRelease>",
           tk.command([this](const std::vector<std::string>&) { model->filter_key(); }, filter->path)});
  tk::SegmentedLook seg;
  seg.track = CARD;
  seg.track_edge = BORDER;
  seg.hover = CARD_ALT;
  seg.selected = tint(CYAN, 0.28, CARD);
  seg.selected_hover = tint(CYAN, 0.36, CARD);
  seg.selected_edge = "";
  seg.text = TEXT;
  seg.selected_text = TEXT;
  seg.hover_text = TEXT;
  sort_switch = std::make_unique<tk::Segmented>(kit.style, head.right, std::vector<std::string>{"CPU", "Memory"}, BG,
                                                kit.fonts(12), [this](const std::string& v) { model->choose_sort(v); },
                                                seg);
  tk.call({"pack", sort_switch->path, "-side", "right", "-padx", list({0, a.px(8)})});

  tk::Card card = kit.card(frame);
  tk.call({"grid", card.path, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", a.px(18), "-pady",
           list({0, a.px(6)})});
  tk.call({"grid", "rowconfigure", card.path, 1, "-weight", 1});
  tk.call({"grid", "columnconfigure", card.path, 0, "-weight", 1});
  table = std::make_unique<ProcessTable>(card.path, a, [this](const Json& row) { model->end_task(row); });
  // Over the table's own column, so that its titles line up with the rows
  // whether or not the scrollbar shows.
  tk.call({"grid", table->header, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", list({a.px(4), 0}), "-pady",
           list({a.px(8), 0})});
  tk.call({"grid", table->canvas, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", list({a.px(4), 0}), "-pady",
           list({0, a.px(8)})});
  tk.call({"grid", table->scrollbar.path, "-row", 1, "-column", 1, "-sticky", "ns", "-padx",
           list({a.px(2), a.px(6)}), "-pady", list({0, a.px(12)})});
  tk.call({"grid", "remove", table->scrollbar.path});

  status = tk::Label(kit.style, frame, "", {MUTED, BG, kit.fonts(12)}).path;
  texts_.put("status", "");
  texts_.put("status_color", MUTED);
  tk.call({"grid", status, "-row", 2, "-column", 0, "-sticky", "ew", "-padx", a.px(22), "-pady",
           list({0, a.px(10)})});
  tk.call({"grid", "rowconfigure", frame, 2, "-minsize", a.px(20)});
}

void ProcessesPage::on_show() {
  if (model) model->on_show();
}

void ProcessesPage::on_hide() {
  if (model) model->on_hide();
}

void ProcessesPage::refresh(bool fresh) {
  if (model) model->refresh(fresh);
}

void ProcessesPage::render() {
  if (model) model->render();
}

void ProcessesPage::read(const std::string& sort, bool fresh, std::function<void(Json)> done,
                         std::function<void(std::string)> failed) {
  TelemetryCollector* collector = app->node ? app->node->collector() : nullptr;
  std::weak_ptr<bool> alive = alive_;
  app->run_bg<Json>(
      [collector, sort, fresh]() -> Json {
        if (!collector) throw std::runtime_error(NO_ENGINE);
        return collector->top_processes(PROCESS_READ_LIMIT, sort, fresh);
      },
      [alive, done](Json rows) {
        if (alive.lock()) done(std::move(rows));
      },
      [alive, failed](std::exception_ptr error) {
        if (alive.lock()) failed(exception_text(error));
      });
}

void ProcessesPage::kill(const Json& pid, std::function<void(Json)> done) {
  std::shared_ptr<LocalExecutor> executor = app->node ? app->node->executor() : nullptr;
  std::weak_ptr<bool> alive = alive_;
  auto failure = [alive, done](std::exception_ptr error) {
    if (alive.lock()) done(Json{{"success", false}, {"error", exception_text(error)}});
  };
  app->run_bg<Json>(
      [executor, pid]() -> Json {
        if (!executor) throw std::runtime_error(NO_ENGINE);
        return executor->execute_action("kill_process", Json{{"pid", pid}});
      },
      [alive, done](Json result) {
        if (alive.lock()) done(std::move(result));
      },
      failure);
}

}  // namespace pelbo
