#include <gtest/gtest.h>

#include <utility>

#include "base/json.h"

using namespace pelbo;

namespace {

// Whether `member` takes a record of this kind of value.
template <class T>
constexpr bool member_takes = requires(T&& j) { member(std::forward<T>(j), "a"); };

}  // namespace

// A reference into a temporary record would be gone by the end of the
// statement: such a call does not compile.
static_assert(member_takes<Json&> && member_takes<const Json&>);
static_assert(!member_takes<Json> && !member_takes<const Json>);

TEST(Json, SucceededIsTrueUnlessExactlyFalse) {
  EXPECT_TRUE(succeeded(Json::object()));
  EXPECT_TRUE(succeeded(Json{{"success", true}}));
  EXPECT_TRUE(succeeded(Json{{"success", 0}}));
  EXPECT_TRUE(succeeded(Json{{"success", nullptr}}));
  EXPECT_FALSE(succeeded(Json{{"success", false}}));
}

TEST(Json, NumReadsNumbersAndNumericText) {
  EXPECT_EQ(num(Json(3)), 3.0);
  EXPECT_EQ(num(Json(" 2.5 ")), 2.5);
  EXPECT_EQ(num(Json("-1e3")), -1000.0);
  EXPECT_FALSE(num(Json("2.5x")));
  EXPECT_FALSE(num(Json("")));
  EXPECT_FALSE(num(Json(true)));
  EXPECT_FALSE(num(Json()));
}

TEST(Json, TextAndMember) {
  Json j = {{"a", "x"}, {"n", 2}, {"b", false}};
  EXPECT_EQ(text(member(j, "a")), "x");
  EXPECT_EQ(text(member(j, "n")), "2");
  EXPECT_EQ(text(member(j, "b")), "false");
  EXPECT_EQ(text(member(j, "missing"), "dflt"), "dflt");
  const Json list = Json::array();
  EXPECT_TRUE(member(list, "a").is_null());
}

TEST(Json, DumpNeverThrowsOnBadUtf8AndKeepsKeyOrder) {
  Json j;
  j["z"] = 1;
  j["a"] = std::string("bad\xFF");
  EXPECT_EQ(dump_json(j), "{\"z\":1,\"a\":\"bad\xEF\xBF\xBD\"}");
  EXPECT_EQ(dump_json(Json("\xC3\xA9"), -1, true), "\"\\u00e9\"");
  EXPECT_FALSE(parse_json("{bad"));
  EXPECT_EQ(parse_json("[1]")->size(), 1u);
}

TEST(Json, ALoneSurrogateEscapeReadsAsReplacementAndTheRestIsKept) {
  // A folder listing with one file name that was not UTF-8 on the server.
  const auto listing = parse_json(R"({"entries":[{"name":"caf\udce9.txt"},{"name":"ok.txt"}],"n":2})");
  ASSERT_TRUE(listing);
  EXPECT_EQ((*listing)["entries"][0]["name"], "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ((*listing)["entries"][1]["name"], "ok.txt");
  EXPECT_EQ((*listing)["n"], 2);
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("\ud800x")", "\xEF\xBF\xBDx"},                         // a high half without its low half
      {R"("\ud800\ud800\ude00")", "\xEF\xBF\xBD\xF0\x90\x88\x80"},  // a lone half, then a pair
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                   // a pair stays
      {R"("\\udc80")", "\\udc80"},                               // an escaped backslash, no escape
      {R"("a\"\udfff")", "a\"\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto j = parse_json(c.json);
    ASSERT_TRUE(j) << c.json;
    EXPECT_EQ(*j, c.text) << c.json;
  }
  EXPECT_FALSE(parse_json(R"({"a":"\udc80")"));  // still broken otherwise
}
