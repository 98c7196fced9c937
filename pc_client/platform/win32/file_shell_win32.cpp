// File places on Windows: the shell's delete operation with undo for the
// Recycle Bin, the drive roots with their space, the wallpaper through
// SystemParametersInfoW and the known folders through SHGetKnownFolderPath
// (which follows a folder moved into OneDrive).
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>

#include "platform/backend_slot.h"
#include "platform/file_shell.h"
#include "platform/win32/wide_text.h"

namespace pelbo::platform {
namespace {

class WindowsFileShell final : public FileShell {
 public:
  std::string move_to_recycle_bin(const std::string& path) override {
    // The operation reads wild cards in its list, so a name with one is refused.
    if (path.find_first_of("*?") != std::string::npos || path.empty()) return "There's nothing at " + path + ".";
    std::wstring from = to_wide(path);
    wchar_t full[32768];
    DWORD got = GetFullPathNameW(from.c_str(), 32768, full, nullptr);
    if (got > 0 && got < 32768) from.assign(full, got);
    from.push_back(L'\0');  // the list ends with a second NUL
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_WANTNUKEWARNING: where an item can't go to the Recycle Bin, Windows
    // asks before destroying it instead of doing so silently.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
    int result = SHFileOperationW(&op);
    if (result != 0 || op.fAnyOperationsAborted)
      return "Windows couldn't move it to the Recycle Bin (code " + std::to_string(result) + ").";
    return "";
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
