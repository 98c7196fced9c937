// What the Processes page decides without the toolkit: the read cycle (one
// read at a time, the next one 3 s after each answer while the page is
// shown), the sort and the filter, what the table and the subtitle show,
// ending a process after a confirmation, and the status line that empties
// itself after 7 s. The view does the reading, the ending and the drawing
// through the hands it gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app_window/pages/page_model.h"
#include "base/json.h"

namespace pelbo {

inline constexpr long long PROCESS_REFRESH_MS = 3000;
inline constexpr std::size_t PROCESS_ROWS = 40;
inline constexpr long long PROCESS_FILTER_MS = 120;
inline constexpr long long PROCESS_STATUS_MS = 7000;
inline constexpr long long PROCESS_REREAD_MS = 1200;
inline constexpr int PROCESS_READ_LIMIT = 1000;

// What the table and the subtitle show for the rows of the last answer,
// the sort ("memory", else by CPU) and the filter entry's text.
struct ProcessesRender {
  Json rows = Json::array();  // at most PROCESS_ROWS
  std::string empty_text;
  std::string subtitle;
};
ProcessesRender render_processes(const Json& data, const std::string& sort, const std::string& filter);

// The page's hands on its view and on the engine.
struct ProcessesView {
  // Reads the processes in the worker pool; exactly one of the two is
  // called later on the window thread: `done` with the rows, or `failed`
  // with the failure's text.
  std::function<void(const std::string& sort, bool fresh, std::function<void(Json)> done,
                     std::function<void(std::string)> failed)>
      read;
  // Ends the process in the worker pool; `done` gets the ActionResult (a
  // failure counts as {success false, error: its text}).
  std::function<void(const Json& pid, std::function<void(Json)> done)> kill;
  // Asks the danger question; `yes` runs once on confirmation.
  std::function<void(const std::string& heading, const std::string& message, const std::string& confirm_text,
                     std::function<void()> yes)>
      confirm;
  std::function<void(const Json& rows, const std::string& empty_text)> set_rows;
  std::function<void(const std::string& text)> subtitle;
  std::function<void(const std::string& text, const std::string& color)> status;
  std::function<std::string()> filter_text;
  // True while the page is shown and the window is not closing.
  std::function<bool()> shown;
};

class ProcessesModel {
 public:
  ProcessesModel(PageEnv env, ProcessesView view);

  PageEnv env;
  ProcessesView view;
  Json data = Json::array();  // the rows of the last answer, in its order
  std::string sort = "cpu";
  bool in_flight = false;
  // An answer came while the page was hidden: drawn at the next showing.
  bool stale = false;
  OneShot refresh_timer, filter_timer, status_timer, reread_timer;
  std::string status_text, status_color;

  // Reads at once: fresh while no rows came yet. Draws an answer taken
  // while hidden.
  void on_show();
  // Stops the cycle; a read in flight still lands its rows but draws and
  // arms nothing.
  void on_hide();
  void refresh(bool fresh = false);
  void render();
  // The sort switch: "Memory" sorts by memory, anything else by CPU.
  void choose_sort(const std::string& choice);
  // A key released in the filter entry.
  void filter_key();
  // A click on a row's pill.
  void end_task(const Json& row);
  // Replaces the status line; unless it is to stay, it empties 7 s later.
  void set_status(const std::string& text, const std::string& color, bool stay = false);

 private:
  void answered(Json rows);
  void failed(const std::string& error);
  void arm_next();
  void ended(const Json& pid, const std::string& name, const Json& result);
};

}  // namespace pelbo
