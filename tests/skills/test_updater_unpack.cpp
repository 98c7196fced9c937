#include "skills/updater_unpack.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <utility>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "skills/updater_skill.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::updater_skill;
using pelbo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string data;
  bool symlink = false;
};

// A real zip written by libzip; a name ending in "/" is a folder entry.
void make_zip(const fs::path& file, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    zip_int64_t index = 0;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(index, 0) << e.name;
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);  // the bytes stay findable
    if (e.symlink)
      zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, uint32_t(0120777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string refusal(const fs::path& zip, const fs::path& dest) {
  try {
    extract_release(zip, dest);
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "accepted";
}

bool empty_folder(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

const std::string EXE(60000, 'x');
constexpr const char* UNSAFE = "The update package contains an unsafe file path, so I won't install it.";

}  // namespace

TEST(ExtractRelease, InstallsFromTheTopFolderAndTurnsBackslashesIntoFolders) {
  TempDir dir;
  fs::path zip = dir / "r.zip";
  make_zip(zip, {{"Pelbo PC/", ""},
                 {"Pelbo PC/ZavirOV.exe", EXE},
                 {"Pelbo PC\\lib\\tcl\\init.tcl", "init"},
                 {"Aside/ZavirOV.exe", EXE}});
  fs::path dest = dir / "Pelbo PC.update";
  fs::path payload = extract_release(zip, dest);
  EXPECT_EQ(payload, fs::canonical(dest) / "Aside");  // name order: "Aside" before "Pelbo PC"
  EXPECT_EQ(read_file(dest / "Pelbo PC" / "lib" / "tcl" / "init.tcl"), "init");

  fs::path top = dir / "top.update";
  make_zip(dir / "top.zip", {{"ZavirOV.exe", EXE}, {"Pelbo PC/ZavirOV.exe", EXE}});
  payload = extract_release(dir / "top.zip", top);
  EXPECT_EQ(payload, fs::canonical(top));  // the staging folder itself comes first

  fs::path one = dir / "one.update";
  make_zip(dir / "one.zip", {{"Pelbo PC/ZavirOV.exe", EXE}, {"Pelbo PC/README.txt", "hi"}});
  payload = extract_release(dir / "one.zip", one);
  EXPECT_EQ(payload, fs::canonical(one) / "Pelbo PC");
  EXPECT_EQ(fs::file_size(one / "Pelbo PC" / "ZavirOV.exe"), 60000u);
}

TEST(ExtractRelease, HostileNamesRefuseTheWholePackageBeforeAnyWrite) {
  TempDir dir;
  const std::vector<Entry> hostile = {
      {"../evil.txt", "x"},        {"Pelbo PC/../../evil.txt", "x"}, {"C:x", "x"},
      {"a:b", "x"},                {"Pelbo PC/readme.", "x"},        {"Pelbo PC/readme ", "x"},
      {"Pelbo PC/CON.txt", "x"},   {"lpt9", "x"},                    {"/etc/passwd", "x"},
      {"\\\\server\\share\\x", "x"}, {"a?b", "x"},                  {"tab\there", "x"},
      {"Pelbo PC/link", "/etc/passwd", true},
  };
  for (const Entry& bad : hostile) {
    SCOPED_TRACE(bad.name);
    fs::path zip = dir / "bad.zip";
    fs::path dest = dir / "dest";
    fs::remove_all(dest);
    // The good entries come first: nothing of them may be written either.
    make_zip(zip, {{"Pelbo PC/ZavirOV.exe", EXE}, {"Pelbo PC/a.txt", "a"}, bad});
    EXPECT_EQ(refusal(zip, dest), UNSAFE);
    EXPECT_TRUE(empty_folder(dest));
  }
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

TEST(ExtractRelease, CountsSizesAndTheProgramFile) {
  TempDir dir;
  fs::path dest = dir / "dest";

  std::vector<Entry> many;
  for (int i = 0; i <= MAX_FILES; ++i) many.push_back({"f" + std::to_string(i), ""});
  make_zip(dir / "many.zip", many);
  EXPECT_EQ(refusal(dir / "many.zip", dest),
            "The update package has an unexpected number of files, so I won't install it.");
  EXPECT_TRUE(empty_folder(dest));

  make_zip(dir / "small.zip", {{"Pelbo PC/ZavirOV.exe", std::string(50000, 'x')}});
  EXPECT_EQ(refusal(dir / "small.zip", dest), "The update package doesn't contain ZavirOV.exe, so I won't install it.");

  fs::remove_all(dest);
  make_zip(dir / "deep.zip", {{"a/b/ZavirOV.exe", EXE}});  // only the top two levels are looked at
  EXPECT_EQ(refusal(dir / "deep.zip", dest), "The update package doesn't contain ZavirOV.exe, so I won't install it.");

  write_file_atomic(dir / "not.zip", "this is not an archive");
  EXPECT_EQ(refusal(dir / "not.zip", dir / "dest2"), "The downloaded update isn't a valid zip file.");
}

TEST(ExtractRelease, ADamagedMemberOrACutArchiveIsRefused) {
  TempDir dir;
  fs::path zip = dir / "r.zip";
  make_zip(zip, {{"Pelbo PC/ZavirOV.exe", EXE}});
  std::string bytes = read_file(zip).value_or("");
  // The stored data of the one member is changed: its checksum no longer holds.
  bytes[bytes.find(std::string(20, 'x')) + 10] = 'y';
  write_file_atomic(zip, bytes);
  EXPECT_EQ(refusal(zip, dir / "dest"),
            "The downloaded update is damaged or in a format I can't unpack, so I did not install it.");
  // Cut short, it is no zip at all.
  write_file_atomic(zip, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(refusal(zip, dir / "dest2"), "The downloaded update isn't a valid zip file.");
}

TEST(ExtractRelease, MemberNameRules) {
  for (const char* ok : {"Pelbo PC/ZavirOV.exe", "a\\b\\c.txt", "console.txt", "COM10", "my.con", "Pelbo PC/"})
    EXPECT_EQ(unsafe_member_reason(ok), "") << ok;
  for (const char* bad : {"aux", "Nul.tar.gz", "com0.x", "x/LPT1", "x/y.", "x/ y /z", "a|b", "a\"b", "<a>"})
    EXPECT_NE(unsafe_member_reason(bad), "") << bad;
}
