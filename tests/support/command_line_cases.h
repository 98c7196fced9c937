// Windows command-line cases, shared by the Linux tests of the quoting
// functions and the Wine tests that hold them against CommandLineToArgvW.
#pragma once

#include <string>
#include <vector>

namespace pelbo::testing {

using ArgList = std::vector<std::string>;

// Argument lists that must come back unchanged from a command line.
inline const std::vector<ArgList> COMMAND_LINE_ROUND_TRIPS = {
    {"prog"},
    {"C:\\Program Files\\App\\app.exe", "a b"},
    {"C:\\my dir\\", "x"},
    {"", "after an empty program"},
    {"p", ""},
    {"p", "", "", "x", ""},
    {"p", "a\"b", "\"quoted\"", "\"", "\"\"", "\\\"\\"},
    {"p", "trailing\\", "trailing space\\ ", "C:\\dir with space\\", "\\\\server\\share\\"},
    {"p", "a\\\\\"b", "a\\\\b", "\\\\\\", "x\\\\\\\"y"},
    {"p", "tab\there", "\t", "new\nline", " leading", "trailing "},
    {"p", "h\xC3\xA9llo w\xC3\xB6rld", "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E", "\xF0\x9F\x98\x80\"\\"},
    {"p", "%PATH%", "a&b|c<d>e^f", "--opt=\"x y\""},
};

struct SplitCase {
  std::string line;
  ArgList args;
};

// Command lines and what CommandLineToArgvW reads from them.
inline const std::vector<SplitCase> COMMAND_LINE_SPLITS = {
    {"p \"abc\" d e", {"p", "abc", "d", "e"}},
    {"p a\\\\b d\"e f\"g h", {"p", "a\\\\b", "de fg", "h"}},
    {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
    {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
    {"p a\\", {"p", "a\\"}},
    {"p \"a b", {"p", "a b"}},
    {"p \"\"", {"p", ""}},
    {"p  a\t\tb ", {"p", "a", "b"}},
    // Doubled and tripled quotes.
    {"p a\"\"b", {"p", "ab"}},
    {"p \"a\"\"b\"", {"p", "a\"b"}},
    {"p a\"b\"\" c d", {"p", "ab\"", "c", "d"}},
    {"p \"\"\"a\"\"\"", {"p", "\"a\""}},
    {"p \\\"\"x y\"", {"p", "\"x y"}},
    // The program name knows no escapes.
    {"prog\\\"x y", {"prog\\\"x", "y"}},
    {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
    {"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
    {"\"\"", {""}},
    {"\"\" x", {"", "x"}},
    {" p", {"", "p"}},
};

}  // namespace pelbo::testing
