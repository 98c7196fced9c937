#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/require.h"
#include "support/tk_thread.h"
#include "support/temp_dir.h"
#include "tk/interp.h"

using namespace pelbo;
using pelbo::testing::TempDir;

using pelbo::testing::with_interp;

TEST(TkInterp, ArgumentsAreDataNeverScript) {
  PELBO_REQUIRE_DISPLAY();
  TempDir dir;
  auto marker = dir / "evaluated";
  with_interp([&](tk::Interp& tk) {
    const std::vector<std::string> texts = {"[exec touch " + marker.string() + "]", "{unbalanced", "back\\slash \\n",
                                            "$HOME; set x 1", "caf\xC3\xA9 \xE2\x9A\xA1 \xF0\x9F\x98\x80", std::string("nul\0in", 6)};
    for (const auto& t : texts) {
      tk.call({"set", "::v", t});
      std::string back = tk.call({"set", "::v"});
      if (t.find('\0') == std::string::npos) {
        EXPECT_EQ(back, t);
      } else {
        EXPECT_EQ(back, t);
        EXPECT_EQ(tk.call({"string", "length", back}), "6");
      }
      tk.call({"label", ".l", "-text", t});
      EXPECT_EQ(tk.call({".l", "cget", "-text"}), back);
      tk.call({"destroy", ".l"});
    }
    // Lists keep their words, numbers stay numbers.
    EXPECT_EQ(tk.call({"llength", tk::list({"Segoe UI", 10, "bold"})}), "3");
    EXPECT_EQ(tk.call({"string", "length", 0.5}), "3");
    // Invalid UTF-8 arrives replaced, not as Latin-1.
    EXPECT_EQ(tk.call({"set", "::v", std::string("a\xFFz")}), "a\xEF\xBF\xBDz");
  });
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(TkInterp, FailuresAreTclErrorsWithTclsMessage) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    try {
      tk.call({"no_such_command", "x"});
      ADD_FAILURE() << "no error";
    } catch (const tk::TclError& e) {
      EXPECT_STREQ(e.what(), "invalid command name \"no_such_command\"");
    }
    // The interpreter stays usable after an error.
    EXPECT_EQ(tk.call({"set", "::ok", "yes"}), "yes");
  });
}

TEST(TkInterp, UseFromAnotherThreadIsRefused) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    bool refused = false;
    std::thread([&] {
      try {
        tk.call({"set", "::x", "1"});
      } catch (const tk::TclError&) {
        refused = true;
      }
    }).join();
    EXPECT_TRUE(refused);
  });
}

TEST(TkInterp, CallbacksGetTheirArgumentsAndNeverLetAnErrorReachTcl) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    std::vector<std::string> got;
    std::vector<std::string> errors;
    tk.set_error_handler([&](const std::string& what) { errors.push_back(what); });
    auto echo = tk.command([&](const std::vector<std::string>& args) { got = args; });
    tk.call({echo, "two words", "[exec true]", "{"});
    EXPECT_EQ(got, (std::vector<std::string>{"two words", "[exec true]", "{"}));

    auto bad = tk.command([](const std::vector<std::string>&) { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(tk.call({bad}));
    auto worse = tk.command([](const std::vector<std::string>&) { throw 7; });
    EXPECT_NO_THROW(tk.call({worse}));
    EXPECT_EQ(errors, (std::vector<std::string>{"boom", "unknown error"}));

    // A button's -command and a binding reach C++ the same way.
    int pressed = 0;
    tk.call({"button", ".b"});
    tk.call({".b", "configure", "-command", tk.command([&](const std::vector<std::string>&) { ++pressed; }, ".b")});
    tk.call({".b", "invoke"});
    EXPECT_EQ(pressed, 1);
  });
}

TEST(TkInterp, AnOwnedCommandGoesWithItsWidget) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    tk.call({"frame", ".owner"});
    tk.call({"frame", ".owner.child"});
    auto name = tk.command([](const std::vector<std::string>&) {}, ".owner");
    tk.call({"destroy", ".owner.child"});
    EXPECT_EQ(tk.call({"info", "commands", name}), name);
    tk.call({"destroy", ".owner"});
    EXPECT_EQ(tk.call({"info", "commands", name}), "");
    EXPECT_EQ(tk.call({"info", "commands", "::pelbo::*"}), "");
  });
}

TEST(TkInterp, AfterTimersRunOnceAndCanBeCancelled) {
  PELBO_REQUIRE_DISPLAY();
  with_interp([](tk::Interp& tk) {
    std::vector<std::string> order;
    tk.after(20, [&] { order.push_back("second"); });
    tk.after(0, [&] { order.push_back("first"); });
    auto cancelled = tk.after(10, [&] { order.push_back("cancelled"); });
    tk.cancel_after(cancelled);
    tk.cancel_after(cancelled);  // twice is harmless
    tk.after(60, [&] { tk.call({"destroy", "."}); });
    tk.run_until_closed();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // Fired and cancelled timers leave no commands behind.
    EXPECT_EQ(tk.call({"info", "commands", "::pelbo::*"}), "");
  });
}

TEST(TkInterp, WithoutADisplayCreationFailsCleanly) {
  std::string error;
  std::thread([&] {
    pelbo::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    try {
      auto tk = tk::Interp::create();
    } catch (const tk::TclError& e) {
      error = e.what();
    }
    tk::finish_thread();
  }).join();
  EXPECT_NE(error, "");
}

// Each Tk thread opens a display connection of its own and closes it at its
// end; the next thread's connection often lands at the same address. Text
// drawn on every one of them, and on a window that stays open beside them,
// must never meet an X protocol error (which ends the process).
TEST(TkInterp, ThreadAfterThreadDrawsTextBesideAWindowThatStays) {
  PELBO_REQUIRE_DISPLAY();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> stop = false;
        std::thread stays([&] {
          {
            auto tk = tk::Interp::create();
            tk->call({"label", ".l", "-text", "Stays open"});
            tk->call({"pack", ".l"});
            while (!stop) {
              tk->call({"update"});
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          }
          tk::finish_thread();
        });
        for (int round = 0; round < 12; ++round) {
          with_interp([round](tk::Interp& tk) {
            tk.call({"label", ".l", "-text", "Round " + std::to_string(round)});
            tk.call({"pack", ".l"});
            for (int i = 0; i < 5; ++i) tk.call({"update"});
            EXPECT_GT(std::stoi(tk.call({"winfo", "reqwidth", ".l"})), 10);
          });
        }
        stop = true;
        stays.join();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A Tk thread that ends closes its display connection, and the font
// library's clean-up for it then runs; windows on other threads drawing text
// at that moment share that library's records. Three windows that stay keep
// drawing new text in changing fonts while threads come and go beside them:
// nothing may crash.
namespace {

void draw_beside_ending_threads() {
  const char* families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Helvetica", "Times"};
  std::atomic<bool> stop = false;
  std::vector<std::thread> staying;
  for (int w = 0; w < 3; ++w)
    staying.emplace_back([&, w] {
      {
        auto tk = tk::Interp::create();
        tk->call({"label", ".l", "-text", "Stays open"});
        tk->call({"pack", ".l"});
        for (int n = 0; !stop; ++n) {
          const tk::Arg font = tk::list({families[(n + w) % 5], 7 + (n % 15)});
          tk->call({".l", "configure", "-font", font, "-text", "Stays open " + std::to_string(n)});
          tk->call({"update"});
          tk->call({"font", "measure", font, "A line of text " + std::to_string(n)});
        }
      }
      tk::finish_thread();
    });
  // Two lines of threads, one after another in each; every passing thread
  // draws in several fonts, all of which its ending gives back.
  std::vector<std::thread> passing;
  for (int line = 0; line < 2; ++line)
    passing.emplace_back([&, line] {
      for (int round = 0; round < 15; ++round) {
        with_interp([&](tk::Interp& tk) {
          for (int f = 0; f < 8; ++f) {
            const std::string label = ".l" + std::to_string(f);
            tk.call({"label", label, "-font", tk::list({families[(round + f + line) % 5], 8 + f}), "-text",
                     "Round " + std::to_string(round)});
            tk.call({"pack", label});
          }
          tk.call({"update"});
        });
      }
    });
  for (auto& t : passing) t.join();
  stop = true;
  for (auto& t : staying) t.join();
}

}  // namespace

TEST(TkInterp, ThreadsEndingWhileOthersDrawTextNeverCrash) {
  PELBO_REQUIRE_DISPLAY();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Broken lists can also loop for ever: that fails too, and soon.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(90));
          std::_Exit(2);
        }).detach();
        draw_beside_ending_threads();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
