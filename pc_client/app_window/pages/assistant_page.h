// The Assistant page: the chat with the service's assistant. Everything the
// user sends (the input, a suggestion chip, a quick-tool form) goes through
// `send`, which hands the text to the engine as a natural-language command
// and shows the answer in the conversation when it comes back, on the window
// thread. Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/page.h"
#include "app_window/pages/assistant_model.h"
#include "app_window/pages/chat_view.h"
#include "app_window/pages/page_model.h"
#include "tk/button.h"
#include "tk/dropdown.h"
#include "tk/entry.h"
#include "tk/switch.h"

namespace pelbo {

class AssistantPage : public BasePage {
 public:
  using BasePage::BasePage;

  void build() override;
  // Puts the cursor in the input 30 ms later.
  void on_show() override;
  void focus_input() override;

  // The one road to the hub.
  void send(const std::string& query);
  // Sends the input's text (Return, "Send").
  void submit();
  // Empties the conversation; the history stays.
  void clear();
  // Up (-1) or Down (+1) in the input.
  void _history_step(int direction);
  void toggle_quick_tools();
  void send_meeting();
  void send_message();

  // The widgets (for the tests).
  std::unique_ptr<ChatView> chat;
  std::optional<tk::Entry> input;
  std::optional<tk::Switch> speak;
  std::optional<tk::Button> quick_button, clear_button, send_button;
  std::vector<tk::Button> chips;
  std::string quick_frame;
  bool quick_open = false;
  std::optional<tk::Entry> meeting_title, meeting_when, message_to, message_body;
  std::optional<tk::Dropdown> meeting_platform, message_channel;
  std::string message_error;
  bool message_error_shown = false;
  InputHistory history;

 private:
  void build_quick_tools();
  void resolve(const ChatMessagePtr& placeholder, const Json& answer, double started, bool speak_on);
  std::unique_ptr<OneShot> focus_job_;
  // Posted completions hold this weakly: a page that is gone takes none.
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace pelbo
