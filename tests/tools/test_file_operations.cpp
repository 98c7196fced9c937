#include "tools/file_operations.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "support/temp_dir.h"
#include "tools/file_formats.h"

using namespace pelbo;
using namespace pelbo::file_operations;
namespace fake = pelbo::testing;

namespace {

// The whole tree's files and folders with their bytes, to prove nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = e.path().lexically_relative(root).string();
    out[rel] = e.is_directory() ? "<dir>" : *read_file(e.path());
  }
  return out;
}

void make_zip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(path_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, 0), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

// A PDF with one line of text per page, drawn through cairo's PDF surface.
void make_pdf(const fs::path& file, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path_utf8(file).c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 18);
  for (int i = 1; i <= pages; ++i) {
    cairo_move_to(cr, 72, 100);
    cairo_show_text(cr, ("Harbour page " + std::to_string(i)).c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

class FileOperations : public ::testing::Test {
 protected:
  FileOperations() {
    // No XDG user folders: the known folders are the home folder's own.
    env.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    ctx.home = tmp / "home";
    ctx.cwd = tmp / "home";
    ctx.env = [this](const std::string& k) -> std::optional<std::string> {
      auto it = vars.find(k);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    fs::create_directories(home() / "Documents");
    fs::create_directories(home() / "Downloads");
  }
  fs::path home() const { return ctx.home; }
  Json op(const std::string& o, const std::string& path, const std::string& dest = "", const std::string& content = "",
          bool overwrite = false, long long max_chars = 0) {
    return manage_file(o, path, dest, content, overwrite, max_chars, ctx);
  }

  fake::TempDir tmp;
  fake::ScopedEnv env;
  std::map<std::string, std::string> vars;
  file_relay::FindContext ctx;
};

TEST(PathStrings, WindowsAndPosixRules) {
  struct Case {
    std::string text;
    bool windows, absolute;
  };
  for (const Case& c : std::vector<Case>{{"C:\\Users\\ann", true, true}, {"c:/x", true, true}, {"\\\\nas\\share", true, true},
                                         {"\\top", true, true}, {"docs\\a.txt", true, false}, {"C:rel", true, false},
                                         {"/home/ann", false, true}, {"C:\\x", false, false}, {"a/b", false, false}}) {
    EXPECT_EQ(is_absolute_path(c.text, c.windows), c.absolute) << c.text;
  }
  EXPECT_EQ(path_components("downloads\\sub/report.pdf\\", true), (std::vector<std::string>{"downloads", "sub", "report.pdf"}));
  EXPECT_EQ(path_components("a\\b/c", false), (std::vector<std::string>{"a\\b", "c"}));
  EXPECT_TRUE(is_within("C:\\Out", "c:\\out\\x\\y", true));
  EXPECT_FALSE(is_within("C:\\Out", "C:\\Outside\\y", true));
  EXPECT_FALSE(is_within("/t/out", "/t/outside/y", false));
  EXPECT_FALSE(is_within("/t/Out", "/t/out/y", false));
  EXPECT_EQ(display_path("C:\\Users\\ann\\Documents\\a.txt", "C:\\Users\\ann", true), "~\\Documents\\a.txt");
  EXPECT_EQ(display_path("D:\\a.txt", "C:\\Users\\ann", true), "D:\\a.txt");
  EXPECT_EQ(display_path("/home/ann/Music", "/home/ann", false), "~/Music");
  for (std::string bad : {"/etc/x", "\\x", "C:\\x", "c:x", "\\\\nas\\x"}) EXPECT_FALSE(member_components(bad)) << bad;
  EXPECT_EQ(*member_components("a\\b/c.txt"), (std::vector<std::string>{"a", "b", "c.txt"}));
}

TEST_F(FileOperations, ResolvesThePathsPeopleSay) {
  vars["PROJ"] = (home() / "proj").string();
  tmp.write("home/Downloads/sub/found.txt", "x");
  struct Case {
    std::string raw;
    bool must_exist;
    fs::path want;
  };
  for (const Case& c : std::vector<Case>{
           {"downloads\\report.pdf", false, home() / "Downloads" / "report.pdf"},
           {"  \"Downloads\\report.pdf\"  ", true, home() / "Downloads" / "report.pdf"},
           {"report.pdf", false, home() / "Documents" / "report.pdf"},
           {"found.txt", true, home() / "Downloads" / "sub" / "found.txt"},
           {"~/notes.txt", false, home() / "notes.txt"},
           {"$PROJ/a", false, home() / "proj" / "a"},
           {"${PROJ}/b", false, home() / "proj" / "b"},
           {"%PROJ%/c", false, home() / "proj" / "c"},
           {"screenshots\\s.png", false, home() / "Pictures" / "Screenshots" / "s.png"},
       }) {
    Resolved r = resolve(c.raw, c.must_exist, ctx);
    ASSERT_TRUE(r.path) << c.raw << ": " << r.error;
    EXPECT_EQ(*r.path, c.want) << c.raw;
  }
  EXPECT_EQ(resolve("  \"\" ", false, ctx).error, "No path given.");
  EXPECT_EQ(resolve("/nowhere/x", true, ctx).error, "There's nothing at /nowhere/x.");
  EXPECT_NE(resolve("missing.txt", true, ctx).error.find("couldn't find a file called 'missing.txt'"), std::string::npos);
  EXPECT_EQ(resolve("$UNSET_VAR_X/a", false, ctx).path, home() / "Documents" / "$UNSET_VAR_X" / "a");
}

TEST_F(FileOperations, KnownFoldersFollowOneDriveAndTheUserFolders) {
  fs::remove_all(home() / "Documents");
  fs::create_directories(tmp / "OneDrive" / "Documents");
  fs::create_directories(home() / "Desktop");
  fs::create_directories(tmp / "OneDrive" / "Desktop");
  ctx.onedrive = (tmp / "OneDrive").string();
  EXPECT_EQ(*known_folder("documents", ctx), tmp / "OneDrive" / "Documents");
  EXPECT_EQ(*known_folder("docs", ctx), tmp / "OneDrive" / "Documents");
  EXPECT_EQ(*known_folder("desktop", ctx), home() / "Desktop");  // the home one exists
  EXPECT_FALSE(known_folder("reports", ctx));

  // The XDG user folders come first where they name an existing folder.
  env.set("HOME", home().string());
  fs::create_directories(home() / "Telechargements");
  tmp.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
  EXPECT_EQ(*known_folder("downloads", ctx), home() / "Telechargements");
  EXPECT_EQ(*known_folder("music", ctx), home() / "Music");
}

TEST_F(FileOperations, WriteCopyMoveAndRenameOnARealTree) {
  Json w = op("write", "docs\\report.txt", "", "one\ntwo\r\nthree");
  ASSERT_TRUE(w["success"]) << w;
  EXPECT_EQ(w["message"], "Saved report.txt in ~/Documents.");
  const fs::path report = home() / "Documents" / "report.txt";
  EXPECT_EQ(*read_file(report), "one\r\ntwo\r\nthree");

  Json again = op("write", "docs\\report.txt", "", "new");
  EXPECT_EQ(again["error"], "~/Documents/report.txt already exists. Say if it should be replaced.");
  EXPECT_EQ(*read_file(report), "one\r\ntwo\r\nthree");

  fs::last_write_time(report, fs::file_time_type::clock::now() - std::chrono::hours(48));
  Json c = op("copy", "docs\\report.txt", "docs\\Archive");
  ASSERT_TRUE(c["success"]) << c;
  EXPECT_EQ(c["message"], "Copied report.txt to ~/Documents/Archive.");
  const fs::path copied = home() / "Documents" / "Archive" / "report.txt";
  EXPECT_EQ(*read_file(copied), *read_file(report));
  EXPECT_EQ(fs::last_write_time(copied), fs::last_write_time(report));
  EXPECT_EQ(op("copy", "docs\\report.txt", "docs\\Archive")["error"],
            "~/Documents/Archive/report.txt already exists. Say if it should be replaced.");

  Json m = op("move", "docs\\Archive", "downloads");
  ASSERT_TRUE(m["success"]) << m;
  EXPECT_EQ(m["message"], "Moved Archive to ~/Downloads.");
  EXPECT_TRUE(fs::exists(home() / "Downloads" / "Archive" / "report.txt"));
  EXPECT_FALSE(fs::exists(home() / "Documents" / "Archive"));
  EXPECT_EQ(op("move", "downloads\\Archive", "downloads\\Archive\\inner")["error"], "I can't move Archive into itself.");

  Json r = op("rename", "downloads\\Archive\\report.txt", "whatever\\final.txt");
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_EQ(r["message"], "Renamed report.txt to final.txt.");
  EXPECT_TRUE(fs::exists(home() / "Downloads" / "Archive" / "final.txt"));
  EXPECT_EQ(op("rename", "docs\\report.txt", " ")["error"], "What should the new name be?");
  tmp.write("home/Documents/taken.txt", "t");
  EXPECT_EQ(op("rename", "docs\\report.txt", "taken.txt")["error"], "taken.txt already exists there.");

  EXPECT_EQ(op("copy", "docs\\report.txt", " ")["error"], "Where should I copy report.txt?");
  EXPECT_EQ(op("read", "docs\\gone.txt")["error"], "There's nothing at ~/Documents/gone.txt.");
  EXPECT_EQ(op("shred", "docs\\report.txt")["error"], "Unknown file operation 'shred'.");
  Json made = op("mkdir", "docs\\a\\b");
  EXPECT_EQ(made["message"], "Made the folder ~/Documents/a/b.");
  EXPECT_TRUE(fs::is_directory(home() / "Documents" / "a" / "b"));
}

TEST_F(FileOperations, ZipAndUnzipRoundTrip) {
  tmp.write("home/Documents/Project/readme.md", "# hi\n");
  tmp.write("home/Documents/Project/src/main.c", std::string("int main(){}\0x", 14));
  fs::create_directories(home() / "Documents" / "Project" / "empty");
  Json z = op("zip", "docs\\Project", "downloads\\bundle.tar");
  ASSERT_TRUE(z["success"]) << z;
  EXPECT_EQ(z["message"], "Zipped Project into bundle.zip in ~/Downloads.");
  Json u = op("unzip", "downloads\\bundle.zip");
  ASSERT_TRUE(u["success"]) << u;
  EXPECT_EQ(u["message"], "Extracted bundle.zip to ~/Downloads/bundle.");
  EXPECT_EQ(snapshot(home() / "Downloads" / "bundle" / "Project"), snapshot(home() / "Documents" / "Project"));

  Json single = op("zip", "docs\\Project\\readme.md");
  ASSERT_TRUE(single["success"]) << single;
  EXPECT_TRUE(fs::exists(home() / "Documents" / "Project" / "readme.zip"));
  EXPECT_FALSE(op("unzip", "docs\\Project\\readme.md")["success"]);  // not an archive
}

TEST_F(FileOperations, ArchivesThatClimbOutAreRefusedWhole) {
  tmp.write("home/Downloads/keep.txt", "keep");
  for (std::vector<std::pair<std::string, std::string>> members : {
           std::vector<std::pair<std::string, std::string>>{{"ok.txt", "fine"}, {"../x", "escaped"}},
           {{"ok.txt", "fine"}, {"/tmp/pelbo-absolute-member", "escaped"}},
           {{"ok.txt", "fine"}, {"sub/../../out_sibling/x", "escaped"}},
           {{"ok.txt", "fine"}, {"C:\\x", "escaped"}},
       }) {
    fs::path archive = home() / "Downloads" / "out.zip";
    make_zip(archive, members);
    auto before = snapshot(tmp.path());
    Json r = op("unzip", "downloads\\out.zip");
    EXPECT_EQ(r["error"], "out.zip has unsafe paths; not extracting.") << members[1].first;
    EXPECT_EQ(snapshot(tmp.path()), before) << members[1].first;
  }
  EXPECT_FALSE(fs::exists("/tmp/pelbo-absolute-member"));
}

TEST_F(FileOperations, DeleteGoesToTheTrash) {
  tmp.write("home/Documents/old notes.txt", "bye");
  Json d = op("delete", "docs\\old notes.txt");
  ASSERT_TRUE(d["success"]) << d;
  EXPECT_EQ(d["message"], "Moved old notes.txt to the Recycle Bin (you can restore it from there).");
  EXPECT_FALSE(d.contains("path"));
  EXPECT_FALSE(fs::exists(home() / "Documents" / "old notes.txt"));
  const fs::path trash = tmp / "data" / "Trash";
  EXPECT_EQ(*read_file(trash / "files" / "old notes.txt"), "bye");
  std::string info = *read_file(trash / "info" / "old notes.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  EXPECT_NE(info.find((home() / "Documents").string() + "/old%20notes.txt\nDeletionDate="), std::string::npos) << info;

  // A second item of the same name gets a name of its own.
  tmp.write("home/Documents/old notes.txt", "again");
  ASSERT_TRUE(op("delete", "docs\\old notes.txt")["success"]);
  EXPECT_EQ(*read_file(trash / "files" / "old notes.txt.2"), "again");
  EXPECT_TRUE(fs::exists(trash / "info" / "old notes.txt.2.trashinfo"));
}

TEST_F(FileOperations, ADeleteThatCannotReachTheTrashLeavesTheFile) {
  tmp.write("home/Documents/stay.txt", "stay");
  tmp.write("data/Trash", "a file where the Trash folder should be");
  Json d = op("delete", "docs\\stay.txt");
  EXPECT_FALSE(d["success"]);
  EXPECT_NE(text(d["error"]).find("stays where it is"), std::string::npos) << d;
  EXPECT_EQ(*read_file(home() / "Documents" / "stay.txt"), "stay");
}

TEST_F(FileOperations, ReadsWithinTheLimits) {
  tmp.write("home/Documents/long.txt", std::string(500000, 'a'));
  for (auto [asked, got] : std::vector<std::pair<long long, size_t>>{{500, 12000}, {0, 12000}, {20000, 20000}, {10000000, 400000}}) {
    Json r = op("read", "docs\\long.txt", "", "", false, asked);
    EXPECT_EQ(text(r["content"]).size(), got) << asked;
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["message"], "Read long.txt (first part).");
  }
  tmp.write("home/Documents/short.txt", "h\xff" "i");
  Json s = op("read", "docs\\short.txt");
  EXPECT_EQ(s["content"], "h\xEF\xBF\xBDi");
  EXPECT_EQ(s["truncated"], false);
  EXPECT_EQ(s["message"], "Read short.txt.");
  tmp.write("home/Documents/bin.log", std::string("ab\0\xfe", 4));
  EXPECT_EQ(op("read", "docs\\bin.log")["content"], std::string("ab\0\xEF\xBF\xBD", 6));
  tmp.write("home/Documents/tool.exe", std::string("MZ\0\0", 4));
  EXPECT_EQ(op("read", "docs\\tool.exe")["error"], "tool.exe isn't a text file, so I can't read it out.");

  Json folder = op("read", "docs");
  EXPECT_FALSE(folder.contains("content"));
  EXPECT_EQ(folder["message"], "~/Documents has 4 items (newest first).");
  EXPECT_EQ(folder["items"].size(), 4u);
}

TEST_F(FileOperations, WordDocumentsReadBack) {
  Json w = op("write", "docs\\letter.docx", "", "Dear Ann,\n\tTabbed <&> line\n\nBye");
  ASSERT_TRUE(w["success"]) << w;
  EXPECT_EQ(op("read", "docs\\letter.docx")["content"], "Dear Ann,\n\tTabbed <&> line\n\nBye");

  fs::copy_file(fs::path(PELBO_TEST_SOURCE_DIR) / "tools/fixtures/word_processor.docx", home() / "Documents" / "wp.docx");
  Json r = op("read", "docs\\wp.docx");
  EXPECT_EQ(r["content"], "Harbour report\nFirst paragraph with bold and italic words.\nLine one\nline two\nGröße: 42 €");
  tmp.write("home/Documents/broken.docx", "not a zip");
  EXPECT_FALSE(op("read", "docs\\broken.docx")["success"]);
}

TEST_F(FileOperations, PdfTextAndThePageCap) {
  make_pdf(home() / "Documents" / "two.pdf", 2);
  Json r = op("read", "docs\\two.pdf");
  ASSERT_TRUE(r["success"]) << r;
  EXPECT_NE(text(r["content"]).find("Harbour page 1"), std::string::npos) << r;
  EXPECT_NE(text(r["content"]).find("Harbour page 2"), std::string::npos) << r;
  EXPECT_EQ(r["truncated"], false);

  make_pdf(home() / "Documents" / "long.pdf", 31);
  Json cut = op("read", "docs\\long.pdf");
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_NE(text(cut["content"]).find("Harbour page 30"), std::string::npos);
  EXPECT_EQ(text(cut["content"]).find("Harbour page 31"), std::string::npos);
  EXPECT_EQ(cut["message"], "Read long.pdf (first part).");
  Json full = op("read", "docs\\long.pdf", "", "", false, 100000);
  EXPECT_NE(text(full["content"]).find("Harbour page 31"), std::string::npos);
  EXPECT_EQ(full["truncated"], false);
}

TEST_F(FileOperations, FolderViewStopsAtAThousand) {
  const fs::path big = home() / "big";
  fs::create_directories(big / "zfolder");
  for (int i = 0; i < 1499; ++i) std::ofstream(big / ("f" + std::to_string(i) + ".txt")) << i;
  tmp.write("home/big/desktop.ini", "");
  tmp.write("home/big/$hidden", "");
  Json l = list_dir(big.string(), ctx);
  ASSERT_TRUE(l["success"]) << l.dump().substr(0, 300);
  EXPECT_EQ(l["entries"].size(), 1000u);
  EXPECT_EQ(l["truncated"], true);
  EXPECT_EQ(l["message"], "1500 items in big.");
  EXPECT_EQ(l["parent"], home().string());
  EXPECT_EQ(l["entries"][0]["name"], "zfolder");
  EXPECT_EQ(l["entries"][0]["size"], nullptr);
  EXPECT_EQ(l["entries"][1]["name"], "f0.txt");
  EXPECT_EQ(l["entries"][1]["size"], 1);

  Json root = list_dir("/", ctx);
  EXPECT_EQ(root["parent"], "");
  EXPECT_TRUE(text(root["message"]).ends_with(" items in /.")) << root["message"];
  EXPECT_EQ(list_dir(home().string() + "/big/f1.txt", ctx)["error"], home().string() + "/big/f1.txt isn't a folder.");
}

TEST_F(FileOperations, DriveViewListsTheMountsAndTheHomePlaces) {
  fs::create_directories(home() / "Music");
  Json v = list_dir("  ", ctx);
  EXPECT_EQ(v["path"], "");
  EXPECT_EQ(v["parent"], nullptr);
  EXPECT_FALSE(v.contains("truncated"));
  bool has_root = false;
  for (const Json& d : v["drives"]) has_root = has_root || d["name"] == "/";
  EXPECT_TRUE(has_root) << v["drives"];
  EXPECT_EQ(v["message"], std::to_string(v["drives"].size()) + " drives.");
  std::vector<std::string> names;
  for (const Json& e : v["entries"]) names.push_back(text(e["name"]));
  EXPECT_EQ(names, (std::vector<std::string>{"Downloads", "Documents", "Music"}));
}

TEST_F(FileOperations, WallpaperNeedsAPicture) {
  tmp.write("home/Documents/a.txt", "x");
  tmp.write("home/Documents/sea.png", "png");
  EXPECT_EQ(set_wallpaper("docs\\a.txt", ctx)["error"], "a.txt isn't a picture.");
  EXPECT_EQ(set_wallpaper(home().string(), ctx)["error"], "There's no picture at " + home().string() + ".");
  EXPECT_EQ(set_wallpaper("docs\\sea.png", ctx)["error"], "Setting the wallpaper isn't available on this system.");
}

}  // namespace
