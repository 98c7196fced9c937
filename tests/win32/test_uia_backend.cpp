// The Windows UI backend under Wine, on windows this test makes: the window
// list, bringing a minimised window back, typing, a click that puts the
// cursor back, and the worker's answer where UI Automation is missing.
// The interface declarations are pinned to their documented vtable slots.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "platform/uia_backend.h"
#include "platform/win32/uia_com.h"
#include "vtable_slot.h"
#include "wine_display.h"

using namespace pelbo;
using namespace pelbo::platform::uia_com;
using platform::ui::WindowInfo;

namespace {

struct Seen {
  std::u16string chars;
  int clicks = 0;
};
Seen seen;

LRESULT CALLBACK record(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CHAR) seen.chars += char16_t(w);
  if (msg == WM_LBUTTONDOWN) ++seen.clicks;
  return DefWindowProcW(hwnd, msg, w, l);
}

class Windows {
 public:
  Windows() {
    seen = {};
    WNDCLASSW wc{};
    wc.lpfnWndProc = record;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"ZavirOVUiaTest";
    RegisterClassW(&wc);
    titled = make(L"Pelbo UIA test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    untitled = make(L"", WS_POPUP | WS_VISIBLE, 700, 150);
    hidden = make(L"Pelbo UIA hidden", WS_OVERLAPPEDWINDOW, 200, 500);
    SetForegroundWindow(titled);
    pump(300);
  }
  ~Windows() {
    for (HWND h : {titled, untitled, hidden}) DestroyWindow(h);
    UnregisterClassW(L"ZavirOVUiaTest", GetModuleHandleW(nullptr));
  }

  template <class F>
  bool pump_until(F done, DWORD ms) {
    return pump_messages_until(done, ms);
  }
  void pump(DWORD ms) {
    pump_messages_until([] { return false; }, ms);
  }

  WindowInfo info(HWND h) {
    WindowInfo w;
    w.handle = reinterpret_cast<uintptr_t>(h);
    w.pid = GetCurrentProcessId();
    return w;
  }

  HWND titled = nullptr, untitled = nullptr, hidden = nullptr;

 private:
  HWND make(const wchar_t* title, DWORD style, int x, int y) {
    return CreateWindowExW(0, L"ZavirOVUiaTest", title, style, x, y, 300, 200, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
};

}  // namespace

TEST(Win32UiBackend, InterfaceMethodsSitInTheirDocumentedSlots) {
  struct Case {
    const char* method;
    size_t got, documented;
  };
  const Case cases[] = {
      {"IUIAutomation::CompareElements", slot(&IUIAutomation::CompareElements), 3},
      {"IUIAutomation::ElementFromHandle", slot(&IUIAutomation::ElementFromHandle), 6},
      {"IUIAutomation::GetFocusedElement", slot(&IUIAutomation::GetFocusedElement), 8},
      {"IUIAutomation::ElementFromPointBuildCache", slot(&IUIAutomation::ElementFromPointBuildCache), 11},
      {"IUIAutomation::get_ControlViewWalker", slot(&IUIAutomation::get_ControlViewWalker), 14},
      {"IUIAutomation::CreateCacheRequest", slot(&IUIAutomation::CreateCacheRequest), 20},
      {"IUIAutomation::CreateTrueCondition", slot(&IUIAutomation::CreateTrueCondition), 21},
      {"IUIAutomationElement::SetFocus", slot(&IUIAutomationElement::SetFocus), 3},
      {"IUIAutomationElement::FindAll", slot(&IUIAutomationElement::FindAll), 6},
      {"IUIAutomationElement::FindAllBuildCache", slot(&IUIAutomationElement::FindAllBuildCache), 8},
      {"IUIAutomationElement::GetCachedPropertyValue", slot(&IUIAutomationElement::GetCachedPropertyValue), 12},
      {"IUIAutomationElement::GetCurrentPattern", slot(&IUIAutomationElement::GetCurrentPattern), 16},
      {"IUIAutomationElement::get_CurrentControlType", slot(&IUIAutomationElement::get_CurrentControlType), 21},
      {"IUIAutomationElement::get_CurrentName", slot(&IUIAutomationElement::get_CurrentName), 23},
      {"IUIAutomationElementArray::get_Length", slot(&IUIAutomationElementArray::get_Length), 3},
      {"IUIAutomationElementArray::GetElement", slot(&IUIAutomationElementArray::GetElement), 4},
      {"IUIAutomationCacheRequest::AddProperty", slot(&IUIAutomationCacheRequest::AddProperty), 3},
      {"IUIAutomationTreeWalker::GetParentElementBuildCache",
       slot(&IUIAutomationTreeWalker::GetParentElementBuildCache), 9},
      {"IUIAutomationInvokePattern::Invoke", slot(&IUIAutomationInvokePattern::Invoke), 3},
      {"IUIAutomationValuePattern::SetValue", slot(&IUIAutomationValuePattern::SetValue), 3},
      {"IUIAutomationValuePattern::get_CurrentValue", slot(&IUIAutomationValuePattern::get_CurrentValue), 4},
      {"IUIAutomationValuePattern::get_CurrentIsReadOnly", slot(&IUIAutomationValuePattern::get_CurrentIsReadOnly), 5},
      {"IUIAutomationExpandCollapsePattern::Expand", slot(&IUIAutomationExpandCollapsePattern::Expand), 3},
      {"IUIAutomationExpandCollapsePattern::Collapse", slot(&IUIAutomationExpandCollapsePattern::Collapse), 4},
      {"IUIAutomationExpandCollapsePattern::get_CurrentExpandCollapseState",
       slot(&IUIAutomationExpandCollapsePattern::get_CurrentExpandCollapseState), 5},
      {"IUIAutomationSelectionItemPattern::Select", slot(&IUIAutomationSelectionItemPattern::Select), 3},
      {"IUIAutomationTogglePattern::Toggle", slot(&IUIAutomationTogglePattern::Toggle), 3},
      {"IUIAutomationTogglePattern::get_CurrentToggleState", slot(&IUIAutomationTogglePattern::get_CurrentToggleState), 4},
      {"IUIAutomationTextPattern::get_DocumentRange", slot(&IUIAutomationTextPattern::get_DocumentRange), 7},
      {"IUIAutomationTextRange::GetText", slot(&IUIAutomationTextRange::GetText), 12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.documented) << c.method;
}

TEST(Win32UiBackend, ListsVisibleTitledWindowsWithTheirProcess) {
  REQUIRE_WINE_DISPLAY();
  Windows w;
  auto backend = platform::ui::make_ui_backend();
  auto list = backend->windows();
  auto find = [&](HWND h) {
    return std::find_if(list.begin(), list.end(),
                        [&](const WindowInfo& i) { return i.handle == reinterpret_cast<uintptr_t>(h); });
  };
  auto mine = find(w.titled);
  ASSERT_NE(mine, list.end());
  EXPECT_EQ(mine->title, "Pelbo UIA test");
  EXPECT_EQ(mine->pid, GetCurrentProcessId());
  ASSERT_FALSE(mine->processes.empty());
  EXPECT_EQ(to_lower_ascii(mine->processes.front()), "test_win32.exe");
  ASSERT_TRUE(mine->rect.has_value());
  EXPECT_GT(mine->rect->right, mine->rect->left);
  EXPECT_EQ(find(w.untitled), list.end());
  EXPECT_EQ(find(w.hidden), list.end());
  // Wine reads this process's token as elevated.
  EXPECT_EQ(backend->is_elevated(*mine), std::optional<bool>(true));
}

TEST(Win32UiBackend, AMinimisedWindowIsRestoredBeforeFocusing) {
  REQUIRE_WINE_DISPLAY();
  Windows w;
  ShowWindow(w.titled, SW_MINIMIZE);
  w.pump(200);
  ASSERT_TRUE(IsIconic(w.titled));
  auto backend = platform::ui::make_ui_backend();
  // A control without an element cannot be confirmed, but the window comes back.
  EXPECT_FALSE(backend->focus_control(w.info(w.titled), platform::ui::Control{}));
  w.pump(200);
  EXPECT_FALSE(IsIconic(w.titled));
}

TEST(Win32UiBackend, TypedTextArrivesAsCharactersAndReturn) {
  REQUIRE_WINE_DISPLAY();
  Windows w;
  SetForegroundWindow(w.titled);
  SetFocus(w.titled);
  w.pump(200);
  auto backend = platform::ui::make_ui_backend();
  backend->send_text("a\U0001F600\r\nb");
  const std::u16string want = u"a\U0001F600\rb";
  EXPECT_TRUE(w.pump_until([&] { return seen.chars.size() >= want.size(); }, 5000));
  EXPECT_EQ(seen.chars, want);
}

TEST(Win32UiBackend, AClickLandsAndTheCursorGoesBack) {
  REQUIRE_WINE_DISPLAY();
  Windows w;
  SetForegroundWindow(w.titled);
  SetCursorPos(20, 20);
  RECT r;
  GetWindowRect(w.titled, &r);
  auto backend = platform::ui::make_ui_backend();
  long long x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  EXPECT_EQ(backend->top_window_at(x, y), std::optional<uintptr_t>(reinterpret_cast<uintptr_t>(w.titled)));
  backend->click_point(x, y);
  EXPECT_TRUE(w.pump_until([] { return seen.clicks > 0; }, 5000));
  POINT now{};
  GetCursorPos(&now);
  EXPECT_EQ(now.x, 20);
  EXPECT_EQ(now.y, 20);
}

TEST(Win32UiBackend, WorkerAnswersThatUiAutomationIsMissing) {
  auto backend = platform::ui::make_ui_backend();
  bool ran = false;
  try {
    backend->run([&] { ran = true; }, 5);
    FAIL() << "UI Automation answered under Wine";
  } catch (const platform::ui::BackendUnavailable& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Windows UI Automation isn't available on this PC: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(ran);
}
