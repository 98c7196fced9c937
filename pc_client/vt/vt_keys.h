// What a key press or a paste sends to the shell. Key symbols are the window
// toolkit's names ("Up", "F5", "bracketleft"); text in and out is UTF-8.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelbo {

constexpr std::array<std::pair<std::string_view, char>, 6> CURSOR_KEYS = {
    {{"Up", 'A'}, {"Down", 'B'}, {"Right", 'C'}, {"Left", 'D'}, {"Home", 'H'}, {"End", 'F'}}};
constexpr std::array<std::pair<std::string_view, int>, 4> TILDE_KEYS = {
    {{"Insert", 2}, {"Delete", 3}, {"Prior", 5}, {"Next", 6}}};
constexpr std::array<std::pair<std::string_view, char>, 4> FUNCTION_KEYS = {
    {{"F1", 'P'}, {"F2", 'Q'}, {"F3", 'R'}, {"F4", 'S'}}};
constexpr std::array<std::pair<std::string_view, int>, 8> FUNCTION_TILDE = {
    {{"F5", 15}, {"F6", 17}, {"F7", 18}, {"F8", 19}, {"F9", 20}, {"F10", 21}, {"F11", 23}, {"F12", 24}}};
// The character held with Ctrl (or the key symbol "space"), to the control
// character it sends.
constexpr std::array<std::pair<std::string_view, char>, 12> CTRL_SYMBOLS = {{
    {"[", 0x1B}, {"\\", 0x1C}, {"]", 0x1D}, {"^", 0x1E}, {"6", 0x1E}, {"_", 0x1F}, {"-", 0x1F},
    {"/", 0x1F}, {"@", 0x00}, {"2", 0x00}, {" ", 0x00}, {"space", 0x00}}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> KEYSYM_CHARS = {{
    {"bracketleft", "["}, {"bracketright", "]"}, {"backslash", "\\"}, {"asciicircum", "^"},
    {"underscore", "_"}, {"minus", "-"}, {"slash", "/"}, {"at", "@"}, {"2", "2"}, {"6", "6"}}};
constexpr unsigned SHIFT_MASK = 0x0001;
constexpr unsigned CONTROL_MASK = 0x0004;
constexpr unsigned ALT_MASKS = 0x20008;

struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool operator==(const KeyModifiers&) const = default;
};

KeyModifiers modifiers_from_state(unsigned state);

std::optional<std::string> key_to_bytes(std::string_view keysym, std::string_view ch = "",
                                        bool ctrl = false, bool alt = false, bool shift = false,
                                        bool app_cursor = false);

std::string paste_text(std::string_view text, bool bracketed = false);

}  // namespace pelbo
