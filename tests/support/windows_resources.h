// Windows program files and icon files read back, for the tests of what the
// build puts into them: the sections, the resources (icons, version
// information, manifest) and the pictures of an icon.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/rgba_image.h"

namespace pelbo::testing {

// Resource types by number.
inline constexpr int RT_ICON_TYPE = 3;
inline constexpr int RT_GROUP_ICON_TYPE = 14;
inline constexpr int RT_VERSION_TYPE = 16;
inline constexpr int RT_MANIFEST_TYPE = 24;

struct PeFile {
  std::vector<std::string> sections;  // names, long ones resolved
  unsigned symbols = 0;                // entries of the COFF symbol table
  // (type, name) -> the first language's data; a numbered name is "#<n>".
  std::map<std::pair<int, std::string>, std::string> resources;
  const std::string* resource(int type, int id) const;
};
// None when `file` is no 64-bit Windows program file.
std::optional<PeFile> read_pe(std::string_view file);

struct IconPicture {
  int width = 0;
  int height = 0;
  bool png = false;  // stored as PNG, else as a bitmap
  RgbaImage picture;  // empty when it could not be decoded
};
// The pictures of an .ico file, in its order.
std::vector<IconPicture> read_ico(std::string_view ico);
// The pictures of icon group `group` of a program file.
std::vector<IconPicture> read_icon_group(const PeFile& pe, int group);

struct VersionInfo {
  std::array<unsigned, 4> file_version{};
  std::array<unsigned, 4> product_version{};
  std::map<std::string, std::string> strings;  // of the first string table
};
std::optional<VersionInfo> read_version_info(std::string_view data);

}  // namespace pelbo::testing
