#include "app_window/pages/chat_layout.h"

#include <algorithm>
#include <cmath>

namespace pelbo {

ChatMetrics ChatMetrics::scaled(const std::function<int(double)>& px) {
  ChatMetrics m;
  for (int* v : {&m.r, &m.margin, &m.pad_x, &m.pad_y, &m.gap, &m.avatar, &m.avatar_gap, &m.meta_dx, &m.meta_dy,
                 &m.wrap_min, &m.wrap_max, &m.wrap_cut})
    *v = px(*v);
  return m;
}

UserPlacement user_text_anchor(const ChatMetrics& m, int width, double y) {
  const double right = width - m.margin;
  return {right - m.pad_x, y + m.pad_y};
}

ChatBox user_bubble(const ChatMetrics& m, int width, double y, const ChatBox& text) {
  const double right = width - m.margin;
  const double left = std::min(text.x0 - m.pad_x, right - m.min_bubble());
  return whole_bubble(m, {left, y, right, text.y1 + m.pad_y}, true);
}

AssistantPlacement assistant_anchors(const ChatMetrics& m, double y) {
  const double tx = m.assistant_text_x();
  return {static_cast<double>(m.margin), y, tx, y + m.pad_y};
}

AssistantFrame assistant_frame(const ChatMetrics& m, double y, const ChatBox& text) {
  const double tx = m.assistant_text_x();
  const double left = tx - m.pad_x;
  const double bottom = text.y1 + m.pad_y;
  AssistantFrame f;
  f.bubble = whole_bubble(m, {left, y, std::max(text.x1 + m.pad_x, left + m.min_bubble()), bottom}, false);
  f.meta_x = left + m.meta_dx;
  f.meta_y = bottom + m.meta_dy;
  return f;
}

double assistant_end(const AssistantFrame& frame, bool meta_shown, const ChatBox& meta) {
  if (meta_shown && meta.y1 > frame.bubble.y1) return meta.y1;
  return frame.bubble.y1;
}

ChatBox whole_bubble(const ChatMetrics& m, const ChatBox& box, bool keep_right) {
  ChatBox b{std::nearbyint(box.x0), std::nearbyint(box.y0), std::nearbyint(box.x1), std::nearbyint(box.y1)};
  if (b.x1 - b.x0 < m.min_bubble()) {
    if (keep_right)
      b.x0 = b.x1 - m.min_bubble();
    else
      b.x1 = b.x0 + m.min_bubble();
  }
  // A bubble is at least its two corners tall, so the corner images never overlap.
  if (b.y1 - b.y0 < 2 * m.r) b.y1 = b.y0 + 2 * m.r;
  return b;
}

int chat_wrap(const ChatMetrics& m, int width) {
  const int wide = static_cast<int>(width * 0.66 - m.wrap_cut);
  return std::max(m.wrap_min, std::min(m.wrap_max, wide));
}

int region_height(int content, int canvas) { return std::max(content, canvas); }

bool scroll_needed(int content, int canvas) { return content > canvas + 1; }

bool at_bottom(bool scrollbar_shown, double last_fraction) { return !scrollbar_shown || last_fraction >= 0.995; }

std::string thinking_text(int step, double elapsed) {
  std::string text = "Thinking" + std::string(static_cast<std::size_t>(((step % 4) + 4) % 4), '.');
  if (elapsed >= 3) text += "  " + std::to_string(static_cast<long long>(elapsed)) + "s";
  return text;
}

}  // namespace pelbo
