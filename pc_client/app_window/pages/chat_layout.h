// Where the pieces of a conversation go, as pure functions of measured
// boxes: the canvas places a message's text, measures it, and these rules
// give the bubble around it, the avatar and meta line of an assistant
// message, where the message ends, the wrap width for a canvas width, and
// whether the content needs a scrollbar. Every length is in device pixels,
// made from the logical lengths by the caller's `px`.
#pragma once

#include <functional>
#include <string>

namespace pelbo {

inline constexpr int MAX_CHAT_ROWS = 120;
// The roles: the user's messages, and the assistant's (any role other than
// the user's draws as the assistant).
inline constexpr const char* USER_ROLE = "user";
inline constexpr const char* PELBO_ROLE = "pelbo";

// A box on the canvas: left, top, right, bottom.
struct ChatBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ChatBox&) const = default;
};

// The lengths of the conversation at one scale.
struct ChatMetrics {
  int r = 14;         // the bubble's corner radius
  int margin = 16;    // from the canvas's sides
  int pad_x = 14;     // text to the bubble's sides
  int pad_y = 8;      // text to the bubble's top and bottom
  int gap = 14;       // between messages, and above the first
  int avatar = 30;    // the small avatar's side
  int avatar_gap = 10;
  int meta_dx = 6;    // the meta line right of the bubble's left edge
  int meta_dy = 4;    // the meta line below the bubble
  int wrap_min = 220, wrap_max = 720, wrap_cut = 40;

  // The lengths above through `px`.
  static ChatMetrics scaled(const std::function<int(double)>& px);
  // The narrowest bubble: two corners and 2.
  int min_bubble() const { return 2 * r + 2; }
  // The left edge of an assistant message's text.
  int assistant_text_x() const { return margin + avatar + avatar_gap + pad_x; }
};

// A user message laid out at `y`: the text's top-right corner goes to
// `text_anchor`; once the text is there and measured, `bubble` gives its
// bubble, whose bottom is where the message ends.
struct UserPlacement {
  double anchor_x = 0, anchor_y = 0;
};
UserPlacement user_text_anchor(const ChatMetrics& m, int width, double y);
ChatBox user_bubble(const ChatMetrics& m, int width, double y, const ChatBox& text);

// An assistant message laid out at `y`: the avatar's and the text's top-left
// corners; from the measured text, the bubble and the meta line's top-left
// corner; from the measured meta line, where the message ends.
struct AssistantPlacement {
  double avatar_x = 0, avatar_y = 0, text_x = 0, text_y = 0;
};
AssistantPlacement assistant_anchors(const ChatMetrics& m, double y);
struct AssistantFrame {
  ChatBox bubble;
  double meta_x = 0, meta_y = 0;
};
AssistantFrame assistant_frame(const ChatMetrics& m, double y, const ChatBox& text);
// The message's lower end: the meta line's bottom when it has text and
// reaches lower than the bubble, else the bubble's.
double assistant_end(const AssistantFrame& frame, bool meta_shown, const ChatBox& meta);

// The bubble's box taken to whole pixels and never narrower than its two
// corners and 2 (a user bubble keeps its right edge, others their left).
ChatBox whole_bubble(const ChatMetrics& m, const ChatBox& box, bool keep_right);

// The wrap width of the text items for a canvas `width` wide: 0.66 of it
// less 40, held between 220 and 720.
int chat_wrap(const ChatMetrics& m, int width);

// The scroll region's height for the content and canvas heights, and
// whether the content needs the scrollbar (more than 1 pixel too tall).
int region_height(int content, int canvas);
bool scroll_needed(int content, int canvas);
// The view is at the bottom while no scrollbar shows or the visible part
// reaches 99.5 % of the region.
bool at_bottom(bool scrollbar_shown, double last_fraction);

// The placeholder's text at animation step `step`, `elapsed` seconds after
// it was added: "Thinking" and step mod 4 dots; from 3 s on two blanks, the
// whole seconds and "s".
std::string thinking_text(int step, double elapsed);

}  // namespace pelbo
