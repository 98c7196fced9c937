#include <gtest/gtest.h>

#include <cmath>

#include "app_window/pages/chat_layout.h"
#include "app_window/pages/chat_view.h"

using namespace pelbo;

TEST(ChatLayout, UserBubbleHugsTheTextFromTheRight) {
  const ChatMetrics m;
  const UserPlacement a = user_text_anchor(m, 800, 14);
  EXPECT_EQ(a.anchor_x, 800 - 16 - 14);
  EXPECT_EQ(a.anchor_y, 22);
  // A long text: 14 to its left; a one-character text: two corners and 2.
  EXPECT_EQ(user_bubble(m, 800, 14, {500, 22, 770, 58}), (ChatBox{486, 14, 784, 66}));
  EXPECT_EQ(user_bubble(m, 800, 14, {769, 22, 770, 40}), (ChatBox{784 - 30, 14, 784, 48}));
  // Halves go to the even pixel.
  EXPECT_EQ(user_bubble(m, 800, 14.5, {500.5, 22, 770, 58.5}).x0, 486);
  EXPECT_EQ(user_bubble(m, 800, 14.5, {500.5, 22, 770, 58.5}).y0, 14);
}

TEST(ChatLayout, AssistantBubbleAvatarAndMeta) {
  const ChatMetrics m;
  const AssistantPlacement a = assistant_anchors(m, 100);
  EXPECT_EQ(a.avatar_x, 16);
  EXPECT_EQ(a.avatar_y, 100);
  EXPECT_EQ(a.text_x, 70);
  EXPECT_EQ(a.text_y, 108);
  AssistantFrame f = assistant_frame(m, 100, {70, 108, 300, 126});
  EXPECT_EQ(f.bubble, (ChatBox{56, 100, 314, 134}));
  EXPECT_EQ(f.meta_x, 62);
  EXPECT_EQ(f.meta_y, 138);
  EXPECT_EQ(assistant_end(f, true, {62, 138, 150, 153}), 153);
  EXPECT_EQ(assistant_end(f, false, {62, 138, 62, 153}), 134);
  // A short reply still gets a bubble of two corners and 2.
  f = assistant_frame(m, 100, {70, 108, 71, 126});
  EXPECT_EQ(f.bubble.x1 - f.bubble.x0, 30);
}

TEST(ChatLayout, WrapWidthStaysBetween220And720) {
  const ChatMetrics m;
  EXPECT_EQ(chat_wrap(m, 100), 220);
  EXPECT_EQ(chat_wrap(m, 800), 488);
  EXPECT_EQ(chat_wrap(m, 4000), 720);
  const ChatMetrics big = ChatMetrics::scaled([](double v) { return static_cast<int>(std::nearbyint(v * 1.5)); });
  EXPECT_EQ(big.r, 21);
  EXPECT_EQ(chat_wrap(big, 100), 330);
  EXPECT_EQ(chat_wrap(big, 9000), 1080);
}

TEST(ChatLayout, ScrollNeedAndBottom) {
  EXPECT_FALSE(scroll_needed(401, 400));
  EXPECT_TRUE(scroll_needed(402, 400));
  EXPECT_EQ(region_height(0, 400), 400);
  EXPECT_EQ(region_height(900, 400), 900);
  EXPECT_TRUE(at_bottom(false, 0.2));
  EXPECT_TRUE(at_bottom(true, 0.995));
  EXPECT_FALSE(at_bottom(true, 0.99));
}

TEST(ChatLayout, ThinkingSteps) {
  EXPECT_EQ(thinking_text(0, 0), "Thinking");
  EXPECT_EQ(thinking_text(1, 0.35), "Thinking.");
  EXPECT_EQ(thinking_text(3, 1.05), "Thinking...");
  EXPECT_EQ(thinking_text(4, 2.99), "Thinking");
  EXPECT_EQ(thinking_text(6, 3.0), "Thinking..  3s");
  EXPECT_EQ(thinking_text(13, 4.9), "Thinking.  4s");
}

TEST(ChatLayout, CornerImagesAreQuartersOfOneAntialiasedDisc) {
  const auto edged = bubble_corners(14, "#0F172A", "#1E293B");
  for (const RgbaImage& q : edged) {
    EXPECT_EQ(q.width, 14);
    EXPECT_EQ(q.height, 14);
  }
  const RgbaImage& tl = edged[0];
  EXPECT_LT(tl.at(0, 0)[3], 10);             // outside the disc: clear
  EXPECT_GT(tl.at(0, 13)[3], 240);           // the edge where it meets the straight edge
  EXPECT_NEAR(tl.at(0, 13)[0], 0x1E, 3);     // in the border colour
  EXPECT_NEAR(tl.at(13, 13)[2], 0x2A, 3);    // the fill inside
  EXPECT_GT(tl.at(13, 13)[3], 250);
  bool partial = false;  // antialiased: some pixels are part covered
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 14; ++x) partial = partial || (tl.at(x, y)[3] > 40 && tl.at(x, y)[3] < 215);
  EXPECT_TRUE(partial);
  // The quarters mirror each other.
  EXPECT_NEAR(edged[1].at(13, 13)[3], tl.at(0, 13)[3], 2);
  EXPECT_NEAR(edged[3].at(13, 13)[3], tl.at(0, 0)[3], 2);
  const auto plain = bubble_corners(14, "#7C3AED", "");
  EXPECT_NEAR(plain[0].at(0, 13)[0], 0x7C, 3);
}
