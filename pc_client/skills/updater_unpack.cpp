#include "skills/updater_unpack.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "skills/updater_skill.h"
#include "tools/file_formats.h"
#include "tools/file_operations.h"

namespace pelbo::updater_skill {

namespace fs = std::filesystem;

namespace {

constexpr const char* UNSAFE_PATH = "The update package contains an unsafe file path, so I won't install it.";
constexpr const char* DAMAGED =
    "The downloaded update is damaged or in a format I can't unpack, so I did not install it.";

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Windows keeps these names for devices, whatever extension follows.
bool device_name(const std::string& component) {
  std::string stem = to_upper_ascii(component.substr(0, component.find('.')));
  static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* f : fixed)
    if (stem == f) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

bool symlink_entry(uint8_t opsys, uint32_t attributes) {
  constexpr uint32_t UNIX_TYPE = 0170000, UNIX_LINK = 0120000;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & UNIX_TYPE) == UNIX_LINK;
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p : r;
}

bool real_program_in(const fs::path& folder) {
  std::error_code ec;
  fs::path exe = folder / EXE_NAME;
  return fs::is_regular_file(exe, ec) && fs::file_size(exe, ec) > MIN_EXE_BYTES && !ec;
}

}  // namespace

std::string unsafe_member_reason(const std::string& raw) {
  std::string name = replace_all(raw, "\\", "/");
  if (name.empty()) return "empty name";
  if (!file_operations::member_components(name)) return "absolute path or drive";
  for (unsigned char c : name) {
    if (c < 32) return "control character";
    if (std::string_view("<>\"|?*:").find(static_cast<char>(c)) != std::string_view::npos) return "reserved character";
  }
  for (const std::string& part : file_operations::path_components(name, true)) {
    if (part == "..") return "parent folder";
    if (part.back() == '.' || part.back() == ' ') return "ends in a dot or a blank";
    if (device_name(part)) return "device name";
  }
  return "";
}

fs::path extract_release(const fs::path& zip_path, const fs::path& dest) {
  fs::create_directories(dest);
  const fs::path root = fs::canonical(dest);

  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(path_utf8(zip_path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) throw UpdateError("The downloaded update isn't a valid zip file.");
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count <= 0 || count > MAX_FILES)
    throw UpdateError("The update package has an unexpected number of files, so I won't install it.");

  // Everything is vetted before anything is written.
  uint64_t total = 0;
  std::vector<fs::path> places;
  places.reserve(size_t(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) throw UpdateError(DAMAGED);
    if (st.valid & ZIP_STAT_SIZE) total += st.size;
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z.get(), zip_uint64_t(i), 0, &opsys, &attributes) != 0) throw UpdateError(DAMAGED);
    const std::string name = st.name;
    if (symlink_entry(opsys, attributes) || !unsafe_member_reason(name).empty()) throw UpdateError(UNSAFE_PATH);
    fs::path place = root;
    for (const std::string& part : file_operations::path_components(replace_all(name, "\\", "/"), true)) place /= utf8_path(part);
    place = canonical_or_same(place);
    if (!file_operations::is_within(path_utf8(root), path_utf8(place), file_operations::ON_WINDOWS)) throw UpdateError(UNSAFE_PATH);
    places.push_back(place);
  }
  if (total > MAX_UNPACKED) throw UpdateError("The update package is much bigger than expected, so I won't install it.");
  std::error_code ec;
  fs::space_info space = fs::space(root, ec);
  if (!ec && static_cast<double>(space.available) < static_cast<double>(total) * 1.15 + 52428800.0)
    throw UpdateError("There isn't enough free disk space next to Pelbo PC to unpack the update.");
  z.reset();

  file_formats::UnzipFailure failure = file_formats::UnzipFailure::none;
  std::string error = file_formats::extract_zip(zip_path, places, {MAX_UNPACKED, MAX_UNPACKED, 1048576}, &failure);
  switch (failure) {
    case file_formats::UnzipFailure::none:
      break;
    case file_formats::UnzipFailure::too_big:
      throw UpdateError("The update package is much bigger than expected, so I stopped unpacking it.");
    case file_formats::UnzipFailure::write:
      throw std::runtime_error(error);
    case file_formats::UnzipFailure::damaged:
      throw UpdateError(DAMAGED);
  }

  std::vector<fs::path> candidates;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && !entry.is_symlink()) candidates.push_back(entry.path());
  std::sort(candidates.begin(), candidates.end());
  candidates.insert(candidates.begin(), root);
  for (const fs::path& folder : candidates)
    if (real_program_in(folder)) return folder;
  throw UpdateError(std::string("The update package doesn't contain ") + EXE_NAME + ", so I won't install it.");
}

}  // namespace pelbo::updater_skill
