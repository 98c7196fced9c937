#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>

#include "base/exception_text.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/toolkit_display.h"

namespace pelbo::tk {
namespace {

std::recursive_mutex& creation_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Tcl keeps text as UTF-8 with NUL written as C0 80; anything else invalid
// would be read as Latin-1, so it is replaced first.
Tcl_Obj* new_string(const std::string& s) {
  std::string clean = utf8::sanitize(s);
  if (clean.find('\0') != std::string::npos) {
    std::string out;
    out.reserve(clean.size() + 8);
    for (char c : clean) {
      if (c == '\0') {
        out += "\xC0\x80";
      } else {
        out += c;
      }
    }
    clean = std::move(out);
  }
  return Tcl_NewStringObj(clean.data(), static_cast<int>(clean.size()));
}

// Tcl's text back into plain UTF-8: C0 80 is NUL, and a surrogate pair
// (which Tcl 8.6 may write for characters beyond U+FFFF) one character.
std::string from_tcl(const char* s) {
  std::string in = s;
  if (in.find('\xC0') == std::string::npos && in.find('\xED') == std::string::npos) return in;
  std::string out;
  out.reserve(in.size());
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  for (size_t i = 0; i < in.size(); ++i) {
    if (byte(i) == 0xC0 && i + 1 < in.size() && byte(i + 1) == 0x80) {
      out += '\0';
      ++i;
    } else if (byte(i) == 0xED && i + 5 < in.size() && (byte(i + 1) & 0xF0) == 0xA0 && byte(i + 3) == 0xED &&
               (byte(i + 4) & 0xF0) == 0xB0) {
      char32_t hi = 0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      char32_t lo = 0xD000 | ((byte(i + 4) & 0x3F) << 6) | (byte(i + 5) & 0x3F);
      utf8::append(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
      i += 5;
    } else {
      out += in[i];
    }
  }
  return out;
}

// The Windows program folder ships Tcl's and Tk's script libraries in lib/
// beside the executable; where it does, the interpreter reads them from
// there. Elsewhere Tcl finds the system's own.
void use_bundled_libraries(Tcl_Interp* interp) {
  const fs::path lib = executable_path().parent_path() / "lib";
  const struct {
    const char* var;
    const char* folder;
    const char* script;
  } libraries[] = {{"tcl_library", "tcl8.6", "init.tcl"}, {"tk_library", "tk8.6", "tk.tcl"}};
  for (const auto& l : libraries) {
    std::error_code ec;
    if (!fs::is_regular_file(lib / l.folder / l.script, ec)) continue;
    const std::string dir = replace_all(path_utf8(lib / l.folder), "\\", "/");
    Tcl_SetVar2(interp, l.var, nullptr, dir.c_str(), TCL_GLOBAL_ONLY);
  }
}

}  // namespace

struct Interp::CallbackSlot {
  Callback fn;
  std::shared_ptr<ErrorHandler> on_error;
};

struct Interp::TimerSlot {
  std::function<void()> fn;
  std::shared_ptr<ErrorHandler> on_error;
  Tcl_TimerToken token = nullptr;
  std::string id;
  std::unordered_map<std::string, std::unique_ptr<TimerSlot>>* pending = nullptr;
};

Arg Arg::list(std::vector<Arg> items) {
  Arg a;
  a.value_ = std::move(items);
  return a;
}

Tcl_Obj* Arg::make() const {
  if (auto s = std::get_if<std::string>(&value_)) return new_string(*s);
  if (auto n = std::get_if<long long>(&value_)) return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(*n));
  if (auto x = std::get_if<double>(&value_)) return Tcl_NewDoubleObj(*x);
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const Arg& item : std::get<std::vector<Arg>>(value_)) Tcl_ListObjAppendElement(nullptr, list, item.make());
  return list;
}

std::unique_lock<std::recursive_mutex> creation_lock() { return std::unique_lock(creation_mutex()); }

std::unique_ptr<Interp> Interp::create() {
  auto lock = creation_lock();
  static std::once_flag found;
  std::call_once(found, [] { Tcl_FindExecutable(nullptr); });
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (interp == nullptr) throw TclError("Tcl could not make an interpreter.");
  use_bundled_libraries(interp);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    std::string why = from_tcl(Tcl_GetStringResult(interp));
    Tcl_DeleteInterp(interp);
    throw TclError(why.empty() ? "Tk could not start." : why);
  }
  // Before any font exists on this thread's new display connection.
  platform::prepare_toolkit_display(Tk_Display(Tk_MainWindow(interp)));
  return std::unique_ptr<Interp>(new Interp(interp));
}

namespace {
std::mutex g_reporter_mutex;
std::function<void(std::exception_ptr)> g_reporter;
}  // namespace

void set_callback_exception_reporter(std::function<void(std::exception_ptr)> reporter) {
  std::lock_guard lock(g_reporter_mutex);
  g_reporter = std::move(reporter);
}

Interp::Interp(Tcl_Interp* interp)
    : interp_(interp),
      thread_(std::this_thread::get_id()),
      on_error_(std::make_shared<ErrorHandler>([](const std::string& what) {
        // Called inside the dispatcher's catch: the exception is still current.
        std::function<void(std::exception_ptr)> reporter;
        {
          std::lock_guard lock(g_reporter_mutex);
          reporter = g_reporter;
        }
        if (reporter) reporter(std::current_exception());  // it writes the line, without secrets
        else log_line("[!] Window callback failed: " + what);
      })) {
  call({"namespace", "eval", "::pelbo", ""});
}

Interp::~Interp() {
  auto lock = creation_lock();
  // Timers go with their interpreter, as Tcl's `after` events do.
  for (auto& [id, slot] : timers_) Tcl_DeleteTimerHandler(slot->token);
  timers_.clear();
  // Windows first, while the interpreter still runs their <Destroy> bindings.
  Tcl_Obj* objv[2] = {new_string("destroy"), new_string(".")};
  for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
  if (Tk_MainWindow(interp_) != nullptr) Tcl_EvalObjv(interp_, 2, objv, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp_);
}

void Interp::check_thread() const {
  if (std::this_thread::get_id() != thread_) throw TclError("A Tk interpreter was used from another thread.");
}

std::string Interp::call(const std::vector<Arg>& argv) {
  check_thread();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(argv.size());
  for (const Arg& a : argv) {
    Tcl_Obj* o = a.make();
    Tcl_IncrRefCount(o);
    objv.push_back(o);
  }
  int code = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  std::string result = from_tcl(Tcl_GetStringResult(interp_));
  Tcl_ResetResult(interp_);
  if (code != TCL_OK) throw TclError(result);
  return result;
}

int Interp::dispatch(void* data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  // Keep the slot alive even when the callback deletes its own command.
  auto* slot = static_cast<std::shared_ptr<CallbackSlot>*>(data);
  std::shared_ptr<CallbackSlot> keep = *slot;
  try {
    std::vector<std::string> args;
    for (int i = 1; i < objc; ++i) args.push_back(from_tcl(Tcl_GetString(objv[i])));
    if (keep->fn) keep->fn(args);
  } catch (...) {
    std::string what = exception_text();
    try {
      if (keep->on_error && *keep->on_error) (*keep->on_error)(what);
    } catch (...) {
      // A failing error handler must not reach Tcl either.
    }
  }
  return TCL_OK;
}

void Interp::release(void* data) { delete static_cast<std::shared_ptr<CallbackSlot>*>(data); }

std::string Interp::command(Callback fn, const std::string& owner) {
  check_thread();
  auto slot = std::make_shared<CallbackSlot>();
  slot->fn = std::move(fn);
  slot->on_error = on_error_;
  std::string name = "::pelbo::cb" + std::to_string(++next_id_);
  Tcl_CreateObjCommand(interp_, name.c_str(), &Interp::dispatch, new std::shared_ptr<CallbackSlot>(std::move(slot)),
                       &Interp::release);
  if (!owner.empty()) {
    // <Destroy> of a toplevel also fires for each child, so the command is
    // dropped only when the event's window is the owner itself.
    auto forget = std::make_shared<std::string>();
    *forget = command([this, name, owner, forget](const std::vector<std::string>& args) {
      if (args.empty() || args[0] != owner) return;
      delete_command(name);
      delete_command(*forget);
    });
    Tcl_Obj* script = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, script, new_string(*forget));
    Tcl_ListObjAppendElement(nullptr, script, new_string("%W"));
    Tcl_IncrRefCount(script);
    std::string text = Tcl_GetString(script);
    Tcl_DecrRefCount(script);
    call({"bind", owner, "<Destroy>", "+" + text});
  }
  return name;
}

void Interp::delete_command(const std::string& name) {
  check_thread();
  Tcl_DeleteCommand(interp_, name.c_str());
}

std::string Interp::after(long long ms, std::function<void()> fn) {
  check_thread();
  auto slot = std::make_unique<TimerSlot>();
  slot->fn = std::move(fn);
  slot->on_error = on_error_;
  slot->id = "pelbo#timer" + std::to_string(++next_id_);
  slot->pending = &timers_;
  const long long wait = std::clamp(ms, 0LL, static_cast<long long>(INT_MAX));
  slot->token = Tcl_CreateTimerHandler(static_cast<int>(wait), &Interp::fire_timer, slot.get());
  std::string id = slot->id;
  timers_[id] = std::move(slot);
  return id;
}

void Interp::fire_timer(void* data) {
  auto* raw = static_cast<TimerSlot*>(data);
  // The slot leaves the pending timers first: the callback may arm or
  // cancel timers, or end the interpreter.
  std::unique_ptr<TimerSlot> slot;
  if (auto it = raw->pending->find(raw->id); it != raw->pending->end()) {
    slot = std::move(it->second);
    raw->pending->erase(it);
  }
  if (!slot) return;
  try {
    if (slot->fn) slot->fn();
  } catch (...) {
    std::string what = exception_text();
    try {
      if (slot->on_error && *slot->on_error) (*slot->on_error)(what);
    } catch (...) {
      // A failing error handler must not reach Tcl either.
    }
  }
}

void Interp::cancel_after(const std::string& id) {
  check_thread();
  auto it = timers_.find(id);
  if (it == timers_.end()) return;  // already ran or cancelled
  Tcl_DeleteTimerHandler(it->second->token);
  timers_.erase(it);
}

void Interp::run_until_closed() {
  check_thread();
  while (Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void Interp::set_error_handler(ErrorHandler handler) {
  check_thread();
  *on_error_ = std::move(handler);
}

void finish_thread() {
  auto lock = creation_lock();
  Tcl_FinalizeThread();
}

}  // namespace pelbo::tk
