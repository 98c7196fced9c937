// The Files tab without the toolkit: sizes, server paths, names the
// prompts refuse, the list's monospace rows, the listing state (the newest
// listing wins), the status lines and which buttons are enabled.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace pelbo {

inline constexpr const char* FILE_NAME_ERROR = "A name can't contain “/” or be “.” or “..”.";
inline constexpr const char* SERVER_INBOX = "pelbo-inbox";

// "512 B", "1.5 KB", … "TB", each step 1024; empty for no number.
std::string fmt_bytes(const Json& n);
// The name inside the folder: "~/" for an empty folder (the home folder).
std::string server_path_join(const std::string& folder, const std::string& name);
// Why a name can't be used; none when it is fine.
std::optional<std::string> file_name_error(const std::string& name);
// Name (cut with "…" and padded to name_w), size (right-aligned in 9) and
// time, joined by two blanks.
std::string file_row_text(const Json& entry, int name_w, double now);
// The row width in characters for a list `width` pixels wide whose "0" is
// `char_w` pixels: 90 before the list has a size, else at least 40.
int files_row_width(int width, int char_w, int pad);
// The name column for a row width.
inline int files_name_width(int row_w) { return row_w - 34 < 16 ? 16 : row_w - 34; }

bool is_folder(const Json& entry);
std::string entry_name(const Json& entry);

struct FileButtons {
  bool open = false, download = false, rename = false, copy = false, move = false, zip = false, unzip = false,
       remove = false, mkdir = false, up = false;
};

class FilesModel {
 public:
  std::optional<std::string> listed;  // none until the first good listing; "" the top level
  Json parent;
  Json entries = Json::array();
  bool busy = false;
  long long seq = 0;

  bool at_top() const { return !listed || listed->empty(); }
  // Starts a listing: its number and the status line "Opening …".
  long long begin(const std::string& path, std::string& status);
  // An answer; none when dropped (not the newest). Else the status line
  // and whether it is an error.
  struct Listed {
    std::string status;
    bool error = false;
  };
  std::optional<Listed> done(long long n, const Json& res);
  // The entry at a row; none for no row.
  const Json* entry(std::optional<size_t> row) const;
  FileButtons buttons(bool ready, std::optional<size_t> row) const;
};

// The delete question's message for an entry.
std::string delete_message(const Json& entry);
// What the text viewer shows for a read's answer: the text, or an error.
struct ViewerText {
  std::optional<std::string> text;
  std::string error;
};
ViewerText viewer_text(const Json& res);

}  // namespace pelbo
