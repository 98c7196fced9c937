#include "tools/file_formats.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <poppler-document.h>
#include <poppler-page.h>
#include <pugixml.hpp>

#include "base/files.h"
#include "base/paths.h"

namespace pelbo::file_formats {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

ZipPtr open_for_reading(const fs::path& archive, std::string& error) {
  int code = 0;
  zip_t* z = zip_open(path_utf8(archive).c_str(), ZIP_RDONLY, &code);
  if (!z) error = path_utf8(archive.filename()) + " isn't a readable zip archive (" + zip_error_text(code) + ").";
  return ZipPtr(z);
}

// How a size limit reads in a sentence.
std::string size_text(uint64_t bytes) {
  if (bytes % (uint64_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GB";
  if (bytes % (uint64_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

enum class MemberRead { ok, missing, too_big };

// One member's bytes, at most `limit` of them, counted as they come.
MemberRead read_member(zip_t* z, const char* name, uint64_t limit, std::string& out) {
  zip_int64_t index = zip_name_locate(z, name, 0);
  if (index < 0) return MemberRead::missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > limit)
    return MemberRead::too_big;
  zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
  if (!f) return MemberRead::missing;
  char buf[65536];
  zip_int64_t n;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
    if (out.size() + uint64_t(n) > limit) {
      zip_fclose(f);
      return MemberRead::too_big;
    }
    out.append(buf, size_t(n));
  }
  zip_fclose(f);
  return n == 0 ? MemberRead::ok : MemberRead::missing;
}

std::string local_name(const pugi::xml_node& node) {
  std::string name = node.name();
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

void run_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string n = local_name(child);
    if (n == "t") out += child.text().get();
    else if (n == "tab") out += '\t';
    else if (n == "br" || n == "cr") out += '\n';
    else if (n != "pPr" && n != "rPr" && n != "drawing" && n != "pict" && n != "AlternateContent") run_text(child, out);
  }
}

void paragraphs(const pugi::xml_node& node, std::vector<std::string>& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (local_name(child) == "p") {
      out.emplace_back();
      run_text(child, out.back());
    } else {
      paragraphs(child, out);
    }
  }
}

// Text that XML 1.0 can carry: control characters other than tab are left out.
std::string xml_safe(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out.push_back(c);
  }
  return out;
}

bool add_buffer(zip_t* z, const std::string& name, const std::string& data) {
  // The archive copies the buffer only at close; keep it alive until then.
  void* copy = std::malloc(data.size() ? data.size() : 1);
  if (!copy) return false;
  std::memcpy(copy, data.data(), data.size());
  zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
  if (!src) {
    std::free(copy);
    return false;
  }
  if (zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(src);
    return false;
  }
  return true;
}

std::string finish(ZipPtr z) {
  if (zip_close(z.get()) != 0) {
    std::string why = zip_strerror(z.get());
    return why;
  }
  z.release();
  return "";
}

ZipPtr create_archive(const fs::path& archive, std::string& error) {
  int code = 0;
  zip_t* z = zip_open(path_utf8(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) error = "I couldn't create " + path_utf8(archive.filename()) + " (" + zip_error_text(code) + ").";
  return ZipPtr(z);
}

}  // namespace

TextRead read_docx(const fs::path& file) {
  TextRead r;
  ZipPtr z = open_for_reading(file, r.error);
  if (!z) return r;
  std::string xml;
  pugi::xml_document doc;
  const MemberRead got = read_member(z.get(), "word/document.xml", DOCX_XML_MAX_BYTES, xml);
  if (got == MemberRead::too_big) {
    r.error = path_utf8(file.filename()) + " is too big to read: its text part is over " +
              size_text(DOCX_XML_MAX_BYTES) + ".";
    return r;
  }
  if (got != MemberRead::ok || !doc.load_buffer(xml.data(), xml.size())) {
    r.error = path_utf8(file.filename()) + " isn't a Word document I can read.";
    return r;
  }
  std::vector<std::string> paras;
  paragraphs(doc.document_element(), paras);
  for (size_t i = 0; i < paras.size(); ++i) r.text += (i ? "\n" : "") + paras[i];
  r.ok = true;
  return r;
}

std::string write_docx(const fs::path& file, const std::string& text) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  auto root = doc.append_child("w:document");
  root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  auto body = root.append_child("w:body");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto run = body.append_child("w:p").append_child("w:r");
    line = xml_safe(line);
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      std::string piece = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
      if (!piece.empty()) {
        auto t = run.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text() = piece.c_str();
      }
      if (tab == std::string::npos) break;
      run.append_child("w:tab");
      from = tab + 1;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::ostringstream xml;
  doc.save(xml, "", pugi::format_raw);

  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "</Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  // Built in memory, then written like any other file, so that an existing
  // document keeps its permissions and a link to one is written through.
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &zerr) : nullptr;
  if (!archive) {
    std::string why = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    if (memory) zip_source_free(memory);
    return "I couldn't build the Word document (" + why + ").";
  }
  zip_error_fini(&zerr);
  zip_source_keep(memory);  // the archive's close would free it; the bytes are read from it after
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(memory, zip_source_free);
  ZipPtr z(archive);
  if (!add_buffer(z.get(), "[Content_Types].xml", types) || !add_buffer(z.get(), "_rels/.rels", rels) ||
      !add_buffer(z.get(), "word/document.xml", xml.str()))
    return "I couldn't build the Word document (" + std::string(zip_strerror(z.get())) + ").";
  std::string why = finish(std::move(z));
  if (!why.empty()) return why;
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(memory, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(memory) != 0)
    return "I couldn't build the Word document.";
  bytes.resize(size_t(st.size));
  const zip_int64_t got = zip_source_read(memory, bytes.data(), st.size);
  zip_source_close(memory);
  if (got != zip_int64_t(st.size)) return "I couldn't build the Word document.";
  return write_file_atomic(file, bytes);
}

TextRead read_pdf(const fs::path& file, int max_pages) {
  TextRead r;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path_utf8(file)));
  if (!doc || doc->is_locked()) {
    r.error = path_utf8(file.filename()) + " isn't a PDF I can read.";
    return r;
  }
  const int pages = doc->pages();
  const int count = std::min(pages, max_pages);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string text;
    if (page) {
      poppler::byte_array bytes = page->text().to_utf8();
      text.assign(bytes.begin(), bytes.end());
    }
    r.text += (i ? "\n" : "") + text;
  }
  r.cut = pages > count;
  r.ok = true;
  return r;
}

std::string write_zip(const fs::path& source, const fs::path& archive) {
  std::string error;
  ZipPtr z = create_archive(archive, error);
  if (!z) return error;
  const std::string top = path_utf8(source.filename());
  auto add_file = [&](const fs::path& file, const std::string& name) {
    zip_source_t* src = zip_source_file(z.get(), path_utf8(file).c_str(), 0, -1);
    if (!src || zip_file_add(z.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      return false;
    }
    return true;
  };
  std::error_code ec;
  if (fs::is_directory(source, ec)) {
    if (zip_dir_add(z.get(), top.c_str(), ZIP_FL_ENC_UTF_8) < 0) return zip_strerror(z.get());
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = top + "/" + path_utf8(it->path().lexically_relative(source).generic_string());
      std::error_code e2;
      bool ok = it->is_directory(e2) ? zip_dir_add(z.get(), name.c_str(), ZIP_FL_ENC_UTF_8) >= 0
                                     : add_file(it->path(), name);
      if (!ok) return zip_strerror(z.get());
    }
    if (ec) return ec.message();
  } else if (!add_file(source, top)) {
    return zip_strerror(z.get());
  }
  return finish(std::move(z));
}

bool zip_members(const fs::path& archive, std::vector<std::string>& names, std::string& error) {
  ZipPtr z = open_for_reading(archive, error);
  if (!z) return false;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!name) {
      error = path_utf8(archive.filename()) + " is damaged (" + zip_strerror(z.get()) + ").";
      return false;
    }
    names.emplace_back(name);
  }
  return true;
}

std::string check_unpacked_size(const fs::path& archive, const UnzipLimits& limits) {
  std::string error;
  ZipPtr z = open_for_reading(archive, error);
  if (!z) return error;
  const std::string name = path_utf8(archive.filename());
  uint64_t total = 0;
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    if (st.size > limits.member)
      return name + " holds a file of more than " + size_text(limits.member) + "; not extracting.";
    total += st.size;
    if (total > limits.total) return name + " would unpack to more than " + size_text(limits.total) + "; not extracting.";
  }
  return "";
}

namespace {

bool zip_member_is_folder(const std::string& name, uint8_t opsys, uint32_t attributes) {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  constexpr uint32_t DOS_FOLDER = 0x10, UNIX_TYPE = 0170000, UNIX_FOLDER = 0040000;
  if (opsys == ZIP_OPSYS_UNIX) return ((attributes >> 16) & UNIX_TYPE) == UNIX_FOLDER;
  return opsys == ZIP_OPSYS_DOS && (attributes & DOS_FOLDER) != 0;
}

}  // namespace

std::string extract_zip(const fs::path& archive, const std::vector<fs::path>& places, const UnzipLimits& limits,
                        UnzipFailure* failure) {
  UnzipFailure ignored = UnzipFailure::none;
  UnzipFailure& kind = failure ? *failure : ignored;
  kind = UnzipFailure::damaged;
  std::string error;
  ZipPtr z = open_for_reading(archive, error);
  if (!z) return error;
  const std::string archive_name = path_utf8(archive.filename());
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  if (n != zip_int64_t(places.size())) return archive_name + " changed while it was read.";
  uint64_t total = 0;
  std::vector<char> buf(std::max<size_t>(limits.chunk, 1));
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    const fs::path& place = places[size_t(i)];
    std::error_code ec;
    uint8_t opsys = 0;
    uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z.get(), zip_uint64_t(i), 0, &opsys, &attributes) != 0) {
      opsys = 0;
      attributes = 0;
    }
    kind = UnzipFailure::write;
    if (zip_member_is_folder(name ? name : "", opsys, attributes)) {
      fs::create_directories(place, ec);
      if (ec) return ec.message();
      continue;
    }
    fs::create_directories(place.parent_path(), ec);
    if (ec) return ec.message();
    kind = UnzipFailure::damaged;
    zip_file_t* f = zip_fopen_index(z.get(), zip_uint64_t(i), 0);
    if (!f) return archive_name + " is damaged (" + zip_strerror(z.get()) + ").";
    std::ofstream out(place, std::ios::binary | std::ios::trunc);
    zip_int64_t got = 0;
    uint64_t written = 0;
    std::string over;
    while (out && (got = zip_fread(f, buf.data(), buf.size())) > 0) {
      if (written + uint64_t(got) > limits.member) over = size_text(limits.member) + " for one file";
      else if (total + uint64_t(got) > limits.total) over = size_text(limits.total) + " in all";
      if (!over.empty()) break;
      out.write(buf.data(), std::streamsize(got));
      written += uint64_t(got);
      total += uint64_t(got);
    }
    bool bad = got < 0;
    zip_fclose(f);
    if (!over.empty()) {
      out.close();
      fs::remove(place, ec);
      kind = UnzipFailure::too_big;
      return archive_name + " unpacks to more than it lists; I stopped before writing past " + over + ".";
    }
    if (bad) return archive_name + " is damaged (a member can't be read).";
    kind = UnzipFailure::write;
    if (!out) return "I couldn't write " + path_utf8(place) + ".";
  }
  kind = UnzipFailure::none;
  return "";
}

}  // namespace pelbo::file_formats
