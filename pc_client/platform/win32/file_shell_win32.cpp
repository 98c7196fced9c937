// File places on Windows: the shell's file operation for the Recycle Bin
// (never a delete for good), the drive roots with their space, the wallpaper
// through SystemParametersInfoW and the known folders through
// SHGetKnownFolderPath (which follows a folder moved into OneDrive).
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <knownfolders.h>

#include <atomic>
#include <cstdio>

#include "base/thread.h"
#include "platform/backend_slot.h"
#include "platform/file_shell.h"
#include "platform/win32/recycle_guard.h"
#include "platform/win32/wide_text.h"

namespace pelbo::platform {

namespace win32 {

HRESULT before_delete(DWORD transfer_flags, RecycleRecord& record) {
  // With recycling asked for, the shell sets this flag on an item it will
  // recycle; without it the item would be destroyed.
  if (transfer_flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
  record.refused_permanent = true;
  return HRESULT_FROM_WIN32(ERROR_CANCELLED);
}

void after_delete(HRESULT result, bool item_in_bin, RecycleRecord& record) {
  record.delete_result = result;
  record.landed_in_bin = item_in_bin;
}

std::string recycle_answer(HRESULT performed, bool aborted, const RecycleRecord& record) {
  if (record.refused_permanent)
    return "Windows can't put it in the Recycle Bin (its drive has no bin, or it's too big for it), so it was left "
           "where it is.";
  if (record.delete_result && SUCCEEDED(*record.delete_result) && !record.landed_in_bin)
    return "Windows deleted it without putting it in the Recycle Bin.";
  if (SUCCEEDED(performed) && !aborted && record.landed_in_bin) return "";
  HRESULT code = FAILED(performed) ? performed
                 : record.delete_result && FAILED(*record.delete_result) ? *record.delete_result
                                                                         : E_FAIL;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string("Windows couldn't move it to the Recycle Bin (code ") + hex + ").";
}

}  // namespace win32

namespace {

// The sink the shell reports each step to; only the delete steps matter.
class RecycleSink final : public IFileOperationProgressSink {
 public:
  win32::RecycleRecord record;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The sink lives on the stack of the operation it watches.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    return win32::before_delete(flags, record);
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result, IShellItem* in_bin) override {
    win32::after_delete(result, in_bin != nullptr, record);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Releases a COM pointer when it goes out of scope.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
};

// One item to the Recycle Bin through the shell's file operation, on a
// thread of its own with a single-threaded apartment, as the operation
// requires. No dialog: no confirmation, progress or error window, and no
// question before a delete for good, which the sink stops instead.
std::string recycle_one(const std::wstring& full_path) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return "Windows couldn't start its file operation.";
  std::string answer;
  {
    RecycleSink sink;  // outlives the operation, which holds it until released
    ComRef<IFileOperation> op;
    ComRef<IShellItem> item;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                  reinterpret_cast<void**>(&op.p));
    const DWORD flags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOFX_EARLYFAILURE;
    // Windows 7 knows no FOFX_RECYCLEONDELETE; FOF_ALLOWUNDO alone recycles there.
    if (SUCCEEDED(hr) && FAILED(op.p->SetOperationFlags(flags | FOFX_RECYCLEONDELETE)))
      hr = op.p->SetOperationFlags(flags);
    if (SUCCEEDED(hr))
      hr = SHCreateItemFromParsingName(full_path.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item.p));
    if (SUCCEEDED(hr)) hr = op.p->DeleteItem(item.p, &sink);
    if (SUCCEEDED(hr)) hr = op.p->PerformOperations();
    BOOL aborted = FALSE;
    if (op.p && FAILED(op.p->GetAnyOperationsAborted(&aborted))) aborted = TRUE;
    answer = win32::recycle_answer(hr, aborted != FALSE, sink.record);
  }
  CoUninitialize();
  return answer;
}

class WindowsFileShell final : public FileShell {
 public:
  std::string move_to_recycle_bin(const std::string& path) override {
    // Windows file names hold no wild cards; a path with one names nothing.
    if (path.find_first_of("*?") != std::string::npos || path.empty()) return "There's nothing at " + path + ".";
    std::wstring from = to_wide(path);
    std::wstring full(32768, L'\0');
    DWORD got = GetFullPathNameW(from.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got > 0 && got < full.size()) from.assign(full.data(), got);
    std::string answer = "Windows couldn't move it to the Recycle Bin.";
    spawn_thread("pelbo-recycle", [&] { answer = recycle_one(from); }).join();
    return answer;
  }

  std::vector<DriveInfo> drives() override {
    std::vector<DriveInfo> out;
    const DWORD mask = GetLogicalDrives();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      if (!(mask & (1u << (letter - 'A')))) continue;
      const std::string root = std::string(1, letter) + ":\\";
      const std::wstring wroot = to_wide(root);
      if (GetFileAttributesW(wroot.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      DriveInfo d{root, std::string(1, letter) + ": drive", std::nullopt, std::nullopt};
      ULARGE_INTEGER avail{}, total{}, free{};
      if (GetDiskFreeSpaceExW(wroot.c_str(), &avail, &total, &free)) {
        d.free_bytes = free.QuadPart;
        d.total_bytes = total.QuadPart;
      }
      out.push_back(d);
    }
    return out;
  }

  std::string set_wallpaper(const std::string& path) override {
    std::wstring wide = to_wide(path);
    if (!SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, wide.data(), SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE))
      return "Windows didn't accept that picture as the wallpaper.";
    return "";
  }

  std::optional<std::string> known_folder(KnownFolder folder) override {
    const KNOWNFOLDERID& id = folder == KnownFolder::desktop     ? FOLDERID_Desktop
                              : folder == KnownFolder::documents ? FOLDERID_Documents
                              : folder == KnownFolder::downloads ? FOLDERID_Downloads
                              : folder == KnownFolder::pictures  ? FOLDERID_Pictures
                              : folder == KnownFolder::music     ? FOLDERID_Music
                                                                 : FOLDERID_Videos;
    PWSTR path = nullptr;
    std::optional<std::string> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = from_wide(path);
    CoTaskMemFree(path);
    return out;
  }
};

BackendSlot<FileShell> slot([]() -> std::shared_ptr<FileShell> { return std::make_shared<WindowsFileShell>(); });

}  // namespace

FileShell& file_shell() { return slot.get(); }
void set_file_shell(std::shared_ptr<FileShell> backend) { slot.set(std::move(backend)); }

}  // namespace pelbo::platform
