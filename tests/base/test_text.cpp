#include <gtest/gtest.h>

#include "base/text.h"
#include "base/utf8.h"

using namespace pelbo;

TEST(Text, TrimAndSplit) {
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(split_ws("  a  b\tc \n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(replace_all("x/ws/pc/ws/pc", "/ws/pc", "/ws/devices"), "x/ws/devices/ws/devices");
  EXPECT_TRUE(starts_with_ci("HTTPS://x", "https://"));
  EXPECT_FALSE(ends_with_ci("a", "abc"));
}

TEST(Text, PercentEncoding) {
  struct Case {
    std::string text, safe;
    bool plus;
    std::string want;
  } cases[] = {
      {"a b/c?d=é~._-", "", false, "a%20b%2Fc%3Fd%3D%C3%A9~._-"},
      {"a b/c", "/", false, "a%20b/c"},
      {"bob@x.com", "@", false, "bob@x.com"},
      {"a b+c", "", true, "a+b%2Bc"},
      {std::string("a\0b", 3), std::string("\0", 1), false, "a%00b"},  // a NUL is never safe
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text, c.safe, c.plus), c.want) << c.text;
  EXPECT_EQ(form_encode("Work Laptop"), "Work+Laptop");
}

TEST(Text, WholeNumbers) {
  const std::pair<std::string, std::optional<long long>> cases[] = {
      {" 42 ", 42}, {"+7", 7}, {"-3", -3}, {"", std::nullopt}, {"+", std::nullopt}, {"4x", std::nullopt},
      {"1.0", std::nullopt}, {"+-1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_whole(text), want) << text;
}

TEST(Utf8, CountsCodePointsAndRepairsBadBytes) {
  // e-acute (2 bytes), an emoji (4 bytes), a CJK character (3 bytes).
  const std::string s = "\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD";
  EXPECT_EQ(utf8::length(s), 3u);
  EXPECT_EQ(utf8::substr(s, 1, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::substr(s, 2), "\xE4\xB8\xAD");
  EXPECT_EQ(utf8::substr(s, 5), "");

  struct Case {
    std::string in, out;
  } cases[] = {
      {"ok", "ok"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                      // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},              // a real U+FFFD stays
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::sanitize(c.in), c.out) << c.in;
  EXPECT_FALSE(utf8::is_valid("a\xFF"));
  EXPECT_TRUE(utf8::is_valid("\xEF\xBF\xBD"));
}

TEST(Utf8, Utf16RoundTripWithSurrogatePairs) {
  const std::string s = "A\xF0\x9F\x98\x80z";
  std::u16string w = utf8::to_utf16(s);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1], 0xD83D);
  EXPECT_EQ(w[2], 0xDE00);
  EXPECT_EQ(utf8::from_utf16(w), s);
  EXPECT_EQ(utf8::from_utf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
