// The system controls against stand-ins for powershell.exe, netsh and
// DisplaySwitch.exe: real programs in a temporary tree that SystemRoot and
// PATH point to, which record what they were given and print fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/process.h"
#include "executor.h"
#include "skills/system_controls.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

using namespace pelbo;
using namespace pelbo::system_controls;
using pelbo::testing::FakeClock;
using pelbo::testing::ScopedEnv;
using pelbo::testing::TempDir;

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> POWERSHELL_FLAGS = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                   "-Command"};

// The real runner, with every time-out cut to `limit` seconds and the asked
// ones kept.
class ShortTimeoutRunner final : public ProcessRunner {
 public:
  explicit ShortTimeoutRunner(double limit) : limit_(limit) {}
  ProcessResult run(const ProcessOptions& options) override {
    asked.push_back(options.timeout_sec.value_or(-1));
    ProcessOptions o = options;
    o.timeout_sec = limit_;
    return ProcessRunner::run(o);
  }
  std::vector<double> asked;

 private:
  double limit_;
};

class ScopedRunner {
 public:
  explicit ScopedRunner(std::shared_ptr<ProcessRunner> runner) { set_process_runner(std::move(runner)); }
  ~ScopedRunner() { set_process_runner(nullptr); }
};

class SystemControls : public ::testing::Test {
 protected:
  SystemControls() {
    root = tree / "Windows";
    install(root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    install(root / "System32" / "DisplaySwitch.exe");
#ifdef _WIN32
    install(tree / "bin" / "netsh.exe");
    const std::string separator = ";";
#else
    install(tree / "bin" / "netsh");
    const std::string separator = ":";
#endif
    fs::create_directories(answers);
    env.set("SystemRoot", path_utf8(root));
    env.set("PATH", path_utf8(tree / "bin") + separator + get_env("PATH").value_or("/usr/bin:/bin"));
    env.set("STANDIN_DIR", path_utf8(answers));
    host.windows = true;
    host.sleeper = &clock;
  }

  void install(const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(WINDOWS_TOOL_STANDIN_EXE, where);
  }

  // The fixture for runs of `key` (the n-th one only, when n > 0), in place
  // of the one before.
  void answer(const std::string& key, const std::string& out, int exit_code = 0, const std::string& err = "",
              int n = 0) {
    std::string base = key + (n > 0 ? "." + std::to_string(n) : "");
    for (const char* ext : {".exit", ".err", ".sleep"}) fs::remove(answers / (base + ext));
    write(base + ".out", out);
    if (exit_code != 0) write(base + ".exit", std::to_string(exit_code));
    if (!err.empty()) write(base + ".err", err);
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(answers / name, std::ios::binary) << content;
  }

  std::vector<Json> calls() const {
    std::vector<Json> out;
    std::ifstream in(answers / "calls.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const Json& c : calls()) out.push_back(c["key"]);
    return out;
  }

  void radios(const std::string& kind, const std::string& state, const std::string& access = "Allowed",
              const std::string& changed = "[]", int n = 0) {
    answer("radio",
           R"({"access":")" + access + R"(","changed":)" + changed + R"(,"radios":[{"kind":")" + kind +
               R"(","name":"","state":")" + state + R"("},{"kind":"FM","name":"FM","state":"On"}]})",
           0, "", n);
  }

  TempDir tree;
  fs::path root;
  fs::path answers = tree / "answers";
  ScopedEnv env;
  FakeClock clock;
  Host host;
};

Json error_of(const std::string& sentence) { return {{"success", false}, {"error", sentence}}; }

const char* PROFILES_EN =
    "\r\nProfiles on interface Wi-Fi:\r\n\r\nGroup policy profiles (read only)\r\n"
    "---------------------------------\r\n    <None>\r\n\r\nUser profiles\r\n-------------\r\n"
    "    All User Profile     : Home\r\n    All User Profile     : Caf\xc3\xa9 Wifi\r\n"
    "    All User Profile     : Home\r\n    All User Profile     : <hidden>\r\n    : orphan\r\n\r\n";
const char* PROFILES_DE =
    "\r\nProfile auf Schnittstelle WLAN:\r\n\r\nGruppenrichtlinienprofile (schreibgesch\xc3\xbctzt)\r\n"
    "---------------------------------\r\n    <Kein>\r\n\r\nBenutzerprofile\r\n---------------\r\n"
    "    Profil f\xc3\xbcr alle Benutzer : B\xc3\xbcro\r\n    Profil f\xc3\xbcr alle Benutzer : Home\r\n";
const char* NETWORKS_EN =
    "\r\nInterface name : Wi-Fi\r\nThere are 3 networks currently visible.\r\n\r\n"
    "SSID 1 : Home\r\n    Network type            : Infrastructure\r\n    Authentication          : WPA2-Personal\r\n"
    "\r\nSSID 2 : \r\n    Network type            : Infrastructure\r\n\r\nSSID 3 : Neighbour 5G \r\n"
    "SSID 4 : Home\r\n";
const char* NETWORKS_DE =
    "\r\nSchnittstellenname : WLAN\r\nEs sind 2 Netzwerke sichtbar.\r\n\r\n"
    "SSID 1 : Nachbar\r\n    Netzwerktyp             : Infrastruktur\r\n    Authentifizierung       : WPA2-Personal\r\n"
    "SSID 2 : B\xc3\xbcro\r\n";
const char* INTERFACES_EN =
    "\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : Wi-Fi\r\n"
    "    State                  : connected\r\n    SSID                   : Home\r\n"
    "    BSSID                  : aa:bb:cc:dd:ee:ff\r\n    Signal                 : 90%\r\n"
    "    Profile                : Home\r\n\r\n    Hosted network status  : Not available\r\n";
const char* INTERFACES_DE =
    "\r\nEs ist 1 Schnittstelle auf dem System vorhanden:\r\n\r\n    Name                   : WLAN\r\n"
    "    Status                 : Verbunden\r\n    SSID                   : B\xc3\xbcro\r\n"
    "    BSSID                  : aa:bb:cc:dd:ee:ff\r\n    Signal                 : 72%\r\n"
    "    Profil                 : B\xc3\xbcro\r\n";
const char* INTERFACES_NONE =
    "\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : Wi-Fi\r\n"
    "    State                  : disconnected\r\n    Signal                 : 0%\r\n";

}  // namespace

// ---- netsh readers ----------------------------------------------------------------------

TEST(SystemControlsNetsh, ReadSavedProfilesNetworksAndTheConnectionInEnglishAndGerman) {
  EXPECT_EQ(parse_saved_profiles(PROFILES_EN), (std::vector<std::string>{"Home", "Caf\xc3\xa9 Wifi"}));
  EXPECT_EQ(parse_saved_profiles(PROFILES_DE), (std::vector<std::string>{"B\xc3\xbcro", "Home"}));
  EXPECT_EQ(parse_nearby(NETWORKS_EN), (std::vector<std::string>{"Home", "Neighbour 5G"}));
  EXPECT_EQ(parse_nearby(NETWORKS_DE), (std::vector<std::string>{"Nachbar", "B\xc3\xbcro"}));

  Connection en = parse_connection(INTERFACES_EN);
  EXPECT_EQ(en.ssid, "Home");
  EXPECT_EQ(en.signal, "90%");
  EXPECT_EQ(en.profile, "Home");
  Connection de = parse_connection(INTERFACES_DE);
  EXPECT_EQ(de.ssid, "B\xc3\xbcro");
  EXPECT_EQ(de.signal, "72%");
  EXPECT_EQ(de.profile, "");  // the German label is "Profil"
  // A signal before any network belongs to no connection.
  Connection none = parse_connection(INTERFACES_NONE);
  EXPECT_EQ(none.ssid, "");
  EXPECT_EQ(none.signal, "");
}

TEST(SystemControlsNames, ExactThenIgnoringCaseAndSeveralMustBeChosen) {
  std::vector<std::string> saved = {"Home", "HOME", "Office", "Caf\xc3\xa9"};
  EXPECT_EQ(match_name(" HOME ", saved, "saved Wi-Fi network"), "HOME");
  EXPECT_EQ(match_name("office", saved, "saved Wi-Fi network"), "Office");
  EXPECT_EQ(match_name("CAF\xc3\x89", saved, "saved Wi-Fi network"), "Caf\xc3\xa9");
  EXPECT_EQ(match_name("garden", saved, "saved Wi-Fi network"), std::nullopt);
  EXPECT_EQ(match_name("  ", saved, "saved Wi-Fi network"), std::nullopt);
  try {
    match_name("home", saved, "saved Wi-Fi network");
    ADD_FAILURE() << "no error";
  } catch (const SkillError& e) {
    EXPECT_STREQ(e.what(), "More than one saved Wi-Fi network matches 'home' (Home, HOME). Tell me which one, spelled exactly.");
  }
}

// ---- The handlers' frame ------------------------------------------------------------------

TEST(SystemControlsFrame, OnLinuxEveryHandlerAnswersThatItNeedsWindowsAlsoThroughTheExecutor) {
  const Json want = error_of("This only works on a Windows PC.");
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "Home"}}), want);
  EXPECT_EQ(bluetooth_control(Json::object()), want);
  EXPECT_EQ(display_control({{"action", "extend"}}), want);
  EXPECT_EQ(printer_control({{"action", "list"}}), want);

  FakeClock clock;
  ExecutorEnv env;
  env.clock = &clock;
  env.sleeper = &clock;
  env.show_toast = [](const std::string&, const std::string&, const std::string&) {};
  Json r = LocalExecutor({}, env).execute_action("wifi_control", {{"action", "status"}});
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["error"], "This only works on a Windows PC.");
}

TEST_F(SystemControls, ActionsAreNormalisedAndUnknownOnesListTheAllowedOnes) {
  EXPECT_EQ(printer_control({{"action", " Print-File "}}, host), error_of("Which file should I print?"));
  EXPECT_EQ(wifi_control({{"action", "reboot"}}, host),
            error_of("I don't know the Wi-Fi action 'reboot'. Use status, list, on, off, connect."));
  EXPECT_EQ(display_control({{"action", std::string(40, 'x')}}, host),
            error_of("I don't know the screen action '" + std::string(30, 'x') +
                     "'. Use status, internal, clone, extend, external."));
  EXPECT_TRUE(calls().empty());
}

// ---- Running the scripts ------------------------------------------------------------------------

TEST_F(SystemControls, SetDefaultPassesTheNameOnlyThroughTheEnvironment) {
  answer("printers",
         R"({"printers":[{"name":"HP Laser","default":false,"status":"Normal","driver":"HP PCL"},)"
         R"({"name":"Office","default":true,"status":"Normal","driver":"Generic"},{"name":"","default":false}]})");
  Json r = printer_control({{"action", "set_default"}, {"printer", "hp laser"}}, host);
  EXPECT_EQ(r, (Json{{"success", true},
                     {"message", "HP Laser is now the default printer. (If Windows manages your default printer "
                                 "itself, it may switch back.)"},
                     {"default", "HP Laser"}}));
  printer_control({{"action", "set-default"}, {"name", "Office"}}, host);

  auto c = calls();
  ASSERT_EQ(keys(), (std::vector<std::string>{"printers", "set-default-printer", "printers", "set-default-printer"}));
  std::vector<std::string> want = POWERSHELL_FLAGS;
  want.push_back(SET_DEFAULT_SCRIPT);
  EXPECT_EQ(c[1]["argv"], want);
  EXPECT_EQ(c[1]["env"], (Json{{"PELBO_PRINTER", "HP Laser"}}));
  EXPECT_EQ(c[3]["argv"], want);  // the same bytes for any printer
  EXPECT_EQ(c[3]["env"], (Json{{"PELBO_PRINTER", "Office"}}));
}

TEST_F(SystemControls, APrinterNameWithAQuoteIsRefusedAndNothingRuns) {
  answer("printers", R"({"printers":[{"name":"Label \"Big\"","default":true,"status":"Normal","driver":"x"}]})");
  EXPECT_EQ(printer_control({{"action", "set_default"}, {"printer", "label \"big\""}}, host),
            error_of("I can't safely use a printer with that name from here."));
  EXPECT_EQ(keys(), std::vector<std::string>{"printers"});  // only the listing ran
}

TEST_F(SystemControls, HowAScriptsAnswerIsRead) {
  // Exit 1 with Windows PowerShell's progress record first: the plain line is the error.
  answer("set-default-printer", "", 1,
         "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
         "<Obj S=\"progress\" RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T></TN>"
         "</Obj></Objs>\r\n\r\nThat printer is not installed.\r\nAt line:4 char:25\r\n");
  // A single row instead of a list is a list of one.
  answer("printers", R"({"printers":{"name":"HP Laser","default":true,"status":"Normal","driver":"HP"}})");
  EXPECT_EQ(printer_control({{"action", "set_default"}, {"printer", "HP Laser"}}, host),
            error_of("That printer is not installed."));

  // Nothing on either stream: the general sentence; a long line is cut.
  answer("set-default-printer", "", 3);
  EXPECT_EQ(printer_control({{"action", "set_default"}, {"printer", "HP Laser"}}, host),
            error_of("Windows reported a problem."));
  answer("set-default-printer", "\n  " + std::string(400, 'e') + "\n", 3);
  EXPECT_EQ(printer_control({{"action", "set_default"}, {"printer", "HP Laser"}}, host),
            error_of(std::string(300, 'e')));

  answer("printers", "Get-Printer : The spooler service is not reachable.");
  EXPECT_EQ(printer_control({{"action", "list"}}, host), error_of("Windows gave an answer I couldn't read."));

  answer("printers", R"({"printers":[]})");
  EXPECT_EQ(printer_control({{"action", "list"}}, host),
            (Json{{"success", true}, {"message", "No printers are installed on this PC."}, {"printers", Json::array()},
                  {"default", nullptr}}));
}

TEST_F(SystemControls, AToolThatOversleepsOrCannotStart) {
  auto runner = std::make_shared<ShortTimeoutRunner>(0.3);
  {
    ScopedRunner scoped(runner);
    write("radio.sleep", "30");
    EXPECT_EQ(wifi_control({{"action", "status"}}, host), error_of("Windows took too long to answer."));
  }
  EXPECT_EQ(runner->asked, std::vector<double>{25});  // the radio script's own time-out

  fs::remove(root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
  EXPECT_EQ(bluetooth_control({{"action", "status"}}, host),
            error_of("I couldn't start a Windows tool (program not found)."));
}

// ---- Wi-Fi -------------------------------------------------------------------------------------

TEST_F(SystemControls, AConnectCarryingAPasswordIsRefusedBeforeAnythingRuns) {
  for (const char* key : {"password", "key", "passphrase", "psk"}) {
    EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "Home"}, {key, "hunter2"}}, host),
              error_of("I never handle Wi-Fi passwords. I can only join a network this PC has already saved."))
        << key;
  }
  EXPECT_TRUE(calls().empty());
  answer("wlan-show-profiles", PROFILES_EN);
  // An empty one is no password.
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "Garden"}, {"password", ""}}, host)["error"],
            "This PC hasn't saved a Wi-Fi network called 'Garden' (saved: Home, Caf\xc3\xa9 Wifi). Connect to it "
            "once in Windows first, then I can switch to it.");
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", std::string(101, 'n')}}, host),
            error_of("Which saved Wi-Fi network should I connect to?"));
}

TEST_F(SystemControls, ConnectUsesTheSavedSpellingAndWaitsForWindowsToConfirm) {
  answer("wlan-show-profiles", PROFILES_EN);
  answer("wlan-show-interfaces", INTERFACES_NONE, 0, "", 1);
  answer("wlan-show-interfaces", INTERFACES_EN, 0, "", 2);
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"name", " home "}}, host),
            (Json{{"success", true}, {"message", "Connected to Home."}, {"ssid", "Home"}, {"pending", false}}));
  auto c = calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1]["argv"], (std::vector<std::string>{"wlan", "connect", "name=Home"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1, 1}));
}

TEST_F(SystemControls, ConnectChoosesRefusesAndReportsPending) {
  answer("wlan-show-profiles", "    All User Profile : Home\r\n    All User Profile : HOME\r\n"
                               "    All User Profile : Say \"hi\"\r\n");
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "home"}}, host),
            error_of("More than one saved Wi-Fi network matches 'home' (Home, HOME). Tell me which one, spelled exactly."));
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "say \"HI\""}}, host),
            error_of("I can't safely connect to a network with that name from here."));
  EXPECT_EQ(keys(), (std::vector<std::string>{"wlan-show-profiles", "wlan-show-profiles"}));

  answer("wlan-show-interfaces", INTERFACES_NONE);
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "HOME"}}, host),
            (Json{{"success", true},
                  {"message", "I asked Windows to connect to HOME, but it hasn't confirmed yet. Check again in a moment."},
                  {"ssid", nullptr},
                  {"pending", true}}));
  EXPECT_EQ(clock.sleeps(), std::vector<double>(8, 1.0));
}

TEST_F(SystemControls, AFailedConnectTellsWhetherWiFiIsOff) {
  answer("wlan-show-profiles", PROFILES_EN);
  answer("wlan-connect", "\r\nThe network specified by profile \"Home\" is not available to connect.\r\n", 1);
  radios("WiFi", "On");
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "Home"}}, host),
            error_of("Windows couldn't start connecting to Home: The network specified by profile \"Home\" is not "
                     "available to connect."));
  radios("WiFi", "Off");
  EXPECT_EQ(wifi_control({{"action", "connect"}, {"ssid", "Home"}}, host),
            error_of("Wi-Fi is off. Turn it on first, then ask me to connect."));
}

TEST_F(SystemControls, StatusReadsTheConnectionOnlyWhenTheRadioIsOn) {
  radios("WiFi", "Off");
  EXPECT_EQ(wifi_control(Json::object(), host),
            (Json{{"success", true}, {"message", "Wi-Fi is off."}, {"available", true}, {"radio", "off"},
                  {"connected", false}, {"ssid", nullptr}, {"signal", nullptr}}));
  EXPECT_EQ(keys(), std::vector<std::string>{"radio"});
  auto c = calls();
  EXPECT_EQ(c[0]["env"], (Json{{"PELBO_RADIO_KIND", "WiFi"}, {"PELBO_RADIO_STATE", ""}}));

  radios("WiFi", "On");
  answer("wlan-show-interfaces", INTERFACES_EN);
  EXPECT_EQ(wifi_control({{"action", "STATUS"}}, host)["message"], "Wi-Fi is on and connected to Home (signal 90%).");
  answer("wlan-show-interfaces", "", 1);  // a failing read is no connection
  EXPECT_EQ(wifi_control({{"action", "status"}}, host)["message"], "Wi-Fi is on but not connected to a network.");

  answer("radio", R"({"access":"Allowed","changed":[],"radios":[{"kind":"Bluetooth","name":"BT","state":"On"}]})");
  EXPECT_EQ(wifi_control({{"action", "status"}}, host),
            (Json{{"success", true}, {"message", "This PC has no Wi-Fi adapter."}, {"available", false}}));
}

TEST_F(SystemControls, ListJoinsSavedAndNearbyNetworks) {
  answer("wlan-show-profiles", PROFILES_EN);
  answer("wlan-show-networks", NETWORKS_EN);
  answer("wlan-show-interfaces", INTERFACES_EN);
  Json r = wifi_control({{"action", "list"}}, host);
  EXPECT_EQ(r["message"], "Saved Wi-Fi networks: Home, Caf\xc3\xa9 Wifi.");
  EXPECT_EQ(r["current"], "Home");
  EXPECT_EQ(r["networks"], (Json{{{"ssid", "Home"}, {"saved", true}, {"in_range", true}},
                                 {{"ssid", "Caf\xc3\xa9 Wifi"}, {"saved", true}, {"in_range", false}},
                                 {{"ssid", "Neighbour 5G"}, {"saved", false}, {"in_range", true}}}));

  answer("wlan-show-profiles", "", 1, "The Wireless AutoConfig Service (wlansvc) is not running.");
  EXPECT_EQ(wifi_control({{"action", "list"}}, host)["message"], "No Wi-Fi networks are saved on this PC.");
}

TEST_F(SystemControls, SwitchingWiFiAsksForTheStateAndChecksTheResult) {
  radios("WiFi", "Off");
  EXPECT_EQ(wifi_control({{"action", "off"}}, host)["radio"], "off");
  EXPECT_EQ(calls().back()["env"], (Json{{"PELBO_RADIO_KIND", "WiFi"}, {"PELBO_RADIO_STATE", "Off"}}));
  radios("WiFi", "Off");
  EXPECT_EQ(wifi_control({{"action", "on"}}, host),
            error_of("I asked Windows to turn Wi-Fi on, but it still shows as off."));
}

// ---- Bluetooth ------------------------------------------------------------------------------------

TEST_F(SystemControls, BluetoothSwitchingAndStatus) {
  radios("Bluetooth", "Off", "DeniedByUser");
  EXPECT_EQ(bluetooth_control({{"action", "on"}}, host),
            error_of("Windows blocked Pelbo from changing Bluetooth. Allow it under Settings > Privacy & security > "
                     "Radios."));
  radios("Bluetooth", "Off", "Unspecified");
  EXPECT_EQ(bluetooth_control({{"action", "on"}}, host),
            error_of("Windows didn't let Pelbo change Bluetooth (Unspecified)."));
  radios("Bluetooth", "Off", "Allowed", R"(["Allowed","DeniedBySystem"])");
  EXPECT_EQ(bluetooth_control({{"action", "on"}}, host),
            error_of("Windows refused to turn Bluetooth on (DeniedBySystem). A hardware switch or airplane mode may "
                     "be on."));
  radios("Bluetooth", "On", "Allowed", R"(["Allowed"])");
  EXPECT_EQ(bluetooth_control({{"action", "on"}}, host),
            (Json{{"success", true}, {"message", "Bluetooth is on."}, {"radio", "on"}}));

  answer("bluetooth", R"({"adapters":"Intel Wireless Bluetooth","devices":["Headphones","Mouse"]})");
  EXPECT_EQ(bluetooth_control({{"action", "status"}}, host),
            (Json{{"success", true},
                  {"message", "Bluetooth is on. Paired devices: Headphones, Mouse."},
                  {"available", true},
                  {"radio", "on"},
                  {"adapters", {"Intel Wireless Bluetooth"}},
                  {"paired_devices", {"Headphones", "Mouse"}}}));
  answer("bluetooth", "", 1, "Get-PnpDevice failed");  // the lists are only extra
  EXPECT_EQ(bluetooth_control({{"action", "status"}}, host)["message"], "Bluetooth is on.");
}

// ---- Screens ----------------------------------------------------------------------------------------

TEST_F(SystemControls, ScreensListThePrimaryFirstAndMarkItOnlyAmongSeveral) {
  answer("display", R"({"screens":[{"primary":false,"width":1920,"height":1080},)"
                    R"({"primary":true,"width":2560,"height":1440}],"adapters":["GPU A"]})");
  EXPECT_EQ(display_control(Json::object(), host),
            (Json{{"success", true},
                  {"message", "2 screens in use: 2560x1440 (main), 1920x1080."},
                  {"screens", {{{"primary", true}, {"width", 2560}, {"height", 1440}},
                               {{"primary", false}, {"width", 1920}, {"height", 1080}}}},
                  {"adapters", {"GPU A"}}}));
  answer("display", R"({"screens":{"primary":true,"width":1366,"height":768},"adapters":null})");
  EXPECT_EQ(display_control({{"action", "status"}}, host)["message"], "1 screen in use: 1366x768.");
  EXPECT_EQ(describe_screens({}), "Windows reports no screens.");
}

TEST_F(SystemControls, AModeSwitchWaitsThenReadsTheScreens) {
  answer("display", R"({"screens":[{"primary":true,"width":1920,"height":1080}],"adapters":[]})");
  Json r = display_control({{"action", "Extend"}}, host);
  EXPECT_EQ(r, (Json{{"success", true},
                     {"message", "Extending the desktop across both screens. 1 screen in use: 1920x1080."},
                     {"mode", "extend"},
                     {"screens", {{{"primary", true}, {"width", 1920}, {"height", 1080}}}}}));
  auto c = calls();
  ASSERT_EQ(keys(), (std::vector<std::string>{"displayswitch", "display"}));
  EXPECT_EQ(c[0]["argv"], std::vector<std::string>{"/extend"});
  EXPECT_EQ(clock.sleeps(), std::vector<double>{2.5});

  answer("display", "not json");
  EXPECT_EQ(display_control({{"action", "clone"}}, host),
            (Json{{"success", true},
                  {"message", "Showing the same picture on both screens (duplicate)."},
                  {"mode", "clone"},
                  {"screens", Json::array()}}));
  answer("displayswitch", "", 2, "\r\nThe display mode could not be changed.\r\n");
  EXPECT_EQ(display_control({{"action", "internal"}}, host), error_of("The display mode could not be changed."));

  fs::remove(root / "System32" / "DisplaySwitch.exe");
  EXPECT_EQ(display_control({{"action", "external"}}, host),
            error_of("This version of Windows has no screen-mode switch (DisplaySwitch.exe)."));
}

// ---- Printing ------------------------------------------------------------------------------------

class PrintPaths : public SystemControls {
 protected:
  PrintPaths() {
    home = tree / "home" / "you";
    fs::create_directories(home);
    env.set("HOME", path_utf8(home));
  }
  fs::path file(const std::string& rel, const std::string& content = "%PDF-1.4 letter") {
    fs::path p = home / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string refusal(const std::string& raw) {
    try {
      return "passed: " + check_print_path(raw);
    } catch (const SkillError& e) {
      return e.what();
    }
  }
  fs::path home;
};

TEST_F(PrintPaths, EachUnsafeFileGetsItsOwnSentenceAndAGoodDocumentPasses) {
  fs::path outside = tree / "outside" / "secret.pdf";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "%PDF";
  fs::create_directories(home / "Documents");
  fs::create_symlink(outside, home / "Documents" / "link.pdf");
  fs::path sparse = home / "big.pdf";
  std::ofstream(sparse).close();
  fs::resize_file(sparse, PRINT_MAX_BYTES + 1);
  fs::path at_limit = home / "limit.pdf";
  std::ofstream(at_limit).close();
  fs::resize_file(at_limit, PRINT_MAX_BYTES);

  struct Case {
    std::string raw;
    std::string want;
  } cases[] = {
      {path_utf8(home / "Documents" / "link.pdf"), "I only print files inside your user folder (you)."},
      {path_utf8(file(".ssh/id_rsa.txt")), "That file is in a folder that holds settings or credentials, so I won't print it."},
      {path_utf8(file("AppData/Roaming/notes.txt")),
       "That file is in a folder that holds settings or credentials, so I won't print it."},
      {path_utf8(file("Downloads/setup.exe")), "I only print PDF, text, Word (.docx), JPG and PNG files."},
      {path_utf8(file("empty.pdf", "")), "That file is empty."},
      {path_utf8(sparse), "That file is too big to print from here (over 100 MB)."},
      {"Documents/letter.pdf", "I need the full path of the file (for example C:\\Users\\you\\Documents\\letter.pdf)."},
      {"C:\\x.pdf:s", "That isn't a normal file path, so I won't print it."},
      {"\\\\?\\C:\\x.pdf", "That isn't a normal file path, so I won't print it."},
      {"//./pipe/x.pdf", "That isn't a normal file path, so I won't print it."},
      {path_utf8(home / "*.pdf"), "That isn't a normal file path, so I won't print it."},
      {" \"\" ", "Which file should I print?"},
      {"a\tb.pdf", "Which file should I print?"},
      {"/" + std::string(500, 'a'), "Which file should I print?"},
      {path_utf8(home / "missing.pdf"), "I can't find that file."},
      {path_utf8(home / "Documents"), "That isn't a file."},
      {path_utf8(outside), "I only print files inside your user folder (you)."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.raw), c.want) << c.raw;

  fs::path good = file("Documents/Letter.PDF");
  EXPECT_EQ(refusal(" \"" + path_utf8(good) + "\" "), "passed: " + path_utf8(fs::canonical(good)));
  EXPECT_EQ(refusal("~/Documents/../Documents/Letter.PDF"), "passed: " + path_utf8(fs::canonical(good)));
  EXPECT_EQ(refusal(path_utf8(at_limit)), "passed: " + path_utf8(fs::canonical(at_limit)));
  // A link inside the home folder to a document inside it is judged by its target.
  fs::create_symlink(good, home / "shortcut.txt");
  EXPECT_EQ(refusal(path_utf8(home / "shortcut.txt")), "passed: " + path_utf8(fs::canonical(good)));
  fs::create_symlink(home / ".ssh" / "id_rsa.txt", home / "harmless.txt");
  EXPECT_EQ(refusal(path_utf8(home / "harmless.txt")),
            "That file is in a folder that holds settings or credentials, so I won't print it.");

  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(refusal(path_utf8(good)), "I can't tell where your user folder is.");
}

TEST_F(PrintPaths, PrintingGoesToTheNamedPrinterOrTheDefault) {
  fs::path letter = file("Documents/letter.pdf");
  answer("printers", R"({"printers":[{"name":"HP Laser","default":true,"status":"Normal","driver":"HP"},)"
                     R"({"name":"Office","default":false,"status":"Normal","driver":"Generic"}]})");
  answer("print-file", "ok");
  EXPECT_EQ(printer_control({{"action", "print_file"}, {"file", path_utf8(letter)}}, host),
            (Json{{"success", true},
                  {"message", "Sent letter.pdf to HP Laser. If nothing comes out, check the printer's queue; some "
                              "programs open a print window first."},
                  {"file", "letter.pdf"},
                  {"printer", "HP Laser"}}));
  printer_control({{"action", "print_file"}, {"path", path_utf8(letter)}, {"printer", "office"}}, host);
  auto c = calls();
  ASSERT_EQ(keys(), (std::vector<std::string>{"printers", "print-file", "printers", "print-file"}));
  EXPECT_EQ(c[1]["env"], (Json{{"PELBO_PATH", path_utf8(fs::canonical(letter))}, {"PELBO_PRINTER", ""}}));
  EXPECT_EQ(c[3]["env"], (Json{{"PELBO_PATH", path_utf8(fs::canonical(letter))}, {"PELBO_PRINTER", "Office"}}));

  // A refused path asks nothing of Windows.
  EXPECT_EQ(printer_control({{"action", "print_file"}, {"path", "letter.pdf"}}, host)["error"],
            "I need the full path of the file (for example C:\\Users\\you\\Documents\\letter.pdf).");
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(printer_control({{"action", "print_file"}, {"path", path_utf8(letter)}, {"printer", "Garage"}}, host),
            error_of("This PC has no printer called 'Garage'. Printers: HP Laser, Office."));
  EXPECT_EQ(printer_control({{"action", "set_default"}}, host), error_of("Which printer should be the default?"));
  EXPECT_EQ(printer_control({{"action", "list"}}, host)["message"], "Printers: HP Laser, Office. Default: HP Laser.");
}

// ---- The scripts' own text --------------------------------------------------------------------------

TEST(SystemControlsScripts, EachBeginsWithItsMarkerAndUtf8OutputAndHoldsNoDoubleQuote) {
  struct Case {
    const std::string& script;
    std::string marker;
  } cases[] = {{RADIO_SCRIPT, "pelbo:radio"},       {BLUETOOTH_SCRIPT, "pelbo:bluetooth"},
               {DISPLAY_SCRIPT, "pelbo:display"},   {PRINTERS_SCRIPT, "pelbo:printers"},
               {SET_DEFAULT_SCRIPT, "pelbo:set-default-printer"}, {PRINT_SCRIPT, "pelbo:print-file"}};
  for (const Case& c : cases) {
    std::istringstream lines(c.script);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "# " + c.marker);
    EXPECT_EQ(second, "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false") << c.marker;
    EXPECT_NE(c.script.find("$ProgressPreference = 'SilentlyContinue'"), std::string::npos) << c.marker;
    EXPECT_EQ(c.script.find('"'), std::string::npos) << c.marker;
  }
}
