// The autostart entry with the Windows backend, on Wine's registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "autostart.h"

using namespace pelbo;

namespace {

const wchar_t* RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* APPROVED = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

void set_value(const wchar_t* key_path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}
void set_text(const wchar_t* key_path, const wchar_t* name, const std::wstring& text) {
  set_value(key_path, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}
void set_binary(const std::vector<BYTE>& data) {
  set_value(APPROVED, L"ZavirOV", REG_BINARY, data.data(), DWORD(data.size()));
}
bool has_value(const wchar_t* key_path, const wchar_t* name) {
  return RegGetValueW(HKEY_CURRENT_USER, key_path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

class Win32Autostart : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const wchar_t* key : {RUN, APPROVED}) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"ZavirOV");
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"PelboVoiceAssistant");
    }
  }
};

}  // namespace

TEST_F(Win32Autostart, EnableWritesTheRunValue) {
  autostart::AutostartResult r = autostart::enable();
  ASSERT_TRUE(r.success) << r.error;
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  wchar_t back[1024] = {};
  DWORD size = sizeof back, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, RUN, L"ZavirOV", RRF_RT_ANY, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(std::wstring(back), L"\"" + std::filesystem::weakly_canonical(exe).wstring() + L"\" --tray");
  autostart::AutostartStatus s = autostart::status();
  EXPECT_TRUE(s.enabled && s.up_to_date);
  EXPECT_EQ(s.command, r.command);
}

TEST_F(Win32Autostart, TheStartupAppsSwitch) {
  const struct {
    const char* name;
    std::vector<BYTE> data;
    bool off;
  } cases[] = {
      {"first byte odd", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"first byte even", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"one odd byte", {0x01}, true},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    set_text(RUN, L"ZavirOV", L"\"C:\\Old\\ZavirOV.exe\" --tray");
    set_binary(c.data);
    autostart::AutostartStatus s = autostart::status();
    EXPECT_EQ(s.switched_off_in_startup_apps, c.off) << c.name;
    EXPECT_EQ(s.enabled, !c.off) << c.name;
    EXPECT_FALSE(s.up_to_date) << c.name;
  }
  // Text where binary data belongs does not count.
  set_text(APPROVED, L"ZavirOV", L"\x0003");
  EXPECT_FALSE(autostart::status().switched_off_in_startup_apps);

  // Switched off, enable turns it on again.
  set_binary({0x03});
  ASSERT_TRUE(autostart::enable().success);
  EXPECT_FALSE(has_value(APPROVED, L"ZavirOV"));
  EXPECT_TRUE(autostart::is_enabled());

  // A switch without a Run value is not "switched off".
  RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN, L"ZavirOV");
  set_binary({0x03});
  EXPECT_FALSE(autostart::status().switched_off_in_startup_apps);
}

TEST_F(Win32Autostart, TheOlderAssistantAndDisabling) {
  set_text(RUN, L"PelboVoiceAssistant", L"C:\\Assistant\\run.exe");
  autostart::AutostartResult kept = autostart::enable("", false);
  EXPECT_EQ(kept.replaced_legacy, std::nullopt);
  EXPECT_EQ(autostart::status().legacy_command, "C:\\Assistant\\run.exe");
  autostart::AutostartResult replaced = autostart::enable();
  EXPECT_EQ(replaced.replaced_legacy, "C:\\Assistant\\run.exe");
  EXPECT_FALSE(has_value(RUN, L"PelboVoiceAssistant"));

  set_binary({0x03});
  autostart::AutostartResult first = autostart::disable();
  autostart::AutostartResult second = autostart::disable();
  EXPECT_TRUE(first.success && first.removed);
  EXPECT_TRUE(second.success && !second.removed);
  EXPECT_FALSE(has_value(RUN, L"ZavirOV"));
  EXPECT_FALSE(has_value(APPROVED, L"ZavirOV"));
}
