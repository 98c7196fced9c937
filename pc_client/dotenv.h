// The `.env` reader and writer: lines of KEY=VALUE, as the common dotenv
// format has them (comments, `export`, single and double quotes, ${VAR}
// references in unquoted and double-quoted values).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo::dotenv {

struct Entry {
  std::string key;
  std::optional<std::string> value;  // none for a bare KEY line
  size_t first_line = 0;             // 0-based lines the entry spans
  size_t last_line = 0;
};

// Parses a file's text. Malformed lines are skipped.
std::vector<Entry> parse(std::string_view text);

// Expands ${NAME} and ${NAME:-default} in a value; `lookup` gives a name's value.
std::string expand(std::string_view value, const std::function<std::optional<std::string>(const std::string&)>& lookup);

// Reads a file into key/value pairs in file order, references expanded with
// `lookup` and with the file's own earlier keys. None when the file is
// missing or unreadable.
using Pairs = std::vector<std::pair<std::string, std::string>>;
std::optional<Pairs> read(const std::filesystem::path& path,
                          const std::function<std::optional<std::string>(const std::string&)>& lookup,
                          bool override_existing);

// The `.env` file nearest to `start`: in it or in one of its parents.
std::optional<std::filesystem::path> find_upwards(const std::filesystem::path& start);

// Sets KEY='value' in the file (replacing the key's lines, else appending),
// written atomically and readable by the user only. Returns an error text or "".
std::string set_key(const std::filesystem::path& path, const std::string& key, const std::string& value);
// Removes the key's lines. Returns an error text or "".
std::string unset_key(const std::filesystem::path& path, const std::string& key);

// The text of one line KEY='value', with ' and \ escaped.
std::string format_line(const std::string& key, const std::string& value);

}  // namespace pelbo::dotenv
