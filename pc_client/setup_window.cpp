// The sign-in window's Tk side: its frame, its six views and its flows.
#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "base/text.h"
#include "base/thread.h"
#include "config.h"
#include "login.h"
#include "pairing.h"
#include "setup_dialog.h"
#include "tk/interp.h"

namespace pelbo::setup_dialog {

namespace {

const char* const BAD_HUB = "The Hub URL below isn't valid.";
const char* const SOMETHING_WRONG = "Something went wrong. Try again.";
const char* const NO_BROWSER = "The browser didn't open. Copy the link below and paste it into your browser.";
const char* const VIEW_AREA = ".card.view";
// Texts wrap inside the card's inner width (the window's 520 less the card's
// margins, padding and border), so no line is cut at the card's edge.
const int TEXT_WRAP = 416;

enum ButtonKind { PRIMARY, SECONDARY, GOOGLE, RESET };

using plain_window::font;

bool web_link(const std::string& url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

}  // namespace

// What worker threads share with the window: its queue, the closed mark and
// the latest verification link.
struct SetupWindow::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  std::atomic<bool> closed = false;
  std::string verify_url;
};

SetupWindow::SetupWindow(tk::Interp& tk, std::string device_id, std::string device_name, std::string default_hub,
                         std::function<void(bool)> on_done)
    : tk_(&tk),
      device_id_(std::move(device_id)),
      device_name_(std::move(device_name)),
      on_done_(std::move(on_done)),
      pair_stop_(std::make_shared<std::atomic<bool>>(false)),
      shared_(std::make_shared<Shared>()),
      routes_(default_open_routes()) {
  // Tk's first windows on X11 are built under the process-wide lock: another
  // thread's interpreter may be starting or building its own at this moment.
  auto lock = tk::creation_lock();
  fields_["hub"] = default_hub.empty() ? DEFAULT_HUB_URL() : default_hub;
  fields_["code_display"] = "…";
  tk.set_error_handler([this](const std::string& what) { report(what); });

  tk.call({"wm", "title", ".", "Pelbo PC · Sign in"});
  tk.call({"wm", "geometry", ".", "520x760"});
  tk.call({"wm", "resizable", ".", 0, 0});
  tk.call({".", "configure", "-bg", BG});
  tk.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", tk.command([this](const auto&) { close(); })});

  tk.call({"frame", ".head", "-bg", BG});
  tk.call({"pack", ".head", "-fill", "x", "-padx", 28, "-pady", 18});
  tk.call({"label", ".head.title", "-text", "Sign in to Pelbo", "-font", font("Segoe UI", 17, "bold"), "-fg", "#FFFFFF",
           "-bg", BG, "-anchor", "w"});
  tk.call({"pack", ".head.title", "-fill", "x"});
  tk.call({"label", ".head.sub", "-text",
           "Sign in with your Pelbo account to connect this PC: type your email and password here, or continue "
           "with Google.",
           "-font", font("Segoe UI", 9), "-fg", MUTED, "-bg", BG, "-wraplength", 460, "-justify", "left", "-anchor",
           "w"});
  tk.call({"pack", ".head.sub", "-fill", "x", "-pady", tk::list({4, 0})});

  tk.call({"frame", ".card", "-bg", CARD, "-highlightthickness", 1, "-highlightbackground", EDGE,
           "-highlightcolor", EDGE, "-padx", 24, "-pady", 18});
  tk.call({"pack", ".card", "-fill", "both", "-expand", 1, "-padx", 24, "-pady", tk::list({0, 18})});
  tk.call({"frame", ".card.hubrow", "-bg", CARD});
  tk.call({"pack", ".card.hubrow", "-side", "bottom", "-fill", "x"});
  tk.call({"label", ".card.hubrow.l", "-text", "Hub URL:", "-font", font("Segoe UI", 8, "bold"), "-fg", DIM, "-bg",
           CARD});
  tk.call({"pack", ".card.hubrow.l", "-side", "left"});
  hub_entry_ = ".card.hubrow.e";
  tk.call({"entry", hub_entry_, "-font", font("Consolas", 8), "-fg", MUTED, "-bg", FIELD, "-relief", "flat",
           "-insertbackground", "#FFFFFF", "-highlightthickness", 1, "-highlightbackground", EDGE,
           "-highlightcolor", EDGE});
  tk.call({hub_entry_, "insert", 0, fields_["hub"]});
  tk.call({"pack", hub_entry_, "-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::list({6, 0}), "-ipady", 2});
  status_ = ".card.status";
  tk.call({"label", status_, "-text", "", "-font", font("Segoe UI", 9), "-fg", MUTED, "-bg", CARD, "-wraplength", TEXT_WRAP,
           "-justify", "left", "-anchor", "w"});
  tk.call({"pack", status_, "-side", "bottom", "-fill", "x", "-pady", tk::list({6, 8})});
  tk.call({"frame", VIEW_AREA, "-bg", CARD});
  tk.call({"pack", VIEW_AREA, "-side", "top", "-fill", "both", "-expand", 1});

  show(View::signin);
  tk.call({"update"});
  tk.after(40, [this] { poll(); });
}

SetupWindow::~SetupWindow() { dispose(); }

std::string SetupWindow::widget(const std::string& type, std::vector<std::string> options) {
  std::string path = std::string(VIEW_AREA) + ".w" + std::to_string(++next_widget_);
  std::vector<tk::Arg> argv{type, path};
  for (auto& o : options) argv.emplace_back(o);
  tk_->call(argv);
  return path;
}

void SetupWindow::pack(const std::string& path, std::vector<std::string> options) {
  std::vector<tk::Arg> argv{"pack", path, "-fill", "x"};
  for (auto& o : options) argv.emplace_back(o);
  tk_->call(argv);
}

std::string SetupWindow::add_text(const std::string& text, const char* colour, int size, bool bold, int wrap) {
  wrap = std::min(wrap, TEXT_WRAP);
  std::string w = widget("label", {"-text", text, "-fg", colour, "-bg", CARD, "-wraplength", std::to_string(wrap),
                                   "-justify", "left", "-anchor", "w"});
  tk_->call({w, "configure", "-font", font("Segoe UI", size, bold ? "bold" : "")});
  pack(w, {"-pady", "4 4"});
  return w;
}

void SetupWindow::add_caption(const std::string& text) {
  std::string w = widget("label", {"-text", text, "-fg", ACCENT, "-bg", CARD, "-anchor", "w"});
  tk_->call({w, "configure", "-font", font("Segoe UI", 8, "bold")});
  pack(w, {"-pady", "10 2"});
}

std::string SetupWindow::add_entry(const std::string& name, bool secret, int big) {
  std::string w = widget("entry", {"-fg", INK, "-bg", FIELD, "-insertbackground", "#FFFFFF", "-relief", "flat",
                                   "-highlightthickness", "1", "-highlightbackground", EDGE, "-highlightcolor", ACCENT,
                                   "-disabledbackground", FIELD});
  tk_->call({w, "configure", "-font", font("Consolas", big ? big : 11, big ? "bold" : "")});
  if (big) tk_->call({w, "configure", "-justify", "center"});
  if (secret) tk_->call({w, "configure", "-show", "•"});
  tk_->call({w, "insert", 0, fields_[name]});
  pack(w, {"-ipady", big ? "8" : "6"});
  entries_[name] = w;
  return w;
}

std::string SetupWindow::add_button(const std::string& label, std::function<void()> fn, int kind) {
  const char* bg = kind == SECONDARY ? EDGE : kind == GOOGLE ? "#FFFFFF" : ACCENT;
  const char* fg = kind == SECONDARY ? INK : kind == GOOGLE ? "#1F2937" : "#06222B";
  const char* pressed = kind == SECONDARY ? "#334155" : kind == GOOGLE ? "#F1F5F9" : "#38E8F0";
  std::string w = widget("button", {"-text", label, "-bg", bg, "-fg", fg, "-activebackground", pressed,
                                    "-activeforeground", fg, "-relief", "flat", "-bd", "0", "-highlightthickness", "0",
                                    "-cursor", "hand2", "-pady", kind == RESET ? "7" : "8"});
  tk_->call({w, "configure", "-font", font("Segoe UI", 10, kind == SECONDARY ? "" : "bold"), "-command",
             tk_->command([fn](const auto&) { fn(); }, w)});
  pack(w, {"-pady", "12 4"});
  buttons_[label] = w;
  return w;
}

std::string SetupWindow::add_link(const std::string& label, std::function<void()> fn, const std::string& parent,
                                  const std::string& side) {
  std::string path = parent.empty() ? std::string(VIEW_AREA) + ".w" + std::to_string(++next_widget_)
                                    : parent + ".l" + std::to_string(++next_widget_);
  tk_->call({"button", path, "-text", label, "-fg", "#38BDF8", "-bg", CARD, "-activeforeground", "#7DD3FC",
             "-activebackground", CARD, "-relief", "flat", "-bd", 0, "-highlightthickness", 0, "-cursor", "hand2",
             "-padx", 0, "-pady", 2, "-font", font("Segoe UI", 9, "underline")});
  tk_->call({path, "configure", "-command", tk_->command([fn](const auto&) { fn(); }, path)});
  if (side.empty()) tk_->call({"pack", path, "-anchor", "w", "-pady", tk::list({8, 0})});
  else tk_->call({"pack", path, "-side", side});
  buttons_[label] = path;
  return path;
}

void SetupWindow::add_line() {
  std::string w = widget("frame", {"-bg", EDGE, "-height", "1"});
  pack(w, {"-pady", "12 6"});
}

void SetupWindow::add_code_display() {
  code_label_ = widget("label", {"-text", fields_["code_display"], "-fg", ACCENT, "-bg", FIELD, "-pady", "8"});
  tk_->call({code_label_, "configure", "-font", font("Consolas", 24, "bold")});
  pack(code_label_, {"-pady", "2 4"});
}

void SetupWindow::add_link_box() {
  std::string cap = widget("label", {"-text", "IF THE BROWSER DOESN'T OPEN, COPY THIS LINK INTO IT", "-fg", ACCENT,
                                     "-bg", CARD, "-anchor", "w"});
  tk_->call({cap, "configure", "-font", font("Segoe UI", 8, "bold")});
  pack(cap, {"-pady", "10 2"});
  std::string row = widget("frame", {"-bg", CARD});
  pack(row);
  link_entry_ = row + ".e";
  tk_->call({"entry", link_entry_, "-font", font("Consolas", 8), "-fg", MUTED, "-bg", FIELD, "-readonlybackground",
             FIELD, "-relief", "flat", "-highlightthickness", 1, "-highlightbackground", EDGE, "-highlightcolor", EDGE});
  tk_->call({link_entry_, "insert", 0, fields_["link"]});
  tk_->call({link_entry_, "configure", "-state", "readonly"});
  tk_->call({"pack", link_entry_, "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 4});
  std::string copy = row + ".copy";
  tk_->call({"button", copy, "-text", "Copy link", "-font", font("Segoe UI", 9), "-fg", INK, "-bg", EDGE,
             "-activebackground", "#334155", "-activeforeground", INK, "-relief", "flat", "-bd", 0,
             "-highlightthickness", 0, "-cursor", "hand2", "-padx", 10});
  tk_->call({copy, "configure", "-command", tk_->command([this](const auto&) { copy_link(); }, copy)});
  tk_->call({"pack", copy, "-side", "left", "-padx", tk::list({6, 0})});
  buttons_["Copy link"] = copy;
}

std::string SetupWindow::field(const std::string& name) {
  if (name == "hub") return tk_->call({hub_entry_, "get"});
  if (auto it = entries_.find(name); it != entries_.end()) return tk_->call({it->second, "get"});
  return fields_[name];
}

void SetupWindow::set_field(const std::string& name, const std::string& value) {
  fields_[name] = value;
  if (auto it = entries_.find(name); it != entries_.end()) {
    tk_->call({it->second, "delete", 0, "end"});
    tk_->call({it->second, "insert", 0, value});
  }
  if (name == "code_display" && !code_label_.empty()) tk_->call({code_label_, "configure", "-text", value});
  if (name == "link" && !link_entry_.empty()) {
    tk_->call({link_entry_, "configure", "-state", "normal"});
    tk_->call({link_entry_, "delete", 0, "end"});
    tk_->call({link_entry_, "insert", 0, value});
    tk_->call({link_entry_, "configure", "-state", "readonly"});
  }
}

// The shown view's entries keep their text for the views that show them again.
void SetupWindow::keep_fields() {
  for (const auto& [name, path] : entries_) fields_[name] = tk_->call({path, "get"});
}

void SetupWindow::show(View view) {
  pair_stop_->store(true);
  keep_fields();
  entries_.clear();
  buttons_.clear();
  code_label_.clear();
  link_entry_.clear();
  reset_box_.clear();
  for (const std::string& child : split_ws(tk_->call({"winfo", "children", VIEW_AREA})))
    tk_->call({"destroy", child});
  view_ = view;
  build_view();
  tk_->call({"update", "idletasks"});
}

void SetupWindow::build_view() {
  switch (view_) {
    case View::signin: {
      add_caption("EMAIL");
      std::string email = add_entry("email");
      add_caption("PASSWORD");
      std::string password = add_entry("password", true);
      add_button("Sign in", [this] { do_sign_in(); }, PRIMARY);
      std::string row = widget("frame", {"-bg", CARD});
      pack(row);
      add_link("Forgot password?", [this] { show(View::forgot); }, row, "left");
      add_link("Create an account", [this] { show(View::signup); }, row, "right");
      std::string divider = widget("frame", {"-bg", CARD});
      pack(divider, {"-pady", "12 0"});
      for (int i = 0; i < 3; ++i) {
        std::string part = divider + ".p" + std::to_string(i);
        if (i == 1) {
          tk_->call({"label", part, "-text", "  OR  ", "-fg", DIM, "-bg", CARD, "-font", font("Segoe UI", 8, "bold")});
          tk_->call({"pack", part, "-side", "left"});
        } else {
          tk_->call({"frame", part, "-bg", EDGE, "-height", 1});
          tk_->call({"pack", part, "-side", "left", "-fill", "x", "-expand", 1});
        }
      }
      add_button("G   Continue with Google", [this] { start_other(true); }, GOOGLE);
      add_text("Opens your browser to sign in with Google; this window connects by itself afterwards.", DIM, 8, false,
               400);
      add_line();
      add_link("Other ways to connect (approve a pairing code)…", [this] { start_other(false); });
      tk_->call({"bind", email, "<Return>", tk_->command([this, password](const auto&) { tk_->call({"focus", password}); }, email)});
      tk_->call({"bind", password, "<Return>", tk_->command([this](const auto&) { do_sign_in(); }, password)});
      tk_->call({"focus", trim(field("email")).empty() ? email : password});
      break;
    }
    case View::signup: {
      add_caption("YOUR NAME (optional)");
      add_entry("name");
      add_caption("EMAIL");
      add_entry("email");
      add_caption("CHOOSE A PASSWORD");
      std::string password = add_entry("password", true);
      add_text("At least 10 characters. We email a code to confirm the address.");
      add_button("Create account", [this] { do_sign_up(); }, PRIMARY);
      add_link("← Back to sign in", [this] { show(View::signin); });
      tk_->call({"bind", password, "<Return>", tk_->command([this](const auto&) { do_sign_up(); }, password)});
      break;
    }
    case View::code: {
      add_text("We emailed a 6-digit code to " + (kept_email_.empty() ? std::string("you") : kept_email_) +
                   ".\nType it here. It expires in 10 minutes.",
               INK);
      std::string code = add_entry("code", false, 16);
      add_button("Verify and connect", [this] { do_verify(); }, PRIMARY);
      std::string row = widget("frame", {"-bg", CARD});
      pack(row);
      add_link("← Back", [this] { show(View::signin); }, row, "left");
      add_link("Send the code again", [this] { do_resend(); }, row, "right");
      tk_->call({"bind", code, "<Return>", tk_->command([this](const auto&) { do_verify(); }, code)});
      tk_->call({"focus", code});
      break;
    }
    case View::forgot: {
      add_text("Enter the email of your account. We mail a code so you can choose a new password. (Signed in with "
               "Google before? This is how you set a password.)");
      add_entry("email");
      add_button("Send me a code", [this] { do_send_reset(); }, PRIMARY);
      reset_box_ = widget("frame", {"-bg", CARD});
      pack(reset_box_);
      build_reset_fields();
      add_link("← Back to sign in", [this] { show(View::signin); });
      break;
    }
    case View::google: {
      add_text("Finish signing in with Google in your browser.", INK, 11, true);
      add_text("The page asks you to choose your Google account, then connects this PC. This window updates by itself.");
      add_caption("CODE SHOWN IN THE BROWSER");
      add_code_display();
      add_text("It should match the code the browser shows. If it doesn't, don't approve it.");
      add_button("Open the browser again", [this] { open_browser(); }, SECONDARY);
      add_link_box();
      add_link("← Cancel", [this] { show(View::signin); });
      break;
    }
    case View::other: {
      add_caption("PAIRING CODE");
      add_code_display();
      add_text("On a device where you are already signed in to Pelbo (the dashboard, or the phone app), approve this "
               "code to connect this PC. Or sign in through the browser.");
      add_button("Sign in through the browser", [this] { open_browser(); }, SECONDARY);
      add_link_box();
      add_link("← Back to sign in", [this] { show(View::signin); });
      break;
    }
    case View::done:
      break;
  }
}

// The reset fields sit in the forgot view's box whenever a reset challenge exists.
void SetupWindow::build_reset_fields() {
  if (reset_box_.empty() || reset_challenge_.empty()) return;
  std::string box = reset_box_;
  auto caption = [&](const std::string& text) {
    std::string w = widget("label", {"-text", text, "-fg", ACCENT, "-bg", CARD, "-anchor", "w"});
    tk_->call({w, "configure", "-font", font("Segoe UI", 8, "bold")});
    tk_->call({"pack", w, "-in", box, "-fill", "x", "-pady", tk::list({10, 2})});
  };
  caption("CODE FROM THE EMAIL");
  std::string code = add_entry("code", false, 14);
  tk_->call({code, "configure", "-font", font("Consolas", 14)});
  tk_->call({"pack", code, "-in", box});
  caption("NEW PASSWORD (at least 10 characters)");
  std::string pw = add_entry("new_password", true);
  tk_->call({"pack", pw, "-in", box});
  std::string b = add_button("Change password", [this] { do_change_password(); }, RESET);
  tk_->call({"pack", b, "-in", box});
}

void SetupWindow::say(const std::string& text, const std::string& kind) {
  const char* colour = kind == "error" ? BAD : kind == "success" ? GOOD : MUTED;
  tk_->call({status_, "configure", "-text", text, "-fg", colour});
}

std::string SetupWindow::status_text() const { return tk_->call({status_, "cget", "-text"}); }
std::string SetupWindow::status_colour() const { return tk_->call({status_, "cget", "-fg"}); }

std::string SetupWindow::entry_path(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? "" : it->second;
}

std::string SetupWindow::button_path(const std::string& label) const {
  auto it = buttons_.find(label);
  return it == buttons_.end() ? "" : it->second;
}

std::optional<std::string> SetupWindow::hub() {
  auto h = normalize_hub(field("hub"));
  if (!h) say(BAD_HUB, "error");
  return h;
}

void SetupWindow::post(std::function<void()> fn) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(fn));
}

void SetupWindow::poll() {
  if (shared_->closed) return;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->queue.empty()) break;
      fn = std::move(shared_->queue.front());
      shared_->queue.pop_front();
    }
    try {
      fn();
    } catch (...) {
      break;  // the calls behind it run in the next pass
    }
    if (shared_->closed) return;
  }
  tk_->after(40, [this] { poll(); });
}

void SetupWindow::run(std::function<Json()> work, std::function<void(const Json&)> done, const std::string& message) {
  if (busy_) return;
  busy_ = true;
  say(message);
  std::shared_ptr<Shared> shared = shared_;
  auto thread = spawn_thread("pelbo-pc-login", [this, shared, work = std::move(work), done = std::move(done)] {
    Json result;
    try {
      result = work();
    } catch (...) {
      result = Json{{"ok", false}, {"error", SOMETHING_WRONG}};
    }
    std::lock_guard lock(shared->mutex);
    if (shared->closed) return;  // the window is gone: the result is dropped
    shared->queue.push_back([this, done, result] {
      busy_ = false;
      done(result);
    });
  });
  thread.detach();
}

namespace {
std::string error_or(const Json& r, const std::string& fallback) {
  std::string e = text(member(r, "error"));
  return e.empty() ? fallback : e;
}
}  // namespace

// A sign-in or sign-up the hub answered: on success the code view, with
// what the code step and a resend need kept.
void SetupWindow::code_sent(const Json& r, const std::string& email, const std::string& password,
                            const std::string& sent, const std::string& refused) {
  if (!r.value("ok", false)) {
    say(error_or(r, refused), "error");
    return;
  }
  challenge_ = text(member(r, "challenge"));
  kept_email_ = text(member(r, "email"), email);
  kept_password_ = password;
  fields_["code"] = "";
  show(View::code);
  say(sent, "success");
}

void SetupWindow::do_sign_in() {
  auto h = hub();
  if (!h || busy_) return;
  std::string email = trim(field("email")), password = field("password");
  set_field("password", "");
  run([h, email, password] { return login::sign_in(*h, email, password); },
      [this, email, password](const Json& r) {
        code_sent(r, email, password, "Check your email for the code.", "Sign-in didn't work.");
      },
      "Signing in…");
}

void SetupWindow::do_sign_up() {
  auto h = hub();
  if (!h || busy_) return;
  std::string email = trim(field("email")), password = field("password"), name = trim(field("name"));
  set_field("password", "");
  run([h, email, password, name] { return login::register_account(*h, email, password, name); },
      [this, email, password](const Json& r) {
        code_sent(r, email, password, "Account created. Check your email for the code.",
                  "The hub didn't accept that sign-up.");
      },
      "Creating your account…");
}

void SetupWindow::do_resend() {
  auto h = hub();
  if (!h || busy_) return;
  if (kept_password_.empty()) {
    show(View::signin);
    say("Sign in again to get a new code.", "error");
    return;
  }
  run([h, email = kept_email_, password = kept_password_] { return login::sign_in(*h, email, password); },
      [this](const Json& r) {
        if (r.value("ok", false)) {
          challenge_ = text(member(r, "challenge"));
          say("A new code is on its way.", "success");
        } else {
          say(error_or(r, "Couldn't send a new code."), "error");
        }
      },
      "Sending a new code…");
}

void SetupWindow::do_verify() {
  auto h = hub();
  if (!h || busy_) return;
  run([h, challenge = challenge_, code = field("code"), id = device_id_, name = device_name_] {
        return login::verify_code(*h, challenge, code, id, name);
      },
      [this, h](const Json& r) {
        if (r.value("ok", false)) finish(*h, text(member(r, "device_key")), text(member(r, "email")));
        else say(error_or(r, "That code is wrong or has expired."), "error");
      },
      "Checking the code…");
}

void SetupWindow::do_send_reset() {
  auto h = hub();
  if (!h || busy_) return;
  run([h, email = field("email")] { return login::request_reset(*h, email); },
      [this](const Json& r) {
        if (r.value("ok", false)) {
          reset_challenge_ = text(member(r, "challenge"));
          set_field("code", "");
          if (view_ == View::forgot && !entries_.count("new_password")) build_reset_fields();
          say("If that address has an account, a code is on its way. Enter it with your new password.", "success");
        } else {
          say(error_or(r, "Couldn't send a code."), "error");
        }
      },
      "Sending a code…");
}

void SetupWindow::do_change_password() {
  auto h = hub();
  if (!h || busy_) return;
  std::string password = field("new_password");
  set_field("new_password", "");
  run([h, challenge = reset_challenge_, code = field("code"), password] {
        return login::finish_reset(*h, challenge, code, password);
      },
      [this](const Json& r) {
        if (r.value("ok", false)) {
          reset_challenge_.clear();
          show(View::signin);
          say("Your password is changed. Sign in with it.", "success");
        } else {
          say(error_or(r, "That didn't work."), "error");
        }
      },
      "Changing your password…");
}

void SetupWindow::finish(const std::string& hub_base, const std::string& key, const std::string& email) {
  if (save_settings(hub_base, key, targets_ ? *targets_ : env_targets()) == 0) {
    // Nothing was written, so the next start would ask again.
    say("Couldn't save this PC's sign-in. Check that the Pelbo folder can be written.", "error");
    return;
  }
  kept_email_.clear();
  kept_password_.clear();
  ok_ = true;
  show(View::done);
  std::string w = widget("label", {"-text",
                                   "✓ Signed in" + (email.empty() ? std::string() : " as " + email) +
                                       ".\nConnecting this PC…",
                                   "-fg", GOOD, "-bg", CARD, "-justify", "center"});
  tk_->call({w, "configure", "-font", font("Segoe UI", 12, "bold")});
  tk_->call({"pack", w, "-expand", 1, "-padx", 40, "-pady", 40});
  say("");
  tk_->after(900, [this] { close(); });
}

void SetupWindow::start_other(bool google) {
  auto h = hub();
  if (!h) return;
  show(google ? View::google : View::other);
  set_field("code_display", "…");
  set_field("link", "");
  {
    std::lock_guard lock(shared_->mutex);
    shared_->verify_url.clear();
  }
  console_print(std::string("[Setup] asking the hub for a pairing code (") + (google ? "Google" : "pairing code") + ")");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  pair_stop_ = stop;
  say(google ? "Getting ready…" : "Getting a pairing code…");
  std::shared_ptr<Shared> shared = shared_;
  auto thread = spawn_thread("pelbo-pc-pair-worker", [this, shared, stop, google, hub_base = *h,
                                                      id = device_id_, name = device_name_] {
    pairing::PairOptions o;
    o.open_browser = false;
    o.should_stop = [stop] { return stop->load(); };
    o.on_code = [this, shared, stop, google](const std::string& code, const std::string& url) {
      std::lock_guard lock(shared->mutex);
      if (stop->load() || shared->closed) return;
      shared->verify_url = url;
      shared->queue.push_back([this, stop, google, code, url] {
        if (stop->load()) return;
        set_field("link", google && web_link(url) ? url + (url.find('?') != std::string::npos ? "&" : "?") + "auto=1" : url);
        set_field("code_display", " " + code + " ");
        say(google ? "Waiting for you to sign in with Google…" : "Waiting for approval on another device or in the browser…");
        if (google) open_browser();
      });
    };
    Json r;
    try {
      r = pairing::pair_device(hub_base, id, "pc", name, o);
    } catch (...) {
      r = Json{{"success", false}, {"error", SOMETHING_WRONG}};
    }
    std::lock_guard lock(shared->mutex);
    if (stop->load() || shared->closed) return;
    shared->queue.push_back([this, stop, r, hub_base] {
      if (stop->load()) return;
      if (r.value("success", false)) finish(hub_base, text(member(r, "device_key")), text(member(r, "email")));
      else say(error_or(r, "Pairing timed out or was cancelled."), "error");
    });
  });
  thread.detach();
}

void SetupWindow::open_browser() {
  std::string url;
  {
    std::lock_guard lock(shared_->mutex);
    url = shared_->verify_url;
  }
  if (!url.empty()) {
    if (view_ == View::google) url += (url.find('?') != std::string::npos ? "&" : "?") + std::string("auto=1");
  } else {
    auto h = hub();
    if (!h) return;
    url = *h + "/pair";
  }
  // Only a web link is opened: never a file, a program or another scheme.
  bool opened = web_link(url) && open_url(url, routes_);
  if (!opened) say(NO_BROWSER, "error");
  else if (view_ == View::google) say("Waiting for you to sign in with Google in your browser…");
  else say("Browser opened. Sign in there and approve this device.");
}

void SetupWindow::copy_link() {
  std::string link = link_entry_.empty() ? fields_["link"] : tk_->call({link_entry_, "get"});
  if (link.empty()) return;
  tk_->call({"clipboard", "clear"});
  tk_->call({"clipboard", "append", "--", link});
  say("Link copied. Paste it into your browser's address bar.", "success");
}

void SetupWindow::report(const std::string& what) {
  std::string tail = what.size() > 600 ? what.substr(what.size() - 600) : what;
  console_print("[Setup] error in the sign-in window: " + tail);
  try {
    say("Something went wrong in this window. Try again, or use another way to connect.", "error");
  } catch (...) {
  }
}

void SetupWindow::close() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) return;
    shared_->closed = true;
    shared_->queue.clear();
  }
  pair_stop_->store(true);
  kept_email_.clear();
  kept_password_.clear();
  if (on_done_) {
    try {
      on_done_(ok_);
    } catch (...) {
    }
  }
  try {
    auto lock = tk::creation_lock();  // the last window goes as the first came
    tk_->call({"destroy", "."});
  } catch (...) {
  }
}

void SetupWindow::dispose() {
  if (disposed_) return;
  disposed_ = true;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->queue.clear();
  }
  pair_stop_->store(true);
  kept_email_.clear();
  kept_password_.clear();
  fields_.clear();
  entries_.clear();
  buttons_.clear();
}

bool run_setup(const std::string& device_id, const std::string& device_name, const std::string& default_hub) {
  bool ok = false;
  {
    std::unique_ptr<tk::Interp> interp;
    try {
      interp = tk::Interp::create();
    } catch (const std::exception& e) {
      console_print(std::string("[Setup] the sign-in window couldn't open: ") + e.what());
    }
    if (interp) {
      {
        SetupWindow window(*interp, device_id, device_name, default_hub);
        interp->run_until_closed();
        ok = window.ok();
        window.dispose();
      }
      interp.reset();  // every Tk object of the window goes on this thread
    }
  }
  tk::finish_thread();
  return ok;
}

namespace {
std::atomic<bool> g_pair_open = false;
}

bool pairing_open() { return g_pair_open.load(); }

bool pair_with_account(PairHooks hooks) {
  bool expected = false;
  if (!g_pair_open.compare_exchange_strong(expected, true)) return false;
  auto thread = spawn_thread("pelbo-pair-setup", [hooks = std::move(hooks)] {
    try {
      if (hooks.run(hooks.device_id, hooks.device_name, hooks.hub)) {
        config::reload_config();
        if (hooks.use_key) hooks.use_key(config::TOKEN());
        if (hooks.reconnect) hooks.reconnect();
      }
    } catch (const std::exception& e) {
      console_print(std::string("[Setup] the sign-in window failed: ") + e.what());
    }
    g_pair_open = false;
  });
  thread.detach();
  return true;
}

}  // namespace pelbo::setup_dialog
