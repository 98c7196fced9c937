#include "vt/vt_keys.h"

#include <algorithm>

#include "base/utf8.h"

namespace pelbo {

namespace {

template <typename Table>
auto lookup(const Table& table, std::string_view key) -> std::optional<decltype(table[0].second)> {
  for (const auto& [k, v] : table)
    if (k == key) return v;
  return std::nullopt;
}

const std::string ESC = "\x1b";

// Printable: not empty, the first character is not a control character and not DEL.
bool printable(std::string_view ch) {
  if (ch.empty()) return false;
  const char32_t first = utf8::decode(ch)[0];
  return first >= 32 && first != 0x7F;
}

}  // namespace

KeyModifiers modifiers_from_state(unsigned state) {
  return {(state & CONTROL_MASK) != 0, (state & ALT_MASKS) != 0, (state & SHIFT_MASK) != 0};
}

std::optional<std::string> key_to_bytes(std::string_view keysym, std::string_view ch, bool ctrl,
                                        bool alt, bool shift, bool app_cursor) {
  const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  const std::string mod = std::to_string(m);
  if (auto letter = lookup(CURSOR_KEYS, keysym)) {
    if (m > 1) return ESC + "[1;" + mod + *letter;
    return ESC + (app_cursor ? "O" : "[") + *letter;
  }
  auto tilde = lookup(TILDE_KEYS, keysym);
  if (!tilde) tilde = lookup(FUNCTION_TILDE, keysym);
  if (tilde) {
    if (m > 1) return ESC + "[" + std::to_string(*tilde) + ";" + mod + "~";
    return ESC + "[" + std::to_string(*tilde) + "~";
  }
  if (auto letter = lookup(FUNCTION_KEYS, keysym)) {
    if (m > 1) return ESC + "[1;" + mod + *letter;
    return ESC + "O" + *letter;
  }
  if (keysym == "Return" || keysym == "KP_Enter") return alt ? ESC + "\r" : "\r";
  if (keysym == "BackSpace") {
    if (alt) return ESC + "\x7f";
    return ctrl ? "\b" : "\x7f";
  }
  if (keysym == "ISO_Left_Tab" || (keysym == "Tab" && shift)) return ESC + "[Z";
  if (keysym == "Tab") return "\t";
  if (keysym == "Escape") return ESC;
  const bool is_printable = printable(ch);
  if (ctrl && alt && is_printable) return std::string(ch);
  if (ctrl) {
    std::string_view base;
    if (utf8::length(keysym) == 1) base = keysym;
    else if (is_printable && utf8::length(ch) == 1) base = ch;
    const char b0 = base.size() == 1 ? base[0] : '\0';
    if ((b0 >= 'a' && b0 <= 'z') || (b0 >= 'A' && b0 <= 'Z')) {
      const char code = static_cast<char>((b0 | 0x20) - 96);
      return alt ? ESC + code : std::string(1, code);
    }
    std::optional<char> hit;
    if (!base.empty()) hit = lookup(CTRL_SYMBOLS, base);
    if (!hit) {
      const std::string_view as_char = lookup(KEYSYM_CHARS, keysym).value_or(keysym);
      hit = lookup(CTRL_SYMBOLS, as_char);
    }
    if (hit) return std::string(1, *hit);
    if (ch.size() == 1 && ch[0] >= 1 && ch[0] <= 31) return std::string(ch);
    return std::nullopt;
  }
  if (is_printable) return alt ? ESC + std::string(ch) : std::string(ch);
  return std::nullopt;
}

std::string paste_text(std::string_view text, bool bracketed) {
  // ESC and U+009B (the one-character form of ESC [) go first, so that the
  // text cannot end a bracketed paste early.
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') continue;
    if (text[i] == '\xc2' && i + 1 < text.size() && text[i + 1] == '\x9b') {
      ++i;
      continue;
    }
    kept.push_back(text[i]);
  }
  std::string clean;
  clean.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
    clean.push_back(kept[i] == '\n' ? '\r' : kept[i]);
  }
  if (bracketed && !clean.empty()) return "\x1b[200~" + clean + "\x1b[201~";
  return clean;
}

}  // namespace pelbo
