// The window's dark palette, shared by the themed widget set and the window
// toolkit: six-digit hex colours.
#pragma once

namespace pelbo {

inline constexpr const char* BG = "#070913";
inline constexpr const char* SURFACE = "#0B0F19";
inline constexpr const char* CARD = "#0F172A";
inline constexpr const char* CARD_ALT = "#111827";
inline constexpr const char* BORDER = "#1E293B";
inline constexpr const char* BORDER_HI = "#334155";
inline constexpr const char* GRID = "#162033";
inline constexpr const char* CYAN = "#00F2FE";
inline constexpr const char* PURPLE = "#7C3AED";
inline constexpr const char* GREEN = "#10B981";
inline constexpr const char* RED = "#EF4444";
inline constexpr const char* AMBER = "#F59E0B";
inline constexpr const char* SKY = "#38BDF8";
inline constexpr const char* TEXT = "#F8FAFC";
inline constexpr const char* MUTED = "#94A3B8";
inline constexpr const char* DIM = "#64748B";
inline constexpr const char* SOFT = "#CBD5E1";
inline constexpr const char* SOFT_PURPLE = "#A78BFA";
inline constexpr const char* SOFT_RED = "#FCA5A5";
// Every pixel of this colour in a toast window is see-through.
inline constexpr const char* TOAST_KEY = "#010203";

}  // namespace pelbo
