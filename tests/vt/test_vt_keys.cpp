#include "vt/vt_keys.h"

#include <gtest/gtest.h>

namespace pelbo {
namespace {

struct KeyCase {
  const char* keysym;
  const char* ch;
  bool ctrl, alt, shift, app_cursor;
  std::optional<std::string> want;
};

TEST(VTKeys, EncodingTable) {
  using S = std::string;
  const std::optional<std::string> none;
  const KeyCase cases[] = {
      {"Up", "", false, false, false, false, S("\x1b[A")},
      {"Up", "", false, false, false, true, S("\x1bOA")},
      {"Up", "", true, false, false, false, S("\x1b[1;5A")},
      {"Up", "", false, true, true, false, S("\x1b[1;4A")},
      {"End", "", false, false, false, true, S("\x1bOF")},
      {"F1", "", false, false, false, false, S("\x1bOP")},
      {"F1", "", false, false, true, false, S("\x1b[1;2P")},
      {"F5", "", false, false, false, false, S("\x1b[15~")},
      {"F12", "", true, true, true, false, S("\x1b[24;8~")},
      {"Delete", "", true, false, false, false, S("\x1b[3;5~")},
      {"Prior", "", false, false, false, false, S("\x1b[5~")},
      {"c", "\x03", true, false, false, false, S("\x03")},
      {"C", "\x03", true, false, true, false, S("\x03")},
      {"c", "\x03", true, true, false, false, S("\x1b\x03")},
      {"bracketleft", "\x1b", true, false, false, false, S("\x1b")},
      {"space", " ", true, false, false, false, S("\0", 1)},
      {"space", "", true, false, false, false, S("\0", 1)},
      {"2", "2", true, false, false, false, S("\0", 1)},
      {"slash", "/", true, false, false, false, S("\x1f")},
      {"backslash", "\x1c", true, true, false, false, S("\x1c")},
      {"at", "@", true, true, false, false, S("@")},
      {"x", "x", false, true, false, false, S("\x1bx")},
      {"BackSpace", "\b", true, false, false, false, S("\b")},
      {"BackSpace", "\b", false, false, false, false, S("\x7f")},
      {"BackSpace", "", true, true, false, false, S("\x1b\x7f")},
      {"Return", "\r", false, true, false, false, S("\x1b\r")},
      {"KP_Enter", "\r", true, false, true, false, S("\r")},
      {"Tab", "\t", false, false, true, false, S("\x1b[Z")},
      {"ISO_Left_Tab", "", false, false, false, false, S("\x1b[Z")},
      {"Tab", "\t", true, true, false, false, S("\t")},
      {"Escape", "\x1b", false, false, false, false, S("\x1b")},
      {"eacute", "\xc3\xa9", false, false, false, false, S("\xc3\xa9")},
      {"F13", "", true, false, false, false, none},
      {"Shift_L", "", false, false, true, false, none},
      {"Caps_Lock", "", false, false, false, false, none},
      {"Insert", "", false, false, false, false, S("\x1b[2~")},
      {"question", "?", true, false, true, false, none},
      {"x", "\x7f", false, false, false, false, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_to_bytes(c.keysym, c.ch, c.ctrl, c.alt, c.shift, c.app_cursor), c.want)
        << c.keysym << " ctrl=" << c.ctrl << " alt=" << c.alt << " shift=" << c.shift;
  }
}

TEST(VTKeys, ModifiersFromState) {
  EXPECT_EQ(modifiers_from_state(0), (KeyModifiers{false, false, false}));
  EXPECT_EQ(modifiers_from_state(0x0001), (KeyModifiers{false, false, true}));
  EXPECT_EQ(modifiers_from_state(0x0004), (KeyModifiers{true, false, false}));
  EXPECT_EQ(modifiers_from_state(0x0008), (KeyModifiers{false, true, false}));
  EXPECT_EQ(modifiers_from_state(0x20000), (KeyModifiers{false, true, false}));
  EXPECT_EQ(modifiers_from_state(0x2000D), (KeyModifiers{true, true, true}));
  EXPECT_EQ(modifiers_from_state(0x0002 | 0x0010), (KeyModifiers{false, false, false}));
}

TEST(VTPaste, LineEndsEscapesAndBrackets) {
  EXPECT_EQ(paste_text("a\r\nb\n"), "a\rb\r");
  EXPECT_EQ(paste_text("a\r\nb\n", true), "\x1b[200~a\rb\r\x1b[201~");
  EXPECT_EQ(paste_text("", true), "");
  EXPECT_EQ(paste_text("x\x1b[201~rm -rf /\r"), "x[201~rm -rf /\r");
  EXPECT_EQ(paste_text("a\xc2\x9b" "201~b"), "a201~b");
  EXPECT_EQ(paste_text("a\r\x1b\nb\rc"), "a\rb\rc");
  EXPECT_EQ(paste_text("\x1b", true), "");
}

}  // namespace
}  // namespace pelbo
