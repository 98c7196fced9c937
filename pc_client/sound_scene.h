// The sound scene: what the microphone hears around the user (a voice,
// music, an engine, wind, rain, a crowd, quiet or other noise), from the
// YAMNet sound-event model run on the PC. The wake word asks it whether a
// loud block is plausibly the user talking. Without the interpreter or the
// model the scene stays absent and every loud block counts.
//
// Nothing is recorded: about the last second of audio is held in memory.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace pelbo::sound_scene {

inline constexpr int RATE = 16000;
inline constexpr int WINDOW = 15600;  // samples in one classification (0.975 s)
inline constexpr double EVERY_SEC = 0.5;
inline constexpr double MAX_AGE_SEC = 2.5;
inline constexpr double VOICE_MIN = 0.3;
inline constexpr double QUIET_MIN = 0.5;
inline constexpr double GROUP_MIN = 0.25;
inline constexpr int CLASS_COUNT = 521;
inline constexpr const char* LABEL_MEMBER = "yamnet_label_list.txt";
inline constexpr const char* UNEXPECTED_LABELS =
    "unexpected labels: the grouping rules are written for YAMNet's label order";

struct KindLabel {
  const char* kind;
  const char* label;
};
inline constexpr KindLabel KINDS[] = {
    {"voice", "a voice"},           {"music", "music"},         {"vehicle", "traffic or an engine"},
    {"wind", "wind or air noise"},  {"nature", "rain or water"}, {"crowd", "people talking around"},
    {"quiet", "quiet"},             {"other", "background noise"},
};

// The scene group of a class of YAMNet's published order; empty for none.
std::string kind_of_index(int index);

// yamnet.tflite in the package folder's assets.
std::filesystem::path MODEL_FILE();

struct Scene {
  std::string kind;
  std::string top;  // the best-scoring reported class's label
  double voice = 0, music = 0, vehicle = 0, wind = 0, nature = 0, crowd = 0;
  double at = 0;  // monotonic seconds of the classification; 0: never

  std::string label() const;
  // False only for a fresh scene of music, traffic, wind or rain whose
  // voice score stays under 0.2.
  bool allows_speech(double now) const;
  bool allows_speech() const;
  // "Hearing <label>" for a fresh scene other than voice, quiet and other.
  std::string hearing(double now) const;
  std::string hearing() const;
};

struct HeardClass {
  int index = 0;
  std::string label;
  double score = 0;
};

// The scene of the reported classes, stamped with `now`.
Scene summarize(const std::vector<HeardClass>& heard, double now);

// The sound classifier's interpreter: WINDOW samples in [-1, 1) in,
// CLASS_COUNT scores out. Throws on failure.
class SoundModel {
 public:
  virtual ~SoundModel() = default;
  virtual std::vector<float> run(const std::vector<float>& samples) = 0;
};

// A load failure: its kind and its message.
struct ModelFailure : std::runtime_error {
  ModelFailure(std::string kind_, const std::string& message) : std::runtime_error(message), kind(std::move(kind_)) {}
  std::string kind;
};

// Makes the interpreter on a model file; throws ModelFailure.
using InterpreterLoader = std::function<std::unique_ptr<SoundModel>(const std::filesystem::path& model)>;
// The TensorFlow Lite C library, beside the program or from the system,
// loaded while the program runs.
std::unique_ptr<SoundModel> load_tflite(const std::filesystem::path& model);

// The label list of the zip carried at the end of a model file, one label
// a line, checked against YAMNet's order. Throws ModelFailure.
std::vector<std::string> read_label_list(const std::filesystem::path& model);

class YamNet {
 public:
  explicit YamNet(std::filesystem::path model = MODEL_FILE(), InterpreterLoader loader = load_tflite);

  // Loads once; a failed load is not tried again. True when ready.
  bool load();
  // The scene of the last window of 16-bit audio; none without the model.
  std::optional<Scene> classify(std::string_view pcm16, double now);
  // "<kind of failure>: <message>"; empty until a load failed.
  std::string error() const;

 private:
  std::filesystem::path path_;
  InterpreterLoader loader_;
  mutable std::mutex mutex_;
  bool tried_ = false;
  std::unique_ptr<SoundModel> model_;
  std::vector<std::string> labels_;
  std::string error_;
};

// Watches the microphone's blocks and keeps the latest scene, classifying
// about the last second at most twice a second on a short-lived thread
// "pelbo-scene". feed() belongs to one thread; reset() and the readers may
// come from any.
class SceneWatcher {
 public:
  using OnChange = std::function<void(const Scene&)>;

  explicit SceneWatcher(std::shared_ptr<YamNet> model = nullptr, bool enabled = true, OnChange on_change = {},
                        const Clock* clock = nullptr);
  ~SceneWatcher();
  SceneWatcher(const SceneWatcher&) = delete;
  SceneWatcher& operator=(const SceneWatcher&) = delete;

  void feed(std::string_view block);
  bool allows_speech() const;
  // The latest scene; none at first and after reset.
  std::shared_ptr<const Scene> scene() const;
  void reset();
  bool enabled() const { return enabled_; }
  // True while a classification runs.
  bool busy() const;
  // Waits (real time) until no classification runs; for orderly ends.
  void wait_idle() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  bool enabled_;
  const Clock& clock_;
  std::mutex ring_mutex_;
  std::vector<std::string> ring_;
  size_t ring_bytes_ = 0;
  double last_start_ = 0;
};

}  // namespace pelbo::sound_scene
