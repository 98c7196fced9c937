// The wake word's machinery: the microphone through PortAudio and the Vosk
// speech library, loaded while the program runs.
#include <portaudio.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "base/paths.h"
#include "hey_pelbo.h"
#include "platform/shared_library.h"

namespace pelbo::hey_pelbo {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// PortAudio

namespace {

class PortAudioSource final : public AudioSource {
 public:
  PortAudioSource() {
    const PaError e = Pa_Initialize();
    if (e != paNoError) throw std::runtime_error(std::string("PortAudio: ") + Pa_GetErrorText(e));
  }
  ~PortAudioSource() override {
    close();
    Pa_Terminate();
  }

  void open(OnBlock on_block) override {
    close();
    on_block_ = std::move(on_block);
    PaStream* s = nullptr;
    PaError e = Pa_OpenDefaultStream(&s, 1, 0, paInt16, RATE, BLOCK, &PortAudioSource::callback, this);
    if (e == paNoError) {
      e = Pa_StartStream(s);
      if (e != paNoError) Pa_CloseStream(s);
    }
    if (e != paNoError) throw std::runtime_error(Pa_GetErrorText(e));
    stream_ = s;
  }

  std::string failure() override {
    if (!stream_) return "the microphone stream is closed";
    const PaError active = Pa_IsStreamActive(stream_);
    if (active == 1) return "";
    return active < 0 ? Pa_GetErrorText(active) : "the microphone stream stopped";
  }

  void close() override {
    if (!stream_) return;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }

 private:
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioSource*>(user);
    if (input && frames) {
      try {
        self->on_block_(std::string_view(static_cast<const char*>(input), frames * 2));
      } catch (...) {
      }
    }
    return paContinue;
  }

  OnBlock on_block_;
  PaStream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioSource> portaudio_source() { return std::make_unique<PortAudioSource>(); }

// ---------------------------------------------------------------------------
// Vosk

namespace {

// The functions of the speech library's C interface that are used here, in
// their exported names. Models and recognizers are opaque handles; result
// texts belong to the recognizer and are copied at once.
struct VoskApi {
  std::shared_ptr<platform::SharedLibrary> lib;
  void (*set_log_level)(int level) = nullptr;
  void* (*model_new)(const char* path) = nullptr;
  void (*model_free)(void* model) = nullptr;
  void* (*recognizer_new_grm)(void* model, float rate, const char* grammar) = nullptr;
  void (*recognizer_set_words)(void* recognizer, int words) = nullptr;
  int (*accept_waveform)(void* recognizer, const char* data, int length) = nullptr;
  const char* (*result)(void* recognizer) = nullptr;
  const char* (*partial_result)(void* recognizer) = nullptr;
  const char* (*final_result)(void* recognizer) = nullptr;
  void (*recognizer_free)(void* recognizer) = nullptr;

  template <class F>
  void bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(lib->symbol(name));
    if (!fn) throw std::runtime_error(std::string("the speech library has no ") + name);
  }
};

std::string copied(const char* text) { return text ? std::string(text) : std::string("{}"); }

class VoskRecognizer final : public WakeRecognizer {
 public:
  VoskRecognizer(std::shared_ptr<VoskApi> api, std::shared_ptr<void> model, void* handle)
      : api_(std::move(api)), model_(std::move(model)), handle_(handle) {}
  ~VoskRecognizer() override { api_->recognizer_free(handle_); }
  bool accept_waveform(std::string_view pcm16) override {
    const int rc = api_->accept_waveform(handle_, pcm16.data(), int(pcm16.size()));
    if (rc < 0) throw std::runtime_error("the speech recognizer failed");
    return rc == 1;
  }
  std::string result() override { return copied(api_->result(handle_)); }
  std::string partial_result() override { return copied(api_->partial_result(handle_)); }
  std::string final_result() override { return copied(api_->final_result(handle_)); }

 private:
  std::shared_ptr<VoskApi> api_;
  std::shared_ptr<void> model_;  // the model outlives its recognizers
  void* handle_;
};

class VoskModel final : public SpeechModel {
 public:
  VoskModel(std::shared_ptr<VoskApi> api, void* handle) : api_(api), model_(handle, [api](void* m) { api->model_free(m); }) {}
  std::unique_ptr<WakeRecognizer> recognizer(const std::string& grammar) override {
    void* r = api_->recognizer_new_grm(model_.get(), float(RATE), grammar.c_str());
    if (!r) throw std::runtime_error("the speech recognizer can't be made");
    api_->recognizer_set_words(r, 1);
    return std::make_unique<VoskRecognizer>(api_, model_, r);
  }

 private:
  std::shared_ptr<VoskApi> api_;
  std::shared_ptr<void> model_;
};

class VoskLibrary final : public SpeechLibrary {
 public:
  explicit VoskLibrary(std::shared_ptr<VoskApi> api) : api_(std::move(api)) {}
  std::shared_ptr<SpeechModel> load_model(const fs::path& folder) override {
    api_->set_log_level(-1);
    void* m = api_->model_new(path_utf8(folder).c_str());
    if (!m) throw std::runtime_error("the speech library can't read the model in " + path_utf8(folder));
    return std::make_shared<VoskModel>(api_, m);
  }

 private:
  std::shared_ptr<VoskApi> api_;
};

}  // namespace

std::shared_ptr<SpeechLibrary> load_vosk(const fs::path& file) {
  const std::string name = std::string("libvosk") + platform::SHARED_LIBRARY_SUFFIX;
  auto api = std::make_shared<VoskApi>();
  if (!file.empty()) {
    api->lib = platform::SharedLibrary::open(file);
  } else {
    try {
      api->lib = platform::SharedLibrary::open(program_paths().exe_dir / name);
    } catch (const std::exception& beside) {
      try {
        api->lib = platform::SharedLibrary::open(name);
      } catch (...) {
        throw std::runtime_error(beside.what());
      }
    }
  }
  api->bind(api->set_log_level, "vosk_set_log_level");
  api->bind(api->model_new, "vosk_model_new");
  api->bind(api->model_free, "vosk_model_free");
  api->bind(api->recognizer_new_grm, "vosk_recognizer_new_grm");
  api->bind(api->recognizer_set_words, "vosk_recognizer_set_words");
  api->bind(api->accept_waveform, "vosk_recognizer_accept_waveform");
  api->bind(api->result, "vosk_recognizer_result");
  api->bind(api->partial_result, "vosk_recognizer_partial_result");
  api->bind(api->final_result, "vosk_recognizer_final_result");
  api->bind(api->recognizer_free, "vosk_recognizer_free");
  return std::make_shared<VoskLibrary>(api);
}

}  // namespace pelbo::hey_pelbo
