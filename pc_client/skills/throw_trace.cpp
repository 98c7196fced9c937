#include "skills/throw_trace.h"

#include <atomic>
#include <type_traits>
#include <typeinfo>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELBO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELBO_SANITIZED 1
#endif

// The sanitizers hook throws themselves; leave them alone there.
#if defined(__GLIBC__) && defined(__GLIBCXX__) && !defined(PELBO_SANITIZED)
#define PELBO_THROW_TRACES 1
#include <dlfcn.h>
#include <execinfo.h>
#include <cstdlib>
#elif defined(_WIN32) && defined(__GLIBCXX__) && !defined(PELBO_SANITIZED)
// mingw-w64: libstdc++ is a DLL here, and the program's own definition of
// the throw function serves every throw the program's code makes.
#define PELBO_THROW_TRACES 1
#include <windows.h>
#include <cstdlib>
#endif

namespace pelbo::updater_skill {

namespace {

std::atomic<bool> g_enabled{false};

#ifdef PELBO_THROW_TRACES
constexpr int MAX_FRAMES = 40;
constexpr int RING = 8;

struct Record {
  const void* object = nullptr;
  const std::type_info* type = nullptr;
  void* pcs[MAX_FRAMES];
  int count = 0;
};

struct Ring {
  Record records[RING];
  int next = 0;
};

// Nothing with a destructor lives in thread-local storage: the Windows
// runtime may free that storage before it runs such destructors.
static_assert(std::is_trivially_destructible_v<Ring>);
thread_local Ring t_ring;
#endif

}  // namespace

void enable_throw_traces() { g_enabled = true; }

#ifdef PELBO_THROW_TRACES

namespace {

[[gnu::noinline]] void record_throw(void* object, void* type) {
  Record& r = t_ring.records[t_ring.next];
  t_ring.next = (t_ring.next + 1) % RING;
  r.object = object;
  r.type = static_cast<const std::type_info*>(type);
  // Leave out this function and the throw hook.
#ifdef _WIN32
  r.count = RtlCaptureStackBackTrace(2, MAX_FRAMES, r.pcs, nullptr);
#else
  void* pcs[MAX_FRAMES + 2];
  int n = backtrace(pcs, MAX_FRAMES + 2);
  r.count = 0;
  for (int i = 2; i < n; ++i) r.pcs[r.count++] = pcs[i];
#endif
}

// The module that holds `pc` and the offset of `pc` in it.
TraceFrame frame_at(uintptr_t pc) {
  TraceFrame f;
  f.module = "?";
  f.offset = pc;
#ifdef _WIN32
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(pc), &module)) {
    wchar_t name[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
    std::string path;
    // Module names are ASCII in practice; anything else shows as '?'.
    for (DWORD i = 0; i < n; ++i) path += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    f.module = path.substr(path.find_last_of("\\/") + 1);
    f.offset = pc - reinterpret_cast<uintptr_t>(module);
  }
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    f.module = path.substr(path.find_last_of('/') + 1);
    f.offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (info.dli_sname) f.function = info.dli_sname;
  }
#endif
  return f;
}

}  // namespace

std::vector<TraceFrame> throw_trace(std::exception_ptr error) {
  std::vector<TraceFrame> frames;
  if (!error) return frames;
  const void* object = nullptr;
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    object = dynamic_cast<const void*>(&e);
    type = &typeid(e);
  } catch (...) {
    return frames;
  }
  // The newest record of this object.
  for (int k = 1; k <= RING; ++k) {
    const Record& r = t_ring.records[(t_ring.next - k + RING) % RING];
    if (r.object != object || !r.type || *r.type != *type) continue;
    // A return address points after the call; look up the call itself.
    for (int i = 0; i < r.count; ++i) frames.push_back(frame_at(reinterpret_cast<uintptr_t>(r.pcs[i]) - 1));
    break;
  }
  return frames;
}

}  // namespace pelbo::updater_skill

// Every throw passes here first; the runtime's own throw then goes on as usual.
// (The type is declared as the compiler itself declares this function.)
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
#ifdef _WIN32
  static const Throw real =
      reinterpret_cast<Throw>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"libstdc++-6.dll"), "__cxa_throw")));
#else
  static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
#endif
  if (pelbo::updater_skill::g_enabled.load(std::memory_order_relaxed)) pelbo::updater_skill::record_throw(object, type);
  if (!real) std::abort();
  real(object, type, destroy);
  std::abort();
}

#else

std::vector<TraceFrame> throw_trace(std::exception_ptr) { return {}; }

}  // namespace pelbo::updater_skill

#endif
