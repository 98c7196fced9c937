#include <gtest/gtest.h>

#include "base/base64.h"

using namespace pelbo;

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {std::string("\xFB\xFF\x00", 3), "+/8A"}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zm=v"}) EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}
