// C++ over the Tcl/Tk C API.
//
// Every Tcl command runs through Tcl_EvalObjv with each argument its own
// Tcl_Obj: text from outside is always one word of data and never parsed as
// a script, so a message holding "[exec ...]", braces or backslashes is shown
// as it is. There is no call here that takes a script.
//
// An interpreter belongs to the thread that made it (Tcl's rule); every call
// from another thread fails with TclError. Creating and deleting an
// interpreter, and building its first windows, happen under one process-wide
// lock: several threads initialising Tk on X11 at once crash it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace pelbo::tk {

class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One word of a Tcl command: a text, a whole number, a real number or a list.
class Arg {
 public:
  Arg(const char* s) : value_(std::string(s)) {}
  Arg(std::string_view s) : value_(std::string(s)) {}
  Arg(const std::string& s) : value_(s) {}
  Arg(int n) : value_(static_cast<long long>(n)) {}
  Arg(long long n) : value_(n) {}
  Arg(double x) : value_(x) {}

  // A Tcl list of the given words, such as a font {"Segoe UI" 10 bold}.
  static Arg list(std::vector<Arg> items);

  // A new Tcl object holding the value (reference count 0).
  Tcl_Obj* make() const;

 private:
  Arg() = default;
  std::variant<std::string, long long, double, std::vector<Arg>> value_;
};

inline Arg list(std::vector<Arg> items) { return Arg::list(std::move(items)); }

// Holds the process-wide lock around creating and deleting interpreters and
// building their first windows. The lock is recursive: Interp::create and
// ~Interp take it too, inside a caller's hold.
std::unique_lock<std::recursive_mutex> creation_lock();

// A C++ callback made into a Tcl command; gets the command's arguments.
using Callback = std::function<void(const std::vector<std::string>& args)>;
// Receives the text of an exception that escaped a callback.
using ErrorHandler = std::function<void(const std::string& what)>;

// Where the default error handler hands the escaped exception instead of
// logging it (the crash reporter installs itself here and writes the line
// without its secrets); an empty function removes it.
void set_callback_exception_reporter(std::function<void(std::exception_ptr)> reporter);

class Interp {
 public:
  // A Tcl interpreter with Tk loaded, on the calling thread, made under the
  // creation lock. Throws TclError when Tcl or Tk cannot start (no display).
  static std::unique_ptr<Interp> create();
  // Deletes the interpreter and its windows under the creation lock. Must
  // run on the interpreter's thread.
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  // Runs one command, each argument one word; gives the command's result.
  // Throws TclError with Tcl's message when the command fails.
  std::string call(const std::vector<Arg>& argv);

  // Makes `fn` a Tcl command and gives its name, for -command options and
  // bindings. Anything `fn` throws is caught and handed to the error
  // handler; Tcl only ever sees success. The command lives until the
  // interpreter is deleted, delete_command is called, or, when `owner` names
  // a widget, that widget is destroyed.
  std::string command(Callback fn, const std::string& owner = {});
  void delete_command(const std::string& name);

  // Runs `fn` once, `ms` milliseconds from now, on this thread's event
  // loop (a Tcl timer, as `after` makes; it goes with the interpreter).
  // Anything `fn` throws goes to the error handler. Gives the timer's id for
  // cancel_after.
  std::string after(long long ms, std::function<void()> fn);
  void cancel_after(const std::string& id);

  // Processes events until this thread has no Tk main window left.
  void run_until_closed();

  // Replaces where callback failures go (by default a log line).
  void set_error_handler(ErrorHandler handler);

  // The raw interpreter, for the few Tk C calls that take one (photos).
  Tcl_Interp* raw() const { return interp_; }
  std::thread::id thread() const { return thread_; }

 private:
  struct CallbackSlot;
  struct TimerSlot;
  Interp(Tcl_Interp* interp);
  static void fire_timer(void* data);
  void check_thread() const;
  static int dispatch(void* data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  static void release(void* data);

  Tcl_Interp* interp_;
  std::thread::id thread_;
  std::shared_ptr<ErrorHandler> on_error_;
  std::uint64_t next_id_ = 0;
  // The timers not yet run, by id: Tcl's timer handlers, with no command and
  // no script made for each (the window's pump arms one many times a
  // second).
  std::unordered_map<std::string, std::unique_ptr<TimerSlot>> timers_;
};

// Per-thread clean-up of Tcl and Tk (their thread data and this thread's X
// connection), under the creation lock. A thread that used Tk calls it last,
// after its interpreters are gone.
void finish_thread();

}  // namespace pelbo::tk
