// The Windows icon fonts and the DWM title-bar colours.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "platform/window_style.h"

namespace pelbo::platform {
namespace {

std::atomic<DwmAttributeSetter> g_setter{nullptr};

// DwmSetWindowAttribute from dwmapi.dll, loaded once; none where missing.
DwmAttributeSetter system_setter() {
  static DwmAttributeSetter fn = [] {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<DwmAttributeSetter>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
               : nullptr;
  }();
  return fn;
}

// A function of shell32.dll, found once; none where it is missing.
FARPROC shell32_function(const char* name) {
  static HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  return shell32 ? GetProcAddress(shell32, name) : nullptr;
}

// GetDpiForMonitor of shcore.dll (Windows 8.1 and later), found once.
using MonitorDpiGetter = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
MonitorDpiGetter monitor_dpi_getter() {
  static MonitorDpiGetter fn = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<MonitorDpiGetter>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return fn;
}

}  // namespace

std::vector<std::string> icon_font_files() {
  const char* windir = std::getenv("WINDIR");
  std::string fonts = std::string(windir && *windir ? windir : "C:\\Windows") + "\\Fonts\\";
  return {fonts + "SegoeIcons.ttf", fonts + "segmdl2.ttf"};
}

std::vector<std::string> icon_font_families() { return {"Segoe Fluent Icons", "Segoe MDL2 Assets"}; }

std::optional<char32_t> icon_font_remap(std::string_view) { return std::nullopt; }

void set_dwm_attribute_setter(DwmAttributeSetter setter) { g_setter = setter; }

void paint_title_bar(unsigned long long window_id, const TitleBarColors& colors) {
  DwmAttributeSetter set = g_setter.load();
  if (!set) set = system_setter();
  if (!set) return;
  HWND frame = GetParent(reinterpret_cast<HWND>(static_cast<uintptr_t>(window_id)));
  if (!frame) return;
  const struct {
    unsigned attribute;
    unsigned value;
  } steps[] = {{35, colors.caption}, {36, colors.text}, {34, colors.border}};
  for (const auto& step : steps) {
    DWORD value = step.value;
    if (set(frame, step.attribute, &value, sizeof value) < 0) return;
  }
}

bool no_activate(unsigned long long window_id) {
  HWND frame = GetParent(reinterpret_cast<HWND>(static_cast<uintptr_t>(window_id)));
  if (!frame) return false;
  wchar_t name[65] = {};
  if (GetClassNameW(frame, name, 64) <= 0 || std::wstring(name) != L"TkTopLevel") return false;
  constexpr LONG NOACTIVATE = 0x08000000, TOOLWINDOW = 0x00000080;
  SetLastError(0);
  const LONG style = GetWindowLongW(frame, GWL_EXSTYLE);
  if (style == 0 && GetLastError() != 0) return false;
  SetLastError(0);
  if (SetWindowLongW(frame, GWL_EXSTYLE, style | NOACTIVATE | TOOLWINDOW) == 0 && GetLastError() != 0) return false;
  return true;
}

bool shape_window(unsigned long long, const std::vector<Rect>&) { return false; }

bool set_app_id(const std::string& id) {
  using Setter = HRESULT(WINAPI*)(const wchar_t*);
  auto set = reinterpret_cast<Setter>(reinterpret_cast<void*>(shell32_function("SetCurrentProcessExplicitAppUserModelID")));
  if (!set) return false;
  const std::u16string wide = utf8::to_utf16(id);
  return SUCCEEDED(set(reinterpret_cast<const wchar_t*>(wide.c_str())));
}

std::optional<double> primary_monitor_dpi() {
  constexpr int EFFECTIVE_DPI = 0;  // MDT_EFFECTIVE_DPI: the one the user's scaling setting gives
  MonitorDpiGetter get = monitor_dpi_getter();
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0, y = 0;
  if (!get || !monitor || FAILED(get(monitor, EFFECTIVE_DPI, &x, &y)) || x == 0) return std::nullopt;
  return double(x);
}

bool paint_pending() { return (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT) != 0; }

}  // namespace pelbo::platform
