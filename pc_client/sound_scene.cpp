#include "sound_scene.h"

#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "base/exception_text.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/thread.h"
#include "platform/shared_library.h"

namespace pelbo::sound_scene {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Scenes

std::string kind_of_index(int i) {
  if (i >= 0 && i <= 12) return "voice";
  if ((i >= 24 && i <= 31) || (i >= 132 && i <= 276)) return "music";
  if (i >= 61 && i <= 66) return "crowd";
  if ((i >= 277 && i <= 279) || i == 406 || i == 407) return "wind";
  if (i >= 280 && i <= 289) return "nature";
  if ((i >= 294 && i <= 347) || i == 390 || i == 391) return "vehicle";
  if (i == 494) return "quiet";
  return "";
}

fs::path MODEL_FILE() { return program_paths().package_dir / "assets" / "yamnet.tflite"; }

namespace {

bool not_you(const std::string& kind) {
  return kind == "music" || kind == "vehicle" || kind == "wind" || kind == "nature";
}

bool fresh(const Scene& s, double now) { return s.at > 0 && now - s.at <= MAX_AGE_SEC; }

}  // namespace

std::string Scene::label() const {
  for (const KindLabel& k : KINDS)
    if (kind == k.kind) return k.label;
  return "";
}

bool Scene::allows_speech(double now) const {
  if (!fresh(*this, now) || !not_you(kind)) return true;
  return voice >= 0.2;
}
bool Scene::allows_speech() const { return allows_speech(system_clock().monotonic()); }

std::string Scene::hearing(double now) const {
  if (!fresh(*this, now) || kind == "quiet" || kind == "other" || kind == "voice") return "";
  return "Hearing " + label();
}
std::string Scene::hearing() const { return hearing(system_clock().monotonic()); }

Scene summarize(const std::vector<HeardClass>& heard, double now) {
  double voice = 0, music = 0, vehicle = 0, wind = 0, nature = 0, crowd = 0, quiet = 0;
  double best = -1;
  std::string top;
  for (const HeardClass& c : heard) {
    const std::string kind = kind_of_index(c.index);
    if (kind == "voice") voice += c.score;
    else if (kind == "music") music += c.score;
    else if (kind == "vehicle") vehicle += c.score;
    else if (kind == "wind") wind += c.score;
    else if (kind == "nature") nature += c.score;
    else if (kind == "crowd") crowd += c.score;
    else if (kind == "quiet") quiet += c.score;
    if (c.score > best) {
      best = c.score;
      top = c.label;
    }
  }
  for (double* sum : {&voice, &music, &vehicle, &wind, &nature, &crowd, &quiet}) *sum = std::min(*sum, 1.0);

  Scene s;
  s.top = top;
  s.voice = voice, s.music = music, s.vehicle = vehicle, s.wind = wind, s.nature = nature, s.crowd = crowd;
  s.at = now;
  if (voice >= VOICE_MIN) {
    s.kind = "voice";
  } else if (quiet >= QUIET_MIN) {
    s.kind = "quiet";
  } else {
    // The leading group; on a tie the first in this order wins.
    const std::pair<const char*, double> groups[] = {
        {"music", music}, {"vehicle", vehicle}, {"wind", wind}, {"nature", nature}, {"crowd", crowd}};
    const auto* lead = &groups[0];
    for (const auto& g : groups)
      if (g.second > lead->second) lead = &g;
    s.kind = lead->second >= GROUP_MIN ? lead->first : "other";
  }
  return s;
}

// ---------------------------------------------------------------------------
// The label list carried by the model file

namespace {

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The zip at the end of `bytes`, cut from whatever precedes it. The
// archive's own offsets count from its start, not the file's, so the
// end-of-central-directory record tells where it begins: the record's place,
// less the directory's size and its offset.
std::string trailing_zip(const std::string& bytes) {
  constexpr size_t EOCD = 22;
  if (bytes.size() < EOCD) throw ModelFailure("LabelError", "the model file carries no label archive");
  const size_t lowest = bytes.size() > EOCD + 65535 ? bytes.size() - EOCD - 65535 : 0;
  for (size_t at = bytes.size() - EOCD + 1; at-- > lowest;) {
    if (le32(bytes, at) != 0x06054b50u) continue;
    if (at + EOCD + le16(bytes, at + 20) != bytes.size()) continue;  // the comment must reach the end
    const uint64_t size = le32(bytes, at + 12), offset = le32(bytes, at + 16);
    if (size + offset > at) continue;
    return bytes.substr(size_t(at - size - offset));
  }
  throw ModelFailure("LabelError", "the model file carries no label archive");
}

std::string zip_member(const std::string& archive, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!z) {
    if (source) zip_source_free(source);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ModelFailure("LabelError", "the label archive can't be read: " + why);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> hold(z, zip_discard);
  zip_stat_t st;
  zip_stat_init(&st);
  constexpr zip_uint64_t MAX_LABELS_BYTES = 1 << 20;
  if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > MAX_LABELS_BYTES)
    throw ModelFailure("LabelError", std::string("the model file has no ") + name);
  zip_file_t* f = zip_fopen(z, name, 0);
  if (!f) throw ModelFailure("LabelError", std::string("the model file's ") + name + " can't be read");
  std::string out(size_t(st.size), '\0');
  const zip_int64_t got = zip_fread(f, out.data(), out.size());
  zip_fclose(f);
  if (got != zip_int64_t(out.size())) throw ModelFailure("LabelError", std::string("the model file's ") + name + " is damaged");
  return out;
}

}  // namespace

std::vector<std::string> read_label_list(const fs::path& model) {
  std::optional<std::string> bytes = read_file(model);
  if (!bytes) throw ModelFailure("FileNotFoundError", "no model file at " + path_utf8(model));
  const std::string text = zip_member(trailing_zip(*bytes), LABEL_MEMBER);
  std::vector<std::string> labels;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    labels.push_back(std::move(line));
    start = end + 1;
  }
  if (labels.size() != size_t(CLASS_COUNT) || labels[0] != "Speech" || labels[132] != "Music" ||
      labels[294] != "Vehicle")
    throw ModelFailure("ValueError", UNEXPECTED_LABELS);
  return labels;
}

// ---------------------------------------------------------------------------
// The TensorFlow Lite C library

namespace {

// The few functions of the library's C interface that are used here, in
// their exported names. Handles are opaque; a status of 0 means success.
struct TfLiteApi {
  std::shared_ptr<platform::SharedLibrary> lib;
  void* (*model_create_from_file)(const char* path) = nullptr;
  void (*model_delete)(void* model) = nullptr;
  void* (*options_create)() = nullptr;
  void (*options_delete)(void* options) = nullptr;
  void* (*interpreter_create)(const void* model, const void* options) = nullptr;
  void (*interpreter_delete)(void* interpreter) = nullptr;
  int (*allocate_tensors)(void* interpreter) = nullptr;
  int (*resize_input)(void* interpreter, int32_t index, const int* dims, int32_t count) = nullptr;
  void* (*input_tensor)(const void* interpreter, int32_t index) = nullptr;
  const void* (*output_tensor)(const void* interpreter, int32_t index) = nullptr;
  int (*invoke)(void* interpreter) = nullptr;
  size_t (*byte_size)(const void* tensor) = nullptr;
  int (*copy_from)(void* tensor, const void* data, size_t size) = nullptr;
  int (*copy_to)(const void* tensor, void* data, size_t size) = nullptr;

  template <class F>
  void bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(lib->symbol(name));
    if (!fn) throw ModelFailure("ImportError", std::string("the TensorFlow Lite library has no ") + name);
  }
};

std::shared_ptr<TfLiteApi> tflite_api() {
  const std::string suffix = platform::SHARED_LIBRARY_SUFFIX;
  const std::vector<std::string> names = {"libtensorflowlite_c" + suffix, "tensorflowlite_c" + suffix};
  std::string reasons;
  auto api = std::make_shared<TfLiteApi>();
  for (const fs::path& folder : {program_paths().exe_dir, fs::path()}) {
    for (const std::string& name : names) {
      try {
        api->lib = platform::SharedLibrary::open(folder.empty() ? fs::path(name) : folder / name);
        break;
      } catch (const std::exception& e) {
        if (reasons.empty()) reasons = e.what();
      }
    }
    if (api->lib) break;
  }
  if (!api->lib) throw ModelFailure("ImportError", "no TensorFlow Lite interpreter: " + reasons);
  api->bind(api->model_create_from_file, "TfLiteModelCreateFromFile");
  api->bind(api->model_delete, "TfLiteModelDelete");
  api->bind(api->options_create, "TfLiteInterpreterOptionsCreate");
  api->bind(api->options_delete, "TfLiteInterpreterOptionsDelete");
  api->bind(api->interpreter_create, "TfLiteInterpreterCreate");
  api->bind(api->interpreter_delete, "TfLiteInterpreterDelete");
  api->bind(api->allocate_tensors, "TfLiteInterpreterAllocateTensors");
  api->bind(api->resize_input, "TfLiteInterpreterResizeInputTensor");
  api->bind(api->input_tensor, "TfLiteInterpreterGetInputTensor");
  api->bind(api->output_tensor, "TfLiteInterpreterGetOutputTensor");
  api->bind(api->invoke, "TfLiteInterpreterInvoke");
  api->bind(api->byte_size, "TfLiteTensorByteSize");
  api->bind(api->copy_from, "TfLiteTensorCopyFromBuffer");
  api->bind(api->copy_to, "TfLiteTensorCopyToBuffer");
  return api;
}

class TfLiteModel final : public SoundModel {
 public:
  TfLiteModel(std::shared_ptr<TfLiteApi> api, const fs::path& file) : api_(std::move(api)) {
    model_ = api_->model_create_from_file(path_utf8(file).c_str());
    if (!model_) throw ModelFailure("ValueError", "the model can't be read: " + path_utf8(file));
    void* options = api_->options_create();
    interpreter_ = api_->interpreter_create(model_, options);
    if (options) api_->options_delete(options);
    if (!interpreter_ || api_->allocate_tensors(interpreter_) != 0) {
      close();
      throw ModelFailure("RuntimeError", "the interpreter can't allocate the model's tensors");
    }
  }
  ~TfLiteModel() override { close(); }

  std::vector<float> run(const std::vector<float>& samples) override {
    void* input = api_->input_tensor(interpreter_, 0);
    if (!input) throw std::runtime_error("the model has no input");
    if (api_->byte_size(input) != samples.size() * sizeof(float)) {
      const int dims[] = {int(samples.size())};
      if (api_->resize_input(interpreter_, 0, dims, 1) != 0 || api_->allocate_tensors(interpreter_) != 0)
        throw std::runtime_error("the model's input can't take the window");
      input = api_->input_tensor(interpreter_, 0);
    }
    if (api_->copy_from(input, samples.data(), samples.size() * sizeof(float)) != 0)
      throw std::runtime_error("the window can't be set as the model's input");
    if (api_->invoke(interpreter_) != 0) throw std::runtime_error("the model failed to run");
    const void* output = api_->output_tensor(interpreter_, 0);
    if (!output) throw std::runtime_error("the model has no output");
    std::vector<float> scores(api_->byte_size(output) / sizeof(float));
    if (api_->copy_to(output, scores.data(), scores.size() * sizeof(float)) != 0)
      throw std::runtime_error("the model's scores can't be read");
    return scores;
  }

 private:
  void close() {
    if (interpreter_) api_->interpreter_delete(interpreter_);
    if (model_) api_->model_delete(model_);
    interpreter_ = model_ = nullptr;
  }
  std::shared_ptr<TfLiteApi> api_;
  void* model_ = nullptr;
  void* interpreter_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundModel> load_tflite(const fs::path& model) {
  std::error_code ec;
  if (!fs::is_regular_file(model, ec)) throw ModelFailure("FileNotFoundError", "no model file at " + path_utf8(model));
  return std::make_unique<TfLiteModel>(tflite_api(), model);
}

// ---------------------------------------------------------------------------
// The model wrapper

YamNet::YamNet(fs::path model, InterpreterLoader loader) : path_(std::move(model)), loader_(std::move(loader)) {}

bool YamNet::load() {
  std::lock_guard lock(mutex_);
  if (model_) return true;
  if (tried_) return false;
  tried_ = true;
  try {
    if (!loader_) throw ModelFailure("ImportError", "no TensorFlow Lite interpreter");
    std::unique_ptr<SoundModel> model = loader_(path_);
    labels_ = read_label_list(path_);
    model_ = std::move(model);
    return true;
  } catch (const ModelFailure& e) {
    error_ = e.kind + ": " + e.what();
  } catch (...) {
    error_ = "RuntimeError: " + exception_text(std::current_exception());
  }
  return false;
}

std::optional<Scene> YamNet::classify(std::string_view pcm16, double now) {
  if (!load()) return std::nullopt;
  const size_t take = std::min(pcm16.size() / 2, size_t(WINDOW));
  const char* from = pcm16.data() + (pcm16.size() / 2 - take) * 2;
  std::vector<float> samples(WINDOW, 0.0f);  // short audio is padded with silence in front
  for (size_t i = 0; i < take; ++i) {
    const int16_t v = int16_t(uint16_t(uint8_t(from[2 * i])) | uint16_t(uint8_t(from[2 * i + 1])) << 8);
    samples[WINDOW - take + i] = float(v) / 32768.0f;
  }
  std::vector<float> scores;
  {
    std::lock_guard lock(mutex_);
    scores = model_->run(samples);
  }
  const size_t count = std::min(scores.size(), labels_.size());
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  const size_t best = std::min<size_t>(20, count);
  std::partial_sort(order.begin(), order.begin() + long(best), order.end(),
                    [&](size_t a, size_t b) { return scores[a] > scores[b]; });
  std::vector<HeardClass> heard;
  for (size_t i = 0; i < best; ++i)
    if (scores[order[i]] >= 0.05f) heard.push_back({int(order[i]), labels_[order[i]], double(scores[order[i]])});
  return summarize(heard, now);
}

std::string YamNet::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// ---------------------------------------------------------------------------
// The watcher

struct SceneWatcher::Shared {
  std::shared_ptr<YamNet> model;
  OnChange on_change;
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  std::shared_ptr<const Scene> scene;
  bool busy = false;
};

SceneWatcher::SceneWatcher(std::shared_ptr<YamNet> model, bool enabled, OnChange on_change, const Clock* clock)
    : shared_(std::make_shared<Shared>()), enabled_(enabled), clock_(clock ? *clock : system_clock()) {
  shared_->model = model ? std::move(model) : std::make_shared<YamNet>();
  shared_->on_change = std::move(on_change);
}

SceneWatcher::~SceneWatcher() = default;

void SceneWatcher::feed(std::string_view block) {
  if (!enabled_ || block.empty()) return;
  constexpr size_t WINDOW_BYTES = 2 * size_t(WINDOW);
  std::string audio;
  {
    std::lock_guard lock(ring_mutex_);
    ring_.emplace_back(block);
    ring_bytes_ += block.size();
    while (!ring_.empty() && ring_bytes_ - ring_.front().size() >= WINDOW_BYTES) {
      ring_bytes_ -= ring_.front().size();
      ring_.erase(ring_.begin());
    }
    if (ring_bytes_ < WINDOW_BYTES) return;
    const double now = clock_.monotonic();
    {
      std::lock_guard state(shared_->mutex);
      if (shared_->busy || now - last_start_ < EVERY_SEC) return;
      shared_->busy = true;
    }
    last_start_ = now;
    audio.reserve(ring_bytes_);
    for (const std::string& b : ring_) audio += b;
  }
  std::shared_ptr<Shared> shared = shared_;
  const double started = last_start_;
  spawn_thread("pelbo-scene", [shared, started, audio = std::move(audio)] {
    try {
      std::optional<Scene> scene = shared->model->classify(audio, started);
      if (scene) {
        auto fresh = std::make_shared<const Scene>(std::move(*scene));
        bool changed;
        {
          std::lock_guard lock(shared->mutex);
          changed = !shared->scene || shared->scene->kind != fresh->kind;
          shared->scene = fresh;
        }
        if (changed && shared->on_change) {
          try {
            shared->on_change(*fresh);
          } catch (...) {
          }
        }
      }
    } catch (...) {
    }
    std::lock_guard lock(shared->mutex);
    shared->busy = false;
    shared->idle.notify_all();
  }).detach();
}

std::shared_ptr<const Scene> SceneWatcher::scene() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->scene;
}

bool SceneWatcher::allows_speech() const {
  std::shared_ptr<const Scene> s = scene();
  return !s || s->allows_speech(clock_.monotonic());
}

void SceneWatcher::reset() {
  {
    std::lock_guard lock(ring_mutex_);
    ring_.clear();
    ring_bytes_ = 0;
  }
  std::lock_guard lock(shared_->mutex);
  shared_->scene.reset();
}

bool SceneWatcher::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy;
}

void SceneWatcher::wait_idle() const {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return !shared_->busy; });
}

}  // namespace pelbo::sound_scene
