// The Linux backends of the executor's platform calls, over a fake process
// runner: which programs they run, with what, and the honest answer when the
// program is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "base/process.h"
#include "platform/clipboard.h"
#include "platform/shell_open.h"
#include "platform/speech.h"
#include "support/require.h"
#include "support/temp_dir.h"

using namespace pelbo;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class FakeRunner : public ProcessRunner {
 public:
  std::vector<ProcessOptions> runs;
  std::vector<DetachedOptions> detached;
  ProcessResult answer;
  // A started xclip reads its input file (a named pipe) as the real one does.
  std::thread reader;
  std::string read_text;
  bool start_ok = true;
  ~FakeRunner() override { join(); }
  void join() {
    if (reader.joinable()) reader.join();
  }
  ProcessResult run(const ProcessOptions& o) override {
    runs.push_back(o);
    return answer;
  }
  DetachedResult start_detached(const DetachedOptions& o) override {
    detached.push_back(o);
    if (!start_ok) return {false, 0, "no"};
    if (o.argv[0] == "xclip") {
      reader = std::thread([this, file = o.argv.back()] {
        std::ifstream in(file, std::ios::binary);
        read_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      });
    }
    return {true, 4242, {}};
  }
};

// PATH holding only the given programs (empty scripts), and the fake runner.
struct Machine {
  TempDir bin;
  ScopedEnv path;
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  explicit Machine(std::vector<std::string> programs) {
    for (const auto& p : programs) {
      auto file = bin.write(p, "#!/bin/sh\n");
      fs::permissions(file, fs::perms::owner_all);
    }
    path.set("PATH", bin.path().string());
    set_process_runner(runner);
  }
  ~Machine() { set_process_runner(nullptr); }
};

ProcessResult exited(int code, std::string out = {}) {
  ProcessResult r;
  r.started = true;
  r.exit_code = code;
  r.out = std::move(out);
  return r;
}

}  // namespace

TEST(LinuxClipboard, ThroughXclipWhenInstalled) {
  Machine m({"xclip"});
  // Setting: xclip starts detached and reads the text from a private named pipe.
  std::string text = "[exec rm -rf ~] \"quoted\"\n" + std::string(200000, 'x');
  EXPECT_TRUE(platform::set_clipboard_text(text));
  m.runner->join();
  EXPECT_EQ(m.runner->read_text, text);
  ASSERT_EQ(m.runner->detached.size(), 1u);
  const auto& argv = m.runner->detached[0].argv;
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
            (std::vector<std::string>{"xclip", "-selection", "clipboard", "-i"}));
  EXPECT_FALSE(fs::exists(fs::path(argv[4]).parent_path()));  // the pipe's folder is gone
  m.runner->start_ok = false;
  EXPECT_FALSE(platform::set_clipboard_text("x"));

  // Getting: its output as it is.
  m.runner->answer = exited(0, " two\nlines ");
  EXPECT_EQ(platform::get_clipboard_text(), " two\nlines ");
  ASSERT_EQ(m.runner->runs.size(), 1u);
  EXPECT_EQ(m.runner->runs[0].argv, (std::vector<std::string>{"xclip", "-selection", "clipboard", "-o"}));
  EXPECT_EQ(m.runner->runs[0].timeout_sec, 5.0);
  m.runner->answer = exited(1);  // no text on the clipboard
  EXPECT_EQ(platform::get_clipboard_text(), "");
}

TEST(LinuxClipboard, CopiedFilesComeAsAUriList) {
  Machine m({"xclip"});
  m.runner->answer = exited(0, "# copied\r\nfile:///home/u/My%20Report.pdf\r\nfile://localhost/tmp/a%2Bb\nhttps://x/y\n");
  auto files = platform::get_clipboard_files();
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{"/home/u/My Report.pdf", "/tmp/a+b"}));
  EXPECT_EQ(m.runner->runs.back().argv,
            (std::vector<std::string>{"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"}));
  m.runner->answer = exited(1);  // no file list on the clipboard
  EXPECT_FALSE(platform::get_clipboard_files());
  m.runner->answer = exited(0, "just text\n");
  EXPECT_FALSE(platform::get_clipboard_files());
}

TEST(LinuxClipboard, RealXclipRoundTrip) {
  PELBO_REQUIRE_DISPLAY();
  PELBO_REQUIRE(find_program("xclip").has_value(), "xclip");
  for (std::string text : {"caf\xC3\xA9 [exec x] {b\\}\nsecond line", "second text"}) {
    ASSERT_TRUE(platform::set_clipboard_text(text));
    EXPECT_EQ(platform::get_clipboard_text(), text);
  }
}

TEST(LinuxClipboard, WithoutXclipNothingRuns) {
  Machine m({});
  EXPECT_FALSE(platform::set_clipboard_text("x"));
  EXPECT_EQ(platform::get_clipboard_text(), "");
  EXPECT_TRUE(m.runner->runs.empty());
}

TEST(LinuxSpeech, EspeakGetsTheTextOnStandardInput) {
  Machine m({"espeak-ng"});
  m.runner->answer = exited(0);
  std::string text = "Say \"this\"; and\n$(that)";
  EXPECT_TRUE(platform::speak_offline(text));
  ASSERT_EQ(m.runner->runs.size(), 1u);
  EXPECT_EQ(m.runner->runs[0].argv, (std::vector<std::string>{"espeak-ng", "--stdin"}));
  EXPECT_EQ(m.runner->runs[0].stdin_data, text);
  EXPECT_EQ(m.runner->runs[0].timeout_sec, 60.0);
  EXPECT_FALSE(platform::play_mp3_file("/tmp/x.mp3"));  // no MP3 player here: offline speech it is
}

TEST(LinuxSpeech, WithoutEspeakNothingIsSpoken) {
  Machine m({});
  EXPECT_FALSE(platform::speak_offline("hello"));
  EXPECT_TRUE(m.runner->runs.empty());
}

TEST(LinuxShellOpen, XdgOpenStartsDetachedOrTheHonestAnswer) {
  {
    Machine m({"xdg-open"});
    auto r = platform::shell_open("/home/user/My Files");
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(m.runner->detached.size(), 1u);
    EXPECT_EQ(m.runner->detached[0].argv, (std::vector<std::string>{"xdg-open", "/home/user/My Files"}));
  }
  Machine m({});
  auto r = platform::shell_open("/tmp");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Opening folders and files isn't available on this system.");
}
