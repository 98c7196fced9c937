#include "vt/vt_burst.h"

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELBO_VT_SSE2 1
#endif

namespace pelbo::vt {

namespace {

constexpr size_t NONE = static_cast<size_t>(-1);

bool param_byte(unsigned char b) { return (b >= '0' && b <= '9') || b == ';' || b == ':'; }

}  // namespace

size_t next_control(const unsigned char* bytes, size_t from, size_t end) {
  size_t at = from;
#ifdef PELBO_VT_SSE2
  // Sixteen bytes at a time: a byte is a control when min(byte, 0x1F) is
  // the byte itself, or when it is DEL; CR and LF are let through.
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  auto hits = [&](size_t at16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at16));
    const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v), _mm_cmpeq_epi8(v, del));
    return _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), control);
  };
  // Four blocks a round while none holds a hit, then block by block.
  for (; at + 64 <= end; at += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(at), hits(at + 16)), _mm_or_si128(hits(at + 32), hits(at + 48)));
    if (_mm_movemask_epi8(any)) break;
  }
  for (; at + 16 <= end; at += 16)
    if (const int mask = _mm_movemask_epi8(hits(at)))
      return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
#endif
  for (; at < end; ++at) {
    const unsigned char b = bytes[at];
    if ((b < 0x20 && b != '\n' && b != '\r') || b == 0x7F) break;
  }
  return at;
}

namespace {

// The sequence at `at` is ESC [ with parameters and final "m" or "K": the
// offset of its final byte, or NONE.
size_t csi_final(const unsigned char* bytes, size_t at, size_t end) {
  if (at + 1 >= end || bytes[at] != 0x1B || bytes[at + 1] != '[') return NONE;
  size_t final_at = at + 2;
  while (final_at < end && param_byte(bytes[final_at])) ++final_at;
  if (final_at >= end || (bytes[final_at] != 'm' && bytes[final_at] != 'K')) return NONE;
  return final_at;
}

// An SGR sequence with no parameter, or a first one of only zeros:
// everything before it is reset.
bool sgr_reset(const unsigned char* bytes, size_t at, size_t final_at) {
  if (bytes[final_at] != 'm') return false;
  size_t first = at + 2;
  while (first < final_at && bytes[first] == '0') ++first;
  return first == final_at || bytes[first] == ';' || bytes[first] == ':';
}

// The offset of the last LF before `at`, or NONE.
size_t previous_line_feed(const unsigned char* bytes, size_t at) {
  while (at > 0)
    if (bytes[--at] == '\n') return at;
  return NONE;
}

}  // namespace

std::optional<BurstSkip> burst_skip(std::string_view text, int lines, int keep, size_t& plain_end) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t end = text.size();
  // Where the plain output ends, and where its first SGR sequence starts.
  size_t first_sgr = NONE;
  size_t at = 0;
  while (at < end) {
    at = next_control(bytes, at, end);
    if (at >= end) break;
    const unsigned char b = bytes[at];
    if (b == '\t' || b == '\b' || b == 0x07 || b == 0x7F) {
      ++at;
      continue;
    }
    const size_t final_at = csi_final(bytes, at, end);
    if (final_at == NONE) break;
    if (bytes[final_at] == 'm' && first_sgr == NONE) first_sgr = at;
    at = final_at + 1;
  }
  plain_end = at;
  // From its end back: the line feed with enough line feeds after it to push
  // every earlier row out, then the nearest CR LF at or before it.
  const size_t after = static_cast<size_t>(lines + keep) + 1;
  size_t lf = plain_end;
  for (size_t seen = 0; seen <= after; ++seen)
    if ((lf = previous_line_feed(bytes, lf)) == NONE) return std::nullopt;
  for (int tries = 0; lf == 0 || bytes[lf - 1] != '\r'; ++tries)
    if (tries == 64 || (lf = previous_line_feed(bytes, lf)) == NONE) return std::nullopt;
  // Enough line feeds before it to have brought the cursor to the bottom.
  size_t up = lf;
  for (int seen = 1; seen < lines; ++seen)
    if ((up = previous_line_feed(bytes, up)) == NONE) return std::nullopt;
  const size_t resume = lf + 1;
  if (first_sgr == NONE || first_sgr >= resume) return BurstSkip{resume, resume};
  // The last reset before `resume`, looked for not too far back; else every
  // SGR from the first.
  constexpr size_t LOOK_BACK = 256 * 1024;
  const size_t floor = resume > first_sgr + LOOK_BACK ? resume - LOOK_BACK : first_sgr;
  for (size_t esc = resume; esc > floor;) {
    if (bytes[--esc] != 0x1B) continue;
    const size_t final_at = csi_final(bytes, esc, end);
    if (final_at != NONE && sgr_reset(bytes, esc, final_at)) return BurstSkip{resume, esc};
  }
  return BurstSkip{resume, first_sgr};
}

}  // namespace pelbo::vt
