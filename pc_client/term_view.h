// The widget that shows a live shell: one text widget holding the scrollback
// followed by the live screen rows, so that wheel scrolling, selecting and
// copying are the text widget's own. It owns a VTEmulator, applies the
// host's output in frames, redraws only the rows that changed, draws the
// cursor, turns keys, pastes and the emulator's replies into text for the
// host, and fits the terminal's size to the widget.
//
// Text line S+y+1 is always screen row y, S being the number of scrollback
// lines above the live rows. Host text reaches the toolkit only as words of
// a command, never inside a script.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vt/vt_emulator.h"

namespace pelbo {

namespace tk {
class Interp;
}
class UiTimer;

// From the first output of a batch to its drawing.
constexpr long long FRAME_MS = 33;
// From the last change of the widget's size to the fit.
constexpr long long FIT_MS = 120;

// The scrollbar the owner makes for the text widget: its path (placed in the
// view's grid), the command for the text widget's -yscrollcommand, and
// whatever must live as long as the view.
struct TerminalScrollbar {
  std::string path;
  std::string set_command;
  std::shared_ptr<void> keep;
};

struct TerminalViewOptions {
  std::string family = "Courier";
  int size = -13;  // the toolkit's rule: negative is pixels
  std::string fg = "#CBD5E1";
  std::string bg = "#0B0F19";
  std::string accent = "#00F2FE";
  std::string select_bg = "#1E3A4A";
  std::function<void(const std::string&)> on_input;
  std::function<void(int cols, int rows)> on_resize;   // may be empty
  std::function<void(const std::string&)> on_copied;  // empty: the toolkit's clipboard
  // Given the view's frame and the text widget's vertical view command;
  // empty: a plain toolkit scrollbar.
  std::function<TerminalScrollbar(const std::string& parent, const std::vector<std::string>& command)>
      make_scrollbar;
  int pad = 6;
  UiTimer* timer = nullptr;  // none: the interpreter's own timers
};

// The terminal size for a text area of width x height pixels (the widget's
// size less its margins), each way on its own: an area fewer than 4 cells
// across keeps the `current` columns, one fewer than 3 lines down keeps the
// current rows.
std::pair<int, int> fit_size(int width, int height, int cell_width, int line_height, std::pair<int, int> current);

// The text index offset of cell column `x` in a row: the characters the
// row's runs hold before it (a wide character is one, and the toolkit counts
// one above U+FFFF as two).
int text_column(const std::vector<VTCell>& cells, int x);

class TerminalView {
 public:
  TerminalView(tk::Interp& tk, const std::string& master, TerminalViewOptions options);
  // Cancels the pending frame and fit, then destroys the widget.
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  const std::string path;  // the frame
  const std::string text;  // the text widget
  // While false no key, paste or reply reaches on_input and no cursor shows.
  bool enabled = true;

  void feed(std::string_view data);
  void feed(const char* data) { feed(std::string_view(data)); }
  void feed(std::string&& data);
  // A bracketed line of the owner's own, on a line of its own.
  void notice(const std::string& message);
  void reset();
  void clear();
  std::pair<int, int> size() const { return {cols_, rows_}; }
  std::string selection();
  bool copy_selection();
  void paste();
  void select_all();
  void fit();
  void resize_to(int cols, int rows);
  void focus_term();
  // Applies pending output and draws now.
  void run_frame();

  // What tests and the bench look at.
  int scrollback() const { return scrollback_; }
  long long parses() const { return parses_; }
  long long frames() const { return frames_; }
  long long fits() const { return fits_; }
  bool frame_pending() const { return !frame_timer_.empty(); }
  const VTEmulator& emulator() const { return *emu_; }
  std::vector<std::string> style_tags() const;

 private:
  using StyleKey = std::tuple<std::string, std::string, int>;
  void reply(const std::string& text);
  // A frame, following the output afterwards when `follow` says so, or
  // when the view was following before (see was_following).
  void draw_frame(std::optional<bool> follow);
  // Whether the view follows the output: its end is in sight, or it was
  // when the last frame ended and only the widget's size changed since.
  bool was_following();
  void on_key(const std::string& keysym, const std::string& ch, unsigned state);
  void open_menu(int x, int y);
  void on_configure();
  void schedule_fit();
  void schedule_frame();
  void fill_live_rows();
  void apply_scrollback(const ScrollbackChange& change);
  void apply_reverse();
  void configure_tag(const std::string& name, const CellStyle& style);
  void draw_row(int y, int keep);
  std::string tag_for(const CellStyle& style);
  void place_cursor();
  void raise_tags();
  void see_end();
  bool following();
  void editable(bool on);
  bool exists();

  tk::Interp& tk_;
  TerminalViewOptions o_;
  std::unique_ptr<UiTimer> own_timer_;
  UiTimer* timer_;
  std::string font_, bold_font_, menu_;
  TerminalScrollbar scrollbar_;
  std::unique_ptr<VTEmulator> emu_;
  int cols_ = 80;
  int rows_ = 24;
  int scrollback_ = 0;
  std::vector<std::string> pending_;
  std::string frame_timer_, fit_timer_;
  std::optional<int> cursor_row_;
  bool all_rows_ = false;
  std::string cursor_look_;
  std::map<StyleKey, std::string> tags_;
  bool reversed_ = false;   // drawn with the default colours swapped (DECSCNM)
  int frame_height_ = -1;   // the widget's height when the last frame ended, or the bottom pad last changed it
  bool ended_at_end_ = true;  // the end was in sight when the last frame ended, or the user last scrolled
  std::pair<int, int> fitted_{-1, -1};  // the text widget's width and the frame's height the last fit used
  int bottom_pad_ = 0;                  // below the text widget: the pixels left over from the rows
  long long parses_ = 0, frames_ = 0, fits_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelbo
