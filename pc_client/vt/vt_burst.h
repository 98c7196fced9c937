// Passing over the start of a long burst of plain output. On the main
// screen without a scroll region, plain output only moves the cursor down
// and scrolls; once enough line feeds follow a point, every row drawn
// before it has left both the screen and the scrollback by the end. Such a
// stretch needs only its effect on the attributes (its SGR sequences); the
// rows it draws need not be drawn at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelbo::vt {

// Where parsing may go on after passing over the start of `text`.
struct BurstSkip {
  size_t resume = 0;    // just after a CR LF
  size_t sgr_from = 0;  // the SGR sequences in [sgr_from, resume) give the attributes at `resume`
};

// `text` is read from a point between sequences. Plain output is printable
// characters (any UTF-8), CR, LF, TAB, BS, BEL, DEL, and CSI sequences
// ending in "m" or "K" with only digits, ";" and ":" as parameters.
// `plain_end` gets where the plain output at the start of `text` ends.
// A skip is found when the plain output holds at least `lines` line feeds
// up to a CR LF and more than `lines` + `keep` after it, `lines` being the
// screen's rows and `keep` the scrollback's.
std::optional<BurstSkip> burst_skip(std::string_view text, int lines, int keep, size_t& plain_end);

// The offset of the first byte at or after `from` that is a control (below
// 0x20, or DEL) other than CR and LF, or `end`.
size_t next_control(const unsigned char* bytes, size_t from, size_t end);

}  // namespace pelbo::vt
