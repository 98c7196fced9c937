// The hub's address: its parts, the address its name last resolved to
// (hub_address.json), and name lookups that may be slow.
//
// A lookup runs on a thread of its own so that a caller can give up on it
// after DNS_FAST_TIMEOUT_SEC and dial the saved address instead, while the
// late answer still refreshes the saved one.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace pelbo {

inline constexpr double DNS_FAST_TIMEOUT_SEC = 2.5;

// hub_address.json in the data folder.
std::filesystem::path HUB_ADDRESS_CACHE();

// A ws://, wss://, http:// or https:// address taken apart.
struct HubAddress {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  std::string port;    // the address's own, else 443 or 80
  std::string target;  // path and query, "/" when empty
  bool tls = false;
  bool explicit_port = false;
};
std::optional<HubAddress> parse_hub_address(const std::string& url);

bool is_ip_address(const std::string& text);
// A real host name: not empty, not "localhost", not an IP address. Only such
// hosts go through the fast lookup and have an address saved.
bool is_named_host(const std::string& host);

// Whether a proxy is configured for "https", "wss" or "all" traffic; none
// when the settings cannot be read. `env` reads one environment variable.
std::optional<bool> proxy_configured(const std::function<std::optional<std::string>(const std::string&)>& env);

// The address saved in `file` for `host`: none when the file is missing or
// not a JSON object, names another host, or holds no valid IP address.
std::optional<std::string> read_saved_address(const std::filesystem::path& file, const std::string& host);

// The saved address of the hub's host, kept in memory and in the file.
// Safe to use from any thread.
class HubAddressCache {
 public:
  explicit HubAddressCache(std::filesystem::path file, const Clock& clock = system_clock());

  // The address saved for `host`: the one in memory when it names this host,
  // else the file's when it holds this host and a valid IP address.
  std::optional<std::string> saved(const std::string& host);
  // Keeps the pair and writes the file, unless it already holds exactly this.
  void save(const std::string& host, const std::string& ip);

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
  const Clock& clock_;
  std::optional<std::pair<std::string, std::string>> memory_;
};

struct LookupAnswer {
  std::vector<std::string> addresses;  // IP addresses as text, in the resolver's order
  std::string error;                   // empty on success
  bool ok() const { return error.empty(); }
};

// A blocking lookup of host and port for stream sockets.
using Resolver = std::function<LookupAnswer(const std::string& host, const std::string& port, bool ipv4_only)>;
LookupAnswer system_resolve(const std::string& host, const std::string& port, bool ipv4_only);

// One lookup running on its own thread. The thread owns the lookup's state,
// so the caller may drop it and go on.
class NameLookup {
 public:
  // `on_success` runs on the lookup's thread whenever the lookup succeeds,
  // also after every waiter gave up.
  static std::shared_ptr<NameLookup> start(Resolver resolver, std::string host, std::string port, bool ipv4_only,
                                           std::function<void(const LookupAnswer&)> on_success = {});

  std::optional<LookupAnswer> result() const;
  // `wake` is called once when the answer arrives (at once when it is there);
  // an empty function removes it. Once removed it is never called.
  void set_waker(std::function<void()> wake);
  // Waits up to `seconds` of real time; for callers without an event loop.
  std::optional<LookupAnswer> wait_for(double seconds);

 private:
  void finish(LookupAnswer answer);

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<LookupAnswer> answer_;
  std::function<void()> waker_;
};

}  // namespace pelbo
