// The wake word and the voice round trip: an offline listener for "hey
// pelbo" on the microphone (a small speech model held to a few words, so no
// audio leaves the PC while it waits), then the spoken command recorded and
// sent to the hub's voice endpoint, the reply spoken, and a follow-up heard
// without the wake phrase. It can learn the user's voice to tighten its
// thresholds. The listener works on its own thread "hey-pelbo".
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "hub_https.h"
#include "sound_scene.h"

namespace pelbo::hey_pelbo {

inline constexpr int RATE = 16000;
inline constexpr int BLOCK = 1600;  // samples per block: 100 ms, 3200 bytes
inline constexpr size_t BLOCK_BYTES = 2 * BLOCK;
inline constexpr const char* MODEL_NAME = "vosk-model-small-en-us-0.15";
inline constexpr const char* MODEL_SITE = "https://alphacephei.com";
inline constexpr double MIN_HEY_CONF = 0.5;
inline constexpr double MIN_NAME_CONF = 0.5;
inline constexpr double MAX_UTTERANCE_SEC = 12.0;
inline constexpr double START_TIMEOUT_SEC = 5.0;
inline constexpr double END_SILENCE_SEC = 0.9;
inline constexpr double NOISE_CHECK_SEC = 8.0;
inline constexpr double MAX_COMMAND_SEC = 12.0;
inline constexpr double FOLLOW_UP_SEC = 8.0;
inline constexpr size_t QUEUE_BLOCKS = 600;
// The model archive is about 40 MB; anything far larger is not it.
inline constexpr long long MODEL_MAX_BYTES = 200LL << 20;
inline constexpr long long MODEL_UNPACKED_MAX_BYTES = 400LL << 20;
inline constexpr const char* LOADING_DETAIL = "Downloading the offline wake-word model (40 MB)…";
inline constexpr const char* SESSION_ID = "voice_pc";
inline constexpr const char* END_RE =
    "\\b(?:thanks|thank you|bye|goodbye|good night|stop|that'?s all|that is all|nothing else|never ?mind|go to "
    "sleep|cancel|that'?s it)\\b";

extern const std::vector<std::string> WAKE_PHRASES;
// The only phrases the recognizer may return, "[unk]" last.
extern const std::vector<std::string> GRAMMAR;

// ---------------------------------------------------------------------------
// Pure rules

// The loudness of 16-bit samples: their root mean square; 0 for none.
double _rms(std::string_view pcm16);
// The 90th percentile of the loudness of each whole 100-ms step.
double speech_level(std::string_view pcm16);
// True when `heard` holds an end phrase.
bool ends_conversation(const std::string& heard);

struct Word {
  std::string word;
  double conf = 0;
  double start = 0;  // seconds into the recognizer's stream
};
// The words of a result in the recognizer's JSON; none for bad text.
std::vector<Word> result_words(const std::string& json);

struct WakeMatch {
  bool with_command = false;  // the command followed without a pause
  double start = 0;           // the wake phrase's first word
};
// The first adjacent pair that forms a wake phrase with enough confidence.
std::optional<WakeMatch> wake_position(const std::vector<Word>& words, const std::optional<Json>& profile);

struct TrainingFind {
  double hey_conf = 0, name_conf = 0, level = 0;
};
// The wake_profile learned from the finds, stamped with `now` (Unix seconds).
Json learn_profile(const std::vector<TrainingFind>& finds, double now);

// ---------------------------------------------------------------------------
// The model, the upload

// The model folder under `models_dir` (default: "models" in the data folder).
std::filesystem::path MODELS_DIR();
std::filesystem::path model_path(const std::filesystem::path& models_dir = MODELS_DIR());

struct ModelOptions {
  std::filesystem::path models_dir = MODELS_DIR();
  std::string site = MODEL_SITE;   // the speech library's model site
  std::filesystem::path ca_file;   // empty: the system's certificates
  std::function<void()> on_loading;  // once the model site starts sending
  std::stop_token stop;
};
// The model folder, downloaded and unpacked first when it is missing.
// Throws std::runtime_error with the reason.
std::filesystem::path ensure_model(const ModelOptions& options = {});

// A WAV file of 16 kHz mono 16-bit audio.
std::string wav_bytes(std::string_view pcm16);

struct PostOptions {
  std::string session_id = SESSION_ID;
  bool wake = false;
  std::stop_token stop;
  // How the hub connector finds the hub; none: from the settings.
  std::optional<hub_https::ConnectOptions> connect;
};
// One turn to the hub's voice endpoint: the reply record. Network failures
// throw std::runtime_error.
Json post_voice(std::string_view pcm16, const PostOptions& options = {});
// The multipart body of one clip.
std::string multipart_body(const std::string& boundary, std::string_view wav);
// "----pelbo" and 20 hexadecimal digits from the secure random source.
std::string new_boundary();

// ---------------------------------------------------------------------------
// The machinery behind interfaces

// The microphone: 16 kHz mono 16-bit in blocks of BLOCK samples.
class AudioSource {
 public:
  using OnBlock = std::function<void(std::string_view block)>;
  virtual ~AudioSource() = default;
  // Opens the default input and hands each block to `on_block` on the
  // library's thread. Throws with the library's text.
  virtual void open(OnBlock on_block) = 0;
  // Empty while the stream runs; else why it stopped.
  virtual std::string failure() = 0;
  virtual void close() = 0;
};

// One recognizer session of the speech library.
class WakeRecognizer {
 public:
  virtual ~WakeRecognizer() = default;
  // True when the audio completes a final result.
  virtual bool accept_waveform(std::string_view pcm16) = 0;
  virtual std::string result() = 0;
  virtual std::string partial_result() = 0;
  virtual std::string final_result() = 0;
};

// The speech library with its model loaded.
class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  // A recognizer at RATE restricted to `grammar` (a JSON list), with words.
  virtual std::unique_ptr<WakeRecognizer> recognizer(const std::string& grammar) = 0;
};

class SpeechLibrary {
 public:
  virtual ~SpeechLibrary() = default;
  // Quiets the library's own logging and loads the model folder; throws
  // with the reason.
  virtual std::shared_ptr<SpeechModel> load_model(const std::filesystem::path& folder) = 0;
};

// PortAudio's default input. Throws when the library cannot start.
std::unique_ptr<AudioSource> portaudio_source();
// libvosk beside the program (or from `file`), loaded while the program
// runs. Throws with the reason when it or a function is missing.
std::shared_ptr<SpeechLibrary> load_vosk(const std::filesystem::path& file = {});

// ---------------------------------------------------------------------------
// The listener

struct HeyPelboOptions {
  const Clock* clock = nullptr;  // none: the system's
  Sleeper* sleeper = nullptr;
  std::function<std::unique_ptr<AudioSource>()> audio;           // none: PortAudio
  std::function<std::shared_ptr<SpeechLibrary>()> speech;        // none: libvosk
  std::function<std::filesystem::path(std::stop_token, std::function<void()> on_loading)> model;  // none: ensure_model
  // Posts one turn (audio, wake check, stop); none: post_voice.
  std::function<Json(const std::string& audio, bool wake, std::stop_token stop)> post;
  // Speaks a reply and returns when playback ends; none: the executor's.
  std::function<void(const std::string& text, const std::string& audio_base64)> speak;
  std::function<void(int hz, int ms)> beep;                      // none: the system beep
  std::shared_ptr<sound_scene::YamNet> scene_model;              // none: the packaged model
  std::function<void(const std::string& line)> log;              // none: the console with the time
};

class HeyPelbo {
 public:
  using OnState = std::function<void(const std::string& state, const std::string& detail)>;
  using OnReply = std::function<void(const Json& reply)>;
  using OnTrained = std::function<void(const Json& outcome)>;

  HeyPelbo(OnState on_state, OnReply on_reply, HeyPelboOptions options = {});
  // Stops the thread (waiting up to 3 s).
  ~HeyPelbo();
  HeyPelbo(const HeyPelbo&) = delete;
  HeyPelbo& operator=(const HeyPelbo&) = delete;

  void start();
  void stop();
  bool running() const;
  // Reports "muted" or "idle" unless `report` is false (the owner's setting
  // before the start).
  void set_muted(bool muted, bool report = true);
  bool muted() const;
  void set_profile(std::optional<Json> profile);
  std::optional<Json> profile() const;
  void set_on_trained(OnTrained fn);
  void trigger();
  void train(int count = 5);
  std::string state() const;

  // For tests: waits (real time, at most `seconds`) until the listener asks
  // for audio with none queued; false when it did not.
  bool wait_for_reader(double seconds = 10.0) const;
  sound_scene::SceneWatcher& scene();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::hey_pelbo
