// The file formats the file tools read and write beyond plain text: Word
// documents (read and a minimal writer), PDF text, and zip archives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelbo::file_formats {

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
// Writes every member to its place in `places` (one per member, in the
// archive's order, already checked by the caller). Empty on success.
std::string extract_zip(const std::filesystem::path& archive,
                        const std::vector<std::filesystem::path>& places);

}  // namespace pelbo::file_formats
