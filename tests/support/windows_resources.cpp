#include "support/windows_resources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "imaging/codec.h"

namespace pelbo::testing {
namespace {

uint32_t u16(std::string_view d, size_t at) {
  if (at + 2 > d.size()) return 0;
  return uint8_t(d[at]) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t u32(std::string_view d, size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }

struct Section {
  uint32_t address = 0, size = 0, raw = 0, raw_size = 0;
};

// UTF-16 text of `count` code units (or up to a NUL when count is npos).
std::string utf16_text(std::string_view d, size_t at, size_t count, size_t* end = nullptr) {
  std::u16string s;
  size_t i = at;
  while (i + 2 <= d.size() && s.size() < count) {
    const char16_t c = char16_t(u16(d, i));
    i += 2;
    if (count == std::string_view::npos && c == 0) break;
    s += c;
  }
  if (end) *end = i;
  return utf8::from_utf16(s);
}

// The picture of one icon image: PNG, or a 32-bit bitmap of twice the height.
IconPicture icon_picture(std::string_view data, int width, int height) {
  IconPicture p{width, height, data.substr(0, 8) == "\x89PNG\r\n\x1a\n", {}};
  if (p.png) {
    if (auto image = decode_png(data)) p.picture = *image;
    return p;
  }
  const int w = int(u32(data, 4)), h2 = int(u32(data, 8));
  if (u32(data, 0) != 40 || u16(data, 14) != 32 || w <= 0 || h2 != 2 * w) return p;
  const int h = h2 / 2;
  const size_t colours = 40;
  if (colours + size_t(w) * h * 4 > data.size()) return p;
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = colours + (size_t(h - 1 - y) * w + x) * 4;
      uint8_t* px = image.at(x, y);
      px[0] = uint8_t(data[at + 2]);
      px[1] = uint8_t(data[at + 1]);
      px[2] = uint8_t(data[at]);
      px[3] = uint8_t(data[at + 3]);
    }
  p.picture = image;
  return p;
}

}  // namespace

const std::string* PeFile::resource(int type, int id) const {
  auto it = resources.find({type, "#" + std::to_string(id)});
  return it == resources.end() ? nullptr : &it->second;
}

std::optional<PeFile> read_pe(std::string_view d) {
  if (d.substr(0, 2) != "MZ") return std::nullopt;
  const size_t pe = u32(d, 0x3c);
  if (d.substr(pe, 4) != std::string_view("PE\0\0", 4) || u16(d, pe + 24) != 0x20b) return std::nullopt;
  PeFile out;
  const size_t coff = pe + 4;
  const uint32_t count = u16(d, coff + 2), symtab = u32(d, coff + 8);
  out.symbols = u32(d, coff + 12);
  const size_t optional = coff + 20, optional_size = u16(d, coff + 16);
  const uint32_t resource_rva = u32(d, optional + 112 + 2 * 8);
  std::vector<Section> sections;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = optional + optional_size + size_t(i) * 40;
    std::string name(d.substr(at, 8).data(), strnlen(d.substr(at, 8).data(), 8));
    // "/<n>": the name is at offset n of the string table after the symbols.
    if (name.size() > 1 && name[0] == '/' && symtab) {
      const size_t strings = symtab + size_t(out.symbols) * 18 + std::stoul(name.substr(1));
      if (strings < d.size()) name = std::string(d.substr(strings, d.find('\0', strings) - strings));
    }
    out.sections.push_back(name);
    sections.push_back({u32(d, at + 12), u32(d, at + 8), u32(d, at + 20), u32(d, at + 16)});
  }
  auto file_offset = [&](uint32_t rva) -> std::optional<size_t> {
    for (const Section& s : sections)
      if (rva >= s.address && rva < s.address + std::max(s.size, s.raw_size)) return s.raw + (rva - s.address);
    return std::nullopt;
  };
  const auto root = resource_rva ? file_offset(resource_rva) : std::nullopt;
  if (!root) return out;
  // Three levels: type, name, language; entries point into the directory.
  auto entries = [&](size_t dir) {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    const uint32_t n = u16(d, *root + dir + 12) + u16(d, *root + dir + 14);
    for (uint32_t i = 0; i < n; ++i) list.push_back({u32(d, *root + dir + 16 + i * 8), u32(d, *root + dir + 20 + i * 8)});
    return list;
  };
  auto name_of = [&](uint32_t id) {
    if (!(id & 0x80000000u)) return "#" + std::to_string(id);
    const size_t at = *root + (id & 0x7fffffffu);
    return utf16_text(d, at + 2, u16(d, at));
  };
  for (auto [type, type_dir] : entries(0)) {
    if (!(type_dir & 0x80000000u) || (type & 0x80000000u)) continue;
    for (auto [name, name_dir] : entries(type_dir & 0x7fffffffu)) {
      if (!(name_dir & 0x80000000u)) continue;
      auto languages = entries(name_dir & 0x7fffffffu);
      if (languages.empty() || (languages[0].second & 0x80000000u)) continue;
      const size_t leaf = *root + languages[0].second;
      const auto data = file_offset(u32(d, leaf));
      const uint32_t size = u32(d, leaf + 4);
      if (data && *data + size <= d.size()) out.resources[{int(type), name_of(name)}] = std::string(d.substr(*data, size));
    }
  }
  return out;
}

std::vector<IconPicture> read_ico(std::string_view ico) {
  std::vector<IconPicture> out;
  if (u16(ico, 0) != 0 || u16(ico, 2) != 1) return out;
  for (uint32_t i = 0; i < u16(ico, 4); ++i) {
    const size_t e = 6 + size_t(i) * 16;
    const int w = uint8_t(ico[e]) ? uint8_t(ico[e]) : 256, h = uint8_t(ico[e + 1]) ? uint8_t(ico[e + 1]) : 256;
    const uint32_t size = u32(ico, e + 8), offset = u32(ico, e + 12);
    if (size_t(offset) + size > ico.size()) break;
    out.push_back(icon_picture(ico.substr(offset, size), w, h));
  }
  return out;
}

std::vector<IconPicture> read_icon_group(const PeFile& pe, int group) {
  std::vector<IconPicture> out;
  const std::string* dir = pe.resource(RT_GROUP_ICON_TYPE, group);
  if (!dir || u16(*dir, 2) != 1) return out;
  // Entries of 14 bytes: the sizes as in an .ico, then the icon's id.
  for (uint32_t i = 0; i < u16(*dir, 4); ++i) {
    const size_t e = 6 + size_t(i) * 14;
    const int w = uint8_t((*dir)[e]) ? uint8_t((*dir)[e]) : 256, h = uint8_t((*dir)[e + 1]) ? uint8_t((*dir)[e + 1]) : 256;
    const std::string* data = pe.resource(RT_ICON_TYPE, int(u16(*dir, e + 12)));
    out.push_back(data ? icon_picture(*data, w, h) : IconPicture{w, h, false, {}});
  }
  return out;
}

std::optional<VersionInfo> read_version_info(std::string_view d) {
  // A block: its length, its value's length, its type (1: text), its key,
  // its value and its child blocks, each part starting on 4 bytes.
  struct Block {
    std::string key;
    std::string_view value;
    bool text = false;
    std::vector<std::string_view> children;
  };
  auto block = [](std::string_view b) {
    Block out;
    const size_t length = std::min<size_t>(u16(b, 0), b.size()), value_length = u16(b, 2);
    out.text = u16(b, 4) == 1;
    size_t at = 0;
    out.key = utf16_text(b, 6, std::string_view::npos, &at);
    at = (at + 3) & ~size_t(3);
    // A text value is read up to its NUL: writers count its length in
    // characters or in bytes.
    const size_t value_bytes = out.text ? value_length * 2 : value_length;
    out.value = b.substr(std::min(at, length), out.text ? length - std::min(at, length) : value_bytes);
    at = (at + value_bytes + 3) & ~size_t(3);
    while (at + 6 <= length) {
      const size_t child = u16(b, at);
      if (child == 0) break;
      out.children.push_back(b.substr(at, child));
      at = (at + child + 3) & ~size_t(3);
    }
    return out;
  };
  const Block root = block(d);
  if (root.key != "VS_VERSION_INFO" || root.value.size() < 52 || u32(root.value, 0) != 0xFEEF04BDu) return std::nullopt;
  VersionInfo v;
  auto split = [&](size_t at) {
    return std::array<unsigned, 4>{u32(root.value, at) >> 16, u32(root.value, at) & 0xffff, u32(root.value, at + 4) >> 16,
                                   u32(root.value, at + 4) & 0xffff};
  };
  v.file_version = split(8);
  v.product_version = split(16);
  for (std::string_view c : root.children) {
    const Block info = block(c);
    if (info.key != "StringFileInfo" || info.children.empty()) continue;
    for (std::string_view s : block(info.children[0]).children) {
      const Block str = block(s);
      v.strings[str.key] = utf16_text(str.value, 0, std::string_view::npos);
    }
  }
  return v;
}

}  // namespace pelbo::testing
