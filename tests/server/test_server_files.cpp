// The Files tab's pure rules as tables: sizes, server paths, refused names,
// the list's rows, the listing (the newest wins, the status lines), the
// buttons, the delete question and the viewer's texts.
#include <gtest/gtest.h>

#include "app_window/server/server_files.h"
#include "app_window/server/server_format.h"

namespace pelbo {
namespace {

TEST(ServerFiles, SizesPathsAndNames) {
  const std::pair<Json, const char*> sizes[] = {{0, "0 B"},          {512, "512 B"},   {1536, "1.5 KB"},
                                                {1572864, "1.5 MB"}, {1023, "1023 B"}, {3.5 * 1073741824.0, "3.5 GB"},
                                                {2199023255552.0, "2.0 TB"}, {"x", ""}, {nullptr, ""}};
  for (const auto& [n, want] : sizes) EXPECT_EQ(fmt_bytes(n), want) << n.dump();
  const std::tuple<const char*, const char*, const char*> joins[] = {
      {"", "a", "~/a"}, {"/", "name", "/name"}, {"/srv/", "name", "/srv/name"}, {"/srv", "name", "/srv/name"}};
  for (const auto& [folder, name, want] : joins) EXPECT_EQ(server_path_join(folder, name), want) << folder;
  for (const std::string& bad : std::vector<std::string>{".", "..", "a/b", std::string("a\0b", 3)}) {
    EXPECT_EQ(file_name_error(bad), FILE_NAME_ERROR) << bad;
  }
  for (const char* good : {"notes.txt", "...", ".env", "a b"}) EXPECT_FALSE(file_name_error(good)) << good;
}

TEST(ServerFiles, RowsStayAligned) {
  const double now = 1789812000;
  const std::string long_name = "a-very-long-report-name-that-goes-on-and-on.pdf";
  const std::string row = file_row_text(Json{{"name", long_name}, {"size", 1536}, {"modified", 0}}, 20, now);
  EXPECT_EQ(row, "a-very-long-report-…     1.5 KB  ");
  const std::string folder = file_row_text(Json{{"name", "src"}, {"folder", true}, {"size", 4096}}, 20, now);
  EXPECT_EQ(folder, "src/" + std::string(16 + 2 + 9 + 2, ' '));
  EXPECT_EQ(file_row_text(Json{{"path", "/x/y"}}, 16, now), "/x/y" + std::string(12 + 2 + 9 + 2, ' '));
  EXPECT_EQ(file_row_text(Json::object(), 16, now).substr(0, 2), "? ");
  const std::string dated = file_row_text(Json{{"name", "a"}, {"size", 0}, {"modified", now - 60}}, 16, now);
  EXPECT_EQ(dated.substr(0, 29), "a" + std::string(15 + 2 + 6, ' ') + "0 B  ");
  EXPECT_GT(dated.size(), 29u);
  // The row width: 90 before the list has a size, at least 40, the name
  // column the width less 34 and at least 16.
  EXPECT_EQ(files_row_width(1, 8, 8), 90);
  EXPECT_EQ(files_row_width(200, 8, 8), 40);
  EXPECT_EQ(files_row_width(808, 8, 8), 100);
  EXPECT_EQ(files_name_width(90), 56);
  EXPECT_EQ(files_name_width(40), 16);
}

Json listing(const std::string& path, Json entries, bool truncated = false) {
  return Json{{"path", path}, {"parent", "/"}, {"entries", std::move(entries)}, {"truncated", truncated}};
}

TEST(ServerFiles, ListingsTheNewestWins) {
  FilesModel m;
  std::string status;
  const long long first = m.begin("/srv", status);
  EXPECT_EQ(status, "Opening /srv…");
  const long long second = m.begin("", status);
  EXPECT_EQ(status, "Opening server folders…");
  EXPECT_FALSE(m.done(first, listing("/srv", Json::array())));
  EXPECT_TRUE(m.busy);
  const Json drives = Json::array({Json{{"name", "/"}, {"free_gb", 10.5}, {"total_gb", 40}}, 3,
                                   Json{{"name", "/data"}, {"free_gb", 1}, {"total_gb", 2}},
                                   Json{{"name", "/b"}, {"free_gb", 1}, {"total_gb", 2}},
                                   Json{{"name", "/fourth"}, {"free_gb", 1}, {"total_gb", 2}}});
  auto top = m.done(second, Json{{"path", ""}, {"entries", Json::array()}, {"drives", drives}});
  ASSERT_TRUE(top);
  EXPECT_EQ(top->status, "Server folders · /: 10.5 GB free of 40 GB · /data: 1 GB free of 2 GB · /b: 1 GB free of 2 GB");
  EXPECT_TRUE(m.at_top());
  const Json two_and_one = Json::array({Json{{"name", "a"}, {"path", "/srv/a"}, {"folder", true}},
                                        Json{{"name", "b"}, {"path", "/srv/b"}, {"folder", true}},
                                        Json{{"name", "c"}, {"path", "/srv/c"}}, Json{{"name", "bad"}}, 5});
  const std::pair<Json, std::string> cases[] = {
      {listing("/srv", two_and_one), "2 folders · 1 file"},
      {listing("/srv", Json::array({two_and_one[0]})), "1 folder · 0 files"},
      {listing("/srv", two_and_one, true), "2 folders · 1 file · only the first 1000 are listed"},
  };
  for (const auto& [res, want] : cases) {
    EXPECT_EQ(m.done(m.begin("/srv", status), res)->status, want);
  }
  EXPECT_EQ(m.entries.size(), 3u);
  // A failure keeps the listing; list_dir has no wait of its own.
  auto failed = m.done(m.begin("/nope", status), Json{{"success", false}, {"error", "No such folder: /nope"}});
  EXPECT_TRUE(failed->error);
  EXPECT_EQ(failed->status, "No such folder: /nope");
  EXPECT_EQ(*m.listed, "/srv");
  EXPECT_EQ(m.done(m.begin("/x", status), Json{{"success", false}})->status, "Couldn't open that folder.");
}

TEST(ServerFiles, Buttons) {
  FilesModel m;
  m.listed = "/srv";
  m.entries = Json::array({Json{{"name", "Backup.ZIP"}, {"path", "/srv/Backup.ZIP"}},
                           Json{{"name", "x.zip"}, {"path", "/srv/x.zip"}, {"folder", true}}});
  const FileButtons file = m.buttons(true, 0);
  EXPECT_TRUE(file.open && file.download && file.rename && file.copy && file.move && file.zip && file.unzip &&
              file.remove && file.mkdir && file.up);
  const FileButtons folder = m.buttons(true, 1);
  EXPECT_TRUE(folder.open && folder.remove && folder.mkdir);
  EXPECT_FALSE(folder.unzip || folder.download);
  const FileButtons none = m.buttons(true, std::nullopt);
  EXPECT_FALSE(none.open || none.rename || none.remove);
  EXPECT_TRUE(none.mkdir && none.up);
  // Busy: only Up stays; not reachable: nothing.
  m.busy = true;
  const FileButtons busy = m.buttons(true, 0);
  EXPECT_FALSE(busy.open || busy.mkdir);
  EXPECT_TRUE(busy.up);
  const FileButtons away = m.buttons(false, 0);
  EXPECT_FALSE(away.up || away.open);
  // At the top only Open is offered.
  FilesModel top;
  top.listed = "";
  top.entries = Json::array({Json{{"name", "home"}, {"path", "/home"}, {"folder", true}}});
  const FileButtons at_top = top.buttons(true, 0);
  EXPECT_TRUE(at_top.open);
  EXPECT_FALSE(at_top.rename || at_top.remove || at_top.mkdir || at_top.up);
}

TEST(ServerFiles, QuestionAndViewerTexts) {
  EXPECT_EQ(delete_message(Json{{"folder", true}}),
            "The folder moves to ~/.pelbo-trash on the server, so you can restore it from there.");
  EXPECT_EQ(delete_message(Json::object()), "It moves to ~/.pelbo-trash on the server, so you can restore it from there.");
  EXPECT_EQ(viewer_text(Json::object()).error, "That's a folder — open it in the list instead.");
  EXPECT_EQ(*viewer_text(Json{{"content", "hi"}, {"truncated", true}}).text, "hi\n\n… only the start of the file is shown.");
  EXPECT_EQ(*viewer_text(Json{{"content", "hi"}, {"truncated", false}}).text, "hi");
  EXPECT_EQ(viewer_text(Json{{"success", false}, {"error", "TIMEOUT"}}).error,
            server_action_error(Json{{"error", "TIMEOUT"}}, "", 140.0));
  EXPECT_NE(viewer_text(Json{{"success", false}, {"error", "TIMEOUT"}}).error.find("2 minutes"), std::string::npos);
  EXPECT_EQ(viewer_text(Json{{"success", false}}).error, "Couldn't read that file.");
}

}  // namespace
}  // namespace pelbo
