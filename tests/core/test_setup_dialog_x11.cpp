#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "imaging/codec.h"
#include "platform/screen.h"
#include "setup_dialog.h"
#include "support/account_hub.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"
#include "support/tk_thread.h"
#include "tk/interp.h"

using namespace pelbo;
using namespace pelbo::setup_dialog;
using pelbo::testing::AccountHub;
using pelbo::testing::request_paths;
using pelbo::testing::TempDir;
using pelbo::testing::TestHub;
using View = SetupWindow::View;

namespace {

// Runs the window's events until `done` holds (real time, generously).
bool pump(tk::Interp& tk, const std::function<bool()>& done, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    tk.call({"update"});
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Saves the window as a PNG into PELBO_SHOT_DIR, when that is set.
void shot(tk::Interp& tk, const std::string& name) {
  const char* dir = std::getenv("PELBO_SHOT_DIR");
  if (!dir) return;
  for (int i = 0; i < 5; ++i) {
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  platform::Rect area{std::stoi(tk.call({"winfo", "rootx", "."})), std::stoi(tk.call({"winfo", "rooty", "."})),
                      std::stoi(tk.call({"winfo", "width", "."})), std::stoi(tk.call({"winfo", "height", "."}))};
  RgbaImage picture;
  if (platform::system_screen().grab(area, picture).empty())
    std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary) << encode_png(picture);
}

void type_into(tk::Interp& tk, const std::string& entry, const std::string& text) {
  ASSERT_FALSE(entry.empty());
  tk.call({entry, "delete", 0, "end"});
  tk.call({entry, "insert", 0, text});
}

struct Fixture {
  TestHub hub;
  AccountHub account;
  TempDir dir;
  std::vector<std::filesystem::path> targets{dir / "data/.env", dir / "pkg/.env"};
  std::vector<std::string> opened;
  std::mutex opened_mutex;
  explicit Fixture(AccountHub::Setup setup = {}) : account(std::move(setup)) {
    hub.set_rest_handler(account.handler(hub.http_url()));
  }
  void prepare(SetupWindow& w) {
    w.set_env_targets(targets);
    w.set_open_routes({{"shell", [this](const std::string& u) {
                          std::lock_guard lock(opened_mutex);
                          opened.push_back(u);
                          return true;
                        }}});
  }
};

// Runs a window test in a process of its own, as the program opens the
// sign-in window once per start: the window's threads, the hub's answers
// and any X error stay within this one test.
void in_own_process(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(SetupWindow, TheEmailAndCodeFlowSavesTheKey) {
  in_own_process([] {
    Fixture f;
    pelbo::testing::with_interp([&](tk::Interp& tk) {
      tk.call({"wm", "geometry", ".", "+0+0"});
      SetupWindow w(tk, "pc_box", "Box", f.hub.http_url());
      f.prepare(w);
      EXPECT_EQ(w.view(), View::signin);
      shot(tk, "01-signin");
      w.show(View::signup);
      shot(tk, "02-signup");
      w.show(View::forgot);
      shot(tk, "03-forgot");
      w.show(View::signin);

      type_into(tk, w.entry_path("email"), "ana@example.com");
      type_into(tk, w.entry_path("password"), "correct horse battery");
      // A double click sends one request.
      tk.call({w.button_path("Sign in"), "invoke"});
      tk.call({w.button_path("Sign in"), "invoke"});
      EXPECT_EQ(w.status_text(), "Signing in…");
      ASSERT_TRUE(pump(tk, [&] { return w.view() == View::code; }));
      EXPECT_EQ(request_paths(f.hub), std::vector<std::string>{"/api/v1/auth/login"});
      EXPECT_EQ(w.status_text(), "Check your email for the code.");
      EXPECT_EQ(w.status_colour(), GOOD);

      // A wrong code keeps the typed code and shows the hub's sentence.
      type_into(tk, w.entry_path("code"), "654 321");
      shot(tk, "04-code");
      tk.call({w.button_path("Verify and connect"), "invoke"});
      ASSERT_TRUE(pump(tk, [&] { return !w.busy(); }));
      EXPECT_EQ(w.view(), View::code);
      EXPECT_EQ(tk.call({w.entry_path("code"), "get"}), "654 321");
      EXPECT_EQ(w.status_text(), "That code isn't right. Check the email and try again.");
      EXPECT_EQ(w.status_colour(), BAD);
      shot(tk, "05-code-wrong");

      type_into(tk, w.entry_path("code"), "123456");
      tk.call({"focus", "-force", w.entry_path("code")});
      tk.call({"event", "generate", w.entry_path("code"), "<Return>", "-when", "now"});
      ASSERT_TRUE(pump(tk, [&] { return w.ok(); }));
      shot(tk, "08-signed-in");
      // The window closes by itself shortly after.
      bool closed = false;
      try {
        pump(tk, [&] { return tk.call({"winfo", "exists", "."}) == "0"; }, 5);
      } catch (const tk::TclError&) {
        closed = true;  // the main window is gone
      }
      EXPECT_TRUE(closed);
    });
    for (const auto& file : f.targets) {
      std::string text = read_file(file).value_or("");
      EXPECT_NE(text.find("PELBO_REMOTE_TOKEN='dk_test_0123456789abcdefghij'"), std::string::npos) << file;
      EXPECT_NE(text.find("PELBO_SERVER_URL='" + ws_url(f.hub.http_url()) + "'"), std::string::npos) << file;
    }
    EXPECT_EQ(request_paths(f.hub).back(), "/api/v1/auth/logout");
  });
}

TEST(SetupWindow, PairingViewsAndAnApprovalAfterLeaving) {
  in_own_process([] {
    Fixture f({.pending_polls = 0});
    pelbo::testing::with_interp([&](tk::Interp& tk) {
      tk.call({"wm", "geometry", ".", "+0+0"});
      SetupWindow w(tk, "pc_box", "Box", f.hub.http_url());
      f.prepare(w);
      w.start_other(true);
      ASSERT_TRUE(pump(tk, [&] { return w.status_text() == "Waiting for you to sign in with Google in your browser…"; }));
      shot(tk, "06-google");
      {
        std::lock_guard lock(f.opened_mutex);
        ASSERT_EQ(f.opened.size(), 1u);
        EXPECT_EQ(f.opened[0], f.hub.http_url() + "/pair?code=K7Q-4ZP&auto=1");
      }
      // Leaving the view ends the attempt: the approval of its next poll is not saved.
      w.show(View::signin);
      ASSERT_TRUE(pump(tk, [&] { return f.account.polls() >= 1; }, 8));
      pump(tk, [] { return false; }, 0.3);
      EXPECT_FALSE(w.ok());
      EXPECT_EQ(w.view(), View::signin);

      w.start_other(false);
      ASSERT_TRUE(pump(tk, [&] { return w.status_text() == "Waiting for approval on another device or in the browser…"; }));
      shot(tk, "07-other");
      ASSERT_TRUE(pump(tk, [&] { return w.ok(); }, 8));
      w.close();
    });
    EXPECT_FALSE(read_file(f.targets[0]).value_or("").empty());
  });
}

// The code is checked while the window closes: the sign-in that finishes on
// the worker afterwards is dropped, and nothing is saved.
TEST(SetupWindow, AResultArrivingAfterTheWindowClosedIsDropped) {
  in_own_process([] {
    Fixture f;
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool held = false, released = false;
    auto account = f.account.handler(f.hub.http_url());
    f.hub.set_rest_handler([&, account](const pelbo::testing::RecordedRequest& r) {
      if (r.target == "/api/v1/auth/login/otp") {
        std::unique_lock lock(gate_mutex);
        held = true;
        gate_changed.notify_all();
        gate_changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      }
      return account(r);
    });
    pelbo::testing::with_interp([&](tk::Interp& tk) {
      SetupWindow w(tk, "pc_box", "Box", f.hub.http_url());
      f.prepare(w);
      type_into(tk, w.entry_path("email"), "ana@example.com");
      type_into(tk, w.entry_path("password"), "correct horse battery");
      tk.call({w.button_path("Sign in"), "invoke"});
      ASSERT_TRUE(pump(tk, [&] { return w.view() == View::code; }));
      type_into(tk, w.entry_path("code"), "123456");
      tk.call({w.button_path("Verify and connect"), "invoke"});
      {
        std::unique_lock lock(gate_mutex);
        ASSERT_TRUE(gate_changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
      }
      w.close();
      w.dispose();
      {
        std::lock_guard lock(gate_mutex);
        released = true;
      }
      gate_changed.notify_all();
      // The worker goes on to the device key and the logout, then its result
      // finds the window gone.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (request_paths(f.hub).back() != "/api/v1/auth/logout" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(request_paths(f.hub).back(), "/api/v1/auth/logout");
      for (int i = 0; i < 20; ++i) {
        try {
          tk.call({"update"});
        } catch (const tk::TclError&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_FALSE(w.ok());
    });
    for (const auto& file : f.targets) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  });
}

TEST(SetupWindow, ABadHubAddressStopsEveryFlow) {
  in_own_process([] {
    Fixture f;
    pelbo::testing::with_interp([&](tk::Interp& tk) {
      SetupWindow w(tk, "pc_box", "Box", "http://hub.example.com");
      f.prepare(w);
      type_into(tk, w.entry_path("email"), "ana@example.com");
      tk.call({w.button_path("Sign in"), "invoke"});
      EXPECT_EQ(w.status_text(), "The Hub URL below isn't valid.");
      w.close();
    });
    EXPECT_TRUE(f.hub.requests().empty());
  });
}

// The running window's sign-in, five times in a row on its own thread while
// another interpreter keeps pumping its timers; the last one is approved.
TEST(SetupWindow, TheRunningWindowsSignInBesideAnotherInterpreter) {
  in_own_process([] {
    Fixture f({.pending_polls = 0});
    std::atomic<int> ticks = 0;
    std::atomic<bool> stop_main = false;
    std::thread main_window([&] {
      {
        auto tk = tk::Interp::create();
        {
          auto lock = tk::creation_lock();  // its first window is mapped as the window's own is
          tk->call({"update"});
        }
        std::function<void()> tick = [&] {
          ++ticks;
          tk->after(5, tick);
        };
        tk->after(5, tick);
        while (!stop_main) {
          tk->call({"update"});
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
      tk::finish_thread();
    });
    // The main window is up and its timers run before the first sign-in.
    for (int i = 0; i < 1000 && ticks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(ticks, 0);
    std::atomic<int> reconnects = 0, keys = 0;
    for (int round = 0; round < 5; ++round) {
      const bool approve = round == 4;
      PairHooks hooks;
      hooks.device_id = "pc_box";
      hooks.device_name = "Box";
      hooks.hub = f.hub.http_url();
      hooks.use_key = [&](const std::string&) { ++keys; };
      hooks.reconnect = [&] { ++reconnects; };
      hooks.run = [&f, approve](const std::string& id, const std::string& name, const std::string& hub) {
        bool ok = false;
        {
          auto tk = tk::Interp::create();
          SetupWindow w(*tk, id, name, hub);
          f.prepare(w);
          if (approve) w.start_other(false);
          else tk->after(60, [&w] { w.close(); });
          tk->run_until_closed();
          ok = w.ok();
          w.dispose();
        }
        tk::finish_thread();
        return ok;
      };
      const int before = ticks;
      ASSERT_TRUE(pair_with_account(hooks));
      EXPECT_FALSE(pair_with_account(hooks));  // one sign-in window at a time
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (pairing_open() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(pairing_open());
      EXPECT_GT(ticks, before);  // the main window's timers kept running
    }
    stop_main = true;
    main_window.join();
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(keys, 1);
  });
}
