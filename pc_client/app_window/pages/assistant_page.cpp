#include "app_window/pages/assistant_page.h"

#include <cmath>

#include "app_window/app.h"
#include "app_window/widget_kit.h"
#include "base/text.h"
#include "tk/card.h"
#include "tk/interp.h"
#include "tk/label.h"

namespace pelbo {

using tk::list;

namespace {

const char* const SUBTITLE = "Ask or command Pelbo \u2014 runs through your hub over the live connection";
const char* const INPUT_PLACEHOLDER = "Ask Pelbo anything or give a command\u2026";
const char* const HINT = "Enter to send \u00b7 \u2191 / \u2193 for history \u00b7 right-click a reply to copy it";
const char* const TITLE_SAMPLE = "Project sync with Maya";
const char* const WHEN_SAMPLE = "tomorrow at 3 PM";
const char* const TO_SAMPLE = "+44 7700 900123 or a contact";
const char* const BODY_SAMPLE = "Hello! Pelbo here.";

}  // namespace


void AssistantPage::build() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  tk::StyleKit& style = kit.style;
  const int side = a.px(18);
  tk.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  tk.call({"grid", "rowconfigure", frame, 1, "-weight", 1});

  // 1: the header with Clear and, outermost, Quick tools.
  PageHeader head = kit.page_header(frame, "Assistant", SUBTITLE);
  tk.call({"grid", head.frame, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", side, "-pady", list({a.px(16), a.px(12)})});
  quick_button.emplace(kit.button(head.right, "Quick tools", [this] { toggle_quick_tools(); },
                                  {"chevron_down", "secondary", 0, 32}));
  tk.call({"pack", quick_button->path, "-side", "right"});
  clear_button.emplace(kit.button(head.right, "Clear", [this] { clear(); }, {"delete", "ghost", 0, 32}));
  tk.call({"pack", clear_button->path, "-side", "right", "-padx", list({0, a.px(8)})});

  // 2: the conversation card; the view's scrollbar sits right of it, hidden.
  tk::Card card(style, frame, {SURFACE, BG, 16, BORDER, 1, 1});
  tk.call({"grid", card.path, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", side, "-pady", list({0, a.px(10)})});
  tk.call({"grid", "rowconfigure", card.path, 0, "-weight", 1});
  tk.call({"grid", "columnconfigure", card.path, 0, "-weight", 1});
  chat = std::make_unique<ChatView>(a, card.path, PageEnv{a.clock, a.timer()});
  tk.call({"grid", chat->canvas, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", list({a.px(8), 0}), "-pady",
           a.px(8)});
  tk.call({"grid", chat->scrollbar.path, "-row", 0, "-column", 1, "-sticky", "ns", "-padx", list({a.px(2), a.px(6)}),
           "-pady", a.px(12)});
  tk.call({"grid", "remove", chat->scrollbar.path});

  // 3: the quick tools, hidden until opened.
  build_quick_tools();

  // 4: the suggestion chips.
  const std::string chip_row = style.child(frame, "chips");
  tk.call({"frame", chip_row, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", chip_row, "-row", 3, "-column", 0, "-sticky", "w", "-padx", side, "-pady", list({0, a.px(10)})});
  for (const std::string& text : SUGGESTIONS()) {
    tk::ButtonLook look;
    look.fill = CARD;
    look.hover = CARD_ALT;
    look.text = SOFT;
    look.edge = BORDER;
    look.edge_width = 1;
    look.radius = 15;
    look.outside = BG;
    look.font = kit.fonts(12);
    look.height = 30;
    look.width = 28;
    chips.emplace_back(style, chip_row, text, [this, text] { send(text); }, look);
    tk.call({"pack", chips.back().path, "-side", "left", "-padx", list({0, a.px(8)})});
  }

  // 5: the input bar.
  tk::Card bar(style, frame, {CARD, BG, 16, BORDER, 1, 1});
  tk.call({"grid", bar.path, "-row", 4, "-column", 0, "-sticky", "ew", "-padx", side, "-pady", list({0, a.px(8)})});
  tk.call({"grid", "columnconfigure", bar.path, 1, "-weight", 1});
  const std::string bolt = style.child(bar.path, "bolt");
  tk.call({"label", bolt, "-image", kit.icons.get("bolt", 16, CYAN), "-background", CARD, "-borderwidth", 0});
  tk.call({"grid", bolt, "-row", 0, "-column", 0, "-padx", list({a.px(14), a.px(4)})});
  tk::EntryLook field;
  field.fill = CARD;
  field.edge = CARD;
  field.focus_edge = CARD;
  field.outside = CARD;
  field.text_color = TEXT;
  field.placeholder_color = DIM;
  field.font = kit.fonts(14);
  field.height = 40;
  input.emplace(style, bar.path, field, INPUT_PLACEHOLDER);
  tk.call({"grid", input->path, "-row", 0, "-column", 1, "-sticky", "ew", "-pady", a.px(6)});
  send_button.emplace(kit.button(bar.path, "Send", [this] { submit(); }, {"send", "primary", 96, 36}));
  tk.call({"grid", send_button->path, "-row", 0, "-column", 2, "-padx", list({a.px(6), a.px(8)}), "-pady", a.px(8)});
  auto bind_key = [&](const char* event, std::function<void()> fn) {
    const std::string cmd = tk.command([fn = std::move(fn)](const std::vector<std::string>&) { fn(); }, input->path);
    // The key's own handling is suppressed.
    tk.call({"bind", input->path, event, tk.call({"list", cmd}) + "; break"});
  };
  bind_key("<Return>", [this] { submit(); });
  bind_key("<KP_Enter>", [this] { submit(); });
  bind_key("<Up>", [this] { _history_step(-1); });
  bind_key("<Down>", [this] { _history_step(+1); });

  // 6: the options.
  const std::string options = style.child(frame, "options");
  tk.call({"frame", options, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", options, "-row", 5, "-column", 0, "-sticky", "ew", "-padx", a.px(20), "-pady", list({0, a.px(14)})});
  speak.emplace(style, options, BG, CYAN, true);
  tk.call({"pack", speak->path, "-side", "left"});
  tk::Label speak_label(style, options, "Speak replies", {MUTED, BG, kit.fonts(12)});
  tk.call({"pack", speak_label.path, "-side", "left", "-padx", list({a.px(8), 0})});
  tk::Label hint(style, options, HINT, {DIM, BG, kit.fonts(11)});
  tk.call({"pack", hint.path, "-side", "right"});
}

void AssistantPage::build_quick_tools() {
  PelboDesktopApp& a = *app;
  WidgetKit& kit = *a.kit;
  tk::StyleKit& style = kit.style;
  quick_frame = style.child(frame, "quick");
  tk.call({"frame", quick_frame, "-background", BG, "-borderwidth", 0, "-highlightthickness", 0});
  tk.call({"grid", "columnconfigure", quick_frame, 0, "-weight", 1, "-uniform", "tools"});
  tk.call({"grid", "columnconfigure", quick_frame, 1, "-weight", 1, "-uniform", "tools"});
  tk.call({"grid", quick_frame, "-row", 2, "-column", 0, "-sticky", "ew", "-padx", a.px(18), "-pady",
           list({0, a.px(10)})});
  tk.call({"grid", "remove", quick_frame});

  tk::EntryLook field;
  field.fill = SURFACE;
  field.edge = BORDER;
  field.focus_edge = BORDER_HI;
  field.outside = CARD;
  field.text_color = TEXT;
  field.placeholder_color = DIM;
  field.font = kit.fonts(12);
  field.radius = 8;
  field.height = 30;
  tk::DropdownLook choice = WidgetKit::choice_look(kit.fonts(12));

  // A card with its heading, a grid of labelled fields and the button.
  auto make_card = [&](int column, const std::string& title, const std::string& icon) {
    tk::Card card = kit.card(quick_frame);
    tk.call({"grid", card.path, "-row", 0, "-column", column, "-sticky", "nsew", "-padx",
             column == 0 ? list({0, a.px(5)}) : list({a.px(5), 0})});
    kit.card_header(card, title, icon);
    const std::string body = style.child(card.path, "fields");
    tk.call({"frame", body, "-background", CARD, "-borderwidth", 0, "-highlightthickness", 0});
    tk.call({"pack", body, "-side", "top", "-fill", "both", "-expand", 1, "-padx", a.px(16), "-pady",
             list({0, a.px(14)})});
    tk.call({"grid", "columnconfigure", body, 0, "-minsize", a.px(70)});
    tk.call({"grid", "columnconfigure", body, 1, "-weight", 1});
    return body;
  };
  auto label = [&](const std::string& body, int row, const std::string& text) {
    tk::Label l(style, body, text, {MUTED, CARD, kit.fonts(12)});
    tk.call({"grid", l.path, "-row", row, "-column", 0, "-sticky", "w", "-pady", list({0, a.px(8)})});
  };
  auto place = [&](int row, const std::string& widget) {
    tk.call({"grid", widget, "-row", row, "-column", 1, "-sticky", "ew", "-pady", list({0, a.px(8)})});
  };
  auto action = [&](const std::string& body, int row, const std::string& text, const std::string& icon,
                    std::function<void()> fn) {
    tk::Button b = kit.button(body, text, std::move(fn), {icon, "secondary", 0, 34});
    tk.call({"grid", b.path, "-row", row, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady", list({a.px(2), 0})});
  };

  const std::string meeting = make_card(0, "Meeting scheduler", "calendar");
  label(meeting, 0, "Title");
  meeting_title.emplace(style, meeting, field, TITLE_SAMPLE);
  place(0, meeting_title->path);
  label(meeting, 1, "Platform");
  meeting_platform.emplace(style, meeting, MEETING_PLATFORMS(), choice);
  place(1, meeting_platform->path);
  label(meeting, 2, "When");
  meeting_when.emplace(style, meeting, field, WHEN_SAMPLE);
  place(2, meeting_when->path);
  action(meeting, 4, "Schedule via Pelbo", "calendar", [this] { send_meeting(); });

  const std::string message = make_card(1, "Message", "chat");
  label(message, 0, "Channel");
  message_channel.emplace(style, message, MESSAGE_CHANNELS(), choice);
  place(0, message_channel->path);
  label(message, 1, "To");
  message_to.emplace(style, message, field, TO_SAMPLE);
  place(1, message_to->path);
  label(message, 2, "Message");
  message_body.emplace(style, message, field, BODY_SAMPLE);
  place(2, message_body->path);
  tk::Label error(style, message, MESSAGE_FORM_ERROR, {SOFT_RED, CARD, kit.fonts(11)});
  message_error = error.path;
  tk.call({"grid", message_error, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
           list({0, a.px(6)})});
  tk.call({"grid", "remove", message_error});
  action(message, 4, "Send via PC", "send", [this] { send_message(); });
}

void AssistantPage::on_show() {
  if (!app) return;
  if (!focus_job_) focus_job_ = std::make_unique<OneShot>(app->timer());
  focus_job_->restart(30, [this] { focus_input(); });
}

void AssistantPage::focus_input() {
  if (!built || !input) return;
  tk.call({"focus", input->path});
  tk.call({input->path, "icursor", "end"});
}

void AssistantPage::send(const std::string& query) {
  const std::string q = trim(query);
  if (q.empty()) return;
  ensure_built();
  if (!chat) return;
  history.add(q);
  chat->add(USER_ROLE, q);
  ChatMessagePtr placeholder = chat->add(PELBO_ROLE, "Thinking", true);
  const bool speak_on = speak && speak->get();
  const double started = app->clock.monotonic();
  std::optional<std::shared_future<Json>> future;
  if (app->node) {
    std::weak_ptr<bool> life = life_;
    UiPoster ui = app->poster();
    future = app->node->submit(app->node->send_command(q, speak_on),
                               [this, ui, life, placeholder, started, speak_on](const Json& result) {
                                 ui.post([this, life, placeholder, started, speak_on, result] {
                                   if (life.lock()) resolve(placeholder, completed_answer(&result, nullptr), started, speak_on);
                                 });
                               });
  }
  if (!future) resolve(placeholder, Json{{"success", false}, {"reply", ENGINE_NOT_RUNNING}}, started, false);
}

void AssistantPage::resolve(const ChatMessagePtr& placeholder, const Json& answer, double started, bool speak_on) {
  const auto elapsed = static_cast<long long>(std::floor((app->clock.monotonic() - started) * 1000));
  const Reply reply = resolve_reply(answer, std::max(0LL, elapsed), speak_on);
  chat->update_message(placeholder, reply.text, reply.meta, reply.error);
  if (!reply.audio.empty()) app->play_audio(reply.audio);
}

void AssistantPage::submit() {
  if (!input) return;
  const std::string text = trim(input->get());
  if (text.empty()) return;
  input->set("");
  send(text);
}

void AssistantPage::clear() {
  if (chat) chat->clear();
}

void AssistantPage::_history_step(int direction) {
  if (!input) return;
  auto shown = history.step(direction, input->get());
  if (!shown) return;
  input->set(*shown);
  tk.call({input->path, "icursor", "end"});
}

void AssistantPage::toggle_quick_tools() {
  if (!built || quick_frame.empty()) return;
  quick_open = !quick_open;
  tk.call({"grid", quick_open ? "configure" : "remove", quick_frame});
  if (quick_button)
    tk.call({quick_button->path, "configure", "-image",
             app->kit->icons.get(quick_open ? "chevron_up" : "chevron_down", 14, SOFT)});
}

void AssistantPage::send_meeting() {
  if (!meeting_title) return;
  send(meeting_sentence(meeting_title->get(), meeting_platform->get(), meeting_when->get()));
}

void AssistantPage::send_message() {
  if (!message_to) return;
  auto sentence = message_sentence(message_channel->get(), message_to->get(), message_body->get());
  message_error_shown = !sentence;
  tk.call({"grid", sentence ? "remove" : "configure", message_error});
  if (sentence) send(*sentence);
}

}  // namespace pelbo
