// Plays the server agent's live shells behind the test hub: for each
// term_open on the events socket it runs bash on a pseudo-terminal of the
// asked size, forwards term_input to it and term_resize to the terminal,
// sends what the shell prints as term_output, and term_exit with the exit
// status when it ends. term_close hangs the shell up.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "test_hub.h"

namespace pelbo::testing {

class FakeServerAgent {
 public:
  explicit FakeServerAgent(TestHub& hub);
  ~FakeServerAgent();
  FakeServerAgent(const FakeServerAgent&) = delete;
  FakeServerAgent& operator=(const FakeServerAgent&) = delete;

  int shells_started() const;

  static constexpr const char* EVENTS_PATH = "/ws/events";

 private:
  struct Shell;
  void on_frame(const Json& frame);
  void start_shell(const std::string& sid, int cols, int rows);

  TestHub& hub_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Shell>> shells_;
  int started_ = 0;
};

}  // namespace pelbo::testing
