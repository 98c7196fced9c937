// The Windows media session backend under Wine: the declared interfaces
// pinned to the slots the public sources give them; Wine itself, which has
// no media session, so the media keys serve; and a session of our own
// served through the activation, which drives the snapshot, the cover
// pipeline and the transport commands (also from the media_control action),
// and one that hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <memory>

#include "base/base64.h"
#include "base/json.h"
#include "executor.h"
#include "imaging/codec.h"
#include "platform/media.h"
#include "support/fake_clock.h"
#include "tools/media_session.h"
#include "fake_winrt_media.h"
#include "vtable_slot.h"

using namespace pelbo;
using namespace pelbo::testing::winrt_fake;

namespace {

TEST(WinRtDeclarations, SlotsAsThePublicSourcesGiveThem) {
  // IUnknown takes slots 0-2 and IInspectable 3-5.
  const std::pair<size_t, size_t> slots[] = {
      {slot(&IManagerStatics::RequestAsync), 6},
      {slot(&IManager::GetCurrentSession), 6},
      {slot(&ISession::get_SourceAppUserModelId), 6},
      {slot(&ISession::TryGetMediaPropertiesAsync), 7},
      {slot(&ISession::GetTimelineProperties), 8},
      {slot(&ISession::GetPlaybackInfo), 9},
      {slot(&ISession::TryPlayAsync), 10},
      {slot(&ISession::TryPauseAsync), 11},
      {slot(&ISession::TryStopAsync), 12},
      {slot(&ISession::TrySkipNextAsync), 16},
      {slot(&ISession::TrySkipPreviousAsync), 17},
      {slot(&ISession::TryTogglePlayPauseAsync), 20},
      {slot(&ISession::TryChangePlaybackPositionAsync), 24},
      {slot(&IMediaProperties::get_Title), 6},
      {slot(&IMediaProperties::get_Artist), 9},
      {slot(&IMediaProperties::get_AlbumTitle), 10},
      {slot(&IMediaProperties::get_Thumbnail), 15},
      {slot(&IPlaybackInfo::get_Controls), 6},
      {slot(&IPlaybackInfo::get_PlaybackStatus), 7},
      {slot(&IPlaybackControls::get_IsPlayEnabled), 6},
      {slot(&IPlaybackControls::get_IsPauseEnabled), 7},
      {slot(&IPlaybackControls::get_IsNextEnabled), 12},
      {slot(&IPlaybackControls::get_IsPreviousEnabled), 13},
      {slot(&IPlaybackControls::get_IsPlaybackPositionEnabled), 20},
      {slot(&ITimeline::get_StartTime), 6},
      {slot(&ITimeline::get_EndTime), 7},
      {slot(&ITimeline::get_Position), 10},
      {slot(&IAsyncInfo::get_Status), 7},
      {slot(&IAsyncInfo::get_ErrorCode), 8},
      {slot(&IAsyncInfo::Cancel), 9},
      {slot(&IAsyncInfo::Close), 10},
      {slot(&BoolOperation::GetResults), 8},
      {slot(&IAsyncOperationWithProgress<IBuffer*, UINT32>::GetResults), 10},
      {slot(&IRandomAccessStreamReference::OpenReadAsync), 6},
      {slot(&IRandomAccessStream::get_Size), 6},
      {slot(&IInputStream::ReadAsync), 6},
      {slot(&IBuffer::get_Length), 7},
      {slot(&IBufferFactory::Create), 6},
      {slot(&IBufferByteAccess::Buffer), 3},
  };
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i].first, slots[i].second) << "entry " << i;
}

TEST(WinRtMedia, WineHasNoMediaSessionSoTheKeysServe) {
  ASSERT_NE(runtime(), nullptr) << "combase.dll lacks the runtime's functions";
  platform::set_media_backend(nullptr);  // the system's
  EXPECT_FALSE(media_session::available());
  EXPECT_FALSE(media_session::snapshot());
  EXPECT_FALSE(media_session::album_art());
  EXPECT_FALSE(media_session::control("play"));
}

// Our session in place of the system's for one test.
struct OurSession {
  explicit OurSession(MediaLimits limits = {}) {
    live_objects = 0;
    platform::set_media_backend(make_winrt_media_backend(activation(scene), limits));
  }
  ~OurSession() { platform::set_media_backend(nullptr); }
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
};

TEST(WinRtMedia, SnapshotFromTheSession) {
  OurSession our;
  pelbo::testing::FakeClock clock(0, 1700000000.26);
  our.scene->title = L"Caf\u00e9 \u2013 \U0001F3B5";
  const Json expected{{"title", "Café – 🎵"},
                     {"artist", "Band"},
                     {"album", "Album"},
                     {"app", "Spotify"},
                     {"state", "playing"},
                     {"can_play", false},
                     {"can_pause", true},
                     {"can_next", true},
                     {"can_prev", true},
                     {"can_seek", true},
                     {"duration_sec", 215.0},
                     {"position_sec", 61.3},
                     {"art_id", media_session::art_id("Café – 🎵", "Band", "Album")},
                     {"at", 1700000000.3}};
  EXPECT_TRUE(media_session::available());
  EXPECT_EQ(media_session::snapshot(clock), expected);
  EXPECT_EQ(live_objects, 0) << "the backend kept a reference";

  our.scene->status = 1;  // opened: counts as paused
  our.scene->start = 100000000;
  EXPECT_EQ(media_session::snapshot(clock)->at("state"), "paused");
  EXPECT_EQ(media_session::snapshot(clock)->at("position_sec"), 51.3);

  our.scene->title = our.scene->artist = L"";
  EXPECT_FALSE(media_session::snapshot(clock));
  our.scene->title = L"Song";
  our.scene->title_error = E_FAIL;
  EXPECT_FALSE(media_session::snapshot(clock));
  our.scene->title_error = S_OK;
  our.scene->has_session = false;
  EXPECT_FALSE(media_session::snapshot(clock));
  EXPECT_EQ(live_objects, 0);
}

TEST(WinRtMedia, AnAnswerThatNeverComesIsCancelled) {
  OurSession our({.session_sec = 0.2});
  our.scene->properties_status = AsyncStarted;
  EXPECT_FALSE(media_session::snapshot());
  EXPECT_EQ(our.scene->cancelled, 1);
  EXPECT_EQ(live_objects, 0);
}

std::vector<unsigned char> png_of(int w, int h) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 90, p[3] = 255;
    }
  std::string png = encode_png(image);
  return std::vector<unsigned char>(png.begin(), png.end());
}

TEST(WinRtMedia, CoverReadInPiecesAndShrunk) {
  OurSession our;
  our.scene->cover = png_of(480, 240);
  our.scene->read_chunk = 1000;
  auto art = media_session::album_art();
  ASSERT_TRUE(art);
  auto jpeg = decode_jpeg(base64_decode(*art).value_or(""));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(std::pair(jpeg->width, jpeg->height), std::pair(160, 80));
  EXPECT_EQ(our.scene->reads, static_cast<int>((our.scene->cover->size() + 999) / 1000));
  EXPECT_EQ(live_objects, 0) << "the backend kept a reference";

  struct Case {
    const char* what;
    std::optional<UINT64> stated_size;
    bool reads;
  };
  const Case cases[] = {
      {"an empty stream", 0, false},
      {"a stream larger than the cover limit", media_session::ART_MAX_BYTES + 1, false},
      {"a stream that ends before its stated size", our.scene->cover->size() + 10, true},
  };
  for (const Case& c : cases) {
    our.scene->reads = 0;
    our.scene->cover_size = c.stated_size;
    EXPECT_FALSE(media_session::album_art()) << c.what;
    EXPECT_EQ(our.scene->reads > 0, c.reads) << c.what;
  }
  our.scene->cover.reset();  // no thumbnail
  EXPECT_FALSE(media_session::album_art());
  EXPECT_EQ(live_objects, 0);
}

TEST(WinRtMedia, TransportCommands) {
  OurSession our;
  our.scene->start = 50000000;  // the timeline starts at 5 s
  for (const char* command : {"play", "pause", "toggle", "next", "prev", "stop"})
    EXPECT_TRUE(media_session::control(command)) << command;
  EXPECT_TRUE(media_session::control("seek", 90));
  using Sent = std::vector<std::pair<std::string, INT64>>;
  EXPECT_EQ(our.scene->commands, (Sent{{"play", 0},
                                       {"pause", 0},
                                       {"toggle", 0},
                                       {"next", 0},
                                       {"previous", 0},
                                       {"stop", 0},
                                       {"seek", 950000000}}));
  our.scene->accept = false;
  EXPECT_FALSE(media_session::control("next"));
  our.scene->has_session = false;
  EXPECT_FALSE(media_session::control("play"));
  EXPECT_EQ(live_objects, 0);
}

TEST(WinRtMedia, MediaControlTakesTheSessionBeforeTheKeys) {
  LocalExecutor ex([](const std::string&, const std::string&, const std::string&) {});
  {
    OurSession our;
    Json r = ex.execute_action("media_control", {{"action", "next"}});
    EXPECT_EQ(r.value("via", ""), "session") << r.dump();
    EXPECT_EQ(our.scene->commands.size(), 1u);
  }
  Json r = ex.execute_action("media_control", {{"action", "next"}});  // Wine's: the key
  EXPECT_TRUE(succeeded(r)) << r.dump();
  EXPECT_FALSE(r.contains("via"));
}

TEST(WinRtMedia, WithoutTheClassNothingIsAvailable) {
  platform::set_media_backend(make_winrt_media_backend(
      [](const wchar_t*, const GUID&, void** out) -> HRESULT {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
      }));
  EXPECT_FALSE(media_session::available());
  EXPECT_FALSE(media_session::snapshot());
  EXPECT_FALSE(media_session::control("play"));
  platform::set_media_backend(nullptr);
}

TEST(WinRtMedia, AHungSessionDoesNotStopTheReadings) {
  OurSession our({.session_sec = 0.2, .hung_grace_sec = 0});
  our.scene->hang_calls = 1;
  EXPECT_FALSE(media_session::snapshot());  // its thread is stuck in the session
  auto next = media_session::snapshot();    // a fresh thread answers
  ASSERT_TRUE(next);
  EXPECT_EQ(next->at("title"), "Song");
  our.scene->gate->open();
  // The stuck call ends and lets go of what it held.
  for (int i = 0; i < 500 && live_objects != 0; ++i) Sleep(10);
  EXPECT_EQ(live_objects, 0);
}

}  // namespace
