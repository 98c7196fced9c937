#include "prefs.h"

#include "base/files.h"
#include "base/paths.h"

namespace pelbo::prefs {

namespace fs = std::filesystem;

const Json& DEFAULTS() {
  static const Json defaults = {{"hey_pelbo", true}, {"mic_muted", false}};
  return defaults;
}

fs::path prefs_path(const fs::path& data_dir) { return data_dir / "prefs.json"; }

Json load(const fs::path& file) {
  Json out = DEFAULTS();
  auto data = read_file(file);
  if (!data) return out;
  auto parsed = parse_json(*data);
  if (!parsed || !parsed->is_object()) return out;
  for (auto& [k, v] : parsed->items()) out[k] = v;
  return out;
}

std::optional<Json> get(const fs::path& file, const std::string& key) {
  Json all = load(file);
  auto it = all.find(key);
  if (it == all.end()) return std::nullopt;
  return *it;
}

void set(const fs::path& file, const std::string& key, const Json& value) {
  Json all = load(file);
  all[key] = value;
  // Indent of 2, non-ASCII escaped, as the file has always been written.
  write_file_atomic(file, dump_json(all, 2, true));
}

Json load() { return load(prefs_path(program_paths().data_dir)); }
std::optional<Json> get(const std::string& key) { return get(prefs_path(program_paths().data_dir), key); }
void set(const std::string& key, const Json& value) { set(prefs_path(program_paths().data_dir), key, value); }

}  // namespace pelbo::prefs
