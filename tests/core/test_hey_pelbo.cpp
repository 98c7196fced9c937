#include "hey_pelbo.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/regex.h"
#include "base/text.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"
#include "support/zip_maker.h"

namespace pelbo::hey_pelbo {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::TempDir;
using testing::TestHub;

// ---------------------------------------------------------------------------
// Audio made at test time: blocks of one sample value, so that the posted
// audio can be read back segment by segment.

std::string block_of(int16_t value) {
  std::string b(BLOCK_BYTES, '\0');
  for (size_t i = 0; i < BLOCK_BYTES; i += 2) {
    b[i] = char(uint16_t(value) & 0xff);
    b[i + 1] = char(uint16_t(value) >> 8);
  }
  return b;
}
std::vector<std::string> blocks(int count, int16_t value) { return std::vector<std::string>(size_t(count), block_of(value)); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int16_t JUNK = 1000, WAKE = 2000, COMMAND = 3000;

// How many samples of each value a clip holds.
std::map<int, size_t> sample_counts(std::string_view pcm) {
  std::map<int, size_t> counts;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) ++counts[int16_t(uint16_t(uint8_t(pcm[i])) | uint16_t(uint8_t(pcm[i + 1])) << 8)];
  return counts;
}

std::string words_json(const std::vector<std::tuple<std::string, double, double>>& words) {
  Json list = Json::array();
  std::string text;
  for (const auto& [w, conf, start] : words) {
    list.push_back({{"conf", conf}, {"end", start + 0.2}, {"start", start}, {"word", w}});
    text += (text.empty() ? "" : " ") + w;
  }
  return dump_json(Json{{"result", list}, {"text", text}});
}

TEST(HeyPelboRules, LoudnessAndSpeechLevel) {
  EXPECT_EQ(_rms(""), 0.0);
  EXPECT_EQ(_rms("\x01"), 0.0);  // a trailing odd byte is ignored
  EXPECT_DOUBLE_EQ(_rms(block_of(-1200)), 1200.0);
  EXPECT_EQ(speech_level(std::string(3199, '\0')), 0.0);
  std::string clip;
  for (int16_t v : {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}) clip += block_of(v);
  EXPECT_DOUBLE_EQ(speech_level(clip), 1000.0);  // position 9 of 10
  EXPECT_DOUBLE_EQ(speech_level(clip.substr(0, 5 * BLOCK_BYTES) + "xyz"), 500.0);
}

TEST(HeyPelboRules, TheWakePhraseNeedsItsConfidences) {
  struct Case {
    std::vector<std::tuple<std::string, double, double>> words;
    std::optional<Json> profile;
    std::optional<bool> with_command;  // none: no wake
  };
  const Json trained = {{"name_conf", 0.42}, {"hey_conf", 0.3}, {"min_level", 0}};
  const Case cases[] = {
      {{{"hey", 0.9, 0.5}, {"pelbo", 0.8, 0.7}}, std::nullopt, false},
      {{{"hey", 0.9, 0.5}, {"pelbo", 0.49, 0.7}}, std::nullopt, std::nullopt},
      {{{"hey", 0.9, 0.5}, {"pelbo", 0.49, 0.7}}, trained, false},
      {{{"hey", 0.9, 0.5}, {"pelbo", 0.41, 0.7}}, trained, std::nullopt},
      {{{"okay", 0.6, 0.5}, {"pelbo", 0.6, 0.7}, {"[unk]", 1, 1.0}}, std::nullopt, true},
      {{{"[unk]", 1, 0.1}, {"ok", 0.6, 0.5}, {"pelbo", 0.6, 0.7}}, std::nullopt, false},
      {{{"hey", 0.3, 0.1}, {"pelbo", 0.9, 0.3}, {"hey", 0.9, 0.5}, {"pelbo", 0.9, 0.7}}, std::nullopt, false},
      {{{"hello", 0.9, 0.1}, {"pelbo", 0.9, 0.3}}, std::nullopt, std::nullopt},
      {{{"hey", 0.9, 0.1}, {"pablo", 0.9, 0.3}}, std::nullopt, std::nullopt},
      {{{"pelbo", 0.9, 0.1}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<WakeMatch> m = wake_position(result_words(words_json(c.words)), c.profile);
    ASSERT_EQ(m.has_value(), c.with_command.has_value()) << words_json(c.words);
    if (m) {
      EXPECT_EQ(m->with_command, *c.with_command) << words_json(c.words);
    }
  }
  // The first pair that passes decides; its first word gives the start.
  EXPECT_DOUBLE_EQ(wake_position(result_words(words_json(cases[6].words)), std::nullopt)->start, 0.5);
  EXPECT_TRUE(result_words("not json").empty());
  EXPECT_TRUE(result_words(R"({"text": ""})").empty());
}

TEST(HeyPelboRules, EndPhrasesAndTheGrammar) {
  for (const char* yes : {"Thanks!", "thank you so much", "ok bye", "That's all", "thats all", "that is all",
                          "never mind", "nevermind", "GO TO SLEEP", "cancel that", "that's it", "Good night"})
    EXPECT_TRUE(ends_conversation(yes)) << yes;
  for (const char* no : {"", "open thanksgiving photos", "stopwatch", "what's the time", "it is all good"})
    EXPECT_FALSE(ends_conversation(no)) << no;
  ASSERT_EQ(GRAMMAR.size(), 20u);
  EXPECT_EQ(GRAMMAR.front(), "hey pelbo");
  EXPECT_EQ(GRAMMAR.back(), "[unk]");
}

TEST(HeyPelboRules, TheProfileIsLearnedFromTheFinds) {
  Json p = learn_profile({{0.9, 0.6, 2000}, {0.7, 0.8, 1000}, {0.8, 0.9, 3000}}, 1700000123.7);
  EXPECT_EQ(dump_json(p), R"({"name_conf":0.52,"hey_conf":0.6,"min_level":800.0,"samples":3,"trained_at":1700000123})");
  Json floor = learn_profile({{0.2, 0.1, 10}, {0.3, 0.3, 10}, {0.3, 0.3, 10}}, 1);
  EXPECT_EQ(floor["name_conf"], 0.3);
  EXPECT_EQ(floor["hey_conf"], 0.25);
  EXPECT_EQ(floor["min_level"], 4.0);
}

// ---------------------------------------------------------------------------
// The listener on fakes: a microphone that hands over its next block only
// once the listener waits for one (moving the fake clock 100 ms), a
// recognizer that gives final results at scripted block counts, and the
// real upload to the test hub.

struct Script {
  std::mutex mutex;
  int fed = 0;                          // blocks fed to every recognizer so far
  std::map<int, std::string> finals;    // after this many blocks: this result
  std::deque<std::string> forced;       // successive forced final results
  int recognizers = 0;
};

class ScriptedRecognizer final : public WakeRecognizer {
 public:
  explicit ScriptedRecognizer(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  bool accept_waveform(std::string_view) override {
    std::lock_guard lock(s_->mutex);
    auto it = s_->finals.find(++s_->fed);
    if (it == s_->finals.end()) return false;
    result_ = it->second;
    return true;
  }
  std::string result() override { return result_; }
  std::string partial_result() override { return R"({"partial": ""})"; }
  std::string final_result() override {
    std::lock_guard lock(s_->mutex);
    if (s_->forced.empty()) return R"({"text": ""})";
    std::string r = s_->forced.front();
    s_->forced.pop_front();
    return r;
  }

 private:
  std::shared_ptr<Script> s_;
  std::string result_;
};

class ScriptedModel final : public SpeechModel {
 public:
  explicit ScriptedModel(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::unique_ptr<WakeRecognizer> recognizer(const std::string& grammar) override {
    EXPECT_EQ(parse_json(grammar)->size(), GRAMMAR.size());
    std::lock_guard lock(s_->mutex);
    ++s_->recognizers;
    return std::make_unique<ScriptedRecognizer>(s_);
  }

 private:
  std::shared_ptr<Script> s_;
};

class ScriptedLibrary final : public SpeechLibrary {
 public:
  explicit ScriptedLibrary(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  std::shared_ptr<SpeechModel> load_model(const fs::path&) override { return std::make_shared<ScriptedModel>(s_); }

 private:
  std::shared_ptr<Script> s_;
};

class PacedMic final : public AudioSource {
 public:
  PacedMic(std::vector<std::string> script, FakeClock& clock, std::function<HeyPelbo*()> listener, int failures = 0)
      : script_(std::move(script)), clock_(clock), listener_(std::move(listener)), failures_(failures) {}
  ~PacedMic() override { close(); }
  void open(OnBlock on_block) override {
    if ((*opens_)++ < failures_) throw std::runtime_error("Device unavailable");
    close();
    done_ = false;
    thread_ = std::thread([this, on_block] {
      while (!done_ && next_ < script_.size()) {
        if (!listener_()->wait_for_reader(0.05)) continue;
        clock_.advance(0.1);
        on_block(script_[next_++]);
      }
    });
  }
  std::string failure() override { return ""; }
  void close() override {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The count outlives the microphone, which its listener drops when it ends.
  std::shared_ptr<std::atomic<int>> opens() const { return opens_; }

 private:
  std::vector<std::string> script_;
  size_t next_ = 0;
  FakeClock& clock_;
  std::function<HeyPelbo*()> listener_;
  int failures_;
  std::shared_ptr<std::atomic<int>> opens_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Everything the listener tells its owner and the world.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> states;
  std::vector<Json> replies, outcomes;
  std::vector<std::string> logs, spoken;
  std::vector<int> beeps;

  // Waits (real time) until `pred` holds; `pred` reads through the
  // accessors below, which take the lock themselves.
  template <class F>
  bool wait(F pred, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }
  template <class T>
  size_t count(const std::vector<T>& list) {
    std::lock_guard lock(mutex);
    return list.size();
  }
  std::vector<std::string> state_names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : states) out.push_back(s.first + (s.second.empty() ? "" : ":" + s.second));
    return out;
  }
  bool logged(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

struct Rig {
  FakeClock clock;
  TestHub hub;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  Seen seen;
  std::deque<Json> answers;  // the hub's answers, in order
  std::unique_ptr<HeyPelbo> listener;
  std::shared_ptr<std::atomic<int>> mic_opens;  // the newest microphone's opens
  HeyPelboOptions options;

  explicit Rig(std::vector<std::string> audio, int mic_failures = 0) {
    hub.set_rest_handler([this](const testing::RecordedRequest&) {
      testing::RestAnswer a;
      std::lock_guard lock(seen.mutex);
      a.body = answers.empty() ? R"({"success": false, "error": "unscripted"})" : dump_json(answers.front());
      if (!answers.empty()) answers.pop_front();
      return a;
    });
    options.clock = &clock;
    options.sleeper = &clock;
    options.audio = [this, audio, mic_failures]() -> std::unique_ptr<AudioSource> {
      auto m = std::make_unique<PacedMic>(audio, clock, [this] { return listener.get(); }, mic_failures);
      mic_opens = m->opens();
      return m;
    };
    options.speech = [this] { return std::make_shared<ScriptedLibrary>(script); };
    options.model = [](std::stop_token, std::function<void()>) { return fs::path("model"); };
    options.post = [this](const std::string& pcm, bool wake, std::stop_token stop) {
      PostOptions o;
      o.wake = wake;
      o.stop = stop;
      hub_https::ConnectOptions c;
      c.hub = hub_https::hub_from(hub.ws_url());
      o.connect = c;
      return post_voice(pcm, o);
    };
    options.speak = [this](const std::string& text, const std::string&) { note([&] { seen.spoken.push_back(text); }); };
    options.beep = [this](int hz, int) { note([&] { seen.beeps.push_back(hz); }); };
    options.log = [this](const std::string& line) { note([&] { seen.logs.push_back(line); }); };
  }
  template <class F>
  void note(F f) {
    {
      std::lock_guard lock(seen.mutex);
      f();
    }
    seen.changed.notify_all();
  }
  HeyPelbo& make() {
    listener = std::make_unique<HeyPelbo>(
        [this](const std::string& s, const std::string& d) { note([&] { seen.states.emplace_back(s, d); }); },
        [this](const Json& r) { note([&] { seen.replies.push_back(r); }); }, options);
    listener->set_on_trained([this](const Json& o) { note([&] { seen.outcomes.push_back(o); }); });
    return *listener;
  }
  // Waits until the states seen end with `tail`.
  bool states_end_with(const std::vector<std::string>& tail) {
    return seen.wait([&] {
      std::vector<std::string> names = seen.state_names();
      return names.size() >= tail.size() && std::equal(tail.begin(), tail.end(), names.end() - long(tail.size()));
    });
  }
  std::vector<testing::RecordedRequest> posts() { return hub.requests(); }
};

// The audio of a posted multipart body.
std::string posted_audio(const std::string& body) {
  const size_t wav = body.find("RIFF");
  if (wav == std::string::npos) return "";
  const size_t end = body.rfind("\r\n--");
  return body.substr(wav + 44, end - wav - 44);
}

TEST(HeyPelboListener, TheWakePhraseAloneThenSilenceSendsNothing) {
  Rig rig(blocks(3, WAKE) + blocks(60, 0));
  rig.script->finals[3] = words_json({{"hey", 0.9, 0.0}, {"pelbo", 0.9, 0.2}});
  HeyPelbo& voice = rig.make();
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"idle", "listening", "idle"})) << ::testing::PrintToString(rig.seen.state_names());
  voice.stop();
  EXPECT_TRUE(rig.posts().empty());
  EXPECT_EQ(rig.seen.beeps, (std::vector<int>{880, 1320, 1320, 880}));
  EXPECT_TRUE(rig.seen.logged("[Voice] heard [(hey, 0.90), (pelbo, 0.90)]"));
  EXPECT_EQ(rig.seen.state_names().back(), "off");
  EXPECT_FALSE(voice.running());
}

TEST(HeyPelboListener, AWakePhraseWithItsCommandIsOnePostFromShortlyBeforeTheWakeWord) {
  // 8 blocks of other talk, then the wake phrase at 0.8 s and the command in
  // one breath; the clip starts 0.3 s before the wake phrase.
  Rig rig(blocks(8, JUNK) + blocks(3, WAKE) + blocks(10, COMMAND) + blocks(5, 0));
  rig.script->finals[21] = words_json({{"hey", 0.9, 0.8}, {"pelbo", 0.9, 1.0}, {"[unk]", 1.0, 1.2}});
  rig.answers.push_back({{"success", true}, {"transcript", "hey pelbo open notepad thanks"}, {"reply", "Done."}});
  HeyPelbo& voice = rig.make();
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"thinking", "speaking:Done.", "idle"})) << ::testing::PrintToString(rig.seen.state_names());
  voice.stop();
  auto posts = rig.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/api/v1/call/interact?session_id=voice_pc&wake=1");
  const auto counts = sample_counts(posted_audio(posts[0].body));
  EXPECT_EQ(counts.at(JUNK), 3u * BLOCK);
  EXPECT_EQ(counts.at(WAKE), 3u * BLOCK);
  EXPECT_EQ(counts.at(COMMAND), 10u * BLOCK);
  EXPECT_EQ(rig.seen.beeps, (std::vector<int>{880, 1320}));  // one rising chime
  EXPECT_EQ(rig.seen.spoken, std::vector<std::string>{"Done."});
  ASSERT_EQ(rig.seen.replies.size(), 1u);
}

TEST(HeyPelboListener, AWakePhraseThenAPauseSendsTheWakeClipAndTheCommand) {
  Rig rig(blocks(3, WAKE) + blocks(2, 0) + blocks(10, COMMAND) + blocks(12, 0) + blocks(90, 0));
  rig.script->finals[3] = words_json({{"hey", 0.9, 0.0}, {"pelbo", 0.9, 0.2}});
  rig.answers.push_back({{"transcript", "what's the weather"}, {"reply", "Sunny."}});
  rig.answers.push_back({{"ignored", true}, {"transcript", "hey pablo"}});
  HeyPelbo& voice = rig.make();
  voice.start();
  // The reply is spoken, the follow-up hears nobody within 8 s: idle.
  ASSERT_TRUE(rig.states_end_with({"listening", "thinking", "speaking:Sunny.", "listening:follow-up", "idle"}))
      << ::testing::PrintToString(rig.seen.state_names());
  voice.stop();
  auto posts = rig.posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/api/v1/call/interact?session_id=voice_pc&wake=1");
  const std::string audio = posted_audio(posts[0].body);
  const auto counts = sample_counts(audio);
  EXPECT_EQ(counts.at(WAKE), 3u * BLOCK);
  EXPECT_EQ(counts.at(COMMAND), 10u * BLOCK);
  EXPECT_EQ(counts.at(0), (2u + 9u) * BLOCK);  // the pause before and 0.9 s of quiet after
  EXPECT_EQ(sample_counts(audio.substr(0, 3 * BLOCK_BYTES)).begin()->first, WAKE);  // the wake clip first
}

TEST(HeyPelboListener, ManualTurnsRetryNoSpeechTwiceAndSendNoWakeCheck) {
  auto turn = blocks(4, COMMAND) + blocks(9, 0);
  Rig rig(turn + turn + turn + blocks(20, 0));
  for (int i = 0; i < 3; ++i) rig.answers.push_back({{"success", false}, {"error", "No speech in the clip."}});
  HeyPelbo& voice = rig.make();
  voice.trigger();
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"thinking", "idle"})) << ::testing::PrintToString(rig.seen.state_names());
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.count(rig.seen.replies) == 3; }));
  voice.stop();
  auto posts = rig.posts();
  ASSERT_EQ(posts.size(), 3u);
  for (const auto& p : posts) EXPECT_EQ(p.target, "/api/v1/call/interact?session_id=voice_pc");
  EXPECT_EQ(rig.seen.beeps, (std::vector<int>{880, 1320, 1320, 880}));
  std::vector<std::string> names = rig.seen.state_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "listening:follow-up"), 2);
}

TEST(HeyPelboListener, OnAWakeTurnNoSpeechEndsAndAnIgnoredClipIsDropped) {
  Rig rig(blocks(3, WAKE) + blocks(4, COMMAND) + blocks(9, 0) + blocks(3, WAKE) + blocks(4, COMMAND) + blocks(9, 0) +
          blocks(5, 0));
  rig.script->finals[7] = words_json({{"hey", 0.9, 0.0}, {"pelbo", 0.9, 0.2}, {"[unk]", 1, 0.4}});
  rig.script->finals[23] = words_json({{"hey", 0.9, 0.0}, {"pelbo", 0.9, 0.2}, {"[unk]", 1, 0.4}});
  rig.answers.push_back({{"success", false}, {"error", "No speech in the clip."}});
  rig.answers.push_back({{"ignored", true}, {"transcript", "hey pablo"}});
  HeyPelbo& voice = rig.make();
  voice.start();
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.logged("[Voice] hub didn't hear the name in: hey pablo"); }));
  ASSERT_TRUE(rig.states_end_with({"thinking", "idle"}));
  voice.stop();
  EXPECT_EQ(rig.posts().size(), 2u);
  EXPECT_EQ(rig.seen.replies.size(), 1u);  // the ignored clip reaches no one
  EXPECT_EQ(rig.seen.beeps, (std::vector<int>{880, 1320, 1320, 880, 880, 1320}));
}

TEST(HeyPelboListener, AProfileDropsAQuietWakeAndALoudRoomRaisesTheLimit) {
  Rig rig(blocks(3, WAKE) + blocks(2, 0) + blocks(90, COMMAND) + blocks(5, 0));
  rig.script->finals[3] = words_json({{"hey", 0.9, 0.0}, {"pelbo", 0.9, 0.2}});
  HeyPelbo& voice = rig.make();
  voice.set_profile(Json{{"name_conf", 0.5}, {"hey_conf", 0.5}, {"min_level", 5000.0}});
  voice.start();
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.logged("[Voice] too quiet to be you (2000 < 5000)"); }));
  voice.stop();
  EXPECT_TRUE(rig.seen.beeps.empty());

  Rig loud(blocks(90, COMMAND) + blocks(30, 0));
  HeyPelbo& again = loud.make();
  again.trigger();
  again.start();
  ASSERT_TRUE(loud.seen.wait([&] { return loud.seen.logged("[Voice] the room is loud (level 3000); limit raised"); }));
  ASSERT_TRUE(loud.states_end_with({"listening", "idle"}));
  again.stop();
  EXPECT_TRUE(loud.posts().empty());
}

TEST(HeyPelboListener, TrainingNeedsThreeFindsAndAppliesTheProfile) {
  auto clip = blocks(3, COMMAND) + blocks(9, 0);
  const std::string find = words_json({{"hey", 0.9, 0.1}, {"pelbo", 0.6, 0.3}});
  Rig rig(clip + clip + clip + clip + clip + blocks(5, 0));
  rig.script->forced = {find, R"({"text": ""})", find, words_json({{"okay", 0.7, 0.1}, {"pelbo", 0.8, 0.3}}),
                        words_json({{"hello", 0.9, 0.1}})};
  HeyPelbo& voice = rig.make();
  voice.train(5);
  voice.start();
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.count(rig.seen.outcomes) == 1; }));
  const Json outcome = rig.seen.outcomes[0];
  EXPECT_EQ(outcome["success"], true);
  EXPECT_EQ(outcome["message"], "Trained on your voice (3 of 5 clear). Say “Hey Pelbo” any time.");
  const Json profile = outcome["profile"];
  EXPECT_EQ(profile["name_conf"], 0.52);
  EXPECT_EQ(profile["hey_conf"], 0.6);
  EXPECT_EQ(profile["min_level"], 1200.0);
  EXPECT_EQ(profile["samples"], 3);
  EXPECT_NEAR(profile["trained_at"].get<double>(), 1.7e9 + 6, 1.01);
  EXPECT_EQ(voice.profile(), outcome["profile"]);
  EXPECT_TRUE(rig.states_end_with({"idle"}));
  voice.stop();
  std::vector<std::string> names = rig.seen.state_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "training:Say “Hey Pelbo” (5 of 5)"), names.end());

  Rig fail(clip + clip + clip + clip + clip + blocks(5, 0));
  fail.script->forced = {find, find};
  HeyPelbo& other = fail.make();
  other.train(5);
  other.start();
  ASSERT_TRUE(fail.seen.wait([&] { return fail.seen.count(fail.seen.outcomes) == 1; }));
  other.stop();
  EXPECT_EQ(dump_json(fail.seen.outcomes[0]),
            R"({"success":false,"found":2,"count":5,"error":"I recognised “Hey Pelbo” only 2 of 5 times. Try again a little closer to the microphone, in a quieter moment."})");
  EXPECT_FALSE(other.profile());
}

TEST(HeyPelboListener, AMissingMicrophoneIsRetriedEveryFiveSeconds) {
  Rig rig(blocks(5, 0), 1);
  HeyPelbo& voice = rig.make();
  voice.set_muted(true, false);
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"error:Microphone unavailable: Device unavailable", "muted"}));
  voice.stop();
  EXPECT_EQ(rig.clock.sleeps(), std::vector<double>{5.0});
  EXPECT_EQ(*rig.mic_opens, 2);
}

TEST(HeyPelboListener, StopEndsAConversationWaitingForTheHub) {
  Rig rig(blocks(6, COMMAND) + blocks(9, 0));
  HeyPelbo& voice = rig.make();
  // A hub that never answers in time: the stop flag ends the upload.
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  rig.hub.set_rest_handler([held](const testing::RecordedRequest&) {
    held.wait_for(std::chrono::seconds(20));
    return testing::RestAnswer{};
  });
  voice.trigger();
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"thinking"}));
  const auto began = std::chrono::steady_clock::now();
  voice.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  EXPECT_FALSE(voice.running());
  hold.set_value();
}

// ---------------------------------------------------------------------------
// The real libraries

#ifdef PELBO_VOSK_LIBRARY
const fs::path VOSK = PELBO_VOSK_LIBRARY;
#else
const fs::path VOSK;  // beside the test program
#endif

TEST(HeyPelboLibraries, TheRealSpeechLibraryHasEveryFunctionAndRefusesADummyModel) {
  std::shared_ptr<SpeechLibrary> lib = load_vosk(VOSK);
  TempDir dir;
  fs::create_directories(dir / "dummy/am");
  try {
    lib->load_model(dir / "dummy");
    FAIL() << "a dummy folder loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("the speech library can't read the model in ")) << e.what();
  }

  Rig rig(blocks(1, 0));
  rig.options.speech = [] { return load_vosk(VOSK); };
  rig.options.model = [&dir](std::stop_token, std::function<void()>) { return dir / "dummy"; };
  HeyPelbo& voice = rig.make();
  voice.start();
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.count(rig.seen.states) > 0; }));
  ASSERT_TRUE(rig.seen.wait([&] { return !voice.running(); }));
  EXPECT_TRUE(rig.seen.states[0].second.starts_with("Couldn't load the wake-word model: the speech library can't read"))
      << rig.seen.states[0].second;

  Rig missing(blocks(1, 0));
  missing.options.speech = [&dir] { return load_vosk(dir / "libvosk-missing.so"); };
  HeyPelbo& none = missing.make();
  none.start();
  ASSERT_TRUE(missing.seen.wait([&] { return missing.seen.count(missing.seen.states) > 0; }));
  EXPECT_EQ(missing.seen.states[0].first, "error");
  EXPECT_TRUE(missing.seen.states[0].second.starts_with("Voice libraries are missing: ")) << missing.seen.states[0].second;
}

// ---------------------------------------------------------------------------
// The model download and the upload

TEST(HeyPelboModel, TheArchiveLandsInsideTheModelsFolderAndAFailedDownloadLeavesNothing) {
  TestHub site;
  const std::string model = MODEL_NAME;
  const std::string archive = testing::zip_bytes(
      {{model + "/am/final.mdl", "acoustic"}, {model + "/conf/model.conf", "conf"}, {"../x", "x"}, {"C:/y", "y"}, {"/z", "z"}});
  std::atomic<int> cut{0};
  site.set_rest_handler([&](const testing::RecordedRequest& r) {
    testing::RestAnswer a;
    a.content_type = "application/zip";
    a.body = cut ? archive.substr(0, archive.size() / 2) : archive;
    if (r.target != "/vosk/models/" + model + ".zip") a.status = 404;
    return a;
  });
  TempDir dir;
  ModelOptions options;
  options.models_dir = dir / "home/models";
  options.site = site.http_url() + "/";
  int loading = 0;
  options.on_loading = [&] { ++loading; };

  const fs::path part = options.models_dir / (model + ".zip.part");
  cut = 1;
  EXPECT_THROW(ensure_model(options), std::runtime_error);
  EXPECT_FALSE(fs::exists(options.models_dir / model));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(loading, 1);  // the site did start sending

  cut = 0;
  const fs::path folder = ensure_model(options);
  EXPECT_EQ(folder, options.models_dir / model);
  EXPECT_EQ(read_file(folder / "am/final.mdl"), "acoustic");
  for (const char* name : {"x", "y", "z"}) EXPECT_TRUE(fs::exists(options.models_dir / name)) << name;
  EXPECT_FALSE(fs::exists(dir / "home/x"));
  EXPECT_FALSE(fs::exists(options.models_dir / (model + ".zip.part")));
  for (const auto& e : fs::directory_iterator(options.models_dir))
    EXPECT_FALSE(e.path().filename().string().starts_with(".unpack")) << e.path();
  EXPECT_EQ(loading, 2);
  ensure_model(options);  // present: used unchanged, nothing downloaded
  EXPECT_EQ(loading, 2);
  EXPECT_EQ(site.requests().size(), 2u);

  // A site that refuses the file, and one that is not there at all (as
  // without internet): one failure each, no loading report, no ".part".
  ModelOptions nowhere = options;
  nowhere.models_dir = dir / "other";
  nowhere.site = site.http_url() + "/missing";
  EXPECT_THROW(ensure_model(nowhere), std::runtime_error);
  nowhere.site = "http://127.0.0.1:1";
  EXPECT_THROW(ensure_model(nowhere), std::runtime_error);
  EXPECT_EQ(loading, 2);
  EXPECT_TRUE(fs::is_directory(nowhere.models_dir));
  EXPECT_TRUE(fs::is_empty(nowhere.models_dir));
}

TEST(HeyPelboUpload, TheBodyIsAMultipartWavTheHubAnswersAreRead) {
  TestHub hub;
  std::deque<testing::RestAnswer> answers;
  answers.push_back({200, R"({"success": true, "reply": "Hi."})"});
  answers.push_back({502, R"({"detail": "bad gateway"})"});
  answers.push_back({500, "<html>oops</html>", "text/html"});
  answers.push_back({403, R"({"error": "Not your PC."})"});
  std::mutex m;
  hub.set_rest_handler([&](const testing::RecordedRequest&) {
    std::lock_guard lock(m);
    testing::RestAnswer a = answers.front();
    answers.pop_front();
    return a;
  });
  PostOptions o;
  hub_https::ConnectOptions c;
  c.hub = hub_https::hub_from(hub.ws_url());
  o.connect = c;
  const std::string clip = block_of(1234) + block_of(-1234);
  EXPECT_EQ(post_voice(clip, o), (Json{{"success", true}, {"reply", "Hi."}}));
  EXPECT_EQ(post_voice(clip, o), (Json{{"detail", "bad gateway"}, {"error", "The hub answered 502."}}));
  EXPECT_EQ(post_voice(clip, o), (Json{{"success", false}, {"error", "The hub answered 500."}}));
  EXPECT_EQ(post_voice(clip, o), (Json{{"error", "Not your PC."}}));

  const testing::RecordedRequest r = hub.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/call/interact?session_id=voice_pc");
  const std::string type = r.headers.at("content-type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_TRUE(Regex("^----pelbo[0-9a-f]{20}$").contains(boundary)) << boundary;
  EXPECT_NE(boundary, hub.requests()[1].headers.at("content-type").substr(type.find('=') + 1));
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.headers.at("authorization"), trim(hub_https::headers()[0].second));
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"command.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n";
  ASSERT_TRUE(r.body.starts_with(head));
  EXPECT_TRUE(r.body.ends_with("\r\n--" + boundary + "--\r\n"));
  const std::string wav = r.body.substr(head.size(), r.body.size() - head.size() - boundary.size() - 8);
  EXPECT_EQ(wav, wav_bytes(clip));
  EXPECT_EQ(posted_audio(r.body), clip);

  TempDir dir;
  const fs::path file = dir.write("command.wav", wav);
  for (const auto& [flag, want] : std::vector<std::pair<std::string, std::string>>{{"-r", "16000"}, {"-c", "1"}, {"-b", "16"}}) {
    ProcessResult info = ProcessRunner().run({.argv = {"sox", "--i", flag, file.string()}, .timeout_sec = 20});
    ASSERT_TRUE(info.started) << info.error;
    EXPECT_EQ(info.out, want + "\n") << flag << info.err;
  }

  // An unreachable hub is a failure the caller turns into its sentence.
  TestHub gone;
  hub_https::ConnectOptions down;
  down.hub = hub_https::hub_from(gone.ws_url());
  down.hub->port = 9;
  o.connect = down;
  EXPECT_THROW(post_voice(clip, o), std::runtime_error);
}

}  // namespace
}  // namespace pelbo::hey_pelbo

namespace pelbo::hey_pelbo {
namespace {

// Runs a program and gives its standard output; fails the test when it
// cannot run or fails.
std::string run_tool(const std::vector<std::string>& argv) {
  ProcessResult r = ProcessRunner().run({.argv = argv, .timeout_sec = 60});
  EXPECT_TRUE(r.started && r.exit_code == 0) << argv[0] << ": " << r.error << r.err;
  return r.out;
}

TEST(HeyPelboSpeech, ASpokenCommandIsRecordedUntilNineTenthsOfASecondAfterTheSpeech) {
  TempDir dir;
  run_tool({"espeak-ng", "-w", (dir / "say.wav").string(), "open the calendar for tomorrow"});
  run_tool({"sox", (dir / "say.wav").string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
            (dir / "say.raw").string()});
  std::string speech = read_file(dir / "say.raw").value_or("");
  ASSERT_GT(speech.size(), 10 * BLOCK_BYTES);
  speech.resize((speech.size() + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES, '\0');
  std::vector<std::string> audio = blocks(5, 0);
  for (size_t at = 0; at < speech.size(); at += BLOCK_BYTES) audio.push_back(speech.substr(at, BLOCK_BYTES));
  audio = audio + blocks(40, 0);
  // The last block louder than the first threshold (2.6 times the starting
  // noise estimate of 300).
  size_t last = 0;
  for (size_t i = 0; i < audio.size(); ++i)
    if (_rms(audio[i]) > 780) last = i;

  Rig rig(audio);
  rig.answers.push_back({{"transcript", "open the calendar for tomorrow thanks"}, {"reply", "Opening it."}});
  HeyPelbo& voice = rig.make();
  voice.trigger();
  voice.start();
  ASSERT_TRUE(rig.states_end_with({"speaking:Opening it.", "idle"})) << ::testing::PrintToString(rig.seen.state_names());
  voice.stop();
  ASSERT_EQ(rig.posts().size(), 1u);
  const std::string posted = posted_audio(rig.posts()[0].body);
  EXPECT_EQ(posted.size(), (last + 1 + 9) * BLOCK_BYTES);
  EXPECT_EQ(posted, [&] {
    std::string joined;
    for (size_t i = 0; i <= last + 9; ++i) joined += audio[i];
    return joined;
  }());
}

// PortAudio through ALSA: the test's home holds an ALSA configuration whose
// default device captures from a raw file (its output goes nowhere).
TEST(HeyPelboAudio, PortAudioCapturesBlocksOfTheDefaultInput) {
  TempDir home;
  testing::ScopedEnv env("HOME", home.path().string());
  std::string clip;
  for (int i = 0; i < 20; ++i) clip += block_of(int16_t(100 * (i + 1)));
  const fs::path raw = home.write("clip.raw", clip);
  home.write(".asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" +
                              raw.string() + "\"\n  format \"raw\"\n}\n");
  std::unique_ptr<AudioSource> mic = portaudio_source();
  std::mutex m;
  std::condition_variable got;
  std::vector<std::string> blocks_seen;
  mic->open([&](std::string_view block) {
    std::lock_guard lock(m);
    blocks_seen.emplace_back(block);
    got.notify_all();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(got.wait_for(lock, std::chrono::seconds(20), [&] { return blocks_seen.size() >= 20; }));
  }
  mic->close();
  for (size_t i = 0; i < 20; ++i) {
    ASSERT_EQ(blocks_seen[i].size(), BLOCK_BYTES) << i;
    EXPECT_EQ(blocks_seen[i], clip.substr(i * BLOCK_BYTES, BLOCK_BYTES)) << i;
  }
}

TEST(HeyPelboAudio, WithoutADefaultInputTheMicrophoneIsRetriedEveryFiveSeconds) {
  TempDir home;
  testing::ScopedEnv env("HOME", home.path().string());
  home.write(".asoundrc", "pcm.!default {\n  type hw\n  card 57\n}\nctl.!default {\n  type hw\n  card 57\n}\n");
  Rig rig(blocks(1, 0));
  rig.options.audio = [] { return portaudio_source(); };
  HeyPelbo& voice = rig.make();
  voice.start();
  // The failure is told before the wait for the next try begins: the test
  // stops the listener only once it waits.
  ASSERT_TRUE(rig.seen.wait([&] { return rig.seen.count(rig.seen.states) > 0 && !rig.clock.sleeps().empty(); }));
  voice.stop();
  const auto first = rig.seen.states[0];
  EXPECT_EQ(first.first, "error");
  EXPECT_TRUE(first.second.starts_with("Microphone unavailable: ")) << first.second;
  EXPECT_GT(first.second.size(), std::string("Microphone unavailable: ").size());
  const std::vector<double> sleeps = rig.clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  for (double s : sleeps) EXPECT_EQ(s, 5.0);
}

}  // namespace
}  // namespace pelbo::hey_pelbo
