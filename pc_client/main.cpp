#include <clocale>
#include <string>
#include <vector>

#include "agent_engine.h"
#include "app_window/app.h"
#include "entry.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "base/utf8.h"
#endif

namespace {

// The arguments after the program name, as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int n = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    for (int i = 1; i < n; ++i) {
      std::wstring_view w(wide[i]);
      args.push_back(
          pelbo::utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
    }
    LocalFree(wide);
  }
  return args;
#else
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Weekday and month names in the user's own language; numbers stay in the
  // C locale's form.
  std::setlocale(LC_TIME, "");
  pelbo::EntryHooks hooks = pelbo::default_entry_hooks();
  hooks.run_window = [](bool start_hidden, pelbo::SingleInstance& instance) {
    pelbo::AppOptions options;
    options.make_node = [](pelbo::EngineCallbacks callbacks) { return pelbo::make_agent_node(std::move(callbacks)); };
    pelbo::app_main(start_hidden, &instance, std::move(options));
  };
  return pelbo::pelbo_main(program_arguments(argc, argv), hooks);
}
