// The window's reusable dialogs, each made once and then shown and hidden
// again and again: a question before something destructive (ConfirmDialog),
// a link or note for a phone (QuickDropDialog), a one-line question
// (PromptDialog) and a scrolling viewer of a long text from the server
// (ServerTextDialog). The first three are modal: they hold the input grab
// while open. All live on the window's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "tk/button.h"
#include "tk/entry.h"

namespace pelbo {

class PelboDesktopApp;
class ThinScrollbar;

// Where a dialog of w x h pixels sits over the main window whose top-left
// corner is (x, y) and whose size is width x height: centred across, a third
// of the way down but at least 40 pixels below the top, never negative.
struct DialogSpot {
  int x = 0, y = 0;
  bool operator==(const DialogSpot&) const = default;
};
DialogSpot dialog_spot(int x, int y, int width, int height, int w, int h);

// The record the quick-drop dialog hands on, from the content and title as
// typed: {url, title} for a link (with its scheme), {text, title} for a
// note; the title "From Pelbo PC" when blank. None when the content is blank.
std::optional<Json> quickdrop_payload(const std::string& content, const std::string& title);

// What keeps a prompt's trimmed answer from being accepted: "Type something
// first." when it is empty, else the check's sentence; none when it passes.
using PromptCheck = std::function<std::optional<std::string>(const std::string& text)>;
std::optional<std::string> prompt_problem(const std::string& text, const PromptCheck& validate);

// Whether a line of loaded text is shown in the error style: it holds
// "error", "exception" or "traceback" in any letter case.
bool is_error_line(const std::string& line);

// The base of the dialogs: a top-level window in CARD, withdrawn until
// opened, kept above the main window without a taskbar button of its own,
// closed by Escape and by its close button.
class Dialog {
 public:
  Dialog(PelboDesktopApp& app, const std::string& title);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  PelboDesktopApp& app;
  std::string window;

  // Places and shows the dialog over the main window; 60 ms later it takes
  // the input grab and the focus (see grabs()).
  void open();
  // Releases the grab, hides the dialog and gives the focus back to the main
  // window; refusals of the system are ignored.
  void close();
  virtual void focus_first() {}
  bool is_open() const;
  // "Cancel" of the modal dialogs.
  std::optional<tk::Button> cancel_button;

 protected:
  // False for a dialog that leaves the main window usable while it is open.
  virtual bool grabs() const { return true; }
  // The body frame of the modal dialogs' common layout (CARD, 22 in from
  // the sides, 20 from top and bottom), gridded in the window.
  std::string make_body(double padx = 22, double pady = 20);
  // A plain label on CARD.
  std::string label(const std::string& parent, const std::string& text, const std::string& font,
                    const std::string& color, int wrap = 0);
  // An entry of the dialogs' look, `width` x `height` units, text `size`.
  tk::Entry entry(const std::string& parent, double width, double height, double size);
  // The buttons row: "Cancel" (secondary, 92 wide) and the confirming
  // button `ok` 8 to its right; gives the row's frame.
  std::string make_buttons(const std::string& parent);
  // The error line (11, SOFT_RED, 16 high, 6 below the field) in `row` of
  // the body and the buttons 8 below it, with a primary confirming button
  // (100 wide, with `icon`) made into `ok`; gives the error line.
  std::string error_and_buttons(const std::string& body, int row, const std::string& ok_text, const std::string& icon,
                                std::function<void()> accept, std::optional<tk::Button>& ok);

  // Held weakly by timers and late answers: gone with the dialog.
  std::weak_ptr<bool> alive() const { return alive_; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string grab_job_;
};

// Asks before something destructive or consequential.
class ConfirmDialog : public Dialog {
 public:
  explicit ConfirmDialog(PelboDesktopApp& app);

  // Sets the texts and the look (danger: the red error badge and a danger
  // button; else the cyan info badge and a primary button), stores the
  // callback and opens with the focus on the OK button. Return or OK runs
  // the callback once, after the dialog closed; Return while "Cancel" has
  // the focus cancels.
  void ask(const std::string& heading, const std::string& message, const std::string& confirm_text,
           std::function<void()> on_confirm, bool danger = true);
  void focus_first() override;
  // What Return and OK do.
  void _confirm();

  // For tests and pages: the widgets.
  std::string heading, message, badge;
  std::optional<tk::Button> ok_danger, ok_primary;
  bool danger = true;
  tk::Button& ok_button() { return danger ? *ok_danger : *ok_primary; }

 private:
  void _on_return();
  std::function<void()> on_confirm_;
};

// Types a link or a note to open or show on a phone.
class QuickDropDialog : public Dialog {
 public:
  explicit QuickDropDialog(PelboDesktopApp& app);

  // Heads the dialog "Send to <device_name>", empties both entries and the
  // error line, stores the callback and opens with the focus in the content.
  void ask(const std::string& device_name, std::function<void(const Json& payload)> on_send);
  void focus_first() override;
  // What Return in either entry and "Send" do.
  void _send();

  std::string heading, explanation, error;
  std::optional<tk::Entry> content, title;
  std::optional<tk::Button> send;

 private:
  std::function<void(const Json&)> on_send_;
};

// A modal one-line question.
class PromptDialog : public Dialog {
 public:
  explicit PromptDialog(PelboDesktopApp& app);

  // Sets the texts, fills the entry with `value`, clears the error line,
  // stores the callback and the check, and opens with the whole text
  // selected. OK or Return accepts the trimmed text when it passes.
  void ask(const std::string& heading, const std::string& message, const std::string& value,
           const std::string& ok_text, std::function<void(const std::string& text)> on_ok,
           PromptCheck validate = {});
  void focus_first() override;
  void _accept();

  std::string heading, message, error;
  std::optional<tk::Entry> input;
  std::optional<tk::Button> ok;

 private:
  std::function<void(const std::string&)> on_ok_;
  PromptCheck validate_;
};

class ServerTextDialog;

// How a loader answers the text viewer, on the window's thread: done(text),
// or done(std::nullopt, error). An answer for a load that is no longer the
// latest, or after the viewer is gone, is dropped.
class TextDone {
 public:
  void operator()(const std::string& text) const;
  void operator()(std::nullopt_t, const std::string& error) const;

 private:
  friend class ServerTextDialog;
  TextDone(std::weak_ptr<bool> alive, ServerTextDialog* dialog, long long seq)
      : alive_(std::move(alive)), dialog_(dialog), seq_(seq) {}
  std::weak_ptr<bool> alive_;
  ServerTextDialog* dialog_;
  long long seq_;
};
// Starts a read away from the window's thread and later calls `done` there.
using TextLoader = std::function<void(TextDone done)>;

// A non-modal viewer of a long text (a log, a file) in a scrolling
// monospace box, with Refresh, Copy and Close.
class ServerTextDialog : public Dialog {
 public:
  explicit ServerTextDialog(PelboDesktopApp& app);
  ~ServerTextDialog() override;

  // Titles the window and the heading with `name`, shows "Loading…", opens
  // (or raises an open viewer) and loads.
  void show(const std::string& name, TextLoader load);
  // Loads again with the stored loader; nothing without one.
  void refresh();
  // Puts the shown text on the clipboard; nothing when empty.
  void copy();

  std::string name;
  std::string value;  // the text shown
  long long seq = 0;
  // The widgets.
  std::string heading, status, text;
  std::optional<tk::Button> refresh_button, copy_button, close_button;
  std::unique_ptr<ThinScrollbar> scrollbar;

 protected:
  bool grabs() const override { return false; }

 private:
  friend class TextDone;
  void _done(long long seq, const std::optional<std::string>& text, const std::string& error);
  void _write(const std::string& text, const std::string& note);
  void _status(const std::string& text, const std::string& color);
  TextLoader load_;
};

}  // namespace pelbo
