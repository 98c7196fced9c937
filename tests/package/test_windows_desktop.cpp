// The Windows program as a user meets it, from the unpacked release zip under
// Wine: what Explorer shows of the program file (its icon, version
// information and manifest; the file stripped), the log of a launch without
// a console, the startup entry set from the console program, and the window
// at 150 % display scaling.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>

#include "brand.h"
#include "imaging/codec.h"
#include "package/windows_program.h"
#include "platform/screen.h"
#include "support/windows_resources.h"
#include "support/x11_probe.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

const char* RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The program's version as the four numbers of its version information.
std::array<unsigned, 4> version_numbers() {
  std::array<unsigned, 4> v{};
  std::sscanf(PELBO_VERSION, "%u.%u.%u", &v[0], &v[1], &v[2]);
  return v;
}

// The output of a program under Wine with its line ends as written here.
std::string lines_of(const ChildRun& r) { return replace_all(r.output, "\r\n", "\n"); }

// The last `n` bytes of a text, for failure messages.
std::string tail_of(const std::string& text, size_t n = 2000) { return text.substr(text.size() > n ? text.size() - n : 0); }

class WindowsDesktop : public UnpackedProgram {
 protected:
  // Runs `program` of the unpacked folder (or elsewhere) with `args`.
  ChildRun run_program(const fs::path& program, const std::vector<std::string>& args,
                       const fs::path& prefix = wine_prefix()) const {
    std::vector<std::string> argv{"/usr/bin/wine", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child({argv, program_env(prefix)}, 120);
  }

  // The argument list of `wine start`, which starts a program the way
  // Explorer does: through the shell, with no console and no standard
  // handles.
  static std::vector<std::string> started_from_the_shell(const fs::path& program, const std::string& arg) {
    return {"/usr/bin/wine", "start", "/wait", "/unix", program.string(), arg};
  }
};

// A Wine prefix of the test's own, sharing the C: drive of the Windows
// tests' prefix: its own registry (the Run key, the display's resolution:
// Wine's LogPixels, set when `dpi` is given) and its own Wine session,
// which names the Windows user's folders after the USER it starts with.
class PrivatePrefix {
 public:
  PrivatePrefix(const fs::path& dir, const std::string& user, std::optional<int> dpi = std::nullopt)
      : dir_(dir), user_(user) {
    const fs::path base = wine_prefix();
    if (!fs::exists(base / "system.reg")) {
      run_child({{"/usr/bin/wineboot", "--init"}, wine_env(base)}, 180);
      run_child({{"/usr/bin/wineserver", "-w"}, wine_env(base)}, 180);
    }
    fs::create_directories(dir / "dosdevices");
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
      fs::copy_file(base / file, dir / file);
    fs::create_directory_symlink(fs::absolute(base / "drive_c"), dir / "drive_c");
    fs::create_directory_symlink("../drive_c", dir / "dosdevices" / "c:");
    fs::create_directory_symlink("/", dir / "dosdevices" / "z:");
    if (dpi)
      set_dpi = run_child({{"/usr/bin/wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                            "REG_DWORD", "/d", std::to_string(*dpi), "/f"},
                           wine_env(dir, user)},
                          120);
  }
  ~PrivatePrefix() { run_child({{"/usr/bin/wineserver", "-k"}, wine_env(dir_, user_)}, 60); }
  const fs::path& path() const { return dir_; }

  ChildRun set_dpi{0, ""};

 private:
  fs::path dir_;
  std::string user_;
};

}  // namespace

TEST_F(WindowsDesktop, TheProgramFileCarriesItsIconVersionAndManifestAndNoSymbols) {
  const std::string exe = read_text(folder_ / "ZavirOV.exe");
  const auto pe = read_pe(exe);
  ASSERT_TRUE(pe.has_value());

  // Stripped: no symbol table, no debugging sections.
  EXPECT_EQ(pe->symbols, 0u);
  for (const std::string& section : pe->sections) EXPECT_FALSE(section.starts_with(".debug")) << section;
  EXPECT_LT(exe.size(), 20'000'000u);

  // The icon: the logo at every size Windows shows, the largest as PNG,
  // transparent outside its rounded square, drawn by the brand code.
  std::vector<int> sizes;
  for (const IconPicture& icon : read_icon_group(*pe, 1)) {
    sizes.push_back(icon.width);
    EXPECT_EQ(icon.height, icon.width);
    EXPECT_EQ(icon.png, icon.width == 256) << icon.width;
    ASSERT_EQ(icon.picture.width, icon.width) << "undecodable picture of " << icon.width;
    EXPECT_LT(icon.picture.at(0, 0)[3], 16) << icon.width;  // a rounded corner
    EXPECT_EQ(icon.picture.at(icon.width / 2, icon.width / 8)[3], 255) << icon.width;
    if (icon.width != 256) continue;
    const RgbaImage logo = brand::logo_image(256, std::nullopt);  // no icon font under Wine
    double diff = 0;
    for (size_t i = 0; i < logo.pixels.size(); ++i) diff += std::abs(int(logo.pixels[i]) - int(icon.picture.pixels[i]));
    EXPECT_LT(diff / double(logo.pixels.size()), 1.0);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  // The version information, from the program's version.
  const std::string* version = pe->resource(RT_VERSION_TYPE, 1);
  ASSERT_NE(version, nullptr);
  const auto info = read_version_info(*version);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->file_version, version_numbers());
  EXPECT_EQ(info->product_version, version_numbers());
  const std::map<std::string, std::string> strings = {
      {"CompanyName", "Pelbo"},      {"FileDescription", "Pelbo PC"},     {"FileVersion", PELBO_VERSION},
      {"InternalName", "ZavirOV"},   {"OriginalFilename", "ZavirOV.exe"}, {"ProductName", "Pelbo PC"},
      {"ProductVersion", PELBO_VERSION}};
  EXPECT_EQ(info->strings, strings);

  // The manifest: per-monitor DPI awareness (v2, then v1), the common
  // controls 6, Windows 10 and 11, no elevation.
  const std::string* manifest = pe->resource(RT_MANIFEST_TYPE, 1);
  ASSERT_NE(manifest, nullptr);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(manifest->data(), manifest->size())) << *manifest;
  EXPECT_STREQ(doc.select_node("//dpiAwareness").node().text().get(), "PerMonitorV2, PerMonitor");
  EXPECT_STREQ(doc.select_node("//dpiAware").node().text().get(), "true/pm");
  const pugi::xml_node controls =
      doc.select_node("//dependentAssembly/assemblyIdentity[@name='Microsoft.Windows.Common-Controls']").node();
  EXPECT_STREQ(controls.attribute("version").value(), "6.0.0.0");
  EXPECT_STREQ(controls.attribute("publicKeyToken").value(), "6595b64144ccf1df");
  std::vector<std::string> systems;
  for (const pugi::xpath_node& os : doc.select_nodes("//supportedOS")) systems.push_back(os.node().attribute("Id").value());
  EXPECT_EQ(systems, (std::vector<std::string>{"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}));
  EXPECT_STREQ(doc.select_node("//requestedExecutionLevel").node().attribute("level").value(), "asInvoker");
}

TEST_F(WindowsDesktop, AWindowedLaunchWithoutAConsoleWritesTheLogAndRotatesIt) {
  PrivatePrefix prefix(dir_ / "wine", user_);
  TestHub hub;
  write_settings(hub.ws_url());
  const fs::path log = data_dir() / "pelbo-pc.log";
  fs::create_directories(data_dir());
  ASSERT_EQ(write_file_atomic(log, std::string(2'000'001, 'x')), "");

  // As the Run entry starts it: hidden in the tray, from the shell.
  child_ = std::make_unique<ChildProcess>(
      ChildOptions{started_from_the_shell(folder_ / "ZavirOV.exe", "--tray"), program_env(prefix.path())});
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); }, 120)) << child_->read_rest(5);
  const std::string connected = "[+] Connected to Server as '";
  ASSERT_TRUE(hub.wait_until([&] { return read_text(log).find(connected) != std::string::npos; }, 60))
      << tail_of(read_text(log));

  // The older log, above 2,000,000 bytes, was set aside first.
  EXPECT_EQ(fs::file_size(data_dir() / "pelbo-pc.old.log"), 2'000'001u);
  const std::string text = read_text(log);
  ASSERT_LT(text.size(), 100'000u);
  const std::regex header(
      "^\n==== Pelbo PC \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d pid \\d+ args \\['--tray'\\] ====\n");
  EXPECT_TRUE(std::regex_search(text, header)) << text;
  // The window's log lines, stamped with the time.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d\\d:\\d\\d:\\d\\d \\[\\+\\] Connected to Server as '")))
      << text;

  // A second launch from the shell asks the running copy to quit; it logs
  // its own header into the same file.
  ChildRun quit =
      run_child({started_from_the_shell(folder_ / "ZavirOV.exe", "--quit"), program_env(prefix.path())}, 120);
  EXPECT_EQ(quit.exit_code, 0) << quit.output;
  EXPECT_EQ(child_->wait(90), 0);
  EXPECT_NE(read_text(log).find("args ['--quit'] ====\n"), std::string::npos) << tail_of(read_text(log));
  EXPECT_EQ(fs::file_size(data_dir() / "pelbo-pc.old.log"), 2'000'001u);  // 2,000,000 bytes or fewer: kept
}

TEST_F(WindowsDesktop, TheConsoleProgramsStartupEntryStartsTheWindowedProgramBesideIt) {
  PrivatePrefix prefix(dir_ / "wine", user_);
  const fs::path console = win32_build() / "bin" / "ZavirOV-console.exe";
  ASSERT_TRUE(fs::exists(console)) << console;
  // The console program beside the windowed one, as in the build's folder.
  fs::copy_file(console, folder_ / "ZavirOV-console.exe");
  const std::string command = "\"" + windows_path(folder_ / "ZavirOV.exe") + "\" --tray";

  ChildRun enabled = run_program(folder_ / "ZavirOV-console.exe", {"--enable-autostart"}, prefix.path());
  EXPECT_EQ(enabled.exit_code, 0) << enabled.output;
  EXPECT_EQ(lines_of(enabled), "Pelbo PC will start in the tray when you sign in.\n" + command + "\n");
  // The registry's own reader prints the value in the console's code page,
  // where the folder's accent does not survive: its plain parts are checked.
  auto run_value = [&] {
    return lines_of(
        run_child({{"/usr/bin/wine", "reg", "query", RUN_KEY, "/v", "ZavirOV"}, program_env(prefix.path())}, 60));
  };
  const std::string written = run_value();
  const std::string before_accent = command.substr(0, command.find("\xC3"));
  EXPECT_NE(written.find("ZavirOV    REG_SZ    " + before_accent), std::string::npos) << written;
  EXPECT_NE(written.find("\\ZavirOV-" PELBO_VERSION "-win64\\ZavirOV.exe\" --tray\n"), std::string::npos) << written;
  ChildRun status = run_program(folder_ / "ZavirOV-console.exe", {"--autostart-status"}, prefix.path());
  EXPECT_EQ(lines_of(status), "Start with Windows: on\nCommand: " + command + "\n");

  // Without the windowed program beside it, the console program says what
  // is missing and changes nothing: its own entry would open a console at
  // every sign-in.
  fs::rename(folder_ / "ZavirOV.exe", folder_ / "ZavirOV.exe.away");
  ChildRun alone = run_program(folder_ / "ZavirOV-console.exe", {"--enable-autostart"}, prefix.path());
  EXPECT_EQ(alone.exit_code, 1) << alone.output;
  EXPECT_EQ(lines_of(alone), "Couldn't write the startup entry: " + windows_path(folder_ / "ZavirOV.exe") +
                                 " is missing, and starting this console program instead would open a console "
                                 "window at every sign-in.\n");
  EXPECT_EQ(run_value(), written);
}

TEST_F(WindowsDesktop, AtOneHundredFortyFourDpiTheWindowIsDrawnAtOneAndAHalf) {
  PrivatePrefix prefix(dir_ / "wine", user_, 144);
  ASSERT_EQ(prefix.set_dpi.exit_code, 0) << prefix.set_dpi.output;
  TestHub hub;
  write_settings(hub.ws_url());
  // The getting-started guide was seen on this account: the window alone.
  fs::create_directories(data_dir());
  ASSERT_EQ(write_file_atomic(data_dir() / "first_run.json", "{\"guide_seen\": true}"), "");
  child_ = std::make_unique<ChildProcess>(
      ChildOptions{{"/usr/bin/wine", (folder_ / "ZavirOV.exe").string()}, program_env(prefix.path())});
  const auto window = x11_find_window("Pelbo PC", 120);
  ASSERT_TRUE(window.has_value()) << child_->read_rest(5);
  ASSERT_TRUE(hub.wait_until([&] { return hub.session_open(); }, 90));

  // The window's units are 1.5 pixels: on the 1920 x 1080 test screen it is
  // 1180 x 633 units, 1770 x 950 pixels (at 1.0: 1180 x 760 pixels).
  ASSERT_EQ(x11_screen_size(), std::make_optional(std::make_pair(1920, 1080)));
  const int width = 1770, height = 950;
  std::optional<WindowRect> rect;
  for (int i = 0; i < 100; ++i) {
    rect = x11_window_rect(*window);
    if (rect && rect->width == width && rect->height == height) break;
    usleep(100'000);
  }
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->width, width);
  EXPECT_EQ(rect->height, height);

  // PELBO_DPI_SHOT keeps the window's picture for a look, once the first
  // page has drawn.
  if (const char* keep = std::getenv("PELBO_DPI_SHOT"); keep && *keep) {
    usleep(12'000'000);
    RgbaImage picture;
    const std::string error =
        platform::system_screen().grab({rect->x, rect->y, rect->width, rect->height}, picture);
    EXPECT_EQ(error, "");
    if (error.empty()) write_file_atomic(keep, encode_png(picture));
  }

  ChildRun quit = run_program(folder_ / "ZavirOV.exe", {"--quit"}, prefix.path());
  EXPECT_EQ(quit.exit_code, 0) << quit.output;
  EXPECT_EQ(child_->wait(90), 0) << tail_of(child_->read_rest(5));
}
