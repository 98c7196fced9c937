#include "platform/win32/clipboard_native.h"

#include <cstring>

#include "platform/win32/win32_util.h"

#include <shellapi.h>  // after windows.h

namespace pelbo::platform::win32 {
namespace {

// The clipboard's owner: SetClipboardData fails after EmptyClipboard when
// the clipboard was opened without a window.
struct OwnerWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  ~OwnerWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

}  // namespace

bool native_set_clipboard_text(const std::string& text) {
  std::u16string w = utf8::to_utf16(text);
  OwnerWindow owner;
  if (!OpenClipboard(owner.hwnd)) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    size_t bytes = (w.size() + 1) * sizeof(char16_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (mem) {
      if (void* p = GlobalLock(mem)) {
        std::memcpy(p, w.c_str(), bytes);
        GlobalUnlock(mem);
        ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
      }
      if (!ok) GlobalFree(mem);  // the clipboard owns it only on success
    }
  }
  CloseClipboard();
  return ok;
}

std::optional<std::string> native_get_clipboard_text() {
  OwnerWindow owner;
  if (!OpenClipboard(owner.hwnd)) return std::nullopt;
  std::string out;
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
        size_t max = GlobalSize(h) / sizeof(wchar_t);
        size_t n = 0;
        while (n < max && p[n] != L'\0') ++n;
        out = from_wide(std::wstring_view(p, n));
        GlobalUnlock(h);
      }
    }
  }
  CloseClipboard();
  return out;
}

std::optional<std::vector<std::string>> native_get_clipboard_files() {
  OwnerWindow owner;
  if (!OpenClipboard(owner.hwnd)) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  if (IsClipboardFormatAvailable(CF_HDROP)) {
    if (HANDLE h = GetClipboardData(CF_HDROP)) {
      auto drop = static_cast<HDROP>(h);
      UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      std::vector<std::string> files;
      for (UINT i = 0; i < count; ++i) {
        UINT n = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(n + 1, L'\0');
        n = DragQueryFileW(drop, i, name.data(), n + 1);
        name.resize(n);
        files.push_back(from_wide(name));
      }
      out = std::move(files);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace pelbo::platform::win32
