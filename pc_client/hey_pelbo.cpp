#include "hey_pelbo.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "base/exception_text.h"
#include "base/log.h"
#include "base/numfmt.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "config.h"
#include "executor.h"
#include "platform/beep.h"

namespace pelbo::hey_pelbo {

namespace fs = std::filesystem;

struct HeyPelbo::State {
  OnState on_state;
  OnReply on_reply;
  HeyPelboOptions opt;
  const Clock* clock = nullptr;
  Sleeper* sleeper = nullptr;

  std::atomic<bool> muted{false}, paused{false}, manual{false}, alive{false};
  std::atomic<int> train_count{0};

  mutable std::mutex mutex;  // profile, state, on_trained, the thread and its end
  std::optional<Json> profile;
  std::string state = "off";
  OnTrained on_trained;
  std::stop_source stop{std::nostopstate};
  std::shared_future<void> done;
  // The listener's thread, joined once it has said it is done: what it still
  // does after that (its captures let go, the state libraries keep for each
  // thread freed, the network library's random source among them) is over
  // before the owner goes on, also when the owner ends the process. Never
  // joinable when the state goes, which may happen on that thread.
  std::jthread thread;

  // The audio queue, filled by the capture callback.
  mutable std::mutex queue_mutex;
  mutable std::condition_variable_any queue_changed;
  std::deque<std::string> queue;
  int readers = 0;

  std::unique_ptr<sound_scene::SceneWatcher> scene;
  std::shared_ptr<LocalExecutor> executor;  // the default voice, made on first use

  // The listener thread's own.
  double noise = 300.0;
  std::shared_ptr<SpeechModel> model;
};

namespace {

using State = HeyPelbo::State;

std::string grammar_json() {
  Json list = Json::array();
  for (const std::string& phrase : GRAMMAR) list.push_back(phrase);
  return dump_json(list);
}

void log(State& st, const std::string& text) {
  try {
    if (st.opt.log) st.opt.log(text);
    else console_print(local_time_text("%H:%M:%S") + " " + text);
  } catch (...) {
  }
}

void report(State& st, const std::string& state, const std::string& detail = "") {
  bool changed;
  {
    std::lock_guard lock(st.mutex);
    changed = st.state != state;
    st.state = state;
  }
  if (changed || state == "error" || state == "loading")
    log(st, "[Voice] " + state + (!detail.empty() && state != "speaking" ? ": " + detail : ""));
  try {
    if (st.on_state) st.on_state(state, detail);
  } catch (...) {
  }
}

void report_rest(State& st) { report(st, st.muted ? "muted" : "idle"); }

std::optional<Json> profile_of(State& st) {
  std::lock_guard lock(st.mutex);
  return st.profile;
}

double min_level_of(State& st) {
  std::optional<Json> p = profile_of(st);
  return p ? num(member(*p, "min_level")).value_or(0.0) : 0.0;
}

// The next block, waiting at most `seconds` (real time); none when none
// came or the listener is stopped.
std::optional<std::string> next_block(State& st, double seconds, std::stop_token stop) {
  std::unique_lock lock(st.queue_mutex);
  ++st.readers;
  st.queue_changed.notify_all();
  st.queue_changed.wait_for(lock, stop, std::chrono::duration<double>(seconds), [&] { return !st.queue.empty(); });
  --st.readers;
  if (st.queue.empty() || stop.stop_requested()) return std::nullopt;
  std::string block = std::move(st.queue.front());
  st.queue.pop_front();
  return block;
}

void drain(State& st) {
  std::lock_guard lock(st.queue_mutex);
  st.queue.clear();
}

void capture(State& st, std::string_view block) {
  if (st.muted || st.paused) return;
  std::lock_guard lock(st.queue_mutex);
  if (st.queue.size() >= QUEUE_BLOCKS) return;
  st.queue.emplace_back(block);
  st.queue_changed.notify_all();
}

void chime(State& st, bool rising) {
  const int first = rising ? 880 : 1320, second = rising ? 1320 : 880;
  try {
    auto beep = st.opt.beep ? st.opt.beep : [](int hz, int ms) { platform::beep(hz, ms); };
    beep(first, 70);
    beep(second, 70);
  } catch (...) {
  }
}

std::string word_list(const std::vector<Word>& words) {
  std::string out = "[";
  for (const Word& w : words) {
    if (out.size() > 1) out += ", ";
    out += "(" + w.word + ", " + fixed(w.conf, 2) + ")";
  }
  return out + "]";
}

// Records a command: from the first loud block to 0.9 s of quiet.
std::optional<std::string> record(State& st, double start_timeout, double min_level, std::stop_token stop) {
  const double threshold = std::max({450.0, st.noise * 2.6, min_level});
  const double began = st.clock->monotonic();
  std::string stored;
  bool started = false;
  int quiet_blocks = 0;
  double quietest = 1e18;
  while (!stop.stop_requested()) {
    if (std::optional<std::string> block = next_block(st, 0.5, stop)) {
      stored += *block;
      st.scene->feed(*block);
      const double level = _rms(*block);
      if (level > threshold && st.scene->allows_speech()) {
        started = true;
        quiet_blocks = 0;
      } else if (started) {
        ++quiet_blocks;
      }
      if (started) quietest = std::min(quietest, level);
    }
    const double elapsed = st.clock->monotonic() - began;
    if (!started && elapsed > start_timeout) return std::nullopt;
    if (started && elapsed > NOISE_CHECK_SEC && quietest > 0.65 * threshold) {
      st.noise = std::max(st.noise, quietest * 1.3 / 2.6);
      log(st, "[Voice] the room is loud (level " + std::to_string(static_cast<long long>(quietest)) + "); limit raised");
      return std::nullopt;
    }
    if (started && (quiet_blocks >= int(END_SILENCE_SEC * 10 + 0.5) || elapsed > MAX_COMMAND_SEC)) break;
  }
  if (!started) return std::nullopt;
  return stored;
}

void speak(State& st, const std::string& text, const std::string& audio, std::stop_token stop) {
  report(st, "speaking", utf8::substr(text, 0, 200));
  st.paused = true;
  try {
    std::function<void(const std::string&, const std::string&)> say = st.opt.speak;
    if (!say) {
      if (!st.executor) st.executor = std::make_shared<LocalExecutor>();
      std::shared_ptr<LocalExecutor> ex = st.executor;
      say = [ex](const std::string& t, const std::string& a) { ex->speak_text(t, a, true); };
    }
    // Playback runs beside the listener, which waits for its end or for
    // the stop, whichever comes first.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> end = finished->get_future();
    std::thread([say, text, audio, finished] {
      try {
        say(text, audio);
      } catch (...) {
      }
      finished->set_value();
    }).detach();
    while (!stop.stop_requested() && end.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    }
  } catch (...) {
  }
  st.sleeper->sleep_for(0.25, stop);
  drain(st);
  st.paused = false;
}

Json post(State& st, const std::string& audio, bool wake, std::stop_token stop) {
  try {
    if (st.opt.post) return st.opt.post(audio, wake, stop);
    PostOptions options;
    options.wake = wake;
    options.stop = stop;
    return post_voice(audio, options);
  } catch (...) {
    return Json{{"success", false}, {"error", "Couldn't reach the hub: " + exception_text(std::current_exception())}};
  }
}

void converse(State& st, const std::optional<std::string>& wake_clip, bool with_command, bool manual,
              std::stop_token stop) {
  chime(st, true);
  drain(st);
  std::string audio;
  if (!with_command) {
    report(st, "listening");
    std::optional<std::string> command = record(st, START_TIMEOUT_SEC, 0, stop);
    if (!command) {
      chime(st, false);
      report_rest(st);
      return;
    }
    audio = wake_clip.value_or("") + *command;
  } else {
    audio = wake_clip.value_or("");
  }
  bool name_check = !manual;
  int retries = 0;
  auto follow_up = [&] {
    report(st, "listening", "follow-up");
    audio = record(st, FOLLOW_UP_SEC, min_level_of(st), stop).value_or("");
  };
  while (!audio.empty() && !stop.stop_requested()) {
    report(st, "thinking");
    Json reply = post(st, audio, name_check, stop);
    if (stop.stop_requested()) break;
    if (member(reply, "ignored") == true) {
      log(st, "[Voice] hub didn't hear the name in: " + text(member(reply, "transcript")));
      break;
    }
    try {
      if (st.on_reply) st.on_reply(reply);
    } catch (...) {
    }
    const std::string said = text(member(reply, "reply"));
    const std::string voice = text(member(reply, "audio_base64"));
    if (!said.empty() || !voice.empty()) {
      speak(st, said, voice, stop);
    } else {
      const std::string error = text(member(reply, "error"));
      if (error.starts_with("No speech") && !name_check && retries < 2) {
        ++retries;
        follow_up();
        continue;
      }
      if (!error.empty()) {
        chime(st, false);
        break;
      }
    }
    std::string heard = text(member(reply, "transcript"));
    if (heard.empty()) heard = text(member(reply, "query"));
    if (ends_conversation(heard)) break;
    follow_up();
    name_check = false;
  }
  report_rest(st);
}

Json train_run(State& st, int count, std::stop_token stop) {
  std::vector<TrainingFind> finds;
  for (int n = 1; n <= count && !stop.stop_requested(); ++n) {
    report(st, "training", "Say “Hey Pelbo” (" + std::to_string(n) + " of " + std::to_string(count) + ")");
    chime(st, true);
    drain(st);
    std::optional<std::string> clip = record(st, 6.0, 0, stop);
    if (!clip) continue;
    std::unique_ptr<WakeRecognizer> rec = st.model->recognizer(grammar_json());
    std::vector<Word> words;
    for (size_t at = 0; at < clip->size(); at += BLOCK_BYTES) {
      if (rec->accept_waveform(std::string_view(*clip).substr(at, BLOCK_BYTES))) {
        std::vector<Word> part = result_words(rec->result());
        words.insert(words.end(), part.begin(), part.end());
      }
    }
    std::vector<Word> last = result_words(rec->final_result());
    words.insert(words.end(), last.begin(), last.end());
    log(st, "[Voice] training " + std::to_string(n) + ": " + word_list(words));
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string joined = words[i].word + " " + words[i + 1].word;
      if (std::find(WAKE_PHRASES.begin(), WAKE_PHRASES.end(), joined) == WAKE_PHRASES.end()) continue;
      finds.push_back({words[i].conf, words[i + 1].conf, speech_level(*clip)});
      break;
    }
  }
  const int found = int(finds.size());
  if (found < 3)
    return Json{{"success", false},
                {"found", found},
                {"count", count},
                {"error", "I recognised “Hey Pelbo” only " + std::to_string(found) + " of " + std::to_string(count) +
                              " times. Try again a little closer to the microphone, in a quieter moment."}};
  Json profile = learn_profile(finds, st.clock->wall());
  {
    std::lock_guard lock(st.mutex);
    st.profile = profile;
  }
  return Json{{"success", true},
              {"profile", profile},
              {"found", found},
              {"count", count},
              {"message", "Trained on your voice (" + std::to_string(found) + " of " + std::to_string(count) +
                              " clear). Say “Hey Pelbo” any time."}};
}

void listen_loop(State& st, AudioSource& audio, std::stop_token stop) {
  const std::string grammar = grammar_json();
  std::unique_ptr<WakeRecognizer> rec = st.model->recognizer(grammar);
  // The ring's blocks with the sample at which each began in the
  // recognizer's stream, whose word times count from its start.
  std::deque<std::pair<long long, std::string>> ring;
  long long fed = 0;
  int pending = 0;
  auto fresh = [&] {
    rec = st.model->recognizer(grammar);
    ring.clear();
    fed = 0;
    pending = 0;
  };
  while (!stop.stop_requested()) {
    if (int count = st.train_count.exchange(0); count > 0) {
      Json outcome = train_run(st, count, stop);
      HeyPelbo::OnTrained on_trained;
      {
        std::lock_guard lock(st.mutex);
        on_trained = st.on_trained;
      }
      try {
        if (on_trained) on_trained(outcome);
      } catch (...) {
      }
      fresh();
      report_rest(st);
      continue;
    }
    if (st.manual.exchange(false)) {
      converse(st, std::nullopt, false, true, stop);
      fresh();
      continue;
    }
    std::optional<std::string> block = next_block(st, 0.5, stop);
    if (!block) {
      if (std::string why = audio.failure(); !why.empty() && !stop.stop_requested()) throw std::runtime_error(why);
      continue;
    }
    ring.emplace_back(fed, *block);
    while (ring.size() > size_t(MAX_UTTERANCE_SEC * 10)) ring.pop_front();
    st.scene->feed(*block);
    st.noise = 0.98 * st.noise + 0.02 * std::min(_rms(*block), 3000.0);

    std::string result;
    const bool final = rec->accept_waveform(*block);
    fed += static_cast<long long>(block->size() / 2);
    if (final) {
      result = rec->result();
      pending = 0;
    } else if (pending == 0) {
      std::optional<Json> partial = parse_json(rec->partial_result());
      if (partial && text(member(*partial, "partial")).find("pelbo") != std::string::npos) pending = 3;
      continue;
    } else if (--pending > 0) {
      continue;
    } else {
      result = rec->final_result();
    }

    const std::vector<Word> words = result_words(result);
    if (std::any_of(words.begin(), words.end(), [](const Word& w) {
          return w.word == "pelbo" || w.word == "hey" || w.word == "ok" || w.word == "okay";
        }))
      log(st, "[Voice] heard " + word_list(words));
    const std::optional<Json> profile = profile_of(st);
    const std::optional<WakeMatch> match = wake_position(words, profile);
    // The wake clip: what the ring holds from shortly before the wake
    // phrase's first word; audio from before it never leaves the PC.
    std::string clip;
    if (match) {
      const long long from = static_cast<long long>((match->start - 0.3) * RATE);
      for (const auto& [at, data] : ring) {
        const long long end = at + static_cast<long long>(data.size() / 2);
        if (end <= from) continue;
        clip += from > at ? data.substr(size_t(from - at) * 2) : data;
      }
    }
    ring.clear();
    if (!match) continue;
    if (profile) {
      const double level = speech_level(clip);
      const double floor = num(member(*profile, "min_level")).value_or(0.0);
      if (level < floor) {
        log(st, "[Voice] too quiet to be you (" + std::to_string(static_cast<long long>(level)) + " < " +
                    std::to_string(static_cast<long long>(floor)) + ")");
        continue;
      }
    }
    converse(st, clip, match->with_command, false, stop);
    fresh();
  }
}

// The listener's thread. A failure that ends it (no libraries, no model) is
// given back, so that it is reported once the listener no longer runs.
std::optional<std::string> run(const std::shared_ptr<State>& shared, std::stop_token stop) {
  State& st = *shared;
  std::unique_ptr<AudioSource> audio;
  std::shared_ptr<SpeechLibrary> speech;
  try {
    audio = st.opt.audio ? st.opt.audio() : portaudio_source();
    speech = st.opt.speech ? st.opt.speech() : load_vosk();
    if (!audio || !speech) throw std::runtime_error("not available");
  } catch (...) {
    return "Voice libraries are missing: " + exception_text(std::current_exception());
  }
  try {
    auto on_loading = [&st] { report(st, "loading", LOADING_DETAIL); };
    fs::path folder;
    if (st.opt.model) {
      folder = st.opt.model(stop, on_loading);
    } else {
      ModelOptions options;
      options.on_loading = on_loading;
      options.stop = stop;
      folder = ensure_model(options);
    }
    if (stop.stop_requested()) return std::nullopt;
    st.model = speech->load_model(folder);
  } catch (...) {
    if (stop.stop_requested()) return std::nullopt;
    return "Couldn't load the wake-word model: " + exception_text(std::current_exception());
  }
  while (!stop.stop_requested()) {
    try {
      std::weak_ptr<State> weak = shared;
      audio->open([weak](std::string_view block) {
        if (auto s = weak.lock()) capture(*s, block);
      });
      report_rest(st);
      listen_loop(st, *audio, stop);
    } catch (...) {
      const std::string why = exception_text(std::current_exception());
      try {
        audio->close();
      } catch (...) {
      }
      if (stop.stop_requested()) break;
      report(st, "error", "Microphone unavailable: " + why);
      st.sleeper->sleep_for(5.0, stop);
    }
  }
  try {
    audio->close();
  } catch (...) {
  }
  return std::nullopt;
}

// Waits for the end of a listener thread that said it is done (the
// owner's wait may have been cut short: then it is let go), unless it is the
// calling thread itself.
void end_thread(std::jthread& thread, bool done) {
  if (!thread.joinable()) return;
  if (done && thread.get_id() != std::this_thread::get_id()) thread.join();
  else thread.detach();
}

}  // namespace

HeyPelbo::HeyPelbo(OnState on_state, OnReply on_reply, HeyPelboOptions options) : state_(std::make_shared<State>()) {
  State& st = *state_;
  st.on_state = std::move(on_state);
  st.on_reply = std::move(on_reply);
  st.opt = std::move(options);
  st.clock = st.opt.clock ? st.opt.clock : &system_clock();
  st.sleeper = st.opt.sleeper ? st.opt.sleeper : &real_sleeper();
  const bool sounds = config::config().env("PELBO_PC_SOUNDS").value_or("") != "0";
  std::weak_ptr<State> weak = state_;
  st.scene = std::make_unique<sound_scene::SceneWatcher>(
      st.opt.scene_model, sounds,
      [weak](const sound_scene::Scene& scene) {
        auto s = weak.lock();
        const std::string line = scene.hearing(scene.at);
        if (s && !line.empty()) {
          std::string lower = line;
          std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
          log(*s, "[Voice] " + lower);
        }
      },
      st.clock);
}

HeyPelbo::~HeyPelbo() { stop(); }

void HeyPelbo::start() {
  State& st = *state_;
  std::shared_future<void> old;
  std::jthread ended;  // a thread that ended on its own, unless stop() has taken it
  {
    std::lock_guard lock(st.mutex);
    if (st.alive) return;
    old = st.done;
    ended = std::move(st.thread);
  }
  if (old.valid()) old.wait();  // a thread still ending: two microphone loops never run
  end_thread(ended, true);
  std::stop_source stop;
  auto finished = std::make_shared<std::promise<void>>();
  {
    std::lock_guard lock(st.mutex);
    st.stop = stop;
    st.done = finished->get_future().share();
    st.alive = true;
  }
  std::shared_ptr<State> shared = state_;
  std::jthread thread = spawn_thread("hey-pelbo", [shared, stop, finished] {
    std::optional<std::string> failure;
    try {
      failure = run(shared, stop.get_token());
    } catch (...) {
    }
    shared->alive = false;
    if (failure) report(*shared, "error", *failure);
    finished->set_value();
  });
  std::lock_guard lock(st.mutex);
  st.thread = std::move(thread);
}

void HeyPelbo::stop() {
  State& st = *state_;
  std::shared_future<void> done;
  std::jthread thread;
  {
    std::lock_guard lock(st.mutex);
    st.stop.request_stop();
    done = st.done;
    thread = std::move(st.thread);
  }
  st.queue_changed.notify_all();
  const bool ended = !done.valid() || done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  end_thread(thread, ended);
  st.scene->reset();
  report(st, "off");
}

bool HeyPelbo::running() const { return state_->alive; }

void HeyPelbo::set_muted(bool muted, bool report_it) {
  state_->muted = muted;
  if (report_it) report(*state_, muted ? "muted" : "idle");
}

bool HeyPelbo::muted() const { return state_->muted; }

void HeyPelbo::set_profile(std::optional<Json> profile) {
  std::lock_guard lock(state_->mutex);
  state_->profile = std::move(profile);
}

std::optional<Json> HeyPelbo::profile() const { return profile_of(*state_); }

void HeyPelbo::set_on_trained(OnTrained fn) {
  std::lock_guard lock(state_->mutex);
  state_->on_trained = std::move(fn);
}

void HeyPelbo::trigger() {
  state_->manual = true;
  state_->queue_changed.notify_all();
}

void HeyPelbo::train(int count) {
  state_->train_count = count;
  state_->queue_changed.notify_all();
}

std::string HeyPelbo::state() const {
  std::lock_guard lock(state_->mutex);
  return state_->state;
}

bool HeyPelbo::wait_for_reader(double seconds) const {
  State& st = *state_;
  std::unique_lock lock(st.queue_mutex);
  return st.queue_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return st.readers > 0 && st.queue.empty(); });
}

sound_scene::SceneWatcher& HeyPelbo::scene() { return *state_->scene; }

}  // namespace pelbo::hey_pelbo
