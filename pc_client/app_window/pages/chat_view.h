// The conversation of the Assistant page on one Tk canvas. Each message is a
// bubble of ten canvas items (two fill rectangles, four antialiased corner
// images, four 1-pixel edges) around a wrapped text item; an assistant
// message adds the avatar and a meta line. No widget is made per message:
// adding, updating and scrolling only create, move or reconfigure items.
// While empty the view shows a welcome block; a pending message animates
// "Thinking"; the view keeps the newest MAX_CHAT_ROWS messages and follows
// the newest while the reader is at the bottom. Window thread only.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app_window/pages/chat_layout.h"
#include "app_window/pages/page_model.h"
#include "app_window/scroll.h"
#include "imaging/rgba_image.h"

namespace pelbo {

class PelboDesktopApp;

// The four r x r quadrants (top-left, top-right, bottom-left, bottom-right)
// of a disc 2r across, drawn at 4x and reduced with Lanczos-3: in `fill`,
// or in `border` with a `fill` disc 1 pixel inside it.
std::array<RgbaImage, 4> bubble_corners(int r, const std::string& fill, const std::string& border);

struct ChatMessage {
  std::string who;   // "user", or any other role for an assistant bubble
  std::string text;  // for a placeholder, the text it was added with
  bool pending = false;
  bool error = false;
  std::string tag;  // "m" and a running number; every item of the message carries it
  std::string job;  // the animation's timer, or ""
  double t0 = 0;    // when it was added (monotonic seconds)
  double top = 0, bottom = 0;
  std::map<std::string, std::string> shape;  // the bubble's items by key
  std::string text_id, avatar, meta_id;
  std::string meta;   // the meta line's text
  bool held = true;   // false once trimmed or cleared
  int step = 0;       // the animation's next step
};
using ChatMessagePtr = std::shared_ptr<ChatMessage>;

class ChatView {
 public:
  static constexpr bool is_scroll_area = true;

  // Makes the canvas in `parent` and the scrollbar beside it (the owner
  // places the scrollbar once and hides it; the view then shows and hides
  // it in that place).
  ChatView(PelboDesktopApp& app, const std::string& parent, PageEnv env);
  ~ChatView();
  ChatView(const ChatView&) = delete;
  ChatView& operator=(const ChatView&) = delete;

  std::string canvas;
  ThinScrollbar scrollbar;

  ChatMessagePtr add(const std::string& who, const std::string& text, bool pending = false);
  // Turns a message, normally a placeholder, into its final form; nothing
  // for a message no longer held.
  void update_message(const ChatMessagePtr& m, const std::string& text, const std::string& meta = {},
                      bool error = false);
  void clear();
  bool at_bottom() const;
  void scroll_pixels(int pixels);

  // What the view holds now (for the page and the tests).
  const std::deque<ChatMessagePtr>& messages() const;
  bool scrollbar_shown() const;
  int wrap() const;
  double total_height() const;
  bool welcome_shown() const;
  // The resize work now, without waiting for the coalescing timer.
  void resize_now();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo
