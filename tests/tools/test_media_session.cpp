// The media snapshot, cover pipeline, transport commands and app names,
// on a fake media session.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "imaging/codec.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "tools/media_session.h"

using namespace pelbo;
using namespace pelbo::media_session;
using platform::MediaCommand;

namespace {

TEST(FriendlyApp, Names) {
  const std::pair<const char*, const char*> cases[] = {
      {"Spotify.exe", "Spotify"},
      {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Zune Music"},
      {"  chrome  ", "Chrome"},
      {"C:\\Program Files\\VideoLAN\\VLC\\vlc.EXE", "Vlc"},
      {"308046B0AF4A39CB", "308046 B0 AF4 A39 CB"},
      {"MSEdge", "MSEdge"},
      {"microsoft.windows.photos_8wekyb3d8bbwe!app", "App"},
      {"foobar2000.exe", "Foobar2000"},
      {"AppleInc.AppleMusicWin_nzyj5cx40ttqa!App", "App"},
      {"org.videolan.vlcPlayer", "vlc Player"},
      {"", ""},
      {"   ", ""},
  };
  for (auto& [id, name] : cases) EXPECT_EQ(friendly_app(id), name) << id;
}

platform::MediaSessionInfo playing() {
  platform::MediaSessionInfo s;
  s.app_id = "Spotify.exe";
  s.title = "Song";
  s.artist = "Band";
  s.album = "Album";
  s.status = 4;
  s.can_play = s.can_pause = s.can_next = true;
  s.start = 0;
  s.end = 215.04;
  s.position = 61.26;
  return s;
}

TEST(MediaSnapshot, RecordFromTheSession) {
  pelbo::testing::ScopedFakeAudio fake;
  pelbo::testing::FakeClock clock(0, 1700000000.26);
  fake.media->session = playing();
  EXPECT_EQ(snapshot(clock), (Json{{"title", "Song"},
                                   {"artist", "Band"},
                                   {"album", "Album"},
                                   {"app", "Spotify"},
                                   {"state", "playing"},
                                   {"can_play", true},
                                   {"can_pause", true},
                                   {"can_next", true},
                                   {"can_prev", false},
                                   {"can_seek", false},
                                   {"duration_sec", 215.0},
                                   {"position_sec", 61.3},
                                   {"art_id", "1c636af053"},
                                   {"at", 1700000000.3}}));
  EXPECT_EQ(art_id("", "", ""), "c65f37b2cb");
}

TEST(MediaSnapshot, EdgeCases) {
  pelbo::testing::ScopedFakeAudio fake;
  auto s = playing();
  for (int status : {0, 1, 2, 5}) {
    s.status = status;
    EXPECT_EQ((*media_snapshot_of(s, 0))["state"], "paused") << status;
  }
  s.status = 3;
  EXPECT_EQ((*media_snapshot_of(s, 0))["state"], "stopped");

  s.start = 10;
  s.position = 4;
  s.end = 0;
  auto before_start = *media_snapshot_of(s, 0);
  EXPECT_EQ(before_start["position_sec"], 0.0);
  EXPECT_EQ(before_start["duration_sec"], 0.0);

  std::string long_title(250, 'x');
  long_title += "\xC3\xA9";
  s.title = long_title;
  auto clipped = *media_snapshot_of(s, 0);
  EXPECT_EQ(clipped["title"], std::string(200, 'x'));
  EXPECT_EQ(clipped["art_id"], art_id(long_title, "Band", "Album"));  // over the full text

  s.title = s.artist = "";
  EXPECT_FALSE(media_snapshot_of(s, 0));
  fake.media->session = s;
  EXPECT_FALSE(snapshot());
  fake.media->session.reset();
  EXPECT_FALSE(snapshot());
  fake.media->session = playing();
  fake.media->is_available = false;
  EXPECT_FALSE(snapshot());
}

TEST(MediaControl, CommandsAndSeek) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.media->session = playing();
  fake.media->session->start = 0;
  EXPECT_TRUE(control("Seek", 90));
  EXPECT_TRUE(control("PLAY"));
  EXPECT_TRUE(control("toggle"));
  EXPECT_TRUE(control("previous"));
  EXPECT_TRUE(control("seek", -4));
  EXPECT_EQ(fake.media->commands, (std::vector<std::pair<MediaCommand, int64_t>>{{MediaCommand::Seek, 900000000},
                                                                                   {MediaCommand::Play, 0},
                                                                                   {MediaCommand::TogglePlayPause, 0},
                                                                                   {MediaCommand::Previous, 0},
                                                                                   {MediaCommand::Seek, 0}}));
  EXPECT_FALSE(control("seek"));
  EXPECT_FALSE(control("rewind"));
  fake.media->accept = false;
  EXPECT_FALSE(control("next"));
  fake.media->accept = true;
  fake.media->session.reset();
  EXPECT_FALSE(control("seek", 3));
  fake.media->is_available = false;
  EXPECT_FALSE(control("play"));
}

std::vector<unsigned char> png_of(int w, int h) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = 200, p[1] = 40, p[2] = 10, p[3] = 128;
    }
  std::string png = encode_png(image);
  return std::vector<unsigned char>(png.begin(), png.end());
}

// Width and height of a Base64 JPEG.
std::pair<int, int> jpeg_size(const std::string& b64) {
  auto bytes = base64_decode(b64);
  EXPECT_TRUE(bytes);
  auto image = decode_jpeg(bytes.value_or(""));
  EXPECT_TRUE(image);
  return image ? std::pair{image->width, image->height} : std::pair{0, 0};
}

TEST(AlbumArt, ShrinksToASmallJpeg) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.media->session = playing();
  fake.media->cover = png_of(480, 240);
  auto art = album_art();
  ASSERT_TRUE(art);
  EXPECT_EQ(fake.media->asked_max_bytes, ART_MAX_BYTES);
  EXPECT_EQ(jpeg_size(*art), std::pair(160, 80));

  fake.media->cover = png_of(40, 100);  // never enlarged
  EXPECT_EQ(jpeg_size(*album_art()), std::pair(40, 100));

  fake.media->cover = std::vector<unsigned char>(ART_MAX_BYTES + 1, 0xFF);
  EXPECT_FALSE(album_art());
  fake.media->cover = std::vector<unsigned char>{0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(album_art());
  fake.media->cover.reset();
  EXPECT_FALSE(album_art());
}

}  // namespace
