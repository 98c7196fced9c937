// Feeds arbitrary `.env` files to the reader and sets one key in each, as a
// token rotation or a sign-in would. The input is the file's text, a NUL,
// the key (its letters, digits and "_" are kept) and, after a second NUL,
// the value. Stops the run when the key does not read back with exactly the
// value written, when another key of the file is lost or changes its value,
// or when a refused write touched the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/files.h"
#include "dotenv.h"

using namespace pelbo;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Each key's value as the reader gives it, the last entry winning.
std::map<std::string, std::optional<std::string>> keys_of(std::string_view text) {
  std::map<std::string, std::optional<std::string>> out;
  for (auto& e : dotenv::parse(text)) out[e.key] = e.value;
  return out;
}

const fs::path& env_file() {
  static const fs::path file = [] {
    fs::path dir = fs::temp_directory_path() / ("pelbo-fuzz-dotenv-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / ".env";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view old_text = input.substr(0, cut);
  std::string key = "PELBO_REMOTE_TOKEN", value;
  if (cut != std::string_view::npos) {
    const std::string_view rest = input.substr(cut + 1);
    const size_t cut2 = rest.find('\0');
    std::string given;
    for (char c : rest.substr(0, cut2))
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') given += c;
    if (!given.empty()) key = given;
    if (cut2 != std::string_view::npos) value = rest.substr(cut2 + 1);
  }

  const fs::path& file = env_file();
  if (!write_file_atomic(file, std::string(old_text)).empty()) fail("could not write the fuzz file");
  const std::string error = dotenv::set_key(file, key, value);
  const std::string new_text = read_file(file).value_or("");
  if (!error.empty()) {
    if (new_text != old_text) fail("a refused write changed the file");
    return 0;
  }
  auto before = keys_of(old_text);
  auto after = keys_of(new_text);
  auto written = after.find(key);
  if (written == after.end() || written->second != value) fail("the key does not read back as written");
  for (const auto& [k, v] : before) {
    if (k == key) continue;
    auto it = after.find(k);
    if (it == after.end()) fail("a key of the file was lost");
    if (it->second != v) fail("another key's value changed");
  }
  for (const auto& [k, v] : after)
    if (k != key && !before.count(k)) fail("a key appeared from nowhere");
  // Read as the settings read it: single quotes, so nothing is expanded.
  auto pairs = dotenv::read(file, [](const std::string&) { return std::nullopt; }, true);
  if (!pairs) fail("the file does not read");
  std::optional<std::string> read_value;
  for (const auto& [k, v] : *pairs)
    if (k == key) read_value = v;
  if (read_value != value) fail("the settings read another value");
  return 0;
}
