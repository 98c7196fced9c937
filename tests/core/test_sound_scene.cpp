#include "sound_scene.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/files.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace pelbo::sound_scene {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::TempDir;

TEST(SoundScene, ClassIndicesFallIntoTheirGroups) {
  const std::pair<int, const char*> cases[] = {
      {0, "voice"},    {12, "voice"},   {13, ""},        {24, "music"},   {31, "music"},  {61, "crowd"},
      {66, "crowd"},   {132, "music"},  {276, "music"},  {277, "wind"},   {279, "wind"},  {406, "wind"},
      {407, "wind"},   {280, "nature"}, {289, "nature"}, {290, ""},       {294, "vehicle"}, {347, "vehicle"},
      {390, "vehicle"}, {391, "vehicle"}, {494, "quiet"}, {495, ""},       {520, ""},      {-1, ""}};
  for (const auto& [index, kind] : cases) EXPECT_EQ(kind_of_index(index), kind) << index;
}

struct SummaryCase {
  std::vector<HeardClass> heard;
  const char* kind;
  bool allows;
};

TEST(SoundScene, SummariesPickTheKindAndTheGate) {
  const double now = 100;
  const SummaryCase cases[] = {
      {{{0, "Speech", 0.35}, {132, "Music", 0.9}}, "voice", true},
      {{{0, "Speech", 0.25}, {132, "Music", 0.9}}, "music", true},
      {{{0, "Speech", 0.15}, {132, "Music", 0.9}}, "music", false},
      {{{494, "Silence", 0.6}, {0, "Speech", 0.1}}, "quiet", true},
      {{{300, "Car", 0.2}}, "other", true},
      {{{140, "Guitar", 0.3}, {300, "Car", 0.3}}, "music", false},
      {{{300, "Car", 0.3}, {140, "Guitar", 0.3}}, "music", false},
      {{{282, "Rain", 0.4}}, "nature", false},
      {{{278, "Wind noise", 0.3}}, "wind", false},
      {{{62, "Chatter", 0.4}}, "crowd", true},
      {{{500, "Hum", 0.9}}, "other", true},
      {{}, "other", true},
  };
  for (const SummaryCase& c : cases) {
    Scene s = summarize(c.heard, now);
    EXPECT_EQ(s.kind, c.kind) << (c.heard.empty() ? "none" : c.heard[0].label);
    EXPECT_EQ(s.allows_speech(now), c.allows) << s.kind;
    EXPECT_EQ(s.at, now);
  }
  Scene capped = summarize({{132, "Music", 0.7}, {140, "Guitar", 0.6}, {150, "Drum", 0.05}}, now);
  EXPECT_DOUBLE_EQ(capped.music, 1.0);
  EXPECT_EQ(capped.top, "Music");
  EXPECT_EQ(summarize({}, now).top, "");
}

TEST(SoundScene, ARefusingSceneAgesOutAndHearingNamesOnlyOutsideSounds) {
  Scene music = summarize({{132, "Music", 0.9}}, 50);
  EXPECT_FALSE(music.allows_speech(52.4));
  EXPECT_TRUE(music.allows_speech(52.6));
  EXPECT_EQ(music.hearing(51), "Hearing music");
  EXPECT_EQ(music.hearing(53), "");
  EXPECT_EQ(Scene{}.hearing(1), "");
  EXPECT_TRUE(Scene{}.allows_speech(1));

  EXPECT_EQ(summarize({{282, "Rain", 0.5}}, 50).hearing(50), "Hearing rain or water");
  EXPECT_EQ(summarize({{282, "Rain", 0.5}}, 50).label(), "rain or water");
  for (int index : {0, 494, 500}) EXPECT_EQ(summarize({{index, "x", 0.9}}, 50).hearing(50), "") << index;
  Scene unknown;
  unknown.kind = "thunder";
  EXPECT_EQ(unknown.label(), "");
}

// Scores that rank the given classes first.
class ScriptedModel final : public SoundModel {
 public:
  explicit ScriptedModel(std::vector<float> scores, std::atomic<int>* runs = nullptr)
      : scores_(std::move(scores)), runs_(runs) {}
  std::vector<float> run(const std::vector<float>& samples) override {
    if (samples.size() != size_t(WINDOW)) throw std::runtime_error("wrong window");
    if (runs_) ++*runs_;
    return scores_;
  }

 private:
  std::vector<float> scores_;
  std::atomic<int>* runs_;
};

std::vector<std::string> yamnet_like_labels() {
  std::vector<std::string> labels;
  for (int i = 0; i < CLASS_COUNT; ++i) labels.push_back("class " + std::to_string(i));
  labels[0] = "Speech";
  labels[132] = "Music";
  labels[294] = "Vehicle";
  return labels;
}

// Model bytes with a zip carrying the label list appended, as the published
// model file is.
fs::path model_file(const TempDir& dir, const std::vector<std::string>& labels, const std::string& name = "m.tflite") {
  std::string list;
  for (const std::string& l : labels) list += l + "\n";
  std::string bytes(4096, '\x7f');
  bytes += testing::zip_bytes({{LABEL_MEMBER, list}});
  return dir.write(name, bytes);
}

InterpreterLoader loader_of(std::vector<float> scores, std::atomic<int>* runs = nullptr) {
  return [scores, runs](const fs::path&) { return std::make_unique<ScriptedModel>(scores, runs); };
}

std::vector<float> music_scores() {
  std::vector<float> scores(CLASS_COUNT, 0.01f);
  scores[132] = 0.8f;
  scores[0] = 0.1f;
  return scores;
}

TEST(SoundScene, TheLabelListComesFromTheZipBehindTheModel) {
  TempDir dir;
  YamNet good(model_file(dir, yamnet_like_labels()), loader_of(music_scores()));
  std::optional<Scene> scene = good.classify(std::string(100, '\0'), 7);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->kind, "music");
  EXPECT_EQ(scene->top, "Music");
  EXPECT_NEAR(scene->voice, 0.1, 1e-6);
  EXPECT_EQ(good.error(), "");

  std::vector<std::vector<std::string>> wrong;
  std::vector<std::string> shorter = yamnet_like_labels();
  shorter.pop_back();
  wrong.push_back(shorter);
  for (int index : {0, 132, 294}) {
    std::vector<std::string> renamed = yamnet_like_labels();
    renamed[size_t(index)] = "Other";
    wrong.push_back(renamed);
  }
  for (const auto& labels : wrong) {
    YamNet bad(model_file(dir, labels), loader_of(music_scores()));
    EXPECT_FALSE(bad.classify(std::string(100, '\0'), 7));
    EXPECT_EQ(bad.error(), std::string("ValueError: ") + UNEXPECTED_LABELS);
  }

  YamNet no_zip(dir.write("plain.tflite", std::string(5000, 'x')), loader_of(music_scores()));
  EXPECT_FALSE(no_zip.load());
  EXPECT_EQ(no_zip.error(), "LabelError: the model file carries no label archive");
}

TEST(SoundScene, WithoutTheInterpreterEveryBlockIsAllowedAndTheLoadIsNotRetried) {
  TempDir dir;
  const fs::path file = model_file(dir, yamnet_like_labels());
  auto model = std::make_shared<YamNet>(file);  // the real loader: no library on this system
  EXPECT_FALSE(model->load());
  EXPECT_TRUE(model->error().starts_with("ImportError: no TensorFlow Lite interpreter: ")) << model->error();

  std::atomic<int> loads{0};
  YamNet once(file, [&](const fs::path&) -> std::unique_ptr<SoundModel> {
    ++loads;
    throw ModelFailure("ImportError", "missing");
  });
  EXPECT_FALSE(once.load());
  EXPECT_FALSE(once.load());
  EXPECT_EQ(loads, 1);

  YamNet missing(dir / "absent.tflite");
  EXPECT_FALSE(missing.load());
  EXPECT_TRUE(missing.error().starts_with("FileNotFoundError: ")) << missing.error();

  FakeClock clock;
  SceneWatcher watcher(model, true, {}, &clock);
  for (int i = 0; i < 40; ++i) {
    watcher.feed(std::string(3200, '\x10'));
    watcher.wait_idle();
    EXPECT_TRUE(watcher.allows_speech());
    clock.advance(0.1);
  }
  EXPECT_FALSE(watcher.scene());
}

TEST(SoundScene, TheWatcherClassifiesAWholeWindowAtMostTwiceASecond) {
  TempDir dir;
  std::atomic<int> runs{0};
  auto model = std::make_shared<YamNet>(model_file(dir, yamnet_like_labels()), loader_of(music_scores(), &runs));
  FakeClock clock;
  std::vector<std::string> changes;
  std::mutex changes_mutex;
  SceneWatcher watcher(
      model, true,
      [&](const Scene& s) {
        std::lock_guard lock(changes_mutex);
        changes.push_back(s.kind);
      },
      &clock);
  const std::string block(3200, '\x20');
  // 9 blocks are 28800 bytes: less than one window of 31200.
  for (int i = 0; i < 9; ++i) {
    watcher.feed(block);
    watcher.wait_idle();
    clock.advance(0.1);
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(watcher.allows_speech());
  watcher.feed(block);
  watcher.wait_idle();
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(watcher.scene());
  EXPECT_EQ(watcher.scene()->kind, "music");
  EXPECT_FALSE(watcher.allows_speech());
  // Within half a second of that start: no second run.
  for (int i = 0; i < 4; ++i) {
    clock.advance(0.1);
    watcher.feed(block);
    watcher.wait_idle();
  }
  EXPECT_EQ(runs, 1);
  clock.advance(0.1);
  watcher.feed(block);
  watcher.wait_idle();
  EXPECT_EQ(runs, 2);
  {
    std::lock_guard lock(changes_mutex);
    EXPECT_EQ(changes, std::vector<std::string>{"music"});  // the same kind again is no change
  }
  // No newer scene: the refusal ends 2.5 s after its classification.
  clock.advance(2.6);
  EXPECT_TRUE(watcher.allows_speech());

  watcher.reset();
  EXPECT_FALSE(watcher.scene());
  clock.advance(1);
  watcher.feed(block);
  watcher.wait_idle();
  EXPECT_EQ(runs, 2);  // the ring starts again from empty

  SceneWatcher off(model, false, {}, &clock);
  for (int i = 0; i < 20; ++i) off.feed(block);
  off.wait_idle();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace pelbo::sound_scene
