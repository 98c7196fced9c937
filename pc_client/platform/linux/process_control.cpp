#include "platform/process_control.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pelbo::platform {
namespace {

std::string proc_file(long long pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

EndResult send(long long pid, int sig) {
  // Never 0 or below: kill() would signal a whole process group, or all.
  if (pid <= 0 || pid > 0x7FFFFFFF) return {EndStatus::gone, {}};
  if (::kill(static_cast<pid_t>(pid), sig) == 0) return {EndStatus::requested, {}};
  int e = errno;
  if (e == ESRCH) return {EndStatus::gone, {}};
  if (e == EPERM) return {EndStatus::access_denied, {}};
  return {EndStatus::failed, std::strerror(e)};
}

}  // namespace

long long current_process_id() { return static_cast<long long>(::getpid()); }

std::optional<std::string> process_name(long long pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(proc_file(pid, "comm"));
  std::string name;
  if (!in || !std::getline(in, name)) return std::nullopt;
  return name;
}

bool process_running(long long pid) {
  if (pid <= 0) return false;
  std::ifstream in(proc_file(pid, "stat"));
  std::string stat;
  if (!in || !std::getline(in, stat)) return false;
  // "pid (comm) S ...": the state follows the last ")", as comm may hold one.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

EndResult request_end_process(long long pid) { return send(pid, SIGTERM); }

EndResult kill_process(long long pid) { return send(pid, SIGKILL); }

}  // namespace pelbo::platform
