#include "support/fake_voice.h"

namespace pelbo::testing {

namespace {

using namespace hey_pelbo;

class SilentMic final : public AudioSource {
 public:
  void open(OnBlock) override {}
  std::string failure() override { return ""; }
  void close() override {}
};

class DeafRecognizer final : public WakeRecognizer {
 public:
  bool accept_waveform(std::string_view) override { return false; }
  std::string result() override { return "{}"; }
  std::string partial_result() override { return "{}"; }
  std::string final_result() override { return "{}"; }
};

class DeafModel final : public SpeechModel {
 public:
  std::unique_ptr<WakeRecognizer> recognizer(const std::string&) override { return std::make_unique<DeafRecognizer>(); }
};

class DeafLibrary final : public SpeechLibrary {
 public:
  std::shared_ptr<SpeechModel> load_model(const std::filesystem::path&) override { return std::make_shared<DeafModel>(); }
};

}  // namespace

std::unique_ptr<HeyPelbo> quiet_voice(HeyPelbo::OnState on_state, HeyPelbo::OnReply on_reply) {
  return std::make_unique<HeyPelbo>(std::move(on_state), std::move(on_reply), quiet_options());
}

HeyPelboOptions quiet_options() {
  HeyPelboOptions o;
  o.audio = [] { return std::make_unique<SilentMic>(); };
  o.speech = [] { return std::make_shared<DeafLibrary>(); };
  o.model = [](std::stop_token, std::function<void()>) { return std::filesystem::path("model"); };
  o.post = [](const std::string&, bool, std::stop_token) { return Json{{"success", false}, {"error", "No hub in tests."}}; };
  o.speak = [](const std::string&, const std::string&) {};
  o.beep = [](int, int) {};
  o.log = [](const std::string&) {};
  return o;
}

}  // namespace pelbo::testing
