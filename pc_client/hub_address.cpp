#include "hub_address.h"

#include <chrono>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/thread.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace pelbo {

std::filesystem::path HUB_ADDRESS_CACHE() { return program_paths().data_dir / "hub_address.json"; }

std::optional<HubAddress> parse_hub_address(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  HubAddress a;
  a.scheme = to_lower_ascii(url.substr(0, sep));
  if (a.scheme == "wss" || a.scheme == "https") a.tls = true;
  else if (a.scheme != "ws" && a.scheme != "http") return std::nullopt;
  std::string rest = url.substr(sep + 3);
  size_t path_at = rest.find_first_of("/?");
  std::string authority = rest.substr(0, path_at);
  a.target = path_at == std::string::npos ? "/" : rest.substr(path_at);
  if (!a.target.empty() && a.target[0] == '?') a.target = "/" + a.target;
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    a.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else {
    size_t colon = authority.rfind(':');
    a.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) return std::nullopt;
    a.port = port;
    a.explicit_port = true;
  } else {
    a.port = a.tls ? "443" : "80";
  }
  return a;
}

bool is_ip_address(const std::string& text) {
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool is_named_host(const std::string& host) {
  return !host.empty() && !iequals_ascii(host, "localhost") && !is_ip_address(host);
}

std::optional<bool> proxy_configured(const std::function<std::optional<std::string>(const std::string&)>& env) {
  for (const char* name : {"https_proxy", "wss_proxy", "all_proxy"}) {
    for (const std::string& key : {std::string(name), to_upper_ascii(name)}) {
      auto v = env(key);
      if (v && !trim(*v).empty()) return true;
    }
  }
  return false;
}

HubAddressCache::HubAddressCache(std::filesystem::path file, const Clock& clock)
    : file_(std::move(file)), clock_(clock) {}

std::optional<std::string> read_saved_address(const std::filesystem::path& file, const std::string& host) {
  auto data = read_file(file);
  if (!data) return std::nullopt;
  auto j = parse_json(*data);
  if (!j || !j->is_object()) return std::nullopt;
  const Json& h = member(*j, "host");
  const Json& ip = member(*j, "ip");
  if (!h.is_string() || h.get<std::string>() != host || !ip.is_string() || !is_ip_address(ip.get<std::string>()))
    return std::nullopt;
  return ip.get<std::string>();
}

std::optional<std::string> HubAddressCache::saved(const std::string& host) {
  std::lock_guard lock(mutex_);
  if (memory_ && memory_->first == host) return memory_->second;
  auto ip = read_saved_address(file_, host);
  if (!ip) return std::nullopt;
  memory_ = std::make_pair(host, *ip);
  return memory_->second;
}

void HubAddressCache::save(const std::string& host, const std::string& ip) {
  std::lock_guard lock(mutex_);
  if (memory_ && memory_->first == host && memory_->second == ip) return;
  memory_ = std::make_pair(host, ip);
  Json record{{"host", host}, {"ip", ip}, {"resolved_at", clock_.wall()}};
  write_file_atomic(file_, dump_json(record, 2));  // a failed write only costs the fallback
}

LookupAnswer system_resolve(const std::string& host, const std::string& port, bool ipv4_only) {
  addrinfo hints{};
  hints.ai_family = ipv4_only ? AF_INET : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  LookupAnswer answer;
  if (rc != 0) {
#ifdef _WIN32
    answer.error = "getaddrinfo failed (" + std::to_string(rc) + ")";
#else
    answer.error = gai_strerror(rc);
#endif
    return answer;
  }
  for (addrinfo* p = list; p; p = p->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr = p->ai_family == AF_INET
                           ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr)
                           : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
    if (inet_ntop(p->ai_family, addr, text, sizeof(text))) answer.addresses.emplace_back(text);
  }
  freeaddrinfo(list);
  return answer;
}

std::shared_ptr<NameLookup> NameLookup::start(Resolver resolver, std::string host, std::string port, bool ipv4_only,
                                              std::function<void(const LookupAnswer&)> on_success) {
  auto lookup = std::make_shared<NameLookup>();
  if (!resolver) resolver = system_resolve;
  spawn_thread("pelbo-dns", [lookup, resolver = std::move(resolver), host = std::move(host), port = std::move(port), ipv4_only,
               on_success = std::move(on_success)] {
    LookupAnswer answer;
    try {
      answer = resolver(host, port, ipv4_only);
    } catch (const std::exception& e) {
      answer.error = e.what();
    }
    if (answer.ok() && on_success) {
      try {
        on_success(answer);
      } catch (...) {
      }
    }
    lookup->finish(std::move(answer));
  }).detach();
  return lookup;
}

void NameLookup::finish(LookupAnswer answer) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    wake = std::move(waker_);
    waker_ = nullptr;
    // Waking under the lock keeps a removed waker from ever being called.
    if (wake) wake();
  }
  done_.notify_all();
}

std::optional<LookupAnswer> NameLookup::result() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

void NameLookup::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (answer_ && wake) {
    wake();
    return;
  }
  waker_ = std::move(wake);
}

std::optional<LookupAnswer> NameLookup::wait_for(double seconds) {
  std::unique_lock lock(mutex_);
  done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return answer_.has_value(); });
  return answer_;
}

}  // namespace pelbo
