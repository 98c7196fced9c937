// The OEM code page decoder and the file system's own names of paths, under
// Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/paths.h"
#include "platform/code_page.h"

using namespace pelbo;
namespace fs = std::filesystem;

TEST(Win32CodePage, NetshBytesInTheOemPageBecomeUtf8) {
  auto cp = platform::oem_code_page();
  ASSERT_TRUE(cp);
  EXPECT_EQ(*cp, GetOEMCP());
  // netsh writes in the console's OEM page; 437 and 850 share these letters.
  ASSERT_TRUE(*cp == 437 || *cp == 850) << "OEM code page " << *cp;
  const std::string netsh_bytes = "    Profil f\x81r alle Benutzer : B\x81ro Caf\x82\r\n";
  EXPECT_EQ(platform::decode_oem(netsh_bytes), "    Profil f\xc3\xbcr alle Benutzer : B\xc3\xbcro Caf\xc3\xa9\r\n");
  EXPECT_EQ(platform::decode_oem("plain ASCII"), "plain ASCII");
  EXPECT_EQ(platform::decode_oem(""), "");
}

TEST(Win32RealPath, TheFileSystemsOwnNameOfAPath) {
  fs::path dir = fs::temp_directory_path() / ("pelbo-real-path-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir / "Sub Folder");
  fs::path file = dir / "Sub Folder" / "A long document name.pdf";
  std::ofstream(file) << "%PDF";

  auto real = real_path(dir / "Sub Folder" / ".." / "Sub Folder" / "A long document name.pdf");
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->is_absolute());
  EXPECT_EQ(path_utf8(real->filename()), "A long document name.pdf");
  EXPECT_NE(path_utf8(*real).substr(0, 4), "\\\\?\\");
  EXPECT_TRUE(fs::equivalent(*real, file));

  // A short (8.3) name comes back long.
  wchar_t short_name[MAX_PATH];
  DWORD n = GetShortPathNameW(file.c_str(), short_name, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_NE(path_utf8(fs::path(std::wstring(short_name, n)).filename()), "A long document name.pdf");
  auto from_short = real_path(fs::path(std::wstring(short_name, n)));
  ASSERT_TRUE(from_short);
  EXPECT_EQ(path_utf8(from_short->filename()), "A long document name.pdf") << path_utf8(fs::path(short_name));

  EXPECT_TRUE(real_path(dir / "Sub Folder"));
  EXPECT_FALSE(real_path(dir / "missing.pdf"));
  EXPECT_FALSE(real_path(fs::path()));
  fs::remove_all(dir);
}
