// The file formats the file tools read and write beyond plain text: Word
// documents (read and a minimal writer), PDF text, and zip archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelbo::file_formats {

// The most of a Word document's text part (word/document.xml) that is read.
inline constexpr uint64_t DOCX_XML_MAX_BYTES = uint64_t(64) << 20;
// The most that unpacking one archive writes: per member and in all.
inline constexpr uint64_t UNZIP_MEMBER_MAX_BYTES = uint64_t(4) << 30;
inline constexpr uint64_t UNZIP_TOTAL_MAX_BYTES = uint64_t(8) << 30;

struct UnzipLimits {
  uint64_t member = UNZIP_MEMBER_MAX_BYTES;
  uint64_t total = UNZIP_TOTAL_MAX_BYTES;
  size_t chunk = 65536;  // bytes read and written at a time
};

// What stopped an extraction, for callers that word their own sentences.
enum class UnzipFailure { none, damaged, too_big, write };

struct TextRead {
  bool ok = false;
  std::string text;
  bool cut = false;   // pages were left unread
  std::string error;  // a sentence, when !ok
};

// The paragraphs' text joined by line feeds; tabs and line breaks inside a
// paragraph come back as "\t" and "\n".
TextRead read_docx(const std::filesystem::path& file);
// A new document with one paragraph per line of `text`. Empty on success,
// else the reason.
std::string write_docx(const std::filesystem::path& file, const std::string& text);

// The text of the first `max_pages` pages joined by line feeds; `cut` when
// the document has more.
TextRead read_pdf(const std::filesystem::path& file, int max_pages);

// Writes `source` (a file, or a folder with its whole tree) into a new
// archive at `archive` under its own name. Empty on success, else the reason.
std::string write_zip(const std::filesystem::path& source, const std::filesystem::path& archive);

// The member names of an archive, as stored. False with `error` set when it
// cannot be read.
bool zip_members(const std::filesystem::path& archive, std::vector<std::string>& names, std::string& error);
// Empty when the sizes the archive lists for its members stay within the
// limits, else the sentence that refuses it.
std::string check_unpacked_size(const std::filesystem::path& archive, const UnzipLimits& limits = {});
// Writes every member to its place in `places` (one per member, in the
// archive's order, already checked by the caller); a member is a folder when
// its name ends in a slash or a backslash or its attributes mark it so. The bytes are counted as
// they come, whatever the archive lists: a member that would pass a limit
// is not written past it, its partial file is removed and extracting stops.
// Empty on success; `failure`, when given, says what kind of fault it was.
std::string extract_zip(const std::filesystem::path& archive,
                        const std::vector<std::filesystem::path>& places, const UnzipLimits& limits = {},
                        UnzipFailure* failure = nullptr);

}  // namespace pelbo::file_formats
