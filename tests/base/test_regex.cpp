#include <gtest/gtest.h>

#include "base/regex.h"

using namespace pelbo;

TEST(Regex, UnicodeClassesCaseAndLookbehind) {
  Regex word(R"(\w+)");
  auto m = word.search("  \xC3\xA9t\xC3\xA9!");  // "été" counts as one word
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(Regex("STRASSE|\xC3\x84RGER", Regex::ICASE).contains("\xC3\xA4rger"));
  EXPECT_TRUE(Regex(R"((?<=key=)\d+)").contains("key=42"));
  EXPECT_THROW(Regex("("), RegexError);
}

TEST(Regex, FullMatchFindAllAndGroups) {
  Regex re(R"((?<name>[a-z]+)=(\d+)?)");
  EXPECT_TRUE(re.full_match("abc=12"));
  EXPECT_FALSE(re.full_match("abc=12 "));
  auto all = re.find_all("a=1 b= c=3");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].str("name"), "b");
  EXPECT_FALSE(all[1].matched(2));
  EXPECT_EQ(all[1].str(2), "");
}

TEST(Regex, ReplaceTemplatesAndCallbacks) {
  Regex re(R"((\w+)@(\w+))");
  EXPECT_EQ(re.replace("a@b c@d", R"(\2 at \g<1>)"), "b at a d at c");
  EXPECT_EQ(re.replace("a@b c@d", "X", 1), "X c@d");
  EXPECT_EQ(Regex("o").replace("foo", [](const RegexMatch& m) { return "[" + m.str() + "]"; }), "f[o][o]");
  // Empty matches step over whole code points.
  EXPECT_EQ(Regex("x*").replace("\xC3\xA9", "-"), "-\xC3\xA9-");
}

TEST(Regex, InvalidUtf8SubjectDoesNotBreakMatching) {
  EXPECT_TRUE(Regex("ok").contains("\xFF\xFEok"));
}

TEST(Regex, MatchingPastTheEnginesLimitsIsAnErrorNotANoMatch) {
  // Nested repetition over a near miss takes exponential steps.
  const std::string hostile = std::string(40, 'a') + "b";
  Regex nested("(a+)+$");
  EXPECT_THROW(nested.search(hostile), RegexError);
  EXPECT_THROW(nested.replace(hostile, "x"), RegexError);
  EXPECT_FALSE(nested.contains("b"));  // an ordinary miss is still no match
}
