#include <gtest/gtest.h>

#include "base/paths.h"
#include "skills/meetings.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::meetings;

namespace {

TEST(Meetings, TheLinkRule) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://meet.google.com/abc-defg-hij", true},
      {"https://zoom.us/j/123?pwd=x", true},
      {"https://us02web.zoom.us/j/123", true},  // a subdomain
      {"https://company.zoom.com/j/1", true},
      {"https://teams.microsoft.com/l/meetup-join/x", true},
      {"https://teams.live.com/meet/1", true},
      {"HTTPS://Meet.Google.com:443/x", true},
      {"http://meet.google.com/abc", false},
      {"https://user:pass@zoom.us/j/1", false},
      {"https://user@zoom.us/j/1", false},
      {"https://notzoom.us/j/1", false},  // ends with the letters, without a dot
      {"https://zoom.us.evil.com/j/1", false},
      {"https://evil.com\\x.zoom.us/", false},  // the browser dials evil.com
      {"https://evil.com%5Cx.zoom.us/", false},
      {"https://meet%2egoogle.com/x", false},  // escapes are refused
      {"https://meet\xEF\xBC\x8Egoogle.com/x", false},  // a look-alike dot
      {"https://zoom.us/" + std::string(2048 - 16, 'a'), true},
      {"https://zoom.us/" + std::string(2048 - 15, 'a'), false},
      {"zoom.us/j/1", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_allowed_link(c.url), c.allowed) << c.url;
}

TEST(Meetings, ChecksComeBeforeTheBridge) {
  // The data folder of the bridge these actions reach, put back afterwards.
  pelbo::testing::TempDir dir;
  ProgramPaths saved = program_paths();
  ProgramPaths paths = saved;
  paths.data_dir = dir / "data";
  set_program_paths(paths);
  struct Restore {
    ProgramPaths paths;
    ~Restore() { set_program_paths(paths); }
  } restore{saved};

  const Json link_refused{{"success", false}, {"error", "I only join https links to Google Meet, Zoom and Teams meetings."}};
  const Json no_id{{"success", false}, {"error", "Missing meeting id."}};
  const std::string good = "https://zoom.us/j/1";
  struct Case {
    Json payload;
    Json want;
  } joins[] = {
      {Json{{"url", "http://zoom.us/j/1"}, {"job", "x"}}, link_refused},  // the link is judged first
      {Json{{"url", good}}, no_id},
      {Json{{"url", good}, {"job", "abc"}}, no_id},
      {Json{{"url", good}, {"job", std::string(65, 'a')}}, no_id},
      {Json{{"url", good}, {"job", "ab cd"}}, no_id},
      {Json{{"url", good}, {"job", " abcd"}}, no_id},  // not trimmed
  };
  for (const auto& c : joins) EXPECT_EQ(meeting_join(c.payload), c.want) << dump_json(c.payload);
  EXPECT_TRUE(valid_job_id("ab_c-" + std::string(59, '9')));
  EXPECT_TRUE(valid_job_id(1234));

  const Json no_audio{{"success", false}, {"error", "No audio to play, or it is too long."}};
  EXPECT_EQ(meeting_speak(Json{{"job", "abcd"}}), no_audio);
  EXPECT_EQ(meeting_speak(Json{{"job", "abcd"}, {"audio", ""}}), no_audio);
  EXPECT_EQ(meeting_speak(Json{{"job", "abcd"}, {"audio", std::string(MAX_AUDIO_B64 + 1, 'A')}}), no_audio);
  // At the limit the clip goes on to the bridge, which has no extension here.
  EXPECT_EQ(meeting_speak(Json{{"job", "abcd"}, {"audio", std::string(MAX_AUDIO_B64, 'A')}})["error"],
            "EXTENSION_NOT_CONNECTED");
  EXPECT_EQ(meeting_chat(Json{{"job", "abcd"}, {"text", "  \t "}}), (Json{{"success", false}, {"error", "Nothing to post."}}));
  EXPECT_EQ(meeting_chat(Json{{"job", "abcd"}}), (Json{{"success", false}, {"error", "Nothing to post."}}));
  EXPECT_EQ(meeting_chat(Json{{"job", "abcd"}, {"text", "hi"}})["error"], "EXTENSION_NOT_CONNECTED");
  EXPECT_EQ(meeting_leave(Json::object())["error"], "EXTENSION_NOT_CONNECTED");

  std::vector<std::string> names;
  for (const auto& [name, fn] : SKILLS()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"meeting_join", "meeting_leave", "meeting_speak", "meeting_chat", "meeting_status"}));
}

}  // namespace
