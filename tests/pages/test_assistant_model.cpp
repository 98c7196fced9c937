#include <gtest/gtest.h>

#include <stdexcept>

#include "app_window/pages/assistant_model.h"

using namespace pelbo;

TEST(AssistantHistory, StepsThroughWhatWasSent) {
  InputHistory h;
  // Nothing to step through: Up and Down change nothing.
  EXPECT_EQ(h.step(-1, "typing"), std::nullopt);
  EXPECT_EQ(h.step(+1, "typing"), std::nullopt);

  h.add("one");
  h.add("one");  // the same text twice in a row is stored once
  h.add("two");
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(h.step(+1, "draft"), std::nullopt);  // Down while not stepping
  EXPECT_EQ(h.position(), std::nullopt);

  EXPECT_EQ(h.step(-1, "draft"), "two");  // Up from fresh typing: the newest
  EXPECT_EQ(h.step(-1, "two"), "one");
  EXPECT_EQ(h.step(-1, "one"), "one");  // Up at the oldest stays there
  EXPECT_EQ(h.position(), 0u);
  EXPECT_EQ(h.step(+1, "one"), "two");
  EXPECT_EQ(h.step(+1, "two"), "draft");  // past the newest: what was typed
  EXPECT_EQ(h.position(), std::nullopt);
  EXPECT_EQ(h.step(+1, "draft"), std::nullopt);

  // Sending ends the stepping; "one" again after "two" is no repeat.
  EXPECT_EQ(h.step(-1, ""), "two");
  h.add("one");
  EXPECT_EQ(h.position(), std::nullopt);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"one", "two", "one"}));
}

TEST(AssistantHistory, KeepsTheNewestFifty) {
  InputHistory h;
  for (int i = 1; i <= 51; ++i) h.add("text " + std::to_string(i));
  ASSERT_EQ(h.entries().size(), 50u);
  EXPECT_EQ(h.entries().front(), "text 2");
  EXPECT_EQ(h.entries().back(), "text 51");
}

TEST(AssistantReply, TextMetaLineAndErrorMark) {
  struct Case {
    const char* name;
    Json answer;
    const char* text;
    const char* meta;
    bool error;
  };
  const Json five_tools = Json::array({{{"name", "volume"}}, {{"name", ""}}, "bare", {{"name", "apps"}},
                                       {{"name", "media"}}, {{"name", "screen"}}, {{"name", "files"}}});
  const Case cases[] = {
      {"no success is ok", {{"reply", "Volume set to 40%."}}, "Volume set to 40%.", "84 ms", false},
      {"ok without texts", Json::object(), "Done.", "84 ms", false},
      {"failure without texts", {{"success", false}}, "That didn't work.", "84 ms", true},
      {"error text when no reply", {{"success", false}, {"error", "Bad request"}}, "Bad request", "84 ms", true},
      {"fast path hides the model's time",
       {{"reply", "Muted."}, {"fast_path", true}, {"timings", {{"llm_ms", 900}}}},
       "Muted.",
       "\u26a1 fast path  \u00b7  84 ms",
       false},
      {"model time as sent",
       {{"reply", "Here."}, {"timings", {{"llm_ms", 1234.5}}}, {"tools", five_tools}},
       "Here.",
       "LLM 1234.5 ms  \u00b7  volume, apps, media  \u00b7  84 ms",
       false},
      {"engine codes go first",
       {{"success", false}, {"error", "TIMEOUT"}, {"reply", "The hub took too long to answer."}},
       "The hub took too long to answer.",
       "timeout  \u00b7  84 ms",
       true},
      {"offline",
       {{"success", false}, {"error", "OFFLINE"}, {"reply", "Not connected to the Pelbo hub."}, {"fast_path", true}},
       "Not connected to the Pelbo hub.",
       "offline  \u00b7  \u26a1 fast path  \u00b7  84 ms",
       true},
      {"a code on success is no failure", {{"error", "TIMEOUT"}}, "TIMEOUT", "84 ms", false},
      {"a hub code stays out", {{"success", false}, {"error", "RATE_LIMIT"}}, "RATE_LIMIT", "84 ms", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = resolve_reply(c.answer, 84, true);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.meta, c.meta);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(AssistantReply, SpeechOnlyWhenAskedAtSendingAndTheAnswerSucceeded) {
  const Json spoken = {{"reply", "Done"}, {"audio_base64", "SUQz"}};
  EXPECT_EQ(resolve_reply(spoken, 5, true).audio, "SUQz");
  EXPECT_EQ(resolve_reply(spoken, 5, false).audio, "");
  Json failed = spoken;
  failed["success"] = false;
  EXPECT_EQ(resolve_reply(failed, 5, true).audio, "");
}

TEST(AssistantReply, FinishedFutures) {
  const Json record = {{"reply", "ok"}};
  EXPECT_EQ(completed_answer(&record, nullptr), record);
  const Json word = "plain words";
  EXPECT_EQ(completed_answer(&word, nullptr), (Json{{"reply", "plain words"}}));
  const Json answer =
      completed_answer(nullptr, std::make_exception_ptr(std::runtime_error("the loop went away")));
  const Reply r = resolve_reply(answer, 12, true);
  EXPECT_EQ(r.text, "Something went wrong: the loop went away");
  EXPECT_EQ(r.meta, "12 ms");
  EXPECT_TRUE(r.error);
}

TEST(AssistantForms, Sentences) {
  EXPECT_EQ(meeting_sentence("  Budget review ", "Zoom", " friday 10 AM "),
            "Schedule a Zoom meeting titled 'Budget review' friday 10 AM");
  EXPECT_EQ(meeting_sentence(" ", "Google Calendar", ""),
            "Schedule a Google Calendar meeting titled 'Discussion' tomorrow at 3 PM");
  EXPECT_EQ(message_sentence("WhatsApp", " +15551234567 ", " Hi! "),
            "Send a WhatsApp message to '+15551234567' saying: 'Hi!'");
  EXPECT_EQ(message_sentence("Email", "ann@example.com", "Running late"),
            "Send a email message to 'ann@example.com' saying: 'Running late'");
  EXPECT_EQ(message_sentence("Email", "  ", "Running late"), std::nullopt);
  EXPECT_EQ(message_sentence("WhatsApp", "Ann", ""), std::nullopt);
}
