// The shell's file places: the Recycle Bin, the drives with their space, the
// desktop wallpaper and the user's known folders. Windows: the shell's file
// operation (IFileOperation), the drive roots, SystemParametersInfoW and
// SHGetKnownFolderPath. Linux: the
// freedesktop Trash in the home trash folder, the mounted file systems and
// the XDG user folders; the wallpaper isn't available.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelbo::platform {

struct DriveInfo {
  std::string name;   // the root: "C:\" on Windows, a mount point on Linux
  std::string label;  // "C: drive", or the mount point
  // Bytes; none when the usage cannot be read.
  std::optional<unsigned long long> free_bytes;
  std::optional<unsigned long long> total_bytes;
};

enum class KnownFolder { desktop, documents, downloads, pictures, music, videos };

class FileShell {
 public:
  virtual ~FileShell() = default;
  // Moves a file or folder where the user can restore it from. Empty on
  // success; otherwise the sentence why it stayed. Never deletes for good
  // and never asks: an item that can't be recycled stays where it is.
  virtual std::string move_to_recycle_bin(const std::string& path) = 0;
  // The drives (Windows: C: to Z: that exist) or mounted file systems.
  virtual std::vector<DriveInfo> drives() = 0;
  // Empty on success; otherwise the sentence why the system refused.
  virtual std::string set_wallpaper(const std::string& path) = 0;
  // The system's idea of the folder; none when it has none.
  virtual std::optional<std::string> known_folder(KnownFolder folder) = 0;
};

FileShell& file_shell();
void set_file_shell(std::shared_ptr<FileShell> backend);

}  // namespace pelbo::platform
