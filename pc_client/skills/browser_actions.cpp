#include "skills/browser_actions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "base/exception_text.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "skills/browser_control.h"
#include "skills/browser_scripts.h"

namespace pelbo::browser_control {

using ui_safety::_flag;
using ui_safety::_s;
using ui_safety::clip;
using ui_safety::refuse;
using ui_safety::Refused;

const std::vector<std::string> ACTIONS = {"open", "read", "click", "fill", "screenshot", "tabs", "close"};

std::unique_ptr<ui_safety::RateLimiter> LIMITER =
    std::make_unique<ui_safety::RateLimiter>(RATE_LIMIT, RATE_WINDOW_SEC);
std::timed_mutex _action_lock;
std::atomic<double> lock_wait_sec{ACTION_BUDGET_SEC + 2.0};

namespace {

const char* const BLOCKED_TITLE = "(a page I can't use)";
const Regex SPACE_BEFORE_BREAK_RX = ui_safety::_rx(R"([ \t]+\n)");
const Regex MANY_BREAKS_RX = ui_safety::_rx(R"(\n{3,})");

Json _ok(const std::string& message, const Json& extra = Json::object()) {
  Json out = {{"success", true}, {"message", message}};
  for (const auto& [k, v] : extra.items()) out[k] = v;
  return out;
}

std::string cut(std::string_view s, size_t n) { return utf8::substr(s, 0, n); }

Json own_ports(const Browser& browser) {
  Json ports = Json::array();
  if (browser.port) ports.push_back(*browser.port);
  return ports;
}

std::optional<std::string> page_reason(const Browser& browser, const std::string& url, const std::string& title,
                                       const Json& extra) {
  if (auto reason = page_block_reason(url, title, extra)) return reason;
  return internal_target(url, own_ports(browser));
}

std::string page_url(const Json& page) { return text(member(page, "url")); }
std::string page_title(const Json& page) { return text(member(page, "title")); }
std::string page_id(const Json& page) { return text(member(page, "id")); }

void _need_browser(Browser& browser) {
  if (!browser.attach()) refuse("The Pelbo browser isn't open yet. Use open with a web address first.");
}

// The page's 1-based number in a tab list, 0 when it is not listed.
int _tab_number(const std::vector<Json>& tabs, const Json& page) {
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (page_id(tabs[i]) == page_id(page)) return static_cast<int>(i + 1);
  }
  return 0;
}

std::string tidy(std::string text) {
  text = SPACE_BEFORE_BREAK_RX.replace(text, "\n");
  text = MANY_BREAKS_RX.replace(text, "\n\n");
  return ui_safety::strip(text);
}

// Runs a page script whose failure means the selector could not be used.
Json run_lookup(CDPClient& tab, const char* marker, const char* body, const Json& args, const std::string& selector) {
  try {
    return evaluate(tab, _script(marker, body, args));
  } catch (const PageRaised&) {
    refuse("'" + cut(selector, 80) + "' isn't a valid selector. Use CSS, text=Button label or label=Field label.");
  }
}

// ---- Handlers ---------------------------------------------------------------

Json _do_open(Browser& browser, const Json& payload) {
  std::string url = normalize_url(member(payload, "url"));
  const Json& extra = member(payload, "extra_blocked");
  if (auto reason = page_block_reason(url, "", extra))
    refuse("That address looks like " + *reason + ". I don't open those: please open it yourself.",
           {{"blocked", true}, {"reason", *reason}});
  Json ports = own_ports(browser);
  const Json state = browser.read_state();
  const Json& saved = member(state, "port");
  if (saved.is_number_integer()) ports.push_back(saved);
  if (auto reason = internal_target(url, ports))
    refuse("That address is " + *reason + ", not a website, so I won't open it.",
           {{"blocked", true}, {"reason", *reason}});
  browser.ensure_running(_s(member(payload, "browser")));

  std::vector<Json> tabs = browser.pages();
  Json page;
  bool loaded = false;
  if (tabs.size() == 1 && _blank(page_url(tabs[0]))) {
    page = tabs[0];
    auto tab = browser.tab_client(page);
    tab->call("Page.navigate", {{"url", url}});
    loaded = _wait_ready(browser, *tab, LOAD_WAIT_SEC);
  } else {
    std::string id;
    {
      auto client = browser.browser_client();
      const Json created = client->call("Target.createTarget", {{"url", url}});
      id = text(member(created, "targetId"));
    }
    auto found = id.empty() ? std::nullopt : browser.page_by_id(id);
    if (!found) throw CDPError("The new tab didn't show up.");
    page = *found;
    {
      auto client = browser.browser_client();
      client->call("Target.activateTarget", {{"targetId", id}});
    }
    auto tab = browser.tab_client(page);
    loaded = _wait_ready(browser, *tab, LOAD_WAIT_SEC);
  }
  browser.active_id = page_id(page);
  Json facts = _page_facts(browser, page, extra);
  Json fresh = browser.page_by_id(page_id(page)).value_or(page);
  if (auto reason = page_reason(browser, page_url(fresh), page_title(fresh), extra)) {
    facts.erase("blocked");
    facts["loaded"] = loaded;
    facts["blocked"] = true;
    return _ok("I opened the page, but it turned out to be " + *reason +
                   ". I won't read or touch it: please carry on yourself.",
               facts);
  }
  std::string shown = text(facts["title"]).empty() ? text(facts["url"]) : text(facts["title"]);
  facts["loaded"] = loaded;
  return _ok("Opened '" + shown + "' in the Pelbo browser." + (loaded ? "" : " It is still loading."), facts);
}

Json _do_read(Browser& browser, const Json& payload) {
  _need_browser(browser);
  Json page = browser.current_page(member(payload, "tab"));
  _guard_page(page, member(payload, "extra_blocked"), browser);
  std::string selector = _s(member(payload, "selector"));
  auto tab = browser.tab_client(page);
  Json got = run_lookup(*tab, "read", JS_READ, Json::array({selector}), selector);
  if (!got.is_object() || member(got, "found") != true)
    refuse("I couldn't find anything matching '" + cut(selector, 80) + "' on the page.");
  std::string whole = tidy(utf8::sanitize(text(member(got, "text"))));
  auto length = num(member(got, "length"));
  bool truncated = utf8::length(whole) > MAX_READ_CHARS || (length && *length > PAGE_READ_CHARS);
  whole = cut(whole, MAX_READ_CHARS);
  std::string title = text(member(got, "title"));
  return _ok("Read " + std::to_string(utf8::length(whole)) + " characters from '" + clip(title, 80) + "'" +
                 (truncated ? " (there is more)." : "."),
             {{"title", clip(title, 120)},
              {"url", safe_url(text(member(got, "url")))},
              {"text", whole},
              {"truncated", truncated},
              {"note", NOTE}});
}

Json _do_click(Browser& browser, const Json& payload) {
  _need_browser(browser);
  std::string selector = _s(member(payload, "selector"));
  if (selector.empty())
    refuse("Which element should I click? Give a selector (CSS, text=Button label or label=Field label).");
  const Json& extra = member(payload, "extra_blocked");
  Json page = browser.current_page(member(payload, "tab"));
  _guard_page(page, extra, browser);
  auto tab = browser.tab_client(page);
  Json el = _find(*tab, selector);

  std::string seen = text(member(el, "shown"));
  if (seen.empty()) seen = text(member(el, "label"));
  if (seen.empty() && member(el, "submits") == true) seen = "Submit";
  std::string id = text(member(el, "id"));
  std::string name = text(member(el, "name"));
  bool chat = is_chat_page(page_url(page), page_title(page));
  std::string control = !seen.empty() ? seen : !id.empty() ? id : !name.empty() ? name : selector;
  control = clip(control, 40);

  std::string href = text(member(el, "href"));
  if (href.starts_with("http://") || href.starts_with("https://")) {
    auto reason = page_block_reason(href, "", extra);
    if (!reason) reason = internal_target(href, own_ports(browser));
    if (reason)
      refuse("That link goes to " + *reason + ". I won't follow it: please open it yourself.",
             {{"blocked", true}, {"reason", *reason}});
  }
  if (chat && (ui_safety::looks_like_send({seen, id, name}) || ui_safety::looks_like_send({selector})))
    refuse("I never press '" + control +
               "' on a chat or mail site: I can draft the text, but you tap Send yourself.",
           {{"chat_send", true}});
  if (!_flag(payload, {"allow_risky"})) {
    std::string where = "Click '" + control + "' on '" + clip(page_title(page), 60) + "'? ";
    if (ui_safety::looks_risky({seen, id, name}))
      throw Refused(ui_safety::confirm_result(where + "That looks like something that can't be undone."));
    if (member(el, "download") == true || _is_download_link(href))
      throw Refused(
          ui_safety::confirm_result(where + "That link downloads a file (a program, installer or archive)."));
    if (!chat && ui_safety::AFFIRM_RX.contains(ui_safety::words(seen)) &&
        ui_safety::DIALOG_RISK_RX.contains(ui_safety::words(page_title(page))))
      throw Refused(ui_safety::confirm_result(where + "That page asks about something that can't be undone."));
  }
  if (member(el, "disabled") == true) refuse("'" + control + "' is greyed out (disabled) right now.");
  if (member(el, "covered") == true)
    refuse("'" + control + "' is covered by something else on the page (a pop-up or banner?). Close that first.");

  double w = num(member(el, "w")).value_or(0), h = num(member(el, "h")).value_or(0);
  if (w > 0 && h > 0) {
    double x = num(member(el, "x")).value_or(0), y = num(member(el, "y")).value_or(0);
    tab->call("Input.dispatchMouseEvent",
              {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}, {"clickCount", 0}});
    for (const char* type : {"mousePressed", "mouseReleased"})
      tab->call("Input.dispatchMouseEvent", {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  } else {
    evaluate(*tab, _script("clickjs", JS_CLICK_FALLBACK, Json::array({selector})));
  }
  browser.facilities.sleep(0.4);
  _wait_ready(browser, *tab, 4.0);
  tab.reset();
  Json facts = _page_facts(browser, page, extra);
  auto count = num(member(el, "count")).value_or(1);
  std::string more = count > 1 ? " (" + std::to_string(static_cast<long long>(count)) + " elements matched; I used the first)" : "";
  facts["control"] = control;
  return _ok("Clicked '" + control + "' on '" + text(facts["title"]) + "'" + more + ".", facts);
}

bool is_sensitive(const Json& el) {
  std::string auto_fill = ui_safety::lower(text(member(el, "autocomplete")));
  return text(member(el, "type")) == "password" || member(el, "masked") == true || auto_fill.starts_with("cc-") ||
         auto_fill.find("password") != std::string::npos || auto_fill.find("one-time-code") != std::string::npos ||
         ui_safety::is_sensitive_field({text(member(el, "name")), text(member(el, "id")), text(member(el, "label")),
                                        text(member(el, "caption")), auto_fill});
}

Json _do_fill(Browser& browser, const Json& payload) {
  _need_browser(browser);
  std::string selector = _s(member(payload, "selector"));
  if (selector.empty()) refuse("Which field should I fill in? Give a selector (CSS, or label=Field label).");
  const Json& given = member(payload, "text");
  if (given.is_null()) refuse("What should I put in the field? The text is missing.");
  std::string value = given.is_string() ? given.get<std::string>() : dump_json(given);
  size_t characters = utf8::length(value);
  if (characters > MAX_FILL_CHARS)
    refuse("That's too much text for one field (the limit is " + std::to_string(MAX_FILL_CHARS) + " characters).");
  if (ui_safety::looks_like_card_number(value))
    refuse("That text looks like a payment card number. I never enter card details: please type them yourself.",
           {{"sensitive", true}});
  Json page = browser.current_page(member(payload, "tab"));
  _guard_page(page, member(payload, "extra_blocked"), browser);
  auto tab = browser.tab_client(page);
  Json el = _find(*tab, selector);
  if (is_sensitive(el))
    refuse("I never fill in password, card, CVV, PIN or one-time-code fields. Please type that yourself.",
           {{"sensitive", true}});
  std::string tag = text(member(el, "tag"));
  if (tag != "input" && tag != "textarea" && tag != "select" && member(el, "editable") != true)
    refuse("'" + cut(selector, 80) + "' isn't a field I can type into (it is a " + (tag.empty() ? "page element" : tag) +
           "). Use click for buttons.");
  static const std::vector<std::string> NOT_TEXT = {"checkbox", "radio", "button", "submit", "reset",
                                                    "image",    "file",  "hidden", "range",  "color"};
  if (tag == "input" && std::find(NOT_TEXT.begin(), NOT_TEXT.end(), text(member(el, "type"))) != NOT_TEXT.end())
    refuse("That isn't a text field. Use click for tick boxes and buttons.");
  if (member(el, "disabled") == true || member(el, "readonly") == true) refuse("That field is read-only or greyed out.");

  Json args = Json::array({selector, value});
  Json prepared = evaluate(*tab, _script("fill", JS_PREPARE_FILL, args));
  std::string status = text(member(prepared, "status"));
  if (status == "no_option") {
    std::string options;
    for (const auto& o : member(prepared, "options")) options += (options.empty() ? "" : "; ") + text(o);
    refuse("That dropdown has no option '" + cut(value, 40) + "'. It has: " + options + ".");
  }
  if (status != "done" && status != "ready") refuse("The field disappeared before I could fill it in.");
  std::string field;
  for (const char* key : {"caption", "name", "id"}) {
    if (field.empty()) field = text(member(el, key));
  }
  field = clip(field.empty() ? selector : field, 40);
  if (status == "done")
    return _ok("Chose '" + cut(text(member(prepared, "chosen")), 40) + "' in '" + field + "'.", {{"control", field}});

  Json focus = evaluate(*tab, _script("focus", JS_CHECK_FOCUS, Json::array({selector})));
  bool on_password = member(focus, "password") == true;
  if (member(focus, "inside") != true || on_password)
    refuse("The page moved the cursor to a different field after I picked this one, so I typed nothing. "
           "Please fill that in yourself.",
           {{"sensitive", on_password}});
  if (!value.empty()) {
    tab->call("Input.insertText", {{"text", value}});
    if (evaluate(*tab, _script("verify", JS_VERIFY_FILL, args)) != true)
      evaluate(*tab, _script("force", JS_FORCE_FILL, args));
  } else {
    evaluate(*tab, "/*pelbo:clear*/document.execCommand('delete')");
  }
  std::string detail = value.empty() ? "nothing (cleared it)" : std::to_string(characters) + " characters";
  return _ok("Filled in " + detail + " into '" + field + "' on '" + clip(page_title(page), 60) + "'. I did not press Enter.",
             {{"control", field}, {"characters", characters}});
}

double view_size(const Json& view, const char* first, const char* second, double fallback) {
  if (auto v = num(member(view, first)); v && *v > 0) return *v;
  if (auto v = num(member(view, second)); v && *v > 0) return *v;
  return fallback;
}

Json _do_screenshot(Browser& browser, const Json& payload) {
  _need_browser(browser);
  Json page = browser.current_page(member(payload, "tab"));
  const Json& extra = member(payload, "extra_blocked");
  _guard_page(page, extra, browser);
  {
    auto client = browser.browser_client();
    client->call("Target.activateTarget", {{"targetId", page_id(page)}});
  }
  std::string data;
  double width = 0, height = 0, scale = 1;
  {
    auto tab = browser.tab_client(page);
    Json metrics = tab->call("Page.getLayoutMetrics");
    Json view = Json::object();
    for (const char* key : {"cssVisualViewport", "visualViewport", "cssLayoutViewport"}) {
      if (member(metrics, key).is_object()) {
        view = metrics[key];
        break;
      }
    }
    width = view_size(view, "clientWidth", "width", 1280);
    height = view_size(view, "clientHeight", "height", 800);
    scale = width > 0 ? std::min(1.0, MAX_SHOT_WIDTH / width) : 1.0;
    auto capture = [&](int quality) {
      const Json shot = tab->call(
          "Page.captureScreenshot",
          {{"format", "jpeg"},
           {"quality", quality},
           {"fromSurface", true},
           {"clip", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", scale}}}});
      return text(member(shot, "data"));
    };
    data = capture(70);
    if (data.empty() || data.size() > MAX_SHOT_BYTES) data = capture(40);
  }
  if (data.empty()) throw CDPError("The browser returned an empty picture.");
  Json facts = _page_facts(browser, page, extra);
  Json out = _ok("Took a screenshot of '" + text(facts["title"]) + "'. The picture is attached; to read the page use read.",
                 {{"image_base64", data},
                  {"format", "jpeg"},
                  {"width", static_cast<long long>(std::floor(width * scale))},
                  {"height", static_cast<long long>(std::floor(height * scale))}});
  for (const auto& [k, v] : facts.items()) out[k] = v;
  return out;
}

Json _do_tabs(Browser& browser, const Json& payload) {
  if (!browser.attach()) return _ok("The Pelbo browser isn't open.", {{"tabs", Json::array()}, {"count", 0}});
  std::vector<Json> tabs = browser.pages();
  bool active_listed = std::any_of(tabs.begin(), tabs.end(), [&](const Json& p) { return page_id(p) == browser.active_id; });
  Json listed = Json::array();
  for (size_t i = 0; i < tabs.size(); ++i) {
    const Json& p = tabs[i];
    bool active = active_listed ? page_id(p) == browser.active_id : i == 0;
    bool blocked = page_reason(browser, page_url(p), page_title(p), member(payload, "extra_blocked")).has_value();
    Json entry = {{"tab", i + 1},
                  {"title", blocked ? std::string(BLOCKED_TITLE) : clip(page_title(p), 100)},
                  {"url", blocked ? std::string() : safe_url(page_url(p))},
                  {"active", active}};
    if (blocked) entry["blocked"] = true;
    listed.push_back(entry);
  }
  size_t n = tabs.size();
  return _ok("The Pelbo browser has " + std::to_string(n) + " open " + (n == 1 ? "tab." : "tabs."),
             {{"tabs", listed}, {"count", n}});
}

Json _do_close(Browser& browser, const Json& payload) {
  if (!browser.attach()) return _ok("The Pelbo browser isn't open.");
  const Json& tab = member(payload, "tab");
  if (_tab_given(tab)) {
    Json page = browser.current_page(tab);
    {
      auto client = browser.browser_client();
      client->call("Target.closeTarget", {{"targetId", page_id(page)}});
    }
    browser.active_id.clear();
    return _ok("Closed tab " + _tab_text(tab) + ".");
  }
  browser.shutdown();
  return _ok("Closed the Pelbo browser.");
}

using Handler = Json (*)(Browser&, const Json&);
const std::vector<std::pair<std::string, Handler>> _HANDLERS = {
    {"open", _do_open}, {"read", _do_read},   {"click", _do_click}, {"fill", _do_fill},
    {"screenshot", _do_screenshot}, {"tabs", _do_tabs}, {"close", _do_close},
};

// A short name for the kind of an unexpected failure.
std::string failure_kind(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Json::exception&) {
    return "bad data";
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::system_error&) {
    return "system error";
  } catch (...) {
  }
  return "error";
}

}  // namespace

void _guard_page(const Json& page, const Json& extra, const Browser& browser) {
  if (auto reason = page_reason(browser, page_url(page), page_title(page), extra))
    refuse("The page open in the Pelbo browser looks like " + *reason +
               ", so I won't read or touch it. Please do that part yourself.",
           {{"blocked", true}, {"reason", *reason}});
}

Json _find(CDPClient& tab, const std::string& selector) {
  Json el = run_lookup(tab, "find", JS_FIND, Json::array({selector, true}), selector);
  if (!el.is_object() || member(el, "found") != true)
    refuse("I couldn't find anything matching '" + cut(selector, 80) +
           "' on the page. Use read to see the page, then text=Button label or label=Field label.");
  return el;
}

Json _page_facts(Browser& browser, const Json& page, const Json& extra) {
  std::vector<Json> tabs = browser.pages();
  Json fresh = page;
  for (const auto& p : tabs) {
    if (page_id(p) == page_id(page)) fresh = p;
  }
  int number = _tab_number(tabs, fresh);
  // A page that is off limits is never described.
  if (page_reason(browser, page_url(fresh), page_title(fresh), extra))
    return {{"title", BLOCKED_TITLE}, {"url", ""}, {"tab", number}, {"blocked", true}};
  return {{"title", clip(page_title(fresh), 120)}, {"url", safe_url(page_url(fresh))}, {"tab", number}};
}

Json browser_control(const Json& raw) {
  const Json payload = raw.is_object() ? raw : Json::object();
  std::string action = ui_safety::lower(_s(member(payload, "action")));
  auto handler = std::find_if(_HANDLERS.begin(), _HANDLERS.end(), [&](const auto& h) { return h.first == action; });
  if (handler == _HANDLERS.end()) {
    std::string names;
    for (const auto& a : ACTIONS) names += (names.empty() ? "" : ", ") + a;
    return {{"success", false}, {"error", "Unknown browser action '" + cut(action, 30) + "'. Use one of: " + names + "."}};
  }
  auto [allowed, wait] = LIMITER->allow();
  if (!allowed)
    return {{"success", false},
            {"rate_limited", true},
            {"error", "That's a lot of browser actions for one minute (the limit is " + std::to_string(RATE_LIMIT) +
                          "). Wait about " + std::to_string(static_cast<long long>(wait) + 1) +
                          " seconds and try again."}};
  std::unique_lock lock(_action_lock, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::duration<double>(lock_wait_sec.load())))
    return {{"success", false}, {"error", "I'm still busy with the previous browser action. Try again in a moment."}};
  try {
    Browser& browser = get_browser();
    browser.deadline = Deadline(ACTION_BUDGET_SEC, *browser.facilities.clock);
    return handler->second(browser, payload);
  } catch (const Refused& r) {
    return r.record();
  } catch (const CDPError& e) {
    // A browser that was closed (or killed) has nothing more to say.
    Browser& browser = get_browser();
    if (browser.closed()) {
      browser.forget();
      return {{"success", false},
              {"error", "The Pelbo browser closed while I was working with it. Use open with a web address to start it "
                        "again."}};
    }
    return {{"success", false}, {"error", std::string("The browser didn't cooperate: ") + e.what()}};
  } catch (...) {
    return {{"success", false},
            {"error", "browser " + action + " failed: " + failure_kind(std::current_exception()) + ": " + exception_text()}};
  }
}

// The skill registry's entry. The address and page rules stay in
// browser_control.cpp, which the fuzzer links without the session.
skills::SkillTable SKILLS() { return {{"browser_control", [](const Json& payload) { return browser_control(payload); }}}; }

}  // namespace pelbo::browser_control
