// What the parts of the system controls share: running Windows' tools and
// the fixed scripts, reading their answers, and the handlers' common steps.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "skills/system_controls.h"

namespace pelbo::system_controls::detail {

struct ToolOutput {
  int exit_code = 0;
  std::string out;  // UTF-8
  std::string err;  // UTF-8
};

// Runs a Windows tool from an argument list with no console window, standard
// input closed and `env` added to this program's environment. With `oem`
// its output is read in the console's OEM code page, else as UTF-8. A
// time-out and a failed start throw SkillError.
ToolOutput run_tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    double timeout_sec, bool oem = false);

// The first line of `text` that is not blank (CLIXML records of Windows
// PowerShell skipped), trimmed and cut to 300 characters; empty when none.
std::string first_line(std::string_view text);

// Runs a fixed script; its standard output, trimmed. A non-zero exit throws
// SkillError with the script's first error line.
std::string run_script(const std::string& script, const std::map<std::string, std::string>& env = {},
                       double timeout_sec = PS_TIMEOUT);
// The same, read as JSON; output that is not JSON throws SkillError.
Json run_json_script(const std::string& script, const std::map<std::string, std::string>& env = {},
                     double timeout_sec = PS_TIMEOUT);

// A value that should be a list: itself, a single value as a list of one,
// a missing one as an empty list.
Json as_list(const Json& value);
// The texts of a list value, empty ones left out.
std::vector<std::string> texts(const Json& value);

// Whether the payload's value counts as given: not null, false, zero or empty.
bool given(const Json& value);
// The payload's `first` key as trimmed text, else its `second`.
std::string wanted_text(const Json& payload, const char* first, const char* second);

// Code points [0, n) of `text`.
std::string cut(std::string_view text, size_t n);
// Whether the text holds a control character or a double quote.
bool unsafe_name(std::string_view name);
// Unicode lower case, for names compared ignoring case.
std::string lower(std::string_view text);

// The first `n` entries joined by ", "; `none` when there are none.
std::string listing(const std::vector<std::string>& items, size_t n, std::string_view none = "none");

// The payload's action, trimmed, lower-cased, "-" as "_", and the first
// allowed one when it is empty. One outside `allowed` throws SkillError
// "I don't know the <label> action '<action>'. Use <allowed>.".
std::string action_of(const Json& payload, const std::vector<std::string>& allowed, std::string_view label);

// A handler's frame: the Windows check and SkillError as `success` false.
Json answer(const Host& host, const std::function<Json()>& body);
// { success: true, message } and then the given keys.
Json ok(std::string message, Json keys = Json::object());

Sleeper& sleeper_of(const Host& host);

}  // namespace pelbo::system_controls::detail
