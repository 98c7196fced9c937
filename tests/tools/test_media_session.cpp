// The media snapshot, cover pipeline, transport commands and app names,
// on a fake media session.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <openssl/evp.h>
#include <png.h>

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
  std::vector<unsigned char> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 1] = 40, rgba[i + 2] = 10, rgba[i + 3] = 128;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Width, height and components of a Base64 JPEG.
std::tuple<int, int, int> jpeg_size(const std::string& b64) {
  std::vector<unsigned char> bytes(b64.size());
  int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(n));
  jpeg_read_header(&info, TRUE);
  std::tuple<int, int, int> out{int(info.image_width), int(info.image_height), info.num_components};
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(AlbumArt, ShrinksToASmallJpeg) {
  pelbo::testing::ScopedFakeAudio fake;
  fake.media->session = playing();
  fake.media->cover = png_of(480, 240);
  auto art = album_art();
  ASSERT_TRUE(art);
  EXPECT_EQ(fake.media->asked_max_bytes, ART_MAX_BYTES);
  EXPECT_EQ(jpeg_size(*art), std::make_tuple(160, 80, 3));

  fake.media->cover = png_of(40, 100);  // never enlarged
  EXPECT_EQ(jpeg_size(*album_art()), std::make_tuple(40, 100, 3));

  fake.media->cover = std::vector<unsigned char>(ART_MAX_BYTES + 1, 0xFF);
  EXPECT_FALSE(album_art());
  fake.media->cover = std::vector<unsigned char>{0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(album_art());
  fake.media->cover.reset();
  EXPECT_FALSE(album_art());
}

}  // namespace
