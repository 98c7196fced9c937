// Plays the server agent behind the test hub.
// Actions: answers every action the console sends to its device id, on a
// real temporary tree for files (with a temporary ~/.pelbo-trash), the
// process runner for run_shell and /proc for processes; the System views
// are replaceable JSON. Each action can fail, answer late or stay silent,
// and every request is recorded.
// Live shells: for each term_open on the events socket it runs bash on a
// pseudo-terminal of the asked size, forwards term_input to it and
// term_resize to the terminal, sends what the shell prints as term_output,
// and term_exit with the exit status when it ends. term_close hangs it up.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "test_hub.h"

namespace pelbo::testing {

class FakeServerAgent {
 public:
  explicit FakeServerAgent(TestHub& hub, std::string device_id = "srv_test");
  ~FakeServerAgent();
  FakeServerAgent(const FakeServerAgent&) = delete;
  FakeServerAgent& operator=(const FakeServerAgent&) = delete;

  int shells_started() const;

  // The fields of an action's answer, in place of the built-in ones.
  void set_answer(const std::string& action, Json fields);
  // The action fails with this sentence in `error`.
  void fail(const std::string& action, const std::string& error);
  // The action is answered this many (real) seconds late.
  void delay(const std::string& action, double seconds);
  // The action gets no answer at all.
  void silence(const std::string& action);
  // Every action request received: {"action", "payload"}.
  std::vector<Json> received() const;
  // How many requests for `action` arrived.
  int count(const std::string& action) const;
  // The payload of the last request for `action`; null when none came.
  Json last_payload(const std::string& action) const;
  // The temporary tree: home/ holds the files and home/.pelbo-trash.
  const std::filesystem::path& home() const { return home_; }
  const std::string& device_id() const { return device_id_; }

  static constexpr const char* EVENTS_PATH = "/ws/events";

 private:
  struct Shell;
  struct Behaviour {
    std::optional<Json> answer;
    std::string error;
    double delay_sec = 0;
    bool silent = false;
  };
  void on_frame(const Json& frame);
  void on_action(const Json& frame);
  Json answer(const std::string& action, const Json& payload);
  void start_shell(const std::string& sid, int cols, int rows);

  TestHub& hub_;
  std::string device_id_;
  TempDir dir_;
  std::filesystem::path home_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Shell>> shells_;
  std::map<std::string, Behaviour> behaviour_;
  std::vector<Json> received_;
  std::vector<std::thread> workers_;
  int started_ = 0;
};

}  // namespace pelbo::testing
