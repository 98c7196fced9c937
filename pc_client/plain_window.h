// What the small windows built from plain Tk widgets share (the sign-in
// window, the getting-started guide, the browser-extension setup): their
// palette and their font words.
#pragma once

#include <string>
#include <vector>

#include "tk/interp.h"

namespace pelbo::plain_window {

inline constexpr const char* BG = "#0B0F19";
inline constexpr const char* CARD = "#111827";
inline constexpr const char* EDGE = "#1E293B";
inline constexpr const char* INK = "#E2E8F0";
inline constexpr const char* MUTED = "#94A3B8";
inline constexpr const char* DIM = "#64748B";
inline constexpr const char* ACCENT = "#00F2FE";
inline constexpr const char* BAD = "#F87171";
inline constexpr const char* GOOD = "#4ADE80";
inline constexpr const char* FIELD = "#070A13";
inline constexpr const char* HEADING = "#FFFFFF";

// A Tk font description: family, size and, when given, a style ("bold").
inline tk::Arg font(const std::string& family, int size, const std::string& style = "") {
  std::vector<tk::Arg> parts{family, size};
  if (!style.empty()) parts.emplace_back(style);
  return tk::list(std::move(parts));
}

}  // namespace pelbo::plain_window
