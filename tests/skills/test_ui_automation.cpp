#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "executor.h"
#include "platform/uia.h"
#include "skills/ui_automation.h"
#include "skills/ui_automation_parts.h"
#include "skills/ui_safety.h"
#include "support/fake_ui_backend.h"

using namespace pelbo;
using namespace pelbo::ui_automation;
using pelbo::testing::control;
using pelbo::testing::FakeUIBackend;
using pelbo::testing::window;
using platform::ui::KeyEvent;

namespace {

class UiActions : public ::testing::Test {
 protected:
  FakeUIBackend b;

  void SetUp() override {
    b.open = {window(1, "Untitled - Editor"), window(2, "Report", {"winword"}), window(3, "Report - old", {"winword"})};
    b.front = 0;
  }

  // The work of an action, as its entry would answer it.
  Json act(const Work& work, const Json& payload) {
    try {
      return work(b, payload);
    } catch (const ui_safety::Refused& refused) {
      return refused.record();
    }
  }
  std::vector<Control>& tree(uintptr_t handle) { return b.trees[handle]; }
};

std::string error_of(const Json& j) { return j.value("error", std::string()); }

}  // namespace

TEST_F(UiActions, FindsTheWindowByTitleOrProcessKeyAndListsWhatIsOpen) {
  tree(2) = {control("Save", "Button", {"invoke"})};
  tree(1) = {control("Text", "Edit", {"value"})};
  EXPECT_EQ(act(inspect_work, {{"window", "report"}})["window"], "Report");
  Json by_process = act(inspect_work, {{"app", "notepad.exe"}});
  EXPECT_EQ(by_process["window"], "Untitled - Editor");
  EXPECT_EQ(by_process["process"], "notepad");
  // A `window` of spaces leaves the query empty: the window in front.
  EXPECT_EQ(act(inspect_work, {{"window", "   "}, {"app", "report"}})["window"], "Untitled - Editor");

  b.open.push_back(window(4, "Vault - KeePassXC", {"keepassxc"}));
  Json missing = act(click_work, {{"window", "paint"}, {"name", "x"}});
  EXPECT_EQ(error_of(missing),
            "I can't find an open window matching 'paint'. Open windows: Untitled - Editor; Report; Report - old; "
            "(a window I can't use).");
  EXPECT_EQ(missing["candidates"].size(), 4u);

  b.open.push_back(window(5, "Report - new"));
  b.open[1].title = "Report - draft";
  Json two = act(click_work, {{"window", "report"}, {"name", "x"}});
  EXPECT_EQ(error_of(two),
            "More than one window matches 'report': Report - draft; Report - old; Report - new. Say which one (use "
            "more of its title).");

  EXPECT_EQ(error_of(act(click_work, {{"name", "Save"}})),
            "Say which window to use (part of its title, or the app name). ui_inspect shows what is open.");
  b.front.reset();
  EXPECT_EQ(error_of(act(inspect_work, Json::object())), "No window is in front right now. Say which window to use.");
}

TEST_F(UiActions, RefusesOwnBlockedAndElevatedWindows) {
  b.open.push_back(window(6, "Pelbo PC"));
  b.open.back().pid = platform::own_process_id();
  b.front = 3;
  Json own = act(inspect_work, Json::object());
  EXPECT_EQ(own, Json({{"success", false},
                       {"error", "The window in front is Pelbo's own window, so I leave it alone."},
                       {"blocked", true}}));
  Json user_blocked = act(inspect_work, {{"window", "report - old"}, {"extra_blocked", "*old*"}});
  EXPECT_EQ(error_of(user_blocked),
            "I won't touch the window matching 'report - old': it looks like a window you chose to keep off limits. "
            "Please do that part yourself.");
  b.elevated = true;
  Json elevated = act(inspect_work, {{"window", "editor"}});
  EXPECT_EQ(elevated["reason"], "an elevated window");
  EXPECT_EQ(error_of(elevated),
            "I can't control the window matching 'editor': it is running as administrator (or is protected by "
            "Windows). Please do that part yourself.");
  b.elevated.reset();  // no answer lets the window through
  EXPECT_TRUE(act(inspect_work, {{"window", "editor"}})["success"]);
}

TEST_F(UiActions, InspectHoldsTheLimitAndCountsEveryListedControl) {
  for (int i = 0; i < 300; ++i) tree(1).push_back(control("Button " + std::to_string(i), "Button", {"invoke"}));
  tree(1).push_back(control("", "Button", {"invoke"}));           // nameless: only with `all`
  tree(1).push_back(control("Caption", "Text"));                  // neither listed type nor actionable
  struct Case {
    Json limit;
    size_t rows;
  };
  for (const Case& c : {Case{nullptr, 25}, Case{0, 25}, Case{500, 200}, Case{-5, 1}, Case{"7", 7}}) {
    Json payload = {{"window", "editor"}};
    if (!c.limit.is_null()) payload["limit"] = c.limit;
    Json r = act(inspect_work, payload);
    EXPECT_EQ(r["controls"].size(), c.rows) << c.limit;
    EXPECT_EQ(r["total"], 300);
    EXPECT_EQ(r["message"], "Found 300 controls in 'Untitled - Editor'. Showing the first " + std::to_string(c.rows) +
                                "; give a query to narrow it.");
    EXPECT_EQ(r["note"], NOTE);
  }
  EXPECT_EQ(act(inspect_work, {{"window", "editor"}, {"all", true}, {"limit", 500}})["total"], 302);
  Json found = act(inspect_work, {{"window", "editor"}, {"query", " CAPTION "}, {"all", true}});
  EXPECT_EQ(found["total"], 1);
  EXPECT_EQ(found["controls"][0],
            Json({{"name", "Caption"}, {"type", "Text"}, {"automation_id", ""}, {"enabled", true}, {"bounds", {10, 10, 50, 30}}}));
  EXPECT_EQ(act(inspect_work, {{"window", "editor"}, {"query", "Nothing"}})["message"],
            "No control in 'Untitled - Editor' matches 'nothing'.");
}

TEST_F(UiActions, PicksOneControlOrSaysWhichOnesMatch) {
  Control a = control("Save", "Button", {"invoke"}), c = control("Save", "Button", {"invoke"}, "s2");
  c.bounds = {60, 10, 90, 30};
  tree(1) = {a, c, control("Saved drafts", "Text")};
  EXPECT_EQ(error_of(act(click_work, {{"window", "editor"}, {"name", "save"}})),
            "More than one control matches 'save' in 'Untitled - Editor': Save (Button); Save (Button, id s2). Say "
            "which one (use its automation_id).");
  EXPECT_TRUE(act(click_work, {{"window", "editor"}, {"automation_id", "S2"}})["success"]);
  Control disabled = c;
  disabled.enabled = false;
  tree(1) = {disabled, a};  // the enabled one ranks first
  EXPECT_EQ(act(click_work, {{"window", "editor"}, {"name", "Save"}})["message"], "I clicked 'Save' in 'Untitled - Editor'.");
  EXPECT_EQ(error_of(act(click_work, {{"window", "editor"}, {"name", "Print"}})),
            "I can't see a control 'Print' in 'Untitled - Editor'. ui_inspect lists the names. I can see: Save.");

  // A tick box tries toggle first; a kind that fails gives way to the next.
  tree(1) = {control("Wrap lines", "CheckBox", {"invoke", "toggle"})};
  b.failing = {"toggle"};
  EXPECT_EQ(act(click_work, {{"window", "editor"}, {"name", "wrap"}})["message"],
            "I clicked 'Wrap lines' in 'Untitled - Editor'.");
  auto calls = b.calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"activate toggle Wrap lines", "activate invoke Wrap lines"}));
}

TEST_F(UiActions, ClickGuards) {
  b.open = {window(1, "Inbox - Outlook", {"outlook"}), window(2, "Are you sure you want to overwrite the file?"),
            window(3, "Files"), window(4, "Run", {"explorer"})};
  tree(1) = {control("Send", "Button", {"invoke"})};
  tree(2) = {control("Yes", "Button", {"invoke"})};
  tree(3) = {control("Delete", "Button", {"invoke"}), control("Plain", "Button")};
  tree(4) = {control("OK", "Button", {"invoke"})};
  Json send = act(click_work, {{"window", "outlook"}, {"name", "Send"}, {"allow_risky", true}});
  EXPECT_EQ(send, Json({{"success", false},
                        {"error", "I never press 'Send' in 'Inbox - Outlook': a chat or mail app. I can draft the "
                                  "text, but you tap Send yourself."},
                        {"chat_send", true}}));
  EXPECT_EQ(act(click_work, {{"window", "outlook"}, {"x", 5}, {"y", 5}})["chat_send"], true);
  EXPECT_EQ(act(click_work, {{"window", "overwrite"}, {"name", "Yes"}})["ask"],
            "Click 'Yes' in 'Are you sure you want to overwrite the file?'? That window asks about something that "
            "can't be undone.");
  EXPECT_EQ(act(click_work, {{"window", "files"}, {"name", "Delete"}})["ask"],
            "Click 'Delete' in 'Files'? That looks like something that can't be undone.");
  EXPECT_EQ(act(click_work, {{"window", "files"}, {"name", "Delete"}, {"allow_risky", "yes"}})["method"], "pattern");
  // The Run box's OK runs what is typed in it.
  EXPECT_EQ(act(click_work, {{"window", "run"}, {"name", "OK"}})["ask"],
            "Click 'OK' in 'Run'? That runs what is typed there.");
  EXPECT_TRUE(act(click_work, {{"window", "run"}, {"name", "OK"}, {"allow_risky", true}})["success"]);

  b.top_window = 3;
  Json plain = act(click_work, {{"window", "files"}, {"name", "Plain"}});
  EXPECT_EQ(plain["needs_physical"], true);
  Json mouse = act(click_work, {{"window", "files"}, {"name", "Plain"}, {"physical", true}});
  EXPECT_EQ(mouse["message"], "Clicked 'Plain' with the mouse in 'Files'.");
  EXPECT_EQ(b.calls().back(), "click 30,20");
  EXPECT_EQ(act(click_work, {{"window", "files"}, {"name", "Plain"}, {"double", true}})["ask"],
            "Double-click 'Plain' in 'Files'? That opens or runs it.");
  EXPECT_EQ(error_of(act(click_work, {{"window", "files"}, {"x", 900}, {"y", 5}})),
            "Those coordinates are outside 'Files'.");
  EXPECT_EQ(act(click_work, {{"window", "files"}, {"x", 5}, {"y", 5}})["ask"],
            "Click at 5,5 in 'Files'? I can't tell what is at that spot.");
  b.at_point = control("Canvas", "Pane");
  EXPECT_EQ(act(click_work, {{"window", "files"}, {"x", "5"}, {"y", 6}})["message"],
            "Clicked at 5,6 ('Canvas') in 'Files'.");
  b.top_window = 99;
  EXPECT_EQ(error_of(act(click_work, {{"window", "files"}, {"x", 5}, {"y", 6}})),
            "Something else is covering that spot of 'Files', so I didn't click.");
}

TEST_F(UiActions, TypingLimitsAndModes) {
  Control field = control("Subject", "Edit", {"value"});
  tree(1) = {field};
  Json p = {{"window", "editor"}, {"name", "Subject"}};
  auto typed = [&](Json text, Json extra = Json::object()) {
    Json q = p;
    q["text"] = std::move(text);
    q.update(extra);
    return act(type_work, q);
  };
  EXPECT_EQ(typed(std::string(2000, 'a'))["characters"], 2000);
  EXPECT_EQ(error_of(typed(std::string(2001, 'a'))),
            "That's too much text to type in one go (the limit is 2000 characters).");
  EXPECT_EQ(error_of(typed("a\x1b[2J")),
            "That text has control characters in it (escape, backspace...), not just words, so I won't type it.");
  EXPECT_EQ(error_of(act(type_work, p)), "What should I type? The text is missing.");
  EXPECT_EQ(typed("4111 1111 1111 1111")["sensitive"], true);

  // A tab goes in as the value of a short field...
  b.values.clear();
  EXPECT_EQ(typed("a\tb")["message"], "Filled in 3 characters into 'Subject' in 'Untitled - Editor'.");
  EXPECT_EQ(b.calls().back(), "set_value Subject = a\tb");
  // ...but would be a key press in keystroke mode.
  tree(1) = {control("Subject", "Edit")};
  EXPECT_EQ(error_of(typed("a\tb")),
            "In 'Subject' a line break or tab would press Enter or Tab (it could submit the form or move to another "
            "field), so I can't type it here. Use one line, or ask me to press Enter (submit).");

  // A long value keeps what the user wrote: keys at the caret, unless `replace`.
  tree(1) = {field};
  b.values["Subject"] = std::string(201, 'x');
  EXPECT_EQ(typed("hello")["message"], "Typed 5 characters into 'Subject' in 'Untitled - Editor'.");
  EXPECT_EQ(b.calls().back(), "send_text hello");
  EXPECT_EQ(typed("hello", {{"replace", true}})["message"], "Filled in 5 characters into 'Subject' in 'Untitled - Editor'.");
  b.focus_works = false;
  b.values["Subject"] = std::string(201, 'x');
  EXPECT_EQ(error_of(typed("hi")),
            "I couldn't bring 'Untitled - Editor' to the front and focus 'Subject', so I typed nothing.");
  b.readonly.insert("Subject");
  EXPECT_EQ(error_of(typed("hi")), "'Subject' is read-only.");

  tree(1) = {control("Password", "Edit", {"value"})};
  EXPECT_EQ(act(type_work, {{"window", "editor"}, {"name", "password"}, {"text", "x"}})["sensitive"], true);
  tree(1) = {control("Body", "Document"), control("Note", "Edit", {"value"})};
  EXPECT_EQ(error_of(act(type_work, {{"window", "editor"}, {"text", "x"}})),
            "I can't tell which field to type into. I can see: Body; Note. Give the field's name.");
}

TEST_F(UiActions, EnterIsRefusedInChatsAndTerminalsBeforeAnyRead) {
  b.open = {window(1, "Command Prompt", {"cmd"}), window(2, "General | Slack", {"slack"})};
  Json cmd = act(type_work, {{"window", "command"}, {"text", "dir"}, {"submit", true}});
  EXPECT_EQ(error_of(cmd), "Pressing Enter in 'Command Prompt' would run what is typed. Please press Enter yourself.");
  Json chat = act(type_work, {{"window", "slack"}, {"text", "hi"}, {"submit", "1"}});
  EXPECT_EQ(chat["chat_send"], true);
  EXPECT_EQ(b.control_reads, 0);
  tree(1) = {control("Input", "Edit", {"value"})};
  EXPECT_EQ(error_of(act(type_work, {{"window", "command"}, {"text", "a\nb"}})),
            "In 'Command Prompt' a line break would press Enter, so I can't type text with line breaks here.");
  EXPECT_TRUE(b.calls().empty());
}

TEST_F(UiActions, ACollapsedDropdownIsOpenedChosenAndClosedAgain) {
  Control size = control("Size", "ComboBox", {"expand", "value"});
  tree(1) = {size, control("Other", "ListItem", {"select"})};
  b.items["Size"] = {control("Small", "ListItem", {"select"}), control("Large", "ListItem", {"select"})};
  b.expand_states["Size"] = 0;
  Json r = act(select_work, {{"window", "editor"}, {"name", "size"}, {"item", "large"}});
  EXPECT_EQ(r, Json({{"success", true},
                     {"message", "Chose 'Large' in 'Size' in 'Untitled - Editor'."},
                     {"window", "Untitled - Editor"},
                     {"control", "Size"},
                     {"item", "Large"}}));
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"expand Size", "pause 0.25", "activate select Large", "collapse Size"}));

  b.expand_states["Size"] = 0;
  Json missing = act(select_work, {{"window", "editor"}, {"name", "size"}, {"item", "Huge"}});
  EXPECT_EQ(error_of(missing), "I can't find 'Huge' in 'Size'. It has: Small; Large.");
  EXPECT_EQ(b.calls().back(), "collapse Size");
  EXPECT_EQ(error_of(act(select_work, {{"window", "editor"}, {"name", "size"}})),
            "Tell me both the list, dropdown or menu (name) and the item to choose (item).");
}

TEST(UiActionEntry, ATimedOutWorkerIsAbandonedAndSendsNoInput) {
  auto b = std::make_shared<FakeUIBackend>();
  b->open = {window(1, "Form")};
  b->trees[1] = {control("OK", "Button", {"invoke"})};
  b->worker_timeout = 0.3;
  set_backend_factory([b] { return b; });
  b->block();
  EXPECT_EQ(ui_click({{"window", "form"}, {"name", "OK"}}),
            Json({{"success", false},
                  {"error", "The app didn't answer within 14 seconds. It may be busy or showing a dialog: check the "
                            "screen before I try again."}}));
  b->release();
  // The abandoned worker carries on, but its click never reaches the app.
  auto dropped = [&] {
    auto calls = b->calls();
    return std::find(calls.begin(), calls.end(), "dropped activate invoke OK") != calls.end();
  };
  for (int i = 0; i < 500 && !dropped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(b->calls(), std::vector<std::string>{"dropped activate invoke OK"});
  Json next = ui_inspect({{"window", "form"}});
  EXPECT_TRUE(next["success"]) << next;

  // Other failures are named by their kind.
  struct Broken : FakeUIBackend {
    std::vector<Control> controls(const WindowInfo&, size_t) override { throw std::out_of_range("no such element"); }
  };
  auto broken = std::make_shared<Broken>();
  broken->open = {window(1, "Form")};
  set_backend_factory([broken] { return broken; });
  EXPECT_EQ(ui_inspect({{"window", "form"}})["error"], "ui_inspect failed: out_of_range: no such element");
  set_backend_factory(nullptr);
}

TEST(UiActionEntry, OnLinuxEveryActionSaysSoAndTriesAgain) {
  int makes = 0;
  set_backend_factory([&makes] {
    ++makes;
    return platform::ui::make_ui_backend();
  });
  LocalExecutor executor;
  for (int i = 0; i < 2; ++i) {
    Json answer = executor.execute_action("ui_click", {{"window", "x"}, {"name", "OK"}});
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["error"], "Controlling app windows only works on Windows.");
  }
  EXPECT_EQ(makes, 2);
  set_backend_factory(nullptr);
}

TEST(UiBackendParts, KeysControlTypesAndControlShapes) {
  auto events = platform::ui::text_key_events(std::string(60, 'q'));
  EXPECT_EQ(events.size(), 120u);
  auto chunks = platform::ui::key_chunks(events);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 100u);
  EXPECT_EQ(chunks[1].size(), 20u);
  const uint32_t U = 4, UP = 2;
  EXPECT_EQ(platform::ui::text_key_events("a\U0001F600\r\nb"),
            (std::vector<KeyEvent>{{0, 'a', U}, {0, 'a', U | UP}, {0, 0xD83D, U}, {0, 0xD83D, U | UP},
                                   {0, 0xDE00, U}, {0, 0xDE00, U | UP}, {13, 0, 0}, {13, 0, UP},
                                   {0, 'b', U}, {0, 'b', U | UP}}));
  EXPECT_EQ(platform::ui::text_key_events("\r\t"), (std::vector<KeyEvent>{{13, 0, 0}, {13, 0, UP}, {9, 0, 0}, {9, 0, UP}}));
  EXPECT_EQ(platform::ui::control_type_name(50000), "Button");
  EXPECT_EQ(platform::ui::control_type_name(50040), "AppBar");
  EXPECT_EQ(platform::ui::control_type_name(50041), "50041");

  Control c;
  EXPECT_EQ(c.label(), "control");
  c.ctype = "Pane";
  EXPECT_EQ(c.label(), "Pane");
  c.bounds = {-3, -3, 0, 0};
  EXPECT_EQ(c.center(), (std::pair<long long, long long>{-2, -2}));
  EXPECT_TRUE(c.has_box());
  c.bounds = {-32000, 0, -31990, 5};  // a minimised window's controls
  EXPECT_FALSE(c.has_box());
}
