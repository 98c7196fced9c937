// The UI backend over Windows: windows through the window manager, controls
// through UI Automation over COM, keys and clicks through the input calls.
// Each action's work runs on its own worker thread, which owns every COM
// object it touches.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/uia_backend.h"
#include "platform/win32/uia_com.h"
#include "platform/win32/win32_util.h"

namespace pelbo::platform::ui {

namespace {

using namespace uia_com;

// An owned COM pointer.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* p) : p_(p) {}
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com& operator=(Com&&) = delete;
  ~Com() {
    if (p_) p_->Release();
  }
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

std::string hresult_text(HRESULT hr) {
  std::string text = win32::error_text(DWORD(hr));
  char code[24];
  std::snprintf(code, sizeof code, " (0x%08lX)", static_cast<unsigned long>(hr));
  return text + code;
}

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string(what) + " failed: " + hresult_text(hr));
}

const std::vector<std::string> IGNORED_TITLES = {"Default IME", "MSCTFIME UI", "Program Manager",
                                                  "Windows Input Experience"};

// The properties every read element carries, and the pattern each
// availability property stands for.
constexpr int BOUNDS = 30001, CONTROL_TYPE = 30003, NAME = 30005, HELP_TEXT = 30013, ENABLED = 30010,
              AUTOMATION_ID = 30011, PASSWORD = 30019, OFFSCREEN = 30022;
const std::pair<int, const char*> PATTERN_PROPERTIES[] = {
    {30031, "invoke"}, {30043, "value"}, {30036, "select"}, {30041, "toggle"}, {30028, "expand"}};

// ---- Loading and the per-thread root ---------------------------------------

std::mutex load_mutex;
HMODULE uia_core = nullptr;
// The worker's automation root, made by worker_start and released by
// worker_end. A plain pointer: the Windows runtime may free a thread's
// thread-local storage before it runs the destructors of what lives there.
thread_local IUIAutomation* thread_root = nullptr;

void release_root() {
  if (thread_root) thread_root->Release();
  thread_root = nullptr;
}

void load_client() {
  std::lock_guard lock(load_mutex);
  if (uia_core) return;
  uia_core = LoadLibraryW(L"UIAutomationCore.dll");
  if (!uia_core)
    throw BackendUnavailable("Windows UI Automation isn't available on this PC: " + win32::error_text(GetLastError()));
}

// On each worker before its work: COM in the multithreaded apartment, the
// client loaded, and this thread's own automation root.
void worker_start() {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  load_client();
  release_root();
  HRESULT hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                reinterpret_cast<void**>(&thread_root));
  if (FAILED(hr) || !thread_root) {
    thread_root = nullptr;
    throw BackendUnavailable("Windows UI Automation isn't available on this PC: " +
                             hresult_text(FAILED(hr) ? hr : E_NOINTERFACE));
  }
}

IUIAutomation& root() {
  if (!thread_root) throw BackendUnavailable("Windows UI Automation isn't available on this PC: not started.");
  return *thread_root;
}

IUIAutomationElement* element_of(const Control& c) {
  auto* e = static_cast<IUIAutomationElement*>(c.native.get());
  if (!e) throw std::runtime_error("That control has no UI Automation element.");
  return e;
}
// The control holds the element's only reference: a temporary control
// would release it at the end of the statement.
IUIAutomationElement* element_of(const Control&& c) = delete;

std::shared_ptr<void> own_element(IUIAutomationElement* e) {
  return std::shared_ptr<void>(e, [](void* p) { static_cast<IUIAutomationElement*>(p)->Release(); });
}

// ---- Reading elements -------------------------------------------------------

Com<IUIAutomationCacheRequest> cache_request() {
  Com<IUIAutomationCacheRequest> cache;
  check(root().CreateCacheRequest(cache.out()), "CreateCacheRequest");
  for (int property : {BOUNDS, CONTROL_TYPE, NAME, HELP_TEXT, ENABLED, AUTOMATION_ID, PASSWORD, OFFSCREEN})
    check(cache->AddProperty(property), "AddProperty");
  for (const auto& [property, kind] : PATTERN_PROPERTIES) check(cache->AddProperty(property), "AddProperty");
  return cache;
}

struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
};

std::optional<bool> cached_flag(IUIAutomationElement* e, int property) {
  Variant value;
  if (FAILED(e->GetCachedPropertyValue(property, &value.v)) || value.v.vt != VT_BOOL) return std::nullopt;
  return value.v.boolVal == VARIANT_TRUE;
}

std::string cached_text(IUIAutomationElement* e, int property) {
  Variant value;
  if (FAILED(e->GetCachedPropertyValue(property, &value.v)) || value.v.vt != VT_BSTR || !value.v.bstrVal) return "";
  return utf8::from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(value.v.bstrVal), SysStringLen(value.v.bstrVal)));
}

Rect cached_bounds(IUIAutomationElement* e) {
  Variant value;
  Rect r;
  if (FAILED(e->GetCachedPropertyValue(BOUNDS, &value.v)) || value.v.vt != (VT_ARRAY | VT_R8) || !value.v.parray)
    return r;
  double* d = nullptr;
  if (SafeArrayGetDim(value.v.parray) != 1 || value.v.parray->rgsabound[0].cElements < 4 ||
      FAILED(SafeArrayAccessData(value.v.parray, reinterpret_cast<void**>(&d))))
    return r;
  // left, top, width, height
  r = {static_cast<long long>(d[0]), static_cast<long long>(d[1]), static_cast<long long>(d[0] + d[2]),
       static_cast<long long>(d[1] + d[3])};
  SafeArrayUnaccessData(value.v.parray);
  return r;
}

// Takes over the reference to `e`.
Control to_control(IUIAutomationElement* e) {
  Control c;
  c.native = own_element(e);
  for (const auto& [property, kind] : PATTERN_PROPERTIES) {
    if (cached_flag(e, property).value_or(false)) c.patterns.push_back(kind);
  }
  c.name = cached_text(e, NAME);
  c.automation_id = cached_text(e, AUTOMATION_ID);
  c.help_text = cached_text(e, HELP_TEXT);
  Variant type;
  if (SUCCEEDED(e->GetCachedPropertyValue(CONTROL_TYPE, &type.v)) && type.v.vt == VT_I4)
    c.ctype = control_type_name(type.v.lVal);
  c.enabled = cached_flag(e, ENABLED).value_or(true);
  c.password = cached_flag(e, PASSWORD).value_or(false);
  c.offscreen = cached_flag(e, OFFSCREEN).value_or(false);
  c.bounds = cached_bounds(e);
  return c;
}

std::vector<Control> scan(IUIAutomationElement* element, size_t limit) {
  auto cache = cache_request();
  Com<IUIAutomationCondition> all;
  check(root().CreateTrueCondition(all.out()), "CreateTrueCondition");
  Com<IUIAutomationElementArray> found;
  check(element->FindAllBuildCache(TreeScope_Descendants, all.get(), cache.get(), found.out()), "FindAllBuildCache");
  std::vector<Control> controls;
  int length = 0;
  if (!found || FAILED(found->get_Length(&length))) return controls;
  int count = static_cast<int>(std::min<size_t>(size_t(std::max(length, 0)), limit));
  for (int i = 0; i < count; ++i) {
    IUIAutomationElement* e = nullptr;
    if (FAILED(found->GetElement(i, &e)) || !e) continue;
    try {
      controls.push_back(to_control(e));
    } catch (const std::exception&) {
      // an element that cannot be read is left out
    }
  }
  return controls;
}

template <class T>
Com<T> pattern(const Control& c, int id, const GUID& iid) {
  Com<IUnknown> unknown;
  check(element_of(c)->GetCurrentPattern(id, unknown.out()), "GetCurrentPattern");
  if (!unknown) throw std::runtime_error("The control doesn't offer that operation.");
  Com<T> typed;
  check(unknown->QueryInterface(iid, reinterpret_cast<void**>(typed.out())), "QueryInterface");
  return typed;
}

// ---- Windows ----------------------------------------------------------------

std::string window_text(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return "";
  std::wstring title(size_t(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, title.data(), length + 1);
  title.resize(size_t(std::max(got, 0)));
  return trim(from_wide(title));
}

std::string exe_name(DWORD pid) {
  auto path = win32::process_image_path(pid);
  if (!path) return "";
  size_t slash = path->find_last_of("\\/");
  return slash == std::string::npos ? *path : path->substr(slash + 1);
}

struct HostedSearch {
  DWORD owner;
  std::vector<std::string>* names;
};

BOOL CALLBACK add_hosted(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<HostedSearch*>(param);
  try {
    wchar_t cls[64];
    if (GetClassNameW(child, cls, 64) && std::wstring_view(cls) == L"Windows.UI.Core.CoreWindow") {
      DWORD pid = 0;
      GetWindowThreadProcessId(child, &pid);
      if (pid && pid != search->owner) {
        std::string name = exe_name(pid);
        if (!name.empty()) search->names->push_back(name);
      }
    }
  } catch (...) {
    // a child that cannot be asked is skipped
  }
  return TRUE;
}

std::vector<std::string> process_names(HWND hwnd, DWORD pid) {
  std::vector<std::string> names;
  std::string owner = exe_name(pid);
  if (owner.empty()) return names;
  names.push_back(owner);
  // Store apps run inside the frame host: their own process is a child's.
  if (to_lower_ascii(owner) == "applicationframehost.exe") {
    HostedSearch search{pid, &names};
    EnumChildWindows(hwnd, add_hosted, reinterpret_cast<LPARAM>(&search));
  }
  return names;
}

std::optional<WindowInfo> describe(HWND hwnd) {
  try {
    WindowInfo w;
    w.handle = reinterpret_cast<uintptr_t>(hwnd);
    w.title = window_text(hwnd);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    w.pid = pid;
    w.processes = process_names(hwnd, pid);
    RECT r;
    if (GetWindowRect(hwnd, &r)) w.rect = Rect{r.left, r.top, r.right, r.bottom};
    return w;
  } catch (...) {
    return std::nullopt;
  }
}

bool cloaked(HWND hwnd) {
  using Get = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
  static Get get = [] {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute"))) : nullptr;
  }();
  DWORD value = 0;
  constexpr DWORD DWMWA_CLOAKED_ID = 14;
  return get && SUCCEEDED(get(hwnd, DWMWA_CLOAKED_ID, &value, sizeof value)) && value != 0;
}

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

HWND hwnd_of(const WindowInfo& w) { return reinterpret_cast<HWND>(w.handle); }

bool bring_to_front(HWND hwnd) {
  try {
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SwitchToThisWindow(hwnd, TRUE);
    if (GetForegroundWindow() != hwnd) {
      DWORD me = GetCurrentThreadId();
      std::vector<DWORD> attached;
      for (DWORD thread : {GetWindowThreadProcessId(GetForegroundWindow(), nullptr),
                           GetWindowThreadProcessId(hwnd, nullptr)}) {
        if (thread && thread != me && std::find(attached.begin(), attached.end(), thread) == attached.end() &&
            AttachThreadInput(me, thread, TRUE))
          attached.push_back(thread);
      }
      SetForegroundWindow(hwnd);
      BringWindowToTop(hwnd);
      for (DWORD thread : attached) AttachThreadInput(me, thread, FALSE);
    }
    Sleep(150);
    return GetForegroundWindow() == hwnd;
  } catch (...) {
    return false;
  }
}

void send_keys(const std::vector<KeyEvent>& events) {
  for (const auto& chunk : key_chunks(events)) {
    throw_if_abandoned();
    std::vector<INPUT> inputs(chunk.size());
    for (size_t i = 0; i < chunk.size(); ++i) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = chunk[i].vk;
      inputs[i].ki.wScan = chunk[i].scan;
      inputs[i].ki.dwFlags = chunk[i].flags;
    }
    UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent < inputs.size())
      throw std::runtime_error("Windows blocked the keystrokes (the app may be running as administrator).");
    Sleep(5);
  }
}

class ComBackend final : public UIBackend {
 public:
  void run(const std::function<void()>& fn, double timeout) override { run_on_worker(fn, timeout, worker_start, release_root); }

  std::vector<WindowInfo> windows() override {
    std::vector<HWND> handles;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&handles));
    std::vector<WindowInfo> found;
    for (HWND hwnd : handles) {
      try {
        if (!IsWindowVisible(hwnd) || cloaked(hwnd)) continue;
        std::string title = window_text(hwnd);
        if (title.empty() || std::find(IGNORED_TITLES.begin(), IGNORED_TITLES.end(), title) != IGNORED_TITLES.end())
          continue;
        if (auto info = describe(hwnd)) found.push_back(std::move(*info));
      } catch (...) {
        // one window never stops the listing
      }
    }
    return found;
  }

  std::optional<WindowInfo> foreground() override {
    HWND hwnd = GetForegroundWindow();
    if (!hwnd) return std::nullopt;
    return describe(hwnd);
  }

  std::optional<bool> is_elevated(const WindowInfo& w) override {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(w.pid));
    if (!process) return true;  // protected or of a higher integrity
    HANDLE token = nullptr;
    bool opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened) return true;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    return elevation.TokenIsElevated != 0;
  }

  std::optional<Rect> window_rect(const WindowInfo& w) override {
    RECT r;
    if (!GetWindowRect(hwnd_of(w), &r)) return std::nullopt;
    return Rect{r.left, r.top, r.right, r.bottom};
  }

  std::optional<uintptr_t> top_window_at(long long x, long long y) override {
    HWND hwnd = WindowFromPoint(POINT{LONG(x), LONG(y)});
    if (!hwnd) return std::nullopt;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    return reinterpret_cast<uintptr_t>(top ? top : hwnd);
  }

  std::vector<Control> controls(const WindowInfo& w, size_t limit) override {
    Com<IUIAutomationElement> element;
    check(root().ElementFromHandle(hwnd_of(w), element.out()), "ElementFromHandle");
    if (!element) throw std::runtime_error("The window has no UI Automation element.");
    return scan(element.get(), limit);
  }

  std::vector<Control> children(const Control& c, size_t limit) override { return scan(element_of(c), limit); }

  std::optional<Control> control_at(long long x, long long y) override {
    try {
      auto cache = cache_request();
      IUIAutomationElement* e = nullptr;
      if (FAILED(root().ElementFromPointBuildCache(POINT{LONG(x), LONG(y)}, cache.get(), &e)) || !e)
        return std::nullopt;
      Control c = to_control(e);
      Com<IUIAutomationTreeWalker> walker;
      check(root().get_ControlViewWalker(walker.out()), "ControlViewWalker");
      for (int i = 0; i < 3 && c.patterns.empty(); ++i) {
        IUIAutomationElement* parent = nullptr;
        if (FAILED(walker->GetParentElementBuildCache(element_of(c), cache.get(), &parent)) || !parent) break;
        c = to_control(parent);
      }
      return c;
    } catch (...) {
      return std::nullopt;
    }
  }

  std::string activate(const Control& c, const std::string& kind) override {
    throw_if_abandoned();
    if (kind == "invoke") {
      check(pattern<IUIAutomationInvokePattern>(c, UIA_InvokePatternId, IID_IUIAutomationInvokePattern)->Invoke(),
            "Invoke");
      return "clicked";
    }
    if (kind == "select") {
      check(pattern<IUIAutomationSelectionItemPattern>(c, UIA_SelectionItemPatternId,
                                                       IID_IUIAutomationSelectionItemPattern)
                ->Select(),
            "Select");
      return "selected";
    }
    if (kind == "toggle") {
      auto toggle_state = [&] {
        int state = -1;
        check(pattern<IUIAutomationTogglePattern>(c, UIA_TogglePatternId, IID_IUIAutomationTogglePattern)
                  ->get_CurrentToggleState(&state),
              "ToggleState");
        return state;
      };
      int before = toggle_state();
      check(pattern<IUIAutomationTogglePattern>(c, UIA_TogglePatternId, IID_IUIAutomationTogglePattern)->Toggle(),
            "Toggle");
      Sleep(100);
      int after = toggle_state();
      // Some controls report the old state for a moment: an unchanged on/off counts as flipped.
      if (after == before && (before == 0 || before == 1)) after = 1 - before;
      return after == 1 ? "turned on" : after == 0 ? "turned off" : "switched";
    }
    auto p = pattern<IUIAutomationExpandCollapsePattern>(c, UIA_ExpandCollapsePatternId,
                                                         IID_IUIAutomationExpandCollapsePattern);
    int state = 0;
    check(p->get_CurrentExpandCollapseState(&state), "ExpandCollapseState");
    if (state == 0) {
      check(p->Expand(), "Expand");
      return "opened";
    }
    check(p->Collapse(), "Collapse");
    return "closed";
  }

  int expand_state(const Control& c) override {
    int state = 3;
    check(pattern<IUIAutomationExpandCollapsePattern>(c, UIA_ExpandCollapsePatternId,
                                                      IID_IUIAutomationExpandCollapsePattern)
              ->get_CurrentExpandCollapseState(&state),
          "ExpandCollapseState");
    return state;
  }
  void expand(const Control& c) override {
    throw_if_abandoned();
    check(expand_collapse(c)->Expand(), "Expand");
  }
  void collapse(const Control& c) override {
    throw_if_abandoned();
    check(expand_collapse(c)->Collapse(), "Collapse");
  }

  std::optional<std::string> get_value(const Control& c) override {
    try {
      BSTR b = nullptr;
      check(value(c)->get_CurrentValue(&b), "Value");
      std::string text =
          b ? utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(b), SysStringLen(b))) : "";
      SysFreeString(b);
      return text;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  void set_value(const Control& c, const std::string& text) override {
    throw_if_abandoned();
    std::u16string wide = utf8::to_utf16(text);
    BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    HRESULT hr = value(c)->SetValue(b);
    SysFreeString(b);
    check(hr, "SetValue");
  }
  bool is_readonly(const Control& c) override {
    try {
      BOOL readonly = FALSE;
      check(value(c)->get_CurrentIsReadOnly(&readonly), "IsReadOnly");
      return readonly != FALSE;
    } catch (const std::exception&) {
      return false;
    }
  }

  bool focus_control(const WindowInfo& w, const Control& c) override {
    throw_if_abandoned();
    try {
      HWND hwnd = hwnd_of(w);
      if (!bring_to_front(hwnd)) return false;
      IUIAutomationElement* e = element_of(c);
      if (FAILED(e->SetFocus())) return false;
      Sleep(120);
      if (GetAncestor(GetForegroundWindow(), GA_ROOT) != hwnd) return false;
      Com<IUIAutomationElement> focused;
      if (FAILED(root().GetFocusedElement(focused.out())) || !focused) return false;
      BOOL same = FALSE;
      return SUCCEEDED(root().CompareElements(focused.get(), e, &same)) && same;
    } catch (const std::exception&) {
      return false;
    }
  }

  void send_text(const std::string& text) override {
    throw_if_abandoned();
    send_keys(text_key_events(text));
  }
  void press_enter() override {
    throw_if_abandoned();
    send_keys({{VK_RETURN_KEY, 0, 0}, {VK_RETURN_KEY, 0, KEYEVENTF_KEYUP_FLAG}});
  }

  void click_point(long long x, long long y, bool twice) override {
    throw_if_abandoned();
    POINT old{};
    bool remembered = GetCursorPos(&old);
    SetCursorPos(int(x), int(y));
    Sleep(50);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
      mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
      Sleep(50);
    }
    if (remembered) SetCursorPos(old.x, old.y);
  }

 private:
  static Com<IUIAutomationExpandCollapsePattern> expand_collapse(const Control& c) {
    return pattern<IUIAutomationExpandCollapsePattern>(c, UIA_ExpandCollapsePatternId,
                                                       IID_IUIAutomationExpandCollapsePattern);
  }
  static Com<IUIAutomationValuePattern> value(const Control& c) {
    return pattern<IUIAutomationValuePattern>(c, UIA_ValuePatternId, IID_IUIAutomationValuePattern);
  }
};

}  // namespace

std::shared_ptr<UIBackend> make_ui_backend() { return std::make_shared<ComBackend>(); }

}  // namespace pelbo::platform::ui
