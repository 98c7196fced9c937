#include "skills/ui_automation.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <typeinfo>

#include "base/exception_text.h"
#include "base/utf8.h"
#include "platform/uia.h"
#include "skills/ui_automation_parts.h"
#include "skills/ui_safety.h"

namespace pelbo::ui_automation {

using ui_safety::clip;
using ui_safety::lower;
using ui_safety::refuse;
using ui_safety::strip;

const std::vector<std::string> INSPECT_TYPES = {
    "Tab",      "Edit",     "List",     "Menu",     "Tree",     "Table",     "Button",      "Slider",
    "Spinner",  "TabItem",  "CheckBox", "ComboBox", "DataGrid", "DataItem",  "Document",    "ListItem",
    "MenuItem", "TreeItem", "Hyperlink", "RadioButton", "SplitButton",
};
const std::vector<std::string> ITEM_TYPES = {"TabItem", "DataItem", "ListItem", "MenuItem", "TreeItem", "RadioButton"};
const std::vector<std::string> SELECTION_TYPES = {"TabItem", "DataItem", "ListItem", "TreeItem", "RadioButton"};
const std::vector<std::string> OWN_PROCESSES = {"zavirov", "pelbo"};

const Regex _CONTROL_CHARS_RX(R"([\x{0}-\x{8}\x{B}\x{C}\x{E}-\x{1F}\x{7F}-\x{9F}\x{2028}\x{2029}])");
const Regex _LINE_BREAK_RX(R"([\r\n\t])");

bool is_one_of(const std::string& value, const std::vector<std::string>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool is_editable(const Control& c) { return is_one_of(c.ctype, {"Edit", "Document", "ComboBox", "Spinner"}); }

bool is_actionable(const Control& c) {
  return c.offers("expand") || c.offers("invoke") || c.offers("select") || c.offers("toggle");
}

bool _sensitive_control(const Control& c) {
  return c.password || ui_safety::is_sensitive_field({c.name, c.automation_id, c.help_text});
}

std::vector<std::string> _activation_order(const Control& c) {
  if (is_one_of(c.ctype, SELECTION_TYPES)) return {"select", "toggle", "invoke", "expand"};
  if (c.ctype == "CheckBox") return {"toggle", "invoke", "select", "expand"};
  return {"invoke", "toggle", "select", "expand"};
}

const Json& arg(const Json& payload, std::string_view key) { return member(payload, key); }

// ---- The backend ------------------------------------------------------------

namespace {
std::mutex backend_mutex;
std::shared_ptr<UIBackend> backend;
std::function<std::shared_ptr<UIBackend>()> backend_factory;
std::timed_mutex action_lock;
}  // namespace

std::shared_ptr<UIBackend> get_backend() {
  std::lock_guard lock(backend_mutex);
  if (!backend) backend = backend_factory ? backend_factory() : platform::ui::make_ui_backend();
  return backend;
}

void set_backend_factory(std::function<std::shared_ptr<UIBackend>()> factory) {
  std::lock_guard lock(backend_mutex);
  backend_factory = std::move(factory);
  backend.reset();
}

// ---- Windows ----------------------------------------------------------------

bool is_own_window(const WindowInfo& w) {
  if (w.pid != 0 && w.pid == platform::own_process_id()) return true;
  return std::any_of(w.processes.begin(), w.processes.end(),
                     [](const std::string& p) { return is_one_of(p, OWN_PROCESSES); });
}

std::string window_label(const WindowInfo& w, const Json& extra) {
  if (is_own_window(w) || ui_safety::blocked_reason(w.title, w.processes, extra)) return "(a window I can't use)";
  return clip(w.title, 50);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

// The first `most` distinct labels of the windows.
std::vector<std::string> distinct_labels(const std::vector<WindowInfo>& windows, const Json& extra, size_t most) {
  std::vector<std::string> labels;
  for (const auto& w : windows) {
    std::string label = window_label(w, extra);
    if (!is_one_of(label, labels)) labels.push_back(label);
    if (labels.size() == most) break;
  }
  return labels;
}

// The backend names processes by their program files: judged by their keys.
WindowInfo keyed(WindowInfo w) {
  std::vector<std::string> keys;
  for (const auto& name : w.processes) {
    std::string key = ui_safety::proc_key(name);
    if (!key.empty()) keys.push_back(key);
  }
  w.processes = std::move(keys);
  return w;
}

std::string window_query(const Json& payload) {
  const Json& window = arg(payload, "window");
  return strip(ui_safety::text_form(window).empty() ? ui_safety::_s(arg(payload, "app")) : ui_safety::text_form(window));
}

Target _target_window(UIBackend& b, const Json& payload, bool required) {
  Target target;
  target.query = window_query(payload);
  const Json& extra = arg(payload, "extra_blocked");
  if (target.query.empty()) {
    if (required) refuse("Say which window to use (part of its title, or the app name). ui_inspect shows what is open.");
    auto front = b.foreground();
    if (!front) refuse("No window is in front right now. Say which window to use.");
    target.window = keyed(*front);
    return target;
  }
  std::string q = lower(target.query);
  std::string key = ui_safety::proc_key(q);
  std::vector<WindowInfo> all, hits;
  for (auto& w : b.windows()) all.push_back(keyed(std::move(w)));
  std::set<uintptr_t> seen;
  for (const auto& w : all) {
    bool match = lower(w.title).find(q) != std::string::npos || is_one_of(key, w.processes);
    if (match && seen.insert(w.handle).second) hits.push_back(w);
  }
  std::string shown = clip(target.query);
  if (hits.empty()) {
    auto labels = distinct_labels(all, extra, 6);
    std::string message = "I can't find an open window matching '" + shown + "'.";
    if (!labels.empty()) message += " Open windows: " + join(labels, "; ") + ".";
    refuse(message, {{"candidates", labels}});
  }
  if (hits.size() > 1) {
    std::vector<WindowInfo> exact;
    for (const auto& w : hits) {
      if (lower(strip(w.title)) == q) exact.push_back(w);
    }
    if (exact.size() != 1) {
      auto labels = distinct_labels(hits, extra, 8);
      refuse("More than one window matches '" + shown + "': " + join(labels, "; ") +
                 ". Say which one (use more of its title).",
             {{"candidates", labels}});
    }
    hits = exact;
  }
  target.window = hits.front();
  return target;
}

void _check_window(UIBackend& b, const Target& t, const Json& extra) {
  std::string what = t.query.empty() ? "the window in front" : "the window matching '" + clip(t.query) + "'";
  if (is_own_window(t.window)) {
    std::string What = "T" + what.substr(1);
    refuse(What + " is Pelbo's own window, so I leave it alone.", {{"blocked", true}});
  }
  if (auto reason = ui_safety::blocked_reason(t.window.title, t.window.processes, extra)) {
    refuse("I won't touch " + what + ": it looks like " + *reason + ". Please do that part yourself.",
           {{"blocked", true}, {"reason", *reason}});
  }
  if (b.is_elevated(t.window).value_or(false)) {
    refuse("I can't control " + what +
               ": it is running as administrator (or is protected by Windows). Please do that part yourself.",
           {{"blocked", true}, {"reason", "an elevated window"}});
  }
}

// ---- Controls ---------------------------------------------------------------

std::string _suggest(const std::vector<Control>& controls, bool typing) {
  std::vector<std::string> names;
  for (const auto& c : controls) {
    if (names.size() == 10) break;
    if (c.offscreen || (typing ? !is_editable(c) : !is_actionable(c))) continue;
    std::string name = clip(c.name, 40);
    if (!name.empty() && !is_one_of(name, names)) names.push_back(name);
  }
  return names.empty() ? "" : " I can see: " + join(names, "; ") + ".";
}

Control _pick(const std::vector<Control>& controls, const std::string& name, const std::string& automation_id,
              const std::string& noun, const std::string& title, bool typing) {
  std::vector<const Control*> hits;
  if (!automation_id.empty()) {
    std::string id = lower(automation_id);
    for (const auto& c : controls) {
      if (lower(c.automation_id) == id) hits.push_back(&c);
    }
  } else {
    std::string wanted = lower(strip(name));
    for (const auto& c : controls) {
      if (lower(strip(c.name)) == wanted) hits.push_back(&c);
    }
    if (hits.empty()) {
      for (const auto& c : controls) {
        if (lower(c.name).find(wanted) != std::string::npos) hits.push_back(&c);
      }
    }
  }
  std::string asked = "'" + clip(automation_id.empty() ? name : automation_id) + "'";
  if (typing && !hits.empty()) {
    std::erase_if(hits, [](const Control* c) { return !is_editable(*c); });
    if (hits.empty())
      refuse(asked + " in '" + title + "' isn't a field I can type into." + _suggest(controls, true));
  }
  if (hits.empty())
    refuse("I can't see a " + noun + " " + asked + " in '" + title + "'. ui_inspect lists the names." +
           _suggest(controls, typing));
  auto rank = [typing](const Control* c) {
    bool wanted = typing ? is_editable(*c) : is_actionable(*c);
    return std::tuple<int, int, int>{!wanted, !c->enabled, c->offscreen};
  };
  auto best = rank(*std::min_element(hits.begin(), hits.end(),
                                     [&](const Control* a, const Control* b) { return rank(a) < rank(b); }));
  std::erase_if(hits, [&](const Control* c) { return rank(c) != best; });
  bool same_bounds = std::all_of(hits.begin(), hits.end(), [&](const Control* c) { return c->bounds == hits[0]->bounds; });
  if (hits.size() > 1 && !same_bounds) {
    std::vector<std::string> list;
    for (size_t i = 0; i < hits.size() && i < 6; ++i) {
      const Control& c = *hits[i];
      std::string row = c.label() + " (" + c.ctype;
      if (!c.automation_id.empty()) row += ", id " + clip(c.automation_id, 30);
      list.push_back(row + ")");
    }
    refuse("More than one " + noun + " matches " + asked + " in '" + title + "': " + join(list, "; ") +
           ". Say which one (use its automation_id).");
  }
  return *hits.front();
}

// ---- Guards -----------------------------------------------------------------

void _guard_click(const WindowInfo& window, bool chat, const std::vector<std::string>& labels, bool allow_risky,
                  const std::string& verb) {
  std::string shown = "that control";
  for (const auto& l : labels) {
    if (!l.empty()) {
      shown = clip(l, 40);
      break;
    }
  }
  std::string title = clip(window.title);
  auto any = [&](auto&& judge) { return std::any_of(labels.begin(), labels.end(), judge); };
  if (chat && any([](const std::string& l) { return ui_safety::looks_like_send({l}); }))
    refuse("I never press '" + shown + "' in '" + title +
               "': a chat or mail app. I can draft the text, but you tap Send yourself.",
           {{"chat_send", true}});
  if (allow_risky) return;
  auto ask = [&](const std::string& why) {
    throw ui_safety::Refused(ui_safety::confirm_result(verb + " '" + shown + "' in '" + title + "'? " + why));
  };
  if (any([](const std::string& l) { return ui_safety::looks_risky({l}); }))
    ask("That looks like something that can't be undone.");
  bool affirm = any([](const std::string& l) { return !l.empty() && ui_safety::AFFIRM_RX.contains(ui_safety::words(l)); });
  if (affirm && ui_safety::DIALOG_RISK_RX.contains(ui_safety::words(window.title)))
    ask("That window asks about something that can't be undone.");
  // An OK in a terminal-like window (the Run box) runs what is typed there.
  if (affirm && ui_safety::is_terminal_window(window.title, window.processes)) ask("That runs what is typed there.");
}

void _guard_double(bool twice, bool allow_risky, const std::string& label, const std::string& title) {
  if (twice && !allow_risky)
    throw ui_safety::Refused(
        ui_safety::confirm_result("Double-click '" + clip(label) + "' in '" + title + "'? That opens or runs it."));
}

void _check_point(UIBackend& b, const WindowInfo& window, long long x, long long y) {
  std::string title = clip(window.title);
  auto r = b.window_rect(window);
  if (!r || x < r->left || x >= r->right || y < r->top || y >= r->bottom)
    refuse("Those coordinates are outside '" + title + "'.");
  auto top = b.top_window_at(x, y);
  if (!top || *top != window.handle) refuse("Something else is covering that spot of '" + title + "', so I didn't click.");
}

std::optional<Control> _match_item(const std::vector<Control>& options, const std::string& item) {
  std::string wanted = lower(strip(item));
  std::vector<const Control*> hits;
  for (const auto& c : options) {
    if (!c.name.empty() && lower(strip(c.name)) == wanted) hits.push_back(&c);
  }
  if (hits.empty()) {
    for (const auto& c : options) {
      if (!c.name.empty() && lower(c.name).find(wanted) != std::string::npos) hits.push_back(&c);
    }
  }
  std::vector<const Control*> preferred;
  for (const Control* c : hits) {
    if (c->enabled && is_one_of(c->ctype, ITEM_TYPES)) preferred.push_back(c);
  }
  if (!preferred.empty()) hits = preferred;
  if (hits.empty()) return std::nullopt;
  std::stable_sort(hits.begin(), hits.end(), [](const Control* a, const Control* b) {
    auto key = [](const Control* c) {
      return std::pair<int, int>{!(c->offers("select") || c->offers("invoke")), c->offscreen};
    };
    return key(a) < key(b);
  });
  return *hits.front();
}

// ---- The entry --------------------------------------------------------------

namespace {

// The failure's kind: its type's name without namespaces.
std::string failure_kind(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    char* plain = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : typeid(e).name();
    std::free(plain);
    size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  } catch (...) {
  }
  return "Error";
}

}  // namespace

Json _entry(const std::string& action, const Work& work, const Json& payload) {
  auto [allowed, wait] = ui_safety::LIMITER.allow();
  if (!allowed) {
    return {{"success", false},
            {"rate_limited", true},
            {"error", "That's a lot of app actions for one minute (the limit is " +
                          std::to_string(ui_safety::LIMITER.limit()) + "). Wait about " +
                          std::to_string(static_cast<long long>(wait) + 1) + " seconds and try again."}};
  }
  std::unique_lock lock(action_lock, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::duration<double>(ACTION_TIMEOUT_SEC + 2)))
    return {{"success", false}, {"error", "I'm still busy with the previous app action. Try again in a moment."}};
  try {
    std::shared_ptr<UIBackend> b = get_backend();
    auto result = std::make_shared<Json>();
    Json p = payload.is_object() ? payload : Json::object();
    b->run([b, result, p, work] { *result = work(*b, p); }, ACTION_TIMEOUT_SEC);
    return *result;
  } catch (const ui_safety::Refused& refused) {
    return refused.record();
  } catch (const ActionTimeout&) {
    return {{"success", false},
            {"error", "The app didn't answer within " + std::to_string(static_cast<int>(ACTION_TIMEOUT_SEC)) +
                          " seconds. It may be busy or showing a dialog: check the screen before I try again."}};
  } catch (const BackendUnavailable& e) {
    return {{"success", false}, {"error", e.what()}};
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    return {{"success", false}, {"error", action + " failed: " + failure_kind(error) + ": " + exception_text(error)}};
  }
}

Json ui_inspect(const Json& payload) { return _entry("ui_inspect", inspect_work, payload); }
Json ui_click(const Json& payload) { return _entry("ui_click", click_work, payload); }
Json ui_type(const Json& payload) { return _entry("ui_type", type_work, payload); }
Json ui_select(const Json& payload) { return _entry("ui_select", select_work, payload); }

skills::SkillTable SKILLS() {
  return {{"ui_inspect", ui_inspect}, {"ui_click", ui_click}, {"ui_type", ui_type}, {"ui_select", ui_select}};
}

}  // namespace pelbo::ui_automation
