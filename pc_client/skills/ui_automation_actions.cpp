// The work of the four UI actions, run on the backend's worker.
#include <algorithm>
#include <exception>

#include "base/utf8.h"
#include "skills/ui_automation_parts.h"
#include "skills/ui_safety.h"

namespace pelbo::ui_automation {

using ui_safety::_flag;
using ui_safety::_int;
using ui_safety::_s;
using ui_safety::clip;
using ui_safety::lower;
using ui_safety::refuse;

namespace {

Target checked_target(UIBackend& b, const Json& p, bool required) {
  Target t = _target_window(b, p, required);
  _check_window(b, t, arg(p, "extra_blocked"));
  return t;
}

Json success(const std::string& message, const WindowInfo& window) {
  return {{"success", true}, {"message", message}, {"window", clip(window.title, 120)}};
}

Json row(const Control& c) {
  Json r = {{"name", clip(c.name)},
            {"type", c.ctype},
            {"automation_id", clip(c.automation_id, 60)},
            {"enabled", c.enabled},
            {"bounds", {c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}}};
  if (_sensitive_control(c)) r["sensitive"] = true;
  return r;
}

}  // namespace

Json inspect_work(UIBackend& b, const Json& p) {
  Target t = checked_target(b, p, false);
  const WindowInfo& w = t.window;
  std::vector<Control> controls = b.controls(w, SCAN_LIMIT);
  auto asked = _int(arg(p, "limit"));
  long long wanted = !asked || *asked == 0 ? static_cast<long long>(DEFAULT_CONTROLS) : *asked;
  size_t limit = static_cast<size_t>(std::clamp<long long>(wanted, 1, MAX_CONTROLS));
  std::string query = lower(_s(arg(p, "query")));
  bool all = _flag(p, {"all"});

  Json rows = Json::array();
  size_t total = 0;
  for (const auto& c : controls) {
    bool listed;
    if (!query.empty()) {
      listed = lower(c.name).find(query) != std::string::npos ||
               lower(c.automation_id).find(query) != std::string::npos ||
               lower(c.ctype).find(query) != std::string::npos;
    } else {
      listed = all || ((!c.name.empty() || !c.automation_id.empty()) && !c.offscreen &&
                       (is_one_of(c.ctype, INSPECT_TYPES) || is_actionable(c)));
    }
    if (!listed) continue;
    ++total;
    if (rows.size() < limit) rows.push_back(row(c));
  }
  std::string title = clip(w.title, 120);
  std::string message;
  if (total == 0) {
    message = !query.empty() ? "No control in '" + title + "' matches '" + clip(query) + "'."
                             : "I couldn't see any controls in '" + title +
                                   "'. Some apps (games, a few Electron or Qt apps) don't expose them.";
  } else {
    message = "Found " + std::to_string(total) + " controls in '" + title + "'.";
    if (rows.size() < total)
      message += " Showing the first " + std::to_string(rows.size()) + "; give a query to narrow it.";
  }
  Json result = success(message, w);
  result["process"] = w.processes.empty() ? "" : w.processes.front();
  result["controls"] = rows;
  result["total"] = total;
  result["note"] = NOTE;
  return result;
}

Json click_work(UIBackend& b, const Json& p) {
  Target t = checked_target(b, p, true);
  const WindowInfo& w = t.window;
  std::string title = clip(w.title), title120 = clip(w.title, 120);
  std::string name = _s(arg(p, "name")), automation_id = _s(arg(p, "automation_id"));
  bool allow_risky = _flag(p, {"allow_risky"}), twice = _flag(p, {"double"});
  bool chat = ui_safety::is_chat_window(w.title, w.processes);
  std::string again = twice ? " twice" : "";

  if (name.empty() && automation_id.empty()) {
    auto x = _int(arg(p, "x")), y = _int(arg(p, "y"));
    if (!x || !y) refuse("Say which control to click: its name or automation_id (ui_inspect lists them), or x and y.");
    if (chat)
      refuse("In '" + title + "', a chat or mail app, I only click by name and never press Send for you.",
             {{"chat_send", true}});
    _check_point(b, w, *x, *y);
    std::string point = std::to_string(*x) + "," + std::to_string(*y);
    auto there = b.control_at(*x, *y);
    if (there) _guard_click(w, chat, {there->name, there->automation_id}, allow_risky, "Click");
    if ((!there || (there->name.empty() && there->automation_id.empty())) && !allow_risky)
      throw ui_safety::Refused(ui_safety::confirm_result("Click at " + point + " in '" + title +
                                                         "'? I can't tell what is at that spot."));
    _guard_double(twice, allow_risky, there ? there->label() : point, title);
    b.click_point(*x, *y, twice);
    std::string what = there && !there->name.empty() ? " ('" + clip(there->name, 40) + "')" : "";
    Json result = success("Clicked" + again + " at " + point + what + " in '" + title120 + "'.", w);
    result["method"] = "mouse";
    return result;
  }

  std::vector<Control> controls = b.controls(w, SCAN_LIMIT);
  Control c = _pick(controls, name, automation_id, "control", title, false);
  _guard_click(w, chat, {c.name, c.automation_id, name}, allow_risky, "Click");
  std::string label = clip(c.label());
  if (!c.enabled) refuse("'" + label + "' in '" + title + "' is greyed out (disabled) right now.");
  bool physical = twice || _flag(p, {"physical", "allow_physical"});
  if (physical && chat)
    refuse("In '" + title + "', a chat or mail app, I don't use the mouse: I only click by name and never press Send.",
           {{"chat_send", true}});
  _guard_double(twice, allow_risky, c.label(), title);
  if (!physical) {
    for (const std::string& kind : _activation_order(c)) {
      if (!c.offers(kind)) continue;
      std::string done;
      try {
        done = b.activate(c, kind);
      } catch (const std::exception&) {
        continue;  // this kind didn't work: the next one is tried
      }
      Json result = success("I " + done + " '" + label + "' in '" + title120 + "'.", w);
      result["method"] = "pattern";
      result["control"] = label;
      return result;
    }
    refuse("'" + label +
               "' doesn't take a direct click. If it is safe, ask again with physical=true and I will click it with "
               "the mouse (that moves your pointer for a moment).",
           {{"needs_physical", true}});
  }
  if (!c.has_box() || c.offscreen) refuse("'" + label + "' isn't visible on screen, so I can't click it with the mouse.");
  auto [cx, cy] = c.center();
  _check_point(b, w, cx, cy);
  auto there = b.control_at(cx, cy);
  if (there && (there->name != c.name || there->automation_id != c.automation_id))
    _guard_click(w, chat, {there->name, there->automation_id}, allow_risky, "Click");
  b.click_point(cx, cy, twice);
  Json result = success("Clicked" + again + " '" + label + "' with the mouse in '" + title120 + "'.", w);
  result["method"] = "mouse";
  result["control"] = label;
  return result;
}

Json type_work(UIBackend& b, const Json& p) {
  Target t = checked_target(b, p, true);
  const WindowInfo& w = t.window;
  std::string title = clip(w.title), title120 = clip(w.title, 120);
  const Json& given = arg(p, "text");
  if (given.is_null()) refuse("What should I type? The text is missing.");
  std::string text = ui_safety::text_form(given);
  size_t count = utf8::length(text);
  if (count > MAX_TEXT_CHARS)
    refuse("That's too much text to type in one go (the limit is " + std::to_string(MAX_TEXT_CHARS) + " characters).");
  if (ui_safety::looks_like_card_number(text))
    refuse("That text looks like a payment card number. I never type card details: please enter them yourself.",
           {{"sensitive", true}});
  if (_CONTROL_CHARS_RX.contains(text))
    refuse("That text has control characters in it (escape, backspace...), not just words, so I won't type it.");
  bool submit = _flag(p, {"submit"}), replace = _flag(p, {"replace"});
  bool chat = ui_safety::is_chat_window(w.title, w.processes);
  bool terminal = ui_safety::is_terminal_window(w.title, w.processes);
  if (submit && chat)
    refuse("Pressing Enter in '" + title + "' would send the message. I only draft: you press Send yourself.",
           {{"chat_send", true}});
  if (submit && terminal) refuse("Pressing Enter in '" + title + "' would run what is typed. Please press Enter yourself.");

  std::vector<Control> controls = b.controls(w, SCAN_LIMIT);
  std::string name = _s(arg(p, "name")), automation_id = _s(arg(p, "automation_id"));
  Control field;
  if (!name.empty() || !automation_id.empty()) {
    field = _pick(controls, name, automation_id, "field", title, true);
  } else {
    std::vector<Control> fields;
    for (const auto& c : controls) {
      if (is_editable(c) && c.enabled && !c.offscreen && !_sensitive_control(c)) fields.push_back(c);
    }
    if (fields.empty()) refuse("I can't see a field to type into in '" + title + "'.");
    if (fields.size() > 1) refuse("I can't tell which field to type into." + _suggest(fields, true) + " Give the field's name.");
    field = fields.front();
  }
  std::string label = clip(field.label());
  if (_sensitive_control(field))
    refuse("I never type into password, card, CVV, PIN or one-time-code fields. Please type that yourself.",
           {{"sensitive", true}});
  if (!field.enabled) refuse("'" + label + "' is greyed out (disabled) right now.");
  if (ui_safety::is_terminal_control(field.name, field.automation_id)) {
    terminal = true;
    if (submit) refuse("Pressing Enter in '" + label + "' would run what is typed. Please press Enter yourself.");
  }
  bool document = field.ctype == "Document";
  bool keys = !field.offers("value") || document;
  std::string current;
  if (!keys) {
    if (b.is_readonly(field)) refuse("'" + label + "' is read-only.");
    current = b.get_value(field).value_or("");
    keys = (utf8::length(current) > LONG_FIELD_CHARS || current.find('\n') != std::string::npos) && !replace;
  }
  bool breaks = _LINE_BREAK_RX.contains(text);
  std::string no_breaks = "In '" + title + "' a line break would press Enter, so I can't type text with line breaks here.";
  if (terminal && breaks) refuse(no_breaks);
  if (keys && breaks) {
    if (chat) refuse(no_breaks);
    if (!document && current.find('\n') == std::string::npos)
      refuse("In '" + label +
             "' a line break or tab would press Enter or Tab (it could submit the form or move to another field), so I "
             "can't type it here. Use one line, or ask me to press Enter (submit).");
  }
  if ((keys || submit) && !b.focus_control(w, field))
    refuse("I couldn't bring '" + title + "' to the front and focus '" + label + "', so I typed nothing.");
  std::string detail = std::to_string(count) + " characters";
  if (keys) {
    if (!text.empty()) b.send_text(text);
    else detail = "nothing (the text was empty, so the field keeps what it had)";
  } else {
    b.set_value(field, text);
    if (text.empty()) detail = "nothing (cleared it)";
  }
  if (submit) b.press_enter();
  Json result = success(std::string(keys ? "Typed" : "Filled in") + " " + detail + " into '" + label + "' in '" +
                            title120 + "'" + (submit ? " and pressed Enter." : "."),
                        w);
  result["control"] = label;
  result["characters"] = count;
  result["pressed_enter"] = submit;
  return result;
}

Json select_work(UIBackend& b, const Json& p) {
  Target t = checked_target(b, p, true);
  const WindowInfo& w = t.window;
  std::string title = clip(w.title), title120 = clip(w.title, 120);
  std::string name = _s(arg(p, "name")), item = _s(arg(p, "item"));
  if (name.empty() || item.empty())
    refuse("Tell me both the list, dropdown or menu (name) and the item to choose (item).");
  bool allow_risky = _flag(p, {"allow_risky"});
  bool chat = ui_safety::is_chat_window(w.title, w.processes);
  _guard_click(w, chat, {item}, allow_risky, "Choose");

  Control list = _pick(b.controls(w, SCAN_LIMIT), name, "", "list or dropdown", title, false);
  std::string list_label = list.label();
  bool opened = false;
  if (list.offers("expand") && b.expand_state(list) == 0) {
    b.expand(list);
    opened = true;
    b.pause(0.25);
  }
  auto close_again = [&] {
    if (!opened) return;
    try {
      b.collapse(list);
    } catch (const std::exception&) {
      // the list stays open: nothing is lost
    }
  };
  std::vector<Control> options = b.children(list, SCAN_LIMIT);
  std::optional<Control> match = _match_item(options, item);
  if (!match) {
    std::vector<Control> others;
    for (auto& c : b.controls(w, SCAN_LIMIT)) {
      if (is_one_of(c.ctype, ITEM_TYPES) && !(c.name == list.name && c.bounds == list.bounds)) others.push_back(c);
    }
    match = _match_item(others, item);
    if (options.empty()) options = others;
  }
  if (!match) {
    close_again();
    std::vector<std::string> names;
    for (const auto& c : options) {
      if (names.size() == 15) break;
      if (!c.name.empty() && is_one_of(c.ctype, ITEM_TYPES)) names.push_back(clip(c.name, 40));
    }
    std::string message = "I can't find '" + clip(item) + "' in '" + clip(list_label) + "'.";
    if (!names.empty()) message += " It has: " + join(names, "; ") + ".";
    refuse(message);
  }
  if (!match->enabled) refuse("'" + clip(match->label()) + "' is greyed out (disabled).");
  _guard_click(w, chat, {match->name, match->automation_id}, allow_risky, "Choose");
  bool chosen = false;
  for (const char* kind : {"select", "invoke"}) {
    if (!match->offers(kind)) continue;
    try {
      b.activate(*match, kind);
      chosen = true;
      break;
    } catch (const std::exception&) {
      // the next kind is tried
    }
  }
  if (!chosen) {
    close_again();
    refuse("'" + clip(match->label()) + "' can't be chosen directly.");
  }
  if (opened) {
    try {
      if (b.expand_state(list) == 1) b.collapse(list);
    } catch (const std::exception&) {
      // the list stays open: the choice is made
    }
  }
  Json result = success("Chose '" + clip(match->label(), 40) + "' in '" + clip(list_label, 40) + "' in '" + title120 + "'.", w);
  result["control"] = clip(list_label);
  result["item"] = clip(match->label());
  return result;
}

}  // namespace pelbo::ui_automation
