// UI Automation over COM, and the top-level windows to read.
#include "platform/uia.h"

#include <windows.h>

#include <cstdio>

#include "base/utf8.h"
#include "platform/win32/uia_com.h"

namespace pelbo::platform {

namespace {

using namespace uia_com;

std::string hresult_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) {
    text = utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  char code[24];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

std::string from_bstr(BSTR b) {
  if (!b) return "";
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(b), SysStringLen(b)));
}

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

WindowInfo info_of(HWND hwnd) {
  WindowInfo info;
  info.handle = reinterpret_cast<uintptr_t>(hwnd);
  int length = GetWindowTextLengthW(hwnd);
  if (length > 0) {
    std::u16string title(size_t(length) + 1, u'\0');
    int got = GetWindowTextW(hwnd, reinterpret_cast<wchar_t*>(title.data()), length + 1);
    title.resize(size_t(got > 0 ? got : 0));
    info.title = utf8::from_utf16(title);
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  info.process_id = pid;
  return info;
}

BOOL CALLBACK add_visible(HWND hwnd, LPARAM out) {
  if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<WindowInfo>*>(out)->push_back(info_of(hwnd));
  return TRUE;
}

// The found elements; COM stays initialised on this thread while they live.
class ComElements final : public UiaElements {
 public:
  ComElements(IUIAutomationElementArray* array, bool uninitialize) : array_(array), uninitialize_(uninitialize) {
    int n = 0;
    if (SUCCEEDED(array_->get_Length(&n)) && n > 0) size_ = size_t(n);
  }
  ~ComElements() override {
    release(array_);
    if (uninitialize_) CoUninitialize();
  }

  size_t size() const override { return size_; }

  std::optional<std::string> name(size_t i) override {
    IUIAutomationElement* e = element(i);
    if (!e) return std::nullopt;
    BSTR b = nullptr;
    HRESULT hr = e->get_CurrentName(&b);
    e->Release();
    if (FAILED(hr)) return std::nullopt;
    std::string text = from_bstr(b);
    SysFreeString(b);
    return text;
  }

  std::optional<int> control_type(size_t i) override {
    IUIAutomationElement* e = element(i);
    if (!e) return std::nullopt;
    int type = 0;
    HRESULT hr = e->get_CurrentControlType(&type);
    e->Release();
    if (FAILED(hr)) return std::nullopt;
    return type;
  }

  std::optional<std::string> text_pattern(size_t i, int max_length) override {
    IUnknown* unknown = nullptr;
    if (!pattern(i, UIA_TextPatternId, unknown)) return std::nullopt;
    if (!unknown) return std::string();
    IUIAutomationTextPattern* text = nullptr;
    IUIAutomationTextRange* range = nullptr;
    BSTR b = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IUIAutomationTextPattern, reinterpret_cast<void**>(&text));
    if (SUCCEEDED(hr)) hr = text->get_DocumentRange(&range);
    if (SUCCEEDED(hr) && range) hr = range->GetText(max_length, &b);
    std::optional<std::string> result;
    if (SUCCEEDED(hr)) result = from_bstr(b);
    SysFreeString(b);
    release(range);
    release(text);
    release(unknown);
    return result;
  }

  std::optional<std::string> value_pattern(size_t i) override {
    IUnknown* unknown = nullptr;
    if (!pattern(i, UIA_ValuePatternId, unknown)) return std::nullopt;
    if (!unknown) return std::string();
    IUIAutomationValuePattern* value = nullptr;
    BSTR b = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IUIAutomationValuePattern, reinterpret_cast<void**>(&value));
    if (SUCCEEDED(hr)) hr = value->get_CurrentValue(&b);
    std::optional<std::string> result;
    if (SUCCEEDED(hr)) result = from_bstr(b);
    SysFreeString(b);
    release(value);
    release(unknown);
    return result;
  }

 private:
  IUIAutomationElement* element(size_t i) {
    IUIAutomationElement* e = nullptr;
    if (i >= size_ || FAILED(array_->GetElement(int(i), &e))) return nullptr;
    return e;
  }

  // False when the element fails; `out` is null when it lacks the pattern.
  bool pattern(size_t i, int id, IUnknown*& out) {
    out = nullptr;
    IUIAutomationElement* e = element(i);
    if (!e) return false;
    HRESULT hr = e->GetCurrentPattern(id, &out);
    e->Release();
    return SUCCEEDED(hr);
  }

  IUIAutomationElementArray* array_;
  bool uninitialize_;
  size_t size_ = 0;
};

class ComUia final : public UiaSource {
 public:
  std::string not_available_reason() override { return ""; }

  std::optional<WindowInfo> foreground_window() override {
    HWND hwnd = GetForegroundWindow();
    if (!hwnd) return std::nullopt;
    return info_of(hwnd);
  }

  std::vector<WindowInfo> visible_windows() override {
    std::vector<WindowInfo> windows;
    EnumWindows(add_visible, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  UiaOpenResult open_window(uintptr_t handle) override {
    UiaOpenResult result;
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool uninitialize = SUCCEEDED(init);
    auto done = [&](std::string* slot, HRESULT hr) {
      *slot = hresult_text(hr);
      if (uninitialize) CoUninitialize();
      return std::move(result);
    };
    IUIAutomation* automation = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                  reinterpret_cast<void**>(&automation));
    if (FAILED(hr) || !automation) return done(&result.unavailable, FAILED(hr) ? hr : E_NOINTERFACE);

    IUIAutomationElement* root = nullptr;
    IUIAutomationCondition* all = nullptr;
    IUIAutomationElementArray* found = nullptr;
    hr = automation->ElementFromHandle(reinterpret_cast<void*>(handle), &root);
    if (SUCCEEDED(hr) && root) hr = automation->CreateTrueCondition(&all);
    if (SUCCEEDED(hr) && all) hr = root->FindAll(TreeScope_Descendants, all, &found);
    if (SUCCEEDED(hr) && !found) hr = E_FAIL;
    release(all);
    release(root);
    release(automation);
    if (FAILED(hr)) return done(&result.error, hr);
    result.elements = std::make_unique<ComElements>(found, uninitialize);
    return result;
  }
};

}  // namespace

UiaSource& system_uia() {
  static ComUia uia;
  return uia;
}

unsigned long own_process_id() { return GetCurrentProcessId(); }

}  // namespace pelbo::platform
