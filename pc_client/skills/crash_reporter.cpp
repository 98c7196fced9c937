#include "skills/crash_reporter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "base/exception_text.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "config.h"
#include "skills/secret_scrub.h"
#include "skills/throw_trace.h"
#include "skills/updater_hub.h"
#include "version.h"

namespace pelbo::updater_skill {

namespace {

std::string demangle(const char* name) {
#if defined(__GLIBCXX__)
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string readable = status == 0 && out ? out : name;
  std::free(out);
  return readable;
#else
  return name;
#endif
}

std::string type_name_of_current() {
#if defined(__GLIBCXX__)
  if (const std::type_info* t = abi::__cxa_current_exception_type()) return demangle(t->name());
#endif
  return "unknown exception";
}

struct Link {
  std::string type;
  std::string message;
  std::vector<TraceFrame> frames;
};

// The exception and its nested causes, outermost first.
std::vector<Link> chain_of(std::exception_ptr error) {
  std::vector<Link> chain;
  while (error && chain.size() < 10) {
    Link link;
    link.frames = throw_trace(error);
    std::exception_ptr cause;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      link.type = type_name_of_current();
      link.message = e.what();
      if (auto* nested = dynamic_cast<const std::nested_exception*>(&e)) cause = nested->nested_ptr();
    } catch (...) {
      link.type = type_name_of_current();
    }
    chain.push_back(std::move(link));
    error = cause;
  }
  return chain;
}

// A cancelled wait: what a coroutine or operation that is told to stop
// ends with. Never reported.
bool is_cancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return e.code() == std::errc::operation_canceled;
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::system::errc::operation_canceled;
  } catch (...) {
  }
  return false;
}

std::string hex(uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

bool runtime_module(const std::string& module) {
  for (const char* prefix : {"libstdc++", "libgcc_s", "libc.", "libc-"})
    if (module.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string current_thread_name() {
#ifdef _WIN32
  return "thread " + std::to_string(GetCurrentThreadId());
#else
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "";
  return buf;
#endif
}

std::string runtime_version() {
#if defined(__clang__)
  return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#elif defined(_MSC_VER)
  return "MSVC " + std::to_string(_MSC_FULL_VER);
#else
  return "C++";
#endif
}

struct Done {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void set() {
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  }
  void wait_for(double seconds) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; });
  }
};

}  // namespace

bool telemetry_enabled(const std::optional<std::string>& setting) {
  if (!setting) return true;
  std::string v = to_lower_ascii(trim(*setting));
  for (const char* off : {"off", "0", "false", "no", "none", "disabled"})
    if (v == off) return false;
  return true;
}

bool telemetry_enabled() { return telemetry_enabled(config::config().env("PELBO_TELEMETRY")); }

std::optional<Failure> describe_exception(std::exception_ptr error) {
  if (!error || is_cancellation(error)) return std::nullopt;
  std::vector<Link> chain = chain_of(error);
  Failure f;
  f.type = chain.front().type;
  f.message = chain.front().message;
  // Causes first, each with where it was thrown, the failure's own line last.
  std::string stack;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!stack.empty()) stack += "\nThe failure above caused the one below:\n\n";
    if (!it->frames.empty()) {
      stack += "Thrown at (innermost first):\n";
      for (const TraceFrame& fr : it->frames) {
        stack += "  " + fr.module + "+" + hex(fr.offset);
        if (!fr.function.empty()) stack += " " + demangle(fr.function.c_str());
        stack += "\n";
      }
    }
    stack += it->type + ": " + it->message + "\n";
  }
  f.stack = stack;
  for (const TraceFrame& fr : chain.front().frames) {
    if (runtime_module(fr.module)) continue;
    f.frame = fr.module + ":" + hex(fr.offset);
    break;
  }
  return f;
}

std::string fingerprint(const Failure& failure) {
  std::string text = failure.type + "|" + failure.frame;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

struct CrashReporter::State {
  std::mutex lock;  // the report lock: the ledger and the lists below
  std::vector<double> recent;
  std::map<std::string, double> seen;
};

CrashReporter::CrashReporter(ReporterOptions options) : options_(std::move(options)), state_(std::make_shared<State>()) {
  if (!options_.clock) options_.clock = &system_clock();
  if (!options_.ledger) options_.ledger = [] { return program_paths().data_dir / CRASH_FILE; };
  if (!options_.hub) options_.hub = [] { return _hub(); };
  if (!options_.telemetry) options_.telemetry = [] { return telemetry_enabled(); };
}

bool CrashReporter::_allow_report(const std::string& fp) {
  std::lock_guard lock(state_->lock);
  const double now = options_.clock->wall();
  const auto young = [&](double t) { return now - t < REPORT_WINDOW_SEC; };
  const std::filesystem::path path = options_.ledger();
  Json ledger = _read_json(path, Json::object());
  if (!ledger.is_object()) ledger = Json::object();

  std::vector<double> sent;
  if (const Json& s = member(ledger, "sent"); s.is_array())
    for (const Json& t : s)
      if (t.is_number()) sent.push_back(t.get<double>());
  sent.insert(sent.end(), state_->recent.begin(), state_->recent.end());
  std::erase_if(sent, [&](double t) { return !young(t); });
  std::sort(sent.begin(), sent.end());
  sent.erase(std::unique(sent.begin(), sent.end()), sent.end());

  Json seen = Json::object();
  if (const Json& s = member(ledger, "seen"); s.is_object())
    for (const auto& [k, v] : s.items())
      if (v.is_number() && young(v.get<double>())) seen[k] = v.get<double>();
  for (const auto& [k, t] : state_->seen)
    if (young(t)) seen[k] = t;

  if (sent.size() >= size_t(REPORT_MAX_PER_HOUR) || seen.contains(fp)) return false;

  sent.push_back(now);
  seen[fp] = now;
  state_->recent = sent;
  for (const auto& [k, v] : seen.items()) state_->seen[k] = v.get<double>();
  size_t keep = std::min(sent.size(), size_t(REPORT_MAX_PER_HOUR));
  Json out = Json::object();
  out["sent"] = std::vector<double>(sent.end() - keep, sent.end());
  out["seen"] = seen;
  _write_json(path, out);
  return true;
}

Json CrashReporter::build_report(const Failure& failure, const Json& context) const {
  Json ctx = Json::object();
  ctx["cpp_runtime"] = runtime_version();
  ctx["frozen"] = program_paths().packaged;
#ifdef _WIN32
  ctx["os"] = "win32";
#else
  ctx["os"] = "linux";
#endif
  ctx["thread"] = current_thread_name();
  if (context.is_object())
    for (const auto& [k, v] : context.items())
      ctx[k] = utf8::substr(scrub_for_report(text(v)), 0, CONTEXT_VALUE_CHARS);
  Json report = Json::object();
  report["source"] = "pc";
  report["version"] = version::current_version();
  report["message"] = _clip(scrub_for_report(failure.type + ": " + failure.message), MESSAGE_CHARS);
  report["stack"] = _clip(scrub_for_report(failure.stack), STACK_CHARS);
  report["context"] = std::move(ctx);
  return report;
}

bool CrashReporter::report(const Failure& failure, const Json& context, bool wait) {
  try {
    if (!options_.telemetry() || failure.type.empty()) return false;
    if (options_.hub().second.empty()) return false;
    if (!_allow_report(fingerprint(failure))) return false;
    Json body = build_report(failure, context);
    auto done = std::make_shared<Done>();
    // The send owns copies of all it needs: it may outlive this reporter.
    spawn_thread("pelbo-crash-report", [done, body = std::move(body), hub = options_.hub] {
      try {
        auto [base, key] = hub();
        if (!base.empty() && !key.empty()) _http_json("POST", base + "/api/v1/errors", key, body, REPORT_TIMEOUT);
      } catch (...) {
        // A report that does not arrive is dropped.
      }
      done->set();
    }).detach();
    if (wait) done->wait_for(REPORT_TIMEOUT + 1);
    return true;
  } catch (...) {
    return false;
  }
}

bool CrashReporter::report(std::exception_ptr error, const Json& context, bool wait) {
  try {
    auto failure = describe_exception(error);
    return failure && report(*failure, context, wait);
  } catch (...) {
    return false;
  }
}

CrashReporter& crash_reporter() {
  static CrashReporter reporter;
  return reporter;
}

bool report_exception(std::exception_ptr error, const Json& context, bool wait) {
  return crash_reporter().report(error, context, wait);
}

bool report_exception(const Failure& failure, const Json& context, bool wait) {
  return crash_reporter().report(failure, context, wait);
}

namespace {

std::atomic<bool> g_installed{false};
std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
  static std::atomic<bool> entered{false};
  if (!entered.exchange(true)) {
    try {
      report_exception(std::current_exception(), nullptr, true);
    } catch (...) {
    }
  }
  // The previous handler writes the failure to the error stream and ends
  // the process; it runs last because it does not come back.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void report_callback_exception(std::exception_ptr error) {
  if (!g_installed) return;
  try {
    log_line("[!] Window callback failed: " + scrub_secrets(exception_text(error)));
  } catch (...) {
  }
  try {
    report_exception(error, Json{{"where", "window"}});
  } catch (...) {
  }
}

bool install_crash_reporter() {
  if (g_installed.exchange(true)) return true;
  try {
    enable_throw_traces();
    g_previous_terminate = std::set_terminate(on_terminate);
    set_thread_error_handler([](const std::string& name, std::exception_ptr error) {
      // The line the threads wrote before (without its secrets), then the report.
      try {
        log_line("[-] Thread " + name + " failed: " + scrub_secrets(exception_text(error)));
      } catch (...) {
      }
      report_exception(error, Json{{"thread", name}});
    });
  } catch (...) {
    // The program runs on without the hooks that could not be set.
  }
  return true;
}

}  // namespace pelbo::updater_skill
