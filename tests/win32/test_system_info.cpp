// The system readings and Core Audio on the Windows backend, as far as
// Wine gives them.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmdeviceapi.h>

#include <stdexcept>
#include <vector>

#include "platform/audio.h"
#include "platform/system_info.h"
#include "platform/win32/net_rows.h"

using namespace pelbo;

namespace {

TEST(SystemInfo, Readings) {
  auto a = platform::cpu_times();
  ASSERT_TRUE(a);
  EXPECT_GT(a->total, 0.0);
  EXPECT_LE(a->idle, a->total);

  auto mem = platform::memory_info();
  ASSERT_TRUE(mem);
  EXPECT_GT(mem->total, 0u);
  EXPECT_LE(mem->available, mem->total);

  EXPECT_EQ(platform::system_drive_root().back(), '\\');
  auto disk = platform::disk_usage(platform::system_drive_root());
  ASSERT_TRUE(disk);
  EXPECT_GT(disk->total, 0u);
  EXPECT_LE(disk->free, disk->total);

  EXPECT_GE(platform::logical_cpu_count(), 1);
  auto idle = platform::idle_seconds();
  ASSERT_TRUE(idle);
  EXPECT_GE(*idle, 0.0);
  auto boot = platform::boot_time();
  ASSERT_TRUE(boot);
  EXPECT_GT(*boot, 1.0e9);

  auto os = platform::os_facts();
  EXPECT_EQ(os.os.rfind("Windows", 0), 0u);
  EXPECT_FALSE(os.os_version.empty());
  EXPECT_FALSE(platform::user_name().empty());
  // Network counters and the battery: Wine may have none; a reading that is
  // there must be consistent.
  if (auto bat = platform::battery()) {
    EXPECT_GE(bat->percent, 0.0);
    EXPECT_LE(bat->percent, 100.0);
    if (bat->plugged) {
      EXPECT_FALSE(bat->secs_left);
    }
  }
  platform::net_counters();
  auto ip = platform::local_ipv4_toward("127.0.0.1", 80);
  ASSERT_TRUE(ip);
  EXPECT_EQ(*ip, "127.0.0.1");
}

TEST(SystemInfo, NetworkRatesCountOnlyTheAdaptersThemselves) {
  // An Ethernet adapter with the filter layer bound over it (the same
  // counters), Wi-Fi, loopback, a tunnel and a software (VPN) adapter.
  struct Row {
    ULONG type;
    bool hardware, filter;
    ULONG64 in, out;
    bool counts;
  } rows[] = {
      {IF_TYPE_ETHERNET_CSMACD, true, false, 1000, 100, true},
      {IF_TYPE_ETHERNET_CSMACD, true, true, 1000, 100, false},
      {IF_TYPE_IEEE80211, true, false, 20, 2, true},
      {IF_TYPE_SOFTWARE_LOOPBACK, false, false, 500, 500, false},
      {IF_TYPE_SOFTWARE_LOOPBACK, true, false, 500, 500, false},
      {IF_TYPE_TUNNEL, true, false, 70, 7, false},
      {IF_TYPE_PROP_VIRTUAL, false, false, 900, 90, false},
  };
  std::vector<MIB_IF_ROW2> table;
  for (const Row& r : rows) {
    MIB_IF_ROW2 row{};
    row.Type = r.type;
    row.InterfaceAndOperStatusFlags.HardwareInterface = r.hardware;
    row.InterfaceAndOperStatusFlags.FilterInterface = r.filter;
    row.InOctets = r.in;
    row.OutOctets = r.out;
    EXPECT_EQ(platform::win32::is_real_adapter(row), r.counts) << r.type << " " << r.hardware << r.filter;
    table.push_back(row);
  }
  platform::NetCounters total = platform::win32::adapter_totals(table.data(), table.size());
  EXPECT_EQ(total.received, 1020u);
  EXPECT_EQ(total.sent, 102u);
}

TEST(SystemInfo, IdleTimeSurvivesTheTickWrap) {
  EXPECT_EQ(platform::ticks_between(0xFFFFFC18u, 1000u), 2000u);
  EXPECT_EQ(platform::ticks_between(5000u, 5250u), 250u);
}

// Wine's ntdll names its version; Windows' has no such export.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(CoreAudio, TheEnumeratorAndTheNoEndpointAnswer) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IMMDeviceEnumerator* enumerator = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                         __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))));
  IMMDevice* device = nullptr;
  const bool has_speakers = SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device;
  if (device) device->Release();
  enumerator->Release();
  CoUninitialize();
  // Wine creates the enumerator but has no default endpoint; a Windows PC
  // with speakers is checked by the program's own run there.
  if (under_wine()) {
    EXPECT_FALSE(has_speakers);
  }

  auto& backend = platform::audio_backend();
  auto speakers = backend.open_speakers();
  EXPECT_EQ(speakers != nullptr, has_speakers);
  if (!has_speakers) {
    try {
      backend.sessions();
      ADD_FAILURE() << "sessions() answered without a device";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "No audio output device was found.");
    }
  }
}

}  // namespace
