#include "app_window/server/server_terminal_model.h"

#include <algorithm>
#include <cmath>

#include "app_window/server/server_format.h"
#include "base/numfmt.h"
#include "base/text.h"
#include "tk/palette.h"

namespace pelbo {

std::string terminal_hint(const std::string& mode) {
  if (mode == TERM_LIVE) {
    return "Click the terminal and type like a normal terminal. Ctrl+Shift+C / Ctrl+Shift+V copy and paste, "
           "right-click for a menu, Shift+PageUp scrolls back. It closes after 20 minutes without typing.";
  }
  return "Ctrl+Enter runs · Ctrl+↑ / Ctrl+↓ for earlier commands · commands stop after " +
         std::to_string(SERVER_SHELL_TIMEOUT_SEC) + " s";
}

// --- The runner ------------------------------------------------------------------

void CommandHistory::add(const std::string& command) {
  if (entries_.empty() || entries_.back() != command) entries_.push_back(command);
  if (entries_.size() > static_cast<size_t>(SERVER_HISTORY_LIMIT)) {
    entries_.erase(entries_.begin(), entries_.end() - SERVER_HISTORY_LIMIT);
  }
  position_ = entries_.size();
}

std::optional<std::string> CommandHistory::step(int step) {
  if (entries_.empty()) return std::nullopt;
  const long long moved = static_cast<long long>(position_) + step;
  position_ = static_cast<size_t>(std::clamp<long long>(moved, 0, static_cast<long long>(entries_.size())));
  return position_ < entries_.size() ? entries_[position_] : std::string();
}

Json shell_payload(const std::string& command, const std::string& folder) {
  Json payload{{"command", command}, {"timeout", SERVER_SHELL_TIMEOUT_SEC}};
  if (!folder.empty()) payload["cwd"] = folder;
  return payload;
}

TextChunks shell_echo(const std::string& folder, const std::string& command) {
  return {{(folder.empty() ? std::string("~") : folder) + " $ ", "dim"}, {command + "\n", "prompt"}};
}

namespace {

std::string with_line_break(std::string text) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// An exit code or status as the agent sent it: a whole number without a
// fraction, a text as it stands.
std::string code_text(const Json& code) {
  if (code.is_string()) return code.get<std::string>();
  if (code.is_number()) {
    const double v = code.get<double>();
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  }
  return dump_json(code);
}

}  // namespace

TextChunks shell_answer(const Json& answer) {
  TextChunks out;
  if (answer.is_object() && answer.contains("exit_code")) {
    const std::string out_text = text(member(answer, "stdout"));
    const std::string err_text = text(member(answer, "stderr"));
    if (!out_text.empty()) out.emplace_back(with_line_break(out_text), "");
    if (!err_text.empty()) out.emplace_back(with_line_break(err_text), "err");
    const Json& code = answer["exit_code"];
    std::string line = "exit " + code_text(code);
    if (const auto seconds = member(answer, "duration_sec"); seconds.is_number()) {
      line += " · " + fixed(seconds.get<double>(), 2) + " s";
    }
    const bool ok = code.is_number() && code.get<double>() == 0;
    out.emplace_back(line + "\n\n", ok ? "ok" : "err");
    return out;
  }
  out.emplace_back(server_action_error(answer, "The command didn't run.") + "\n\n", "err");
  return out;
}

int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

int OutputLines::add(const std::string& text) {
  count += count_lines(text);
  if (count <= SERVER_TERMINAL_MAX_LINES) return 0;
  const int excess = count - SERVER_TERMINAL_MAX_LINES;
  count = SERVER_TERMINAL_MAX_LINES;
  return excess;
}

// --- The live shell -----------------------------------------------------------------

std::string ended_notice(const std::string& text) {
  std::string out = text;
  if (out.empty() || out.back() != '.') out += '.';
  return out + " Press New session to start another";
}

LiveStep live_step(const std::string& state, const TerminalEvent& event, const std::string& name, bool green) {
  LiveStep step;
  const std::pair<std::string, std::string> connected{"Connected to " + name, GREEN};
  const bool live = state == "connecting" || state == "open";
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TermOpened>) {
          step.state = "open";
          step.status = connected;
        } else if constexpr (std::is_same_v<E, TermOutput>) {
          step.state = "open";
          if (!green) step.status = connected;
          step.feed = e.data;
        } else if constexpr (std::is_same_v<E, TermQuiet>) {
          step.status = std::pair<std::string, std::string>{TERM_QUIET_TEXT, AMBER};
        } else if constexpr (std::is_same_v<E, TermExited>) {
          std::string why = e.reason;
          if (why.empty()) {
            const bool plain = e.code.is_null() || (e.code.is_number() && e.code.template get<double>() == 0);
            why = plain ? "Session ended" : "Session ended (exit " + code_text(e.code) + ")";
          }
          step.end = std::pair<std::string, std::string>{why, DIM};
        } else if constexpr (std::is_same_v<E, TermError>) {
          step.end = std::pair<std::string, std::string>{
              e.text.empty() ? std::string("The terminal connection failed.") : e.text, SOFT_RED};
        } else if constexpr (std::is_same_v<E, TermClosed>) {
          if (live) {
            step.end = std::pair<std::string, std::string>{"The connection to the hub closed", SOFT_RED};
          } else {
            step.forget = true;
          }
        }
      },
      event);
  return step;
}

}  // namespace pelbo
