// The Server page's Terminal tab: a live shell drawn by a TerminalView over
// a TerminalLink, or one bash command at a time through the server action
// run_shell, with its output and a history of the commands typed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app_window/server/server_page.h"
#include "app_window/server/server_terminal_model.h"
#include "tk/button.h"
#include "tk/entry.h"

namespace pelbo {

class TerminalView;

class ServerTerminal : public ServerTab {
 public:
  explicit ServerTerminal(ServerPage& page);
  ~ServerTerminal() override;

  std::string build(const std::string& parent) override;
  void shown() override;
  void ready(bool ready, const std::string& hint) override;
  void term_closed(bool quiet) override;

  // Whether live shells can be made (a link factory exists).
  bool live_available() const;
  void set_mode(const std::string& mode);
  // Opens a fresh live session, closing the current one first.
  void term_connect();
  // Input from the view, for a connecting or open session only.
  void term_send(const std::string& data);
  void term_resized(int cols, int rows);
  // One event of the link with session id `sid`, on the UI thread.
  void term_event(const std::string& sid, const TerminalEvent& event);
  void term_ended(const std::string& text, const std::string& color);
  // The runner.
  void term_run();
  void term_done(const Json& answer);
  void term_write(const std::string& text, const std::string& tag);
  void term_history(int step);
  void term_clear();
  void term_copy();
  void term_status(const std::string& text, const std::string& color);
  std::string server_name() const;

  ServerPage& page;
  std::string frame, bar, status, live, runner, output, command, hint;
  std::unique_ptr<tk::Segmented> modes;
  std::optional<tk::Button> new_session, copy_button, clear_button, run_button;
  std::optional<tk::Entry> folder;
  std::unique_ptr<TerminalView> view;
  CommandHistory history;
  OutputLines lines;
  bool busy = false;
  std::string status_color = DIM;

 private:
  void layout();
  void render_buttons();
  bool welcome_ = false;  // the runner's opening line is still shown
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace pelbo
