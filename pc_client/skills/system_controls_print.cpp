// Which files may be printed: a real document inside the user's profile,
// judged on the path the file system resolves (links, junctions and short
// names followed), never on the text given.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "skills/system_controls.h"
#include "skills/system_controls_run.h"
#include "skills/ui_safety.h"

namespace pelbo::system_controls {

namespace fs = std::filesystem;

namespace {

constexpr size_t MAX_PATH_CHARS = 500;

bool is_separator(char32_t c) { return c == U'\\' || c == U'/'; }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// "~", "~\..." or "~/..." with the home folder in place of the "~".
std::string expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '\\' && path[1] != '/')) return path;
  auto home = home_dir_from_env();
  if (!home) return path;
  return path.size() > 2 ? path_utf8(*home / utf8_path(path.substr(2))) : path_utf8(*home);
}

}  // namespace

std::string clean_print_path(std::string_view raw) {
  std::string s = ui_safety::strip(raw);
  size_t first = s.find_first_not_of('"');
  s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of('"') - first + 1);
  std::u32string cps = utf8::decode(s);
  if (cps.empty() || cps.size() > MAX_PATH_CHARS || std::any_of(cps.begin(), cps.end(), is_control))
    throw SkillError("Which file should I print?");
  // Stream names ("x.pdf:s"), device paths ("\\.\", "\\?\") and wildcards.
  bool device = cps.size() >= 4 && is_separator(cps[0]) && is_separator(cps[1]) && (cps[2] == U'.' || cps[2] == U'?') &&
                is_separator(cps[3]);
  bool colon = cps.size() > 2 && std::find(cps.begin() + 2, cps.end(), U':') != cps.end();
  bool wild = s.find_first_of("<>|*?") != std::string::npos;
  if (device || colon || wild) throw SkillError("That isn't a normal file path, so I won't print it.");
  return s;
}

std::string check_print_path(std::string_view raw) {
  fs::path given = utf8_path(expand_home(clean_print_path(raw)));
  if (!given.is_absolute())
    throw SkillError("I need the full path of the file (for example C:\\Users\\you\\Documents\\letter.pdf).");

  auto real = real_path(given);
  if (!real) throw SkillError("I can't find that file.");
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec)) throw SkillError("That isn't a file.");

  std::string extension = to_lower_ascii(path_utf8(real->extension()));
  if (std::find(PRINT_EXTENSIONS.begin(), PRINT_EXTENSIONS.end(), extension) == PRINT_EXTENSIONS.end())
    throw SkillError("I only print PDF, text, Word (.docx), JPG and PNG files.");

  auto home_env = home_dir_from_env();
  auto home = home_env ? real_path(*home_env) : std::nullopt;
  if (!home) throw SkillError("I can't tell where your user folder is.");
  fs::path inside = real->lexically_relative(*home);
  if (inside.empty() || *inside.begin() == "..")
    throw SkillError("I only print files inside your user folder (" + path_utf8(home->filename()) + ").");

  for (auto it = inside.begin(); it != inside.end() && std::next(it) != inside.end(); ++it) {
    std::string folder = detail::lower(path_utf8(*it));
    if (std::find(PRIVATE_DIRS.begin(), PRIVATE_DIRS.end(), folder) != PRIVATE_DIRS.end())
      throw SkillError("That file is in a folder that holds settings or credentials, so I won't print it.");
  }

  std::uintmax_t size = fs::file_size(*real, ec);
  if (ec) throw SkillError("I can't find that file.");
  if (size == 0) throw SkillError("That file is empty.");
  if (size > PRINT_MAX_BYTES) throw SkillError("That file is too big to print from here (over 100 MB).");
  return path_utf8(*real);
}

}  // namespace pelbo::system_controls
