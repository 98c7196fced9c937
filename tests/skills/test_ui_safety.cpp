#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "skills/ui_safety.h"
#include "support/fake_clock.h"

using namespace pelbo;
using namespace pelbo::ui_safety;

namespace {

// "send" with a Cyrillic small dze for its s, and with a zero-width space.
const std::string CYRILLIC_SEND = "\xD1\x95" "end";
const std::string ZW_SEND = "se\xE2\x80\x8Bnd";

}  // namespace

TEST(UiSafetyText, FoldRemovesHiddenCharactersAndLookalikes) {
  struct Case {
    Json in;
    std::string out;
  } cases[] = {
      {nullptr, ""},
      {false, ""},
      {0, ""},
      {"", ""},
      {"\xEF\xBC\xB3\xEF\xBD\x85\xEF\xBD\x8E\xEF\xBD\x84", "Send"},  // full-width
      {CYRILLIC_SEND, "send"},
      {ZW_SEND, "send"},
      {"pa\xC2\xADy\xEF\xBB\xBF\xF3\xA0\x80\x81", "pay"},  // soft hyphen, BOM, tag character
      {"\xCE\xA1\xCE\x91\xCE\xA5", "PA\xCE\xA5"},  // Greek Rho and Alpha; Upsilon has no twin in the table
      {12, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(text_form(c.in)), c.out) << c.in.dump();
}

TEST(UiSafetyText, WordsSplitsIdentifiers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SendButton", "Send Button"}, {"btn_send", "btn send"},     {"send-now", "send now"},
      {"PDFViewer", "PDFViewer"},    {"cardNumber", "card Number"}, {"a..b__c:\\d", "a b c d"},
      {"item2Go", "item2 Go"},       {"  _x_  ", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.in), c.out) << c.in;
}

TEST(UiSafetyText, ClipCollapsesSpaceAndCutsByCodePoint) {
  std::string s81(81, 'x');
  std::string clipped = clip(s81);
  EXPECT_EQ(utf8::length(clipped), 80u);
  EXPECT_EQ(clipped, std::string(79, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(clip(std::string(80, 'x')), std::string(80, 'x'));

  std::string e81;
  for (int i = 0; i < 81; ++i) e81 += "\xC3\xA9";
  EXPECT_EQ(utf8::substr(clip(e81), 0, 79), utf8::substr(e81, 0, 79));
  EXPECT_EQ(utf8::length(clip(e81)), 80u);

  EXPECT_EQ(clip("  a \t b\n\xE3\x80\x80" "c  "), "a b c");
  EXPECT_EQ(clip("abcdef", 4), "abc\xE2\x80\xA6");
  EXPECT_TRUE(utf8::is_valid(clip("\xFF\xFE bad", 3)));
}

TEST(UiSafetyText, ProcKey) {
  EXPECT_EQ(proc_key("KeePassXC.exe"), "keepassxc");
  EXPECT_EQ(proc_key("  Slack.EXE "), "slack");
  EXPECT_EQ(proc_key("exe"), "exe");
}

TEST(UiSafetyDetectors, LabelClasses) {
  struct Case {
    std::string label;
    bool risky, send, sensitive;
  } cases[] = {
      {"SendButton", true, true, false},
      {"btn_send", true, true, false},
      {"send-now", true, true, false},
      {CYRILLIC_SEND, true, true, false},
      {ZW_SEND, true, true, false},
      {"Sending", false, false, false},
      {"Enviar", false, true, false},
      {"Check out", true, false, false},
      {"Empty the Recycle Bin", true, false, false},
      {"cardNumber", false, false, true},
      {"txtPassword", false, false, true},
      {"CVV", false, false, true},
      {"Spinner", false, false, false},
      {"Username", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_risky({c.label}), c.risky) << c.label;
    EXPECT_EQ(looks_like_send({c.label}), c.send) << c.label;
    EXPECT_EQ(is_sensitive_field({c.label}), c.sensitive) << c.label;
  }
  EXPECT_TRUE(looks_risky({"", "Help", "Delete"}));
  EXPECT_FALSE(looks_like_send({"", ""}));
}

TEST(UiSafetyDetectors, AffirmAndDialogRisk) {
  EXPECT_TRUE(AFFIRM_RX.contains(words("OK")));
  EXPECT_TRUE(AFFIRM_RX.contains(words("  Yes! ")));
  EXPECT_TRUE(AFFIRM_RX.contains(words("Got it")));
  EXPECT_FALSE(AFFIRM_RX.contains(words("OK, send it")));
  EXPECT_TRUE(DIALOG_RISK_RX.contains(words("Overwritten files")));
  EXPECT_TRUE(DIALOG_RISK_RX.contains(words("Changes will be discarded")));
  EXPECT_TRUE(DIALOG_RISK_RX.contains(words("Delete 3 items?")));
  EXPECT_FALSE(DIALOG_RISK_RX.contains(words("Welcome")));
}

TEST(UiSafetyDetectors, ChatAndTerminalWindows) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(is_chat_window("Inbox - Outlook"));
  EXPECT_TRUE(is_chat_window("Untitled", V{"Slack.exe"}));
  EXPECT_TRUE(is_chat_window("Notes", V{"olk.exe"}));
  EXPECT_FALSE(is_chat_window("Notes", V{"myolk.exe"}));
  EXPECT_FALSE(is_chat_window("Mailbox settings"));
  EXPECT_TRUE(is_chat_window("Wh\xD0\xB0tsApp"));  // a Cyrillic a still folds to Latin

  EXPECT_TRUE(is_terminal_window("Windows PowerShell"));
  EXPECT_TRUE(is_terminal_window("  Run "));
  EXPECT_FALSE(is_terminal_window("Running tasks"));
  EXPECT_TRUE(is_terminal_window("x", V{"WT.exe"}));
  EXPECT_FALSE(is_terminal_window("x", V{"wtf.exe"}));

  EXPECT_TRUE(is_terminal_control("", "TerminalPane"));
  EXPECT_TRUE(is_terminal_control("Shell_View", ""));
  EXPECT_FALSE(is_terminal_control("Shellfish", "bashful"));
}

TEST(UiSafetyDetectors, BlockedReason) {
  using V = std::vector<std::string>;
  struct Case {
    std::string title;
    V processes;
    Json extra;
    std::optional<std::string> reason;
  } cases[] = {
      {"Online Banking - Checkout", {}, nullptr, "a banking or payment page"},
      // The title is judged first: a bank title on a password manager's process.
      {"My Bank - Statements", {"1Password.exe"}, nullptr, "a banking or payment page"},
      {"Vault", {"KeePassXC.exe"}, nullptr, "a password manager"},
      {"Untitled", {"notepad.exe", "keepassxc"}, nullptr, "a password manager"},
      {"B\xD0\xB0nk portal", {}, nullptr, "a banking or payment page"},
      {"Crypto.com Exchange", {}, nullptr, "a crypto wallet"},
      {"User Account Control", {}, nullptr, "a Windows security or sign-in prompt"},
      {"Registry Editor", {}, nullptr, "Task Manager or an admin tool"},
      {"Task", {"Taskmgr.exe"}, nullptr, "Task Manager or an admin tool"},
      {"Notepad", {"notepad.exe"}, nullptr, std::nullopt},
      {"My Family Photos", {}, "fam*", "a window you chose to keep off limits"},
      {"My Family Photos", {}, "family", "a window you chose to keep off limits"},
      {"Untitled", {"notepad.exe"}, Json::array({"note?ad"}), "a window you chose to keep off limits"},
      {"Untitled", {"notepad.exe"}, "calc, paint", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(blocked_reason(c.title, c.processes, c.extra), c.reason) << c.title;
}

TEST(UiSafetyPatterns, GlobAgainstSubstring) {
  struct Case {
    const char* pattern;
    const char* text;
    bool hit;
  } cases[] = {
      {"bank*", "my bank portal", true},  {"bank", "my bank portal", true},
      {"b?nk", "my bank portal", true},   {"[bc]ank*", "my bank portal", true},
      {"[!b]ank*", "my bank portal", false}, {"[a-c]ank?", "my bank portal", true},
      {"portal*bank", "my bank portal", false}, {"*bank*portal*", "my bank portal", true},
      {"my*", "my", true},                {"?", "", false},
      {"[*]", "a*b", true},               {"[bc]ank", "my bank portal", false}, {"[bad", "x[bad", true},
      {"*[ba*", "x[bay", true},            {"b.nk", "bank", false},
      {"\xC3\xA9?e", "\xC3\xA9t\xC3\xA9 \xC3\xA9te", true},
  };
  for (const auto& c : cases) EXPECT_EQ(_pattern_hits(c.pattern, c.text), c.hit) << c.pattern << " / " << c.text;

  // Many asterisks against a long text without the letters: no blow-up.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "*a";
  ASSERT_EQ(many.size(), 80u);
  EXPECT_FALSE(_pattern_hits(many, std::string(5000, 'b') + std::string(39, 'a')));
  EXPECT_TRUE(_pattern_hits(many, std::string(5000, 'b') + std::string(40, 'a')));
}

TEST(UiSafetyPatterns, ExtraPatterns) {
  using V = std::vector<std::string>;
  EXPECT_EQ(extra_patterns("Foo, bar;baz"), (V{"foo", "bar", "baz"}));
  EXPECT_EQ(extra_patterns("A\r\n\n B ;a,,"), (V{"a", "b"}));
  EXPECT_EQ(extra_patterns(Json::array({" X ", "", "x", nullptr, 7})), (V{"x", "7"}));
  EXPECT_EQ(extra_patterns(42), V{});
  EXPECT_EQ(extra_patterns(nullptr), V{});

  std::string long_one(90, 'q');
  EXPECT_EQ(extra_patterns(long_one), V{std::string(80, 'q')});

  Json many = Json::array();
  for (int i = 0; i < 51; ++i) many.push_back("pat" + std::to_string(i) + "z");
  auto taken = extra_patterns(many);
  ASSERT_EQ(taken.size(), 50u);
  EXPECT_EQ(taken.back(), "pat49z");
  // Only the 51st pattern would match, so nothing is blocked.
  EXPECT_EQ(blocked_reason("window pat50z", {}, many), std::nullopt);
  EXPECT_EQ(blocked_reason("window pat49z", {}, many), "a window you chose to keep off limits");
}

TEST(UiSafetyDetectors, CardNumbers) {
  // Arabic-Indic digits for 4111 1111 1111 1111.
  const std::string four = "\xD9\xA4", one = "\xD9\xA1";
  std::string arabic = four + one + one + one;
  std::string arabic_group = one + one + one + one;
  struct Case {
    std::string text;
    bool card;
  } cases[] = {
      {"4111 1111 1111 1111", true},
      {"4111-1111-1111-1111", true},
      {"4111111111111111", true},
      {"card: 4111 1111 1111 1111.", true},
      {"4111 1111 1111 1112", false},   // fails Luhn
      {"4111  1111 1111 1111", false},  // two blanks break the candidate
      {"411111111111", false},          // twelve digits
      {"41111111111111111111", false},  // twenty digits in one run
      {arabic + arabic_group + arabic_group + arabic_group, true},
      {arabic + " " + arabic_group + " " + arabic_group + " " + arabic_group, true},
      {"call 0412 345 678", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_card_number(c.text), c.card) << c.text;
}

TEST(UiSafetyRecords, RefusalTravelsAsExceptionWithItsRecord) {
  // An action entry returns the carried record unchanged.
  auto entry = [](auto&& body) -> Json {
    try {
      return body();
    } catch (const Refused& r) {
      return r.record();
    }
  };
  Json refused = entry([]() -> Json {
    refuse("I won't touch 'Vault': it looks like a password manager.",
           {{"blocked", true}, {"reason", "a password manager"}});
  });
  EXPECT_EQ(dump_json(refused),
            R"({"success":false,"error":"I won't touch 'Vault': it looks like a password manager.",)"
            R"("blocked":true,"reason":"a password manager"})");

  Json asked = entry([]() -> Json { throw Refused(confirm_result("Click 'Delete'?")); });
  EXPECT_EQ(dump_json(asked),
            R"({"success":false,"error":"NEEDS_CONFIRMATION","ask":"Click 'Delete'?","needs_confirmation":true,)"
            R"("reply":"Ask the user to confirm first, then call the tool again with confirmed=true."})");

  try {
    refuse("Nope.");
  } catch (const Refused& r) {
    EXPECT_STREQ(r.what(), "Nope.");
    EXPECT_EQ(dump_json(r.record()), R"({"success":false,"error":"Nope."})");
  }
}

TEST(UiSafetyLimiter, EightThreadsAtOneInstantLetThirtyThrough) {
  pelbo::testing::FakeClock clock;
  RateLimiter limiter(RATE_LIMIT, RATE_WINDOW_SEC, clock);
  std::atomic<int> allowed{0};
  std::atomic<int> waits_of_60{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto [ok, wait] = limiter.allow();
        if (ok) ++allowed;
        else if (wait == 60.0) ++waits_of_60;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(allowed.load(), 30);
  EXPECT_EQ(waits_of_60.load(), 50);

  clock.advance(60.0);
  EXPECT_TRUE(limiter.allow().first);
}

TEST(UiSafetyLimiter, WaitCountsFromTheOldestCall) {
  pelbo::testing::FakeClock clock;
  RateLimiter limiter(30, 60.0, clock);
  EXPECT_TRUE(limiter.allow().first);
  clock.advance(10);
  for (int i = 0; i < 29; ++i) EXPECT_TRUE(limiter.allow().first);
  clock.advance(10);
  auto [ok, wait] = limiter.allow();
  EXPECT_FALSE(ok);
  EXPECT_DOUBLE_EQ(wait, 40.0);
  clock.advance(39.5);  // refused calls are not recorded
  EXPECT_DOUBLE_EQ(limiter.allow().second, 0.5);
  clock.advance(0.5);  // exactly 60 s after the oldest call
  EXPECT_EQ(limiter.allow(), std::make_pair(true, 0.0));
  EXPECT_FALSE(limiter.allow().first);
}

TEST(UiSafetyPayload, FlagIntAndText) {
  struct FlagCase {
    Json value;
    bool flag;
  } flags[] = {
      {"Yes", true}, {" on ", true}, {1, true},     {true, true},  {"TRUE", true}, {Json::array({0}), true},
      {"no", false}, {"0", false},   {"", false},   {0, false},    {false, false}, {nullptr, false},
      {0.0, false},  {Json::object(), false},
  };
  for (const auto& c : flags) EXPECT_EQ(_flag({{"allow_risky", c.value}}, {"allow_risky"}), c.flag) << c.value.dump();
  EXPECT_TRUE(_flag({{"physical", false}, {"allow_physical", "y"}}, {"physical", "allow_physical"}));
  EXPECT_FALSE(_flag("not an object", {"x"}));

  constexpr long long HI = std::numeric_limits<long long>::max();
  constexpr long long LO = std::numeric_limits<long long>::min();
  struct IntCase {
    Json value;
    std::optional<long long> out;
  } ints[] = {
      {"7", 7},          {7.9, 7},           {"7e0", 7},     {"12.7", 12},         {"-3.9", -3},
      {" 42 ", 42},      {"seven", {}},      {"", {}},       {"inf", {}},          {"-inf", {}},
      {"nan", {}},       {nullptr, {}},      {true, {}},     {Json::array(), {}},  {1e300, HI},
      {-1e300, LO},      {"1e30", HI},       {"-1e30", LO},  {18446744073709551615ull, HI},
      {std::numeric_limits<double>::quiet_NaN(), {}},
  };
  for (const auto& c : ints) EXPECT_EQ(_int(c.value), c.out) << c.value.dump();

  EXPECT_EQ(_s(nullptr), "");
  EXPECT_EQ(_s("  Notepad \n"), "Notepad");
  EXPECT_EQ(_s(5), "5");
}
