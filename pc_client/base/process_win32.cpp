// ProcessRunner on Windows: CreateProcessW with a quoted command line. The
// child inherits only its three standard handles and runs in a job object
// of its own, so a time-out ends it with every descendant.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <future>
#include <mutex>
#include <set>
#include <utility>

#include "base/files_win32.h"
#include "base/process.h"
#include "base/thread.h"
#include "base/utf8.h"

namespace pelbo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the output is still read after the tree was ended (something
// outside the job may hold the pipes open).
constexpr auto DRAIN_AFTER_KILL = std::chrono::milliseconds(2000);

std::wstring wide(std::string_view s) {
  std::u16string u = utf8::to_utf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view s) {
  return utf8::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = wchar_t(std::towupper(c));
  return s;
}

std::optional<std::wstring> env_var(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::vector<std::wstring> split_list(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring item = list.substr(start, end - start);
    item.erase(std::remove(item.begin(), item.end(), L'"'), item.end());
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

bool is_file(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A name with a folder in it is taken as it is; a bare name is looked up
// in the PATH folders (never the working folder). Either is tried as
// given when it has an extension, then with each PATHEXT ending.
std::optional<std::wstring> search_path(const std::wstring& name, const std::wstring& path_list) {
  if (name.empty()) return std::nullopt;
  std::vector<std::wstring> exts = split_list(env_var(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD"));
  size_t base = name.find_last_of(L"\\/:");
  bool has_folder = base != std::wstring::npos;
  bool has_ext = name.find(L'.', has_folder ? base + 1 : 0) != std::wstring::npos;
  auto try_at = [&](const std::wstring& stem) -> std::optional<std::wstring> {
    if (has_ext && is_file(stem)) return stem;
    for (auto& ext : exts)
      if (is_file(stem + ext)) return stem + ext;
    return std::nullopt;
  };
  if (has_folder) return try_at(name);
  for (auto& dir : split_list(path_list)) {
    wchar_t last = dir.back();
    if (auto found = try_at(dir + (last == L'\\' || last == L'/' ? L"" : L"\\") + name)) return found;
  }
  return std::nullopt;
}

// The child's environment block: ours with the changes, sorted by name as
// Windows expects. Names compare without regard to case.
std::wstring environment_block(const std::map<std::string, std::string>& overlay,
                               const std::vector<std::string>& removed) {
  std::set<std::wstring> drop;
  for (auto& key : removed) drop.insert(upper(wide(key)));
  for (auto& [key, value] : overlay) drop.insert(upper(wide(key)));
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      // Entries like "=C:=C:\dir" (a drive's folder) start with '='.
      std::wstring key = entry.substr(0, entry.find(L'=', 1));
      if (!drop.count(upper(key))) entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (auto& [key, value] : overlay) entries.push_back(wide(key) + L"=" + wide(value));
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(a.substr(0, a.find(L'=', 1))) < upper(b.substr(0, b.find(L'=', 1)));
  });
  std::wstring out;
  for (auto& e : entries) out += e + L'\0';
  out += L'\0';
  return out;
}

// cmd.exe reads a batch file's arguments by rules of its own, so text that
// it would take as a command or a variable is refused.
bool batch_safe(const std::wstring& program, const std::vector<std::string>& argv) {
  std::wstring ext = upper(program.substr(program.size() > 4 ? program.size() - 4 : 0));
  if (ext != L".BAT" && ext != L".CMD") return true;
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i].find_first_of("\"%!&|<>^()\r\n") != std::string::npos) return false;
  return true;
}

struct Launch {
  std::wstring program, command_line, cwd, env;
  bool custom_env = false;
};

// Fills `launch` or gives the sentence that says why the program can't start.
std::string prepare(Launch& launch, const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& overlay, const std::vector<std::string>& removed,
                    const std::optional<std::string>& cwd) {
  if (argv.empty() || argv[0].empty()) return "No program was given to start.";
  // The program is looked up on the PATH that the child will have.
  std::optional<std::wstring> path_list = env_var(L"PATH");
  for (auto& key : removed)
    if (upper(wide(key)) == L"PATH") path_list.reset();
  for (auto& [key, value] : overlay)
    if (upper(wide(key)) == L"PATH") path_list = wide(value);
  auto program = search_path(wide(argv[0]), path_list.value_or(L""));
  if (!program) return "Couldn't start " + argv[0] + ": the program wasn't found.";
  if (!batch_safe(*program, argv))
    return "Couldn't start " + argv[0] + ": a batch file can't be given quotes, %, !, &, |, <, >, ^, brackets or "
           "line breaks safely.";
  launch.program = *program;
  launch.command_line = wide(windows_command_line(argv));
  if (cwd && !cwd->empty()) {
    launch.cwd = wide(*cwd);
    DWORD attrs = GetFileAttributesW(launch.cwd.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
      return "Couldn't start " + argv[0] + ": the folder " + *cwd + " doesn't exist.";
  }
  launch.custom_env = !overlay.empty() || !removed.empty();
  if (launch.custom_env) launch.env = environment_block(overlay, removed);
  return {};
}

bool create_process(Launch& launch, DWORD flags, BOOL inherit, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
  return CreateProcessW(launch.program.c_str(), launch.command_line.data(), nullptr, nullptr, inherit,
                        flags | CREATE_UNICODE_ENVIRONMENT, launch.custom_env ? launch.env.data() : nullptr,
                        launch.cwd.empty() ? nullptr : launch.cwd.c_str(), si, pi);
}

std::string start_error(const std::string& name, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    return "Couldn't start " + name + ": the program wasn't found.";
  return "Couldn't start " + name + ": " + win32_error_text(code);
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) { reset(handle); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE handle = nullptr) {
    if (h) CloseHandle(h);
    h = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
};

// One pipe read to its end on a thread of its own. The state is shared
// with the thread, so a thread given up on (a pipe that never closes) can
// finish on its own.
struct Stream {
  Handle pipe;
  size_t cap = 0;
  std::mutex mutex;
  std::string text;
  bool truncated = false;
  std::promise<void> done;
};

std::future<void> read_in_background(const std::shared_ptr<Stream>& stream, const char* name) {
  auto finished = stream->done.get_future();
  spawn_thread(name, [stream] {
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(stream->pipe.h, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(stream->mutex);
      size_t room = stream->cap > stream->text.size() ? stream->cap - stream->text.size() : 0;
      stream->text.append(buf, std::min<size_t>(room, n));
      if (n > room) stream->truncated = true;
    }
    stream->done.set_value();
  }).detach();
  return finished;
}

struct Feed {
  Handle pipe;
  std::string data;
};

void feed_in_background(std::shared_ptr<Feed> feed) {
  spawn_thread("pelbo-proc-in", [feed] {
    size_t done = 0;
    while (done < feed->data.size()) {
      DWORD chunk = DWORD(std::min<size_t>(feed->data.size() - done, 1 << 20)), written = 0;
      if (!WriteFile(feed->pipe.h, feed->data.data() + done, chunk, &written, nullptr)) break;
      done += written;
    }
    feed->pipe.reset();  // the child sees the end of its input
  }).detach();
}

DWORD ms_until(std::optional<SteadyClock::time_point> deadline) {
  if (!deadline) return INFINITE;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
  return DWORD(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

bool wait_done(std::future<void>& f, std::optional<SteadyClock::time_point> deadline) {
  if (!deadline) {
    f.wait();
    return true;
  }
  return f.wait_until(*deadline) == std::future_status::ready;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  auto found = search_path(wide(name), env_var(L"PATH").value_or(L""));
  if (!found) return std::nullopt;
  return narrow(*found);
}

ProcessResult ProcessRunner::run(const ProcessOptions& options) {
  ProcessResult result;
  Launch launch;
  result.error = prepare(launch, options.argv, options.env, options.env_remove, options.cwd);
  if (!result.error.empty()) return result;
  const std::string& name = options.argv[0];

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  auto make_pipe = [&](Handle& read, Handle& write, bool parent_reads) {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, 0)) return false;
    read.reset(r);
    write.reset(w);
    return SetHandleInformation(parent_reads ? r : w, HANDLE_FLAG_INHERIT, 0) != 0;
  };
  bool ok = make_pipe(out_read, out_write, true) && make_pipe(err_read, err_write, true);
  if (ok && options.stdin_data) {
    ok = make_pipe(in_read, in_write, false);
  } else if (ok) {
    in_read.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                              0, nullptr));
    ok = in_read.h != nullptr;
  }
  if (!ok) {
    result.error = start_error(name, GetLastError());
    return result;
  }

  // Only the three standard handles are handed to the child.
  HANDLE inherited[3] = {in_read.h, out_write.h, err_write.h};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) ||
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr)) {
    result.error = start_error(name, GetLastError());
    return result;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_read.h;
  si.StartupInfo.hStdOutput = out_write.h;
  si.StartupInfo.hStdError = err_write.h;
  si.lpAttributeList = attrs;

  // The job ends the whole tree on a time-out, and with this program if it
  // dies first. The child joins it before it runs a single instruction.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.h && !SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();

  PROCESS_INFORMATION pi{};
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | (options.no_window ? CREATE_NO_WINDOW : 0);
  bool created = create_process(launch, flags, TRUE, &si.StartupInfo, &pi);
  DWORD create_error = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!created) {
    result.error = start_error(name, create_error);
    return result;
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  // Without the job (a parent job that forbids nesting) only the child
  // itself can be ended.
  if (job.h && !AssignProcessToJobObject(job.h, process.h)) job.reset();
  ResumeThread(thread.h);
  thread.reset();
  result.started = true;
  in_read.reset();
  out_write.reset();
  err_write.reset();

  auto out = std::make_shared<Stream>();
  out->pipe.reset(std::exchange(out_read.h, nullptr));
  out->cap = options.max_stdout;
  auto err = std::make_shared<Stream>();
  err->pipe.reset(std::exchange(err_read.h, nullptr));
  err->cap = options.max_stderr;
  auto out_done = read_in_background(out, "pelbo-proc-out");
  auto err_done = read_in_background(err, "pelbo-proc-err");
  if (in_write.h) {
    auto feed = std::make_shared<Feed>();
    feed->pipe.reset(std::exchange(in_write.h, nullptr));
    feed->data = *options.stdin_data;
    feed_in_background(std::move(feed));
  }

  std::optional<SteadyClock::time_point> deadline;
  if (options.timeout_sec) {
    double sec = std::max(0.0, *options.timeout_sec);
    deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(sec));
  }
  bool exited = WaitForSingleObject(process.h, ms_until(deadline)) == WAIT_OBJECT_0;
  bool drained = exited && wait_done(out_done, deadline) && wait_done(err_done, deadline);
  if (!drained) {
    result.timed_out = true;
    if (!job.h || !TerminateJobObject(job.h, 1)) TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, 5000);
    auto last = SteadyClock::now() + DRAIN_AFTER_KILL;
    wait_done(out_done, last);
    wait_done(err_done, last);
  } else if (job.h) {
    // A finished run leaves alone what its child meant to outlive it
    // (a program it started, say): closing the job ends nothing then.
    limits.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  DWORD code = 0;
  if (exited && GetExitCodeProcess(process.h, &code)) result.exit_code = int(code);
  for (auto* s : {out.get(), err.get()}) {
    std::lock_guard lock(s->mutex);
    (s == out.get() ? result.out : result.err) = s->text;
    (s == out.get() ? result.out_truncated : result.err_truncated) = s->truncated;
  }
  return result;
}

DetachedResult ProcessRunner::start_detached(const DetachedOptions& options) {
  DetachedResult result;
  Launch launch;
  result.error = prepare(launch, options.argv, options.env, options.env_remove, options.cwd);
  if (!result.error.empty()) return result;

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si.StartupInfo;
  PROCESS_INFORMATION pi{};
  DWORD flags = options.new_console ? CREATE_NEW_CONSOLE : options.no_window ? CREATE_NO_WINDOW : 0;
  BOOL inherit = FALSE;
  // With an error file the child gets the null device for its input and
  // output and the file for its errors: those three handles and no other.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in, null_out, err_file;
  std::vector<unsigned char> attr_buf;
  if (options.stderr_file) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    null_in.reset(CreateFileW(L"NUL", GENERIC_READ, share, &inheritable, OPEN_EXISTING, 0, nullptr));
    null_out.reset(CreateFileW(L"NUL", GENERIC_WRITE, share, &inheritable, OPEN_EXISTING, 0, nullptr));
    err_file.reset(CreateFileW(wide(*options.stderr_file).c_str(), GENERIC_WRITE, share, &inheritable, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    HANDLE inherited[3] = {null_in.h, null_out.h, err_file.h};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    attr_buf.resize(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!null_in.h || !null_out.h || !err_file.h || !InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) ||
        !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
      result.error = start_error(options.argv[0], GetLastError());
      return result;
    }
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.h;
    si.StartupInfo.hStdOutput = null_out.h;
    si.StartupInfo.hStdError = err_file.h;
    si.lpAttributeList = attrs;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    inherit = TRUE;
  }
  bool created = false;
  if (options.new_process_group) {
    // A parent job that does not allow break-away refuses the first form.
    created =
        create_process(launch, flags | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB, inherit, &si.StartupInfo, &pi) ||
        create_process(launch, flags | CREATE_NEW_PROCESS_GROUP, inherit, &si.StartupInfo, &pi);
  } else {
    created = create_process(launch, flags, inherit, &si.StartupInfo, &pi);
  }
  DWORD create_error = GetLastError();
  if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!created) {
    result.error = start_error(options.argv[0], create_error);
    return result;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  result.started = true;
  result.pid = pi.dwProcessId;
  return result;
}

}  // namespace pelbo
