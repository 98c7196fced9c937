#include "vt/vt_stream.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace pelbo::vt {

namespace {

bool printable_ascii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

void Stream::feed(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (need_ == 0 && state_ == State::ground && printable_ascii(b)) {
      // Plain text goes to the screen a run at a time.
      size_t end = at + 1;
      while (end < bytes.size() && printable_ascii(static_cast<unsigned char>(bytes[end]))) ++end;
      screen_->draw_ascii(bytes.substr(at, end - at));
      at = end - 1;
      continue;
    }
    if (need_ > 0) {
      if (b >= lo_ && b <= hi_) {
        cp_ = (cp_ << 6) | (b & 0x3F);
        lo_ = 0x80;
        hi_ = 0xBF;
        if (--need_ == 0) on_char(cp_);
        continue;
      }
      // The sequence broke off: one U+FFFD for it, then this byte anew.
      need_ = 0;
      on_char(utf8::REPLACEMENT);
    }
    if (b < 0x80) {
      on_char(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp_ = b & 0x1F;
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp_ = b & 0x0F;
      need_ = 2;
      lo_ = b == 0xE0 ? 0xA0 : 0x80;
      hi_ = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp_ = b & 0x07;
      need_ = 3;
      lo_ = b == 0xF0 ? 0x90 : 0x80;
      hi_ = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      on_char(utf8::REPLACEMENT);
    }
  }
}

void Stream::on_char(char32_t cp) {
  switch (state_) {
    case State::string:
      if (cp == 0x07 || cp == 0x18 || cp == 0x1A) {
        end_string(false);
      } else if (cp == 0x1B) {
        state_ = State::string_escape;
      } else if (++string_len_ > STRING_MAX) {
        end_string(false);
      } else if (dcs_ && request_ok_) {
        if (cp < 0x20 || cp > 0x7E || request_.size() >= REQUEST_MAX) request_ok_ = false;
        else request_.push_back(static_cast<char>(cp));
      }
      return;
    case State::string_escape:
      // ESC \ ends the string; ESC and anything else ends it and starts anew.
      end_string(cp == '\\');
      if (cp == '\\') return;
      on_char(0x1B);
      on_char(cp);
      return;
    default:
      break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    on_control(cp);
    return;
  }
  switch (state_) {
    case State::ground:
      if (cp >= 0x80 && cp < 0xA0) {  // C1 controls as characters: ignored
        screen_->forget_last();
        return;
      }
      screen_->draw(cp);
      return;
    case State::escape:
    case State::escape_intermediate:
      on_escape(cp);
      return;
    case State::csi:
    case State::csi_ignore:
      on_csi(cp);
      return;
    default:
      return;
  }
}

void Stream::on_control(char32_t cp) {
  // A control in the ground state, or one that ends a sequence, leaves
  // nothing for REP to repeat.
  switch (cp) {
    case 0x1B:
      state_ = State::escape;
      intermediates_.clear();
      return;
    case 0x18:
    case 0x1A:
      state_ = State::ground;
      screen_->forget_last();
      return;
    case 0x7F:
      if (state_ == State::ground) screen_->forget_last();
      return;
    default:
      break;
  }
  if (state_ == State::ground) screen_->forget_last();
  // Other controls act inside sequences too, and leave the sequence going.
  switch (cp) {
    case 0x07: screen_->bell(); break;
    case 0x08: screen_->backspace(); break;
    case 0x09: screen_->tab(); break;
    case 0x0A:
    case 0x0B:
    case 0x0C: screen_->linefeed(); break;
    case 0x0D: screen_->carriage_return(); break;
    case 0x0E: screen_->shift_out(); break;
    case 0x0F: screen_->shift_in(); break;
    default: break;
  }
}

void Stream::on_escape(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x2F) {
    if (intermediates_.size() < 4) intermediates_.push_back(static_cast<char>(cp));
    state_ = State::escape_intermediate;
    return;
  }
  if (intermediates_.empty()) {
    switch (cp) {
      case '[': begin_csi(); return;
      case ']':
      case 'P':
      case 'X':
      case '^':
      case '_':
        state_ = State::string;
        string_len_ = 0;
        dcs_ = cp == 'P';
        request_.clear();
        request_ok_ = true;
        return;
      default:
        break;
    }
  }
  state_ = State::ground;
  dispatch_escape(cp);
  screen_->forget_last();
}

void Stream::end_string(bool terminated) {
  state_ = State::ground;
  screen_->forget_last();
  // DECRQSS: DCS $ q Pt ST. Other device control strings get no answer.
  if (terminated && dcs_ && request_ok_ && request_.starts_with("$q"))
    screen_->report_setting(std::string_view(request_).substr(2));
  dcs_ = false;
}

void Stream::dispatch_escape(char32_t f) {
  if (!intermediates_.empty()) {
    const char i0 = intermediates_[0];
    const char* const SLOTS = "()*+";  // G0 to G3
    if (const char* slot = std::strchr(SLOTS, i0); slot && intermediates_.size() == 1) {
      const Charset cs = f == '0' ? Charset::dec_graphics : f == 'A' ? Charset::uk : Charset::ascii;
      screen_->designate_charset(static_cast<int>(slot - SLOTS), cs);
    } else if (i0 == '#' && f == '8') {
      screen_->alignment_display();
    }
    return;
  }
  switch (f) {
    case '7': screen_->save_cursor(); break;
    case '8': screen_->restore_cursor(); break;
    case 'D': screen_->index(); break;
    case 'E': screen_->next_line(); break;
    case 'H': screen_->set_tab_stop(); break;
    case 'M': screen_->reverse_index(); break;
    case 'N': screen_->single_shift(2); break;
    case 'O': screen_->single_shift(3); break;
    case 'n': screen_->lock_shift(2); break;
    case 'o': screen_->lock_shift(3); break;
    case 'c': screen_->reset(); break;
    default: break;  // keypad modes and the rest change nothing here
  }
}

void Stream::begin_csi() {
  state_ = State::csi;
  intermediates_.clear();
  private_ = 0;
  params_.clear();
  sub_.clear();
  param_started_ = false;
  next_sub_ = false;
}

void Stream::on_csi(char32_t cp) {
  if (cp >= '0' && cp <= '9') {
    if (state_ == State::csi_ignore || !intermediates_.empty()) {
      state_ = State::csi_ignore;
      return;
    }
    if (!param_started_) {
      if (params_.size() >= PARAMS_MAX) {
        state_ = State::csi_ignore;
        return;
      }
      params_.push_back(0);
      sub_.push_back(next_sub_);
      param_started_ = true;
    }
    int& v = params_.back();
    v = std::min(PARAM_MAX, v * 10 + static_cast<int>(cp - '0'));
    return;
  }
  if (cp == ';' || cp == ':') {
    if (state_ == State::csi_ignore || !intermediates_.empty()) {
      state_ = State::csi_ignore;
      return;
    }
    if (!param_started_) {  // an empty parameter reads as 0
      if (params_.size() >= PARAMS_MAX) {
        state_ = State::csi_ignore;
        return;
      }
      params_.push_back(0);
      sub_.push_back(next_sub_);
    }
    param_started_ = false;
    next_sub_ = cp == ':';
    return;
  }
  if (cp >= '<' && cp <= '?') {
    if (params_.empty() && intermediates_.empty() && private_ == 0) private_ = static_cast<char>(cp);
    else state_ = State::csi_ignore;
    return;
  }
  if (cp >= 0x20 && cp <= 0x2F) {
    if (intermediates_.size() < 2) intermediates_.push_back(static_cast<char>(cp));
    else state_ = State::csi_ignore;
    return;
  }
  if (cp >= 0x40 && cp <= 0x7E) {
    const bool ignore = state_ == State::csi_ignore;
    state_ = State::ground;
    if (!ignore) dispatch_csi(cp);
    screen_->forget_last();
    return;
  }
  state_ = State::csi_ignore;
}

int Stream::param(size_t i, int fallback) const {
  // The i-th main parameter (sub-parameters are not counted); 0 or missing gives the fallback.
  size_t k = 0;
  for (size_t j = 0; j < params_.size(); ++j) {
    if (sub_[j]) continue;
    if (k == i) return params_[j] == 0 ? fallback : params_[j];
    ++k;
  }
  return fallback;
}

void Stream::dispatch_csi(char32_t f) {
  Screen& s = *screen_;
  if (private_ == '?') {
    if (intermediates_ == "$" && f == 'p') s.report_mode(param(0, 0), true);
    if (!intermediates_.empty()) return;
    std::vector<int> modes;
    for (size_t j = 0; j < params_.size(); ++j)
      if (!sub_[j]) modes.push_back(params_[j]);
    if (f == 'h') s.set_mode(modes, true);
    else if (f == 'l') s.reset_mode(modes, true);
    else if (f == 'n') s.report_device_status(param(0, 0), true);
    return;
  }
  if (private_ == '>') {
    if (f == 'c' && intermediates_.empty() && param(0, 0) == 0) s.report_device_attributes('>');
    return;
  }
  if (private_ != 0) return;
  if (!intermediates_.empty()) {
    if (intermediates_ == "!" && f == 'p') s.soft_reset();
    else if (intermediates_ == "$" && f == 'p') s.report_mode(param(0, 0), false);
    else if (intermediates_ == " " && f == 'q') s.set_cursor_style(param(0, 0));
    return;
  }
  const int n1 = param(0, 1);
  switch (f) {
    case '@': s.insert_characters(n1); break;
    case 'A': s.cursor_up(n1); break;
    case 'B': s.cursor_down(n1); break;
    case 'C': s.cursor_forward(n1); break;
    case 'D': s.cursor_back(n1); break;
    case 'E': s.cursor_next_line(n1); break;
    case 'F': s.cursor_prev_line(n1); break;
    case 'G':
    case '`': s.cursor_to_column(n1); break;
    case 'H':
    case 'f': s.cursor_position(param(0, 1), param(1, 1)); break;
    case 'I': s.tab_forward(n1); break;
    case 'J': s.erase_in_display(param(0, 0)); break;
    case 'K': s.erase_in_line(param(0, 0)); break;
    case 'L': s.insert_lines(n1); break;
    case 'M': s.delete_lines(n1); break;
    case 'P': s.delete_characters(n1); break;
    case 'S': s.scroll_up(n1); break;
    case 'T':
      if (params_.size() <= 1) s.scroll_down(n1);
      break;
    case 'X': s.erase_characters(n1); break;
    case 'Z': s.tab_back(n1); break;
    case 'a': s.cursor_forward(n1); break;
    case 'b': s.repeat_last(n1); break;
    case 'c':
      if (param(0, 0) == 0) s.report_device_attributes(0);
      break;
    case 'd': s.cursor_to_line(n1); break;
    case 'e': s.cursor_down(n1); break;
    case 'g': s.clear_tab_stop(param(0, 0)); break;
    case 'j': s.cursor_back(n1); break;  // HPB
    case 'k': s.cursor_up(n1); break;    // VPB
    case 'h':
    case 'l': {
      std::vector<int> modes;
      for (size_t j = 0; j < params_.size(); ++j)
        if (!sub_[j]) modes.push_back(params_[j]);
      if (f == 'h') s.set_mode(modes, false);
      else s.reset_mode(modes, false);
      break;
    }
    case 'm': s.select_graphic_rendition(params_, sub_); break;
    case 'n': s.report_device_status(param(0, 0), false); break;
    case 'r': s.set_margins(param(0, 0), param(1, 0)); break;
    case 's':
      if (params_.empty()) s.save_cursor();
      break;
    case 'u':
      if (params_.empty()) s.restore_cursor();
      break;
    default: break;
  }
}

}  // namespace pelbo::vt
