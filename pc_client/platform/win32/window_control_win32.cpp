// Window control over user32, and WScript.Shell's AppActivate over COM.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "platform/backend_slot.h"
#include "platform/win32/wide_text.h"
#include "platform/window_control.h"

namespace pelbo::platform {
namespace {

HWND to_hwnd(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }
WindowHandle to_handle(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window)); }

std::string window_title(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return from_wide(buffer);
}

BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto* rows = reinterpret_cast<std::vector<WindowEntry>*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  rows->push_back({to_handle(window), window_title(window), static_cast<long long>(pid),
                   IsWindowVisible(window) != FALSE, IsIconic(window) != FALSE});
  return TRUE;
}

// SetForegroundWindow and BringWindowToTop with this thread's input joined
// to the foreground thread's and the target's; both joins are undone.
bool front_with_attached_input(HWND window) {
  const DWORD self = GetCurrentThreadId();
  HWND current = GetForegroundWindow();
  const DWORD front_thread = current ? GetWindowThreadProcessId(current, nullptr) : 0;
  const DWORD target_thread = GetWindowThreadProcessId(window, nullptr);
  const bool join_front = front_thread && front_thread != self;
  const bool join_target = target_thread && target_thread != self && target_thread != front_thread;
  if (join_front) AttachThreadInput(self, front_thread, TRUE);
  if (join_target) AttachThreadInput(self, target_thread, TRUE);
  const bool ok = SetForegroundWindow(window) != FALSE && BringWindowToTop(window) != FALSE;
  if (join_target) AttachThreadInput(self, target_thread, FALSE);
  if (join_front) AttachThreadInput(self, front_thread, FALSE);
  return ok;
}

// Holding Alt lets this process take the foreground from another.
bool front_with_alt(HWND window) {
  keybd_event(VK_MENU, 0, 0, 0);
  const bool ok = SetForegroundWindow(window) != FALSE && BringWindowToTop(window) != FALSE;
  keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
  return ok;
}

class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

class Win32WindowControl final : public WindowControl {
 public:
  bool available() override { return true; }

  std::vector<WindowEntry> top_level_windows() override {
    std::vector<WindowEntry> rows;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&rows));
    return rows;
  }

  WindowHandle foreground() override { return to_handle(GetForegroundWindow()); }
  std::string title_of(WindowHandle window) override { return window_title(to_hwnd(window)); }

  bool bring_to_front(WindowHandle handle) override {
    HWND window = to_hwnd(handle);
    if (!IsWindow(window)) return false;
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SwitchToThisWindow(window, TRUE);
    if (GetForegroundWindow() == window) return true;
    if (front_with_attached_input(window)) return true;
    return front_with_alt(window);
  }

  bool minimize(WindowHandle window) override {
    return IsWindow(to_hwnd(window)) && (ShowWindow(to_hwnd(window), SW_MINIMIZE), true);
  }
  bool maximize(WindowHandle window) override {
    return IsWindow(to_hwnd(window)) && (ShowWindow(to_hwnd(window), SW_MAXIMIZE), true);
  }
  bool place(WindowHandle window, int left, int top, int width, int height) override {
    HWND hwnd = to_hwnd(window);
    if (!IsWindow(hwnd)) return false;
    ShowWindow(hwnd, SW_RESTORE);
    return SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_SHOWWINDOW) != FALSE;
  }
  bool post_close(WindowHandle window) override { return PostMessageW(to_hwnd(window), WM_CLOSE, 0, 0) != FALSE; }

  bool app_activate(const std::string& name) override {
    ComApartment apartment;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"WScript.Shell", &clsid))) return false;
    IDispatch* shell = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&shell)))) {
      return false;
    }
    bool activated = false;
    OLECHAR method_name[] = L"AppActivate";
    LPOLESTR names[] = {method_name};
    DISPID id = 0;
    if (SUCCEEDED(shell->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      VARIANT argument;
      VariantInit(&argument);
      argument.vt = VT_BSTR;
      argument.bstrVal = SysAllocString(to_wide(name).c_str());
      DISPPARAMS params{&argument, nullptr, 1, 0};
      VARIANT answer;
      VariantInit(&answer);
      if (SUCCEEDED(shell->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &answer, nullptr,
                                  nullptr))) {
        activated = answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE;
      }
      VariantClear(&answer);
      VariantClear(&argument);
    }
    shell->Release();
    return activated;
  }
};

BackendSlot<WindowControl> slot([]() -> std::shared_ptr<WindowControl> { return std::make_shared<Win32WindowControl>(); });

}  // namespace

WindowControl& window_control() { return slot.get(); }
void set_window_control(std::shared_ptr<WindowControl> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
