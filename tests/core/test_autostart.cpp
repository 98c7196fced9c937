// The autostart entry on Linux: XDG autostart files in a temporary home.
#include <gtest/gtest.h>

#include "autostart.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::testing;
namespace fs = std::filesystem;

namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
  }
  fs::path entry(const std::string& name = "ZavirOV") const {
    return home_ / ".config" / "autostart" / (name + ".desktop");
  }
  void write_entry(const std::string& text, const std::string& name = "ZavirOV") const {
    home_.write(".config/autostart/" + name + ".desktop", text);
  }

  TempDir home_;
  ScopedEnv env_;
};

}  // namespace

TEST_F(AutostartTest, NoEntry) {
  autostart::AutostartStatus s = autostart::status();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.command, std::nullopt);
  EXPECT_EQ(s.expected_command, autostart::launch_command());
  EXPECT_FALSE(s.up_to_date);
  EXPECT_FALSE(s.switched_off_in_startup_apps);
  EXPECT_EQ(s.legacy_command, std::nullopt);
  EXPECT_FALSE(autostart::is_enabled());
}

TEST_F(AutostartTest, EnableWritesTheLaunchCommandAndStatusReadsItBack) {
  autostart::AutostartResult r = autostart::enable();
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.command, autostart::launch_command());
  EXPECT_EQ(r.replaced_legacy, std::nullopt);
  const std::string exe = fs::weakly_canonical(fs::read_symlink("/proc/self/exe")).string();
  EXPECT_EQ(autostart::launch_command(), "\"" + exe + "\" --tray");
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\nType=Application\nName=ZavirOV\nTerminal=false\nExec=\"" + exe + "\" --tray\n");
  autostart::AutostartStatus s = autostart::status();
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.up_to_date);
}

TEST_F(AutostartTest, SwitchedOffReadsOffAndEnableTurnsItOnAgain) {
  write_entry("[Desktop Entry]\nName=ZavirOV\nExec=/old/install/ZavirOV --tray\nHidden=true\nX-Kept=1\n");
  autostart::AutostartStatus s = autostart::status();
  EXPECT_FALSE(s.enabled);
  EXPECT_TRUE(s.switched_off_in_startup_apps);
  EXPECT_FALSE(s.up_to_date);
  EXPECT_EQ(s.command, "/old/install/ZavirOV --tray");

  ASSERT_TRUE(autostart::enable().success);
  s = autostart::status();
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.switched_off_in_startup_apps);
  EXPECT_TRUE(s.up_to_date);
  EXPECT_NE(read_text(entry()).find("X-Kept=1\n"), std::string::npos);  // the rest of the file stays
}

TEST_F(AutostartTest, OtherPathIsOnButNotUpToDate) {
  write_entry("[Desktop Entry]\nExec = \"/opt/older/ZavirOV\" --tray\n[Desktop Action x]\nExec=other\n");
  autostart::AutostartStatus s = autostart::status();
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.up_to_date);
  EXPECT_EQ(s.command, "\"/opt/older/ZavirOV\" --tray");
}

TEST_F(AutostartTest, SwitchWithoutACommandIsNotSwitchedOff) {
  write_entry("[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(autostart::status().switched_off_in_startup_apps);
  write_entry("[Desktop Entry]\nExec=\nHidden=true\n");
  autostart::AutostartStatus s = autostart::status();
  EXPECT_FALSE(s.switched_off_in_startup_apps);
  EXPECT_FALSE(s.enabled);
}

TEST_F(AutostartTest, TheOlderAssistantsEntry) {
  for (bool replace : {true, false}) {
    write_entry("[Desktop Entry]\nExec=/opt/assistant/run\n", "PelboVoiceAssistant");
    EXPECT_EQ(autostart::status().legacy_command, "/opt/assistant/run");
    autostart::AutostartResult r = autostart::enable("", replace);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.replaced_legacy, replace ? std::optional<std::string>("/opt/assistant/run") : std::nullopt);
    EXPECT_EQ(fs::exists(entry("PelboVoiceAssistant")), !replace);
    // Disabling leaves it alone.
    autostart::disable();
    EXPECT_EQ(fs::exists(entry("PelboVoiceAssistant")), !replace);
  }
}

TEST_F(AutostartTest, DisableTwice) {
  ASSERT_TRUE(autostart::enable().success);
  autostart::AutostartResult first = autostart::disable();
  autostart::AutostartResult second = autostart::disable();
  EXPECT_TRUE(first.success && first.removed && !first.enabled);
  EXPECT_TRUE(second.success && !second.removed && !second.enabled);
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartTest, CommandsAreEscapedForTheDesktopFile) {
  // Inside the quoted path the launcher's special characters take a
  // backslash and a percent sign doubles; the file's own escaping doubles
  // the backslashes again. The command reads back as written.
  const std::string cmd = autostart::command_for("/opt/My $App/Zav\"ir%OV");
  EXPECT_EQ(cmd, "\"/opt/My \\$App/Zav\\\"ir%%OV\" --tray");
  ASSERT_TRUE(autostart::enable(cmd).success);
  EXPECT_NE(read_text(entry()).find("\nExec=\"/opt/My \\\\$App/Zav\\\\\"ir%%OV\" --tray\n"), std::string::npos)
      << read_text(entry());
  EXPECT_EQ(autostart::status().command, cmd);

  // A line break cannot smuggle another key into the file.
  ASSERT_TRUE(autostart::enable("run\nHidden=true").success);
  EXPECT_EQ(autostart::status().command, "run\nHidden=true");
  EXPECT_TRUE(autostart::is_enabled());
}

TEST_F(AutostartTest, ConfigHomeFromTheEnvironment) {
  env_.set("XDG_CONFIG_HOME", (home_ / "cfg").string());
  ASSERT_TRUE(autostart::enable().success);
  EXPECT_TRUE(fs::exists(home_ / "cfg" / "autostart" / "ZavirOV.desktop"));
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartTest, AFailedWriteIsReported) {
  home_.write(".config/autostart", "not a folder");
  autostart::AutostartResult r = autostart::enable();
  EXPECT_FALSE(r.success);
  EXPECT_FALSE(r.enabled);
  EXPECT_EQ(r.error.rfind("Couldn't write the startup entry: ", 0), 0u) << r.error;
  EXPECT_GT(r.error.size(), std::string("Couldn't write the startup entry: ").size());
}

TEST(Autostart, TheConsoleProgramsEntryStartsTheWindowedProgramBesideIt) {
  const struct {
    const char* exe;
    const char* started;
  } cases[] = {
      {"/opt/p/ZavirOV-console.exe", "/opt/p/ZavirOV.exe"},
      {"/opt/p/ZAVIROV-CONSOLE.EXE", "/opt/p/ZAVIROV.EXE"},
      {"/opt/p/ZavirOV-console", "/opt/p/ZavirOV"},
      {"/opt/p/ZavirOV.exe", "/opt/p/ZavirOV.exe"},
      {"/opt/p/ZavirOV", "/opt/p/ZavirOV"},
      {"/opt/p/-console.exe", "/opt/p/-console.exe"},  // nothing before the suffix
      {"/opt/p-console/ZavirOV.exe", "/opt/p-console/ZavirOV.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::startup_program(c.exe), fs::path(c.started)) << c.exe;
}
