// The release download: the address rules and a verified download from
// GitHub's release hosts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace pelbo::updater_skill {

// Throws UpdateError unless the address may be used. `first` marks the
// address the hub gave, as opposed to a redirect hop.
void check_download_url(const std::string& url, bool first = false);

// Called after every chunk with (bytes done, bytes announced; 0 when the
// server gave no length).
using DownloadProgress = std::function<void(long long done, long long announced)>;

// Downloads `url` to `target` through a ".part" file that takes the final
// name when complete, and gives the SHA-256 of what was written as 64
// lower-case hexadecimal digits. Throws UpdateError; no ".part" file is
// left in any case.
std::string _download_file(const std::string& url, const std::filesystem::path& target, long long cap,
                           const DownloadProgress& progress = {}, const Clock& clock = system_clock());

struct ReleaseCheck;

// Where a release's zip is kept once downloaded: "v<version>" in the
// updates folder, under the asset's name.
std::filesystem::path release_download_path(const std::string& version);
// Downloads a checked release there and compares its digest with the
// hub's; a zip that does not match is deleted and refused (UpdateError).
// Gives the zip's path.
std::filesystem::path download_release(const ReleaseCheck& release, const DownloadProgress& progress = {},
                                       const Clock& clock = system_clock());

// A downloader of the same contract as _download_file.
using Downloader = std::function<std::string(const std::string& url, const std::filesystem::path& target, long long cap,
                                             const DownloadProgress& progress)>;
// The same, to `target` through `download`.
void download_release_to(const ReleaseCheck& release, const std::filesystem::path& target, const Downloader& download,
                         const DownloadProgress& progress = {});

// For tests: the CA file that replaces the system's, and "host:port:addr:port"
// entries that send a host's connections to another address. Empty restores.
void set_download_test_route(const std::filesystem::path& ca_file, const std::vector<std::string>& connect_to);

}  // namespace pelbo::updater_skill
