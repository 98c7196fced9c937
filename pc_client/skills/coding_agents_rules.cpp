// The coding jobs' rules that need no running job: the tool table, job ids
// and records, the project folder check, finding the tool's program, its
// help text and environment, and reading a job's output tail.
#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "skills/coding_agents.h"
#include "skills/secret_scrub.h"

namespace pelbo::coding_agents {

const std::vector<std::pair<std::string, CodingTool>> TOOLS = {
    {"claude",
     {"Claude Code", "claude",
      "Install Claude Code (npm install -g @anthropic-ai/claude-code), run `claude` once to sign in, then try again."}},
    {"gemini",
     {"Gemini CLI", "gemini",
      "Install Gemini CLI (npm install -g @google/gemini-cli), run `gemini` once to sign in, then try again."}},
    {"codex",
     {"Codex CLI", "codex",
      "Install Codex CLI (npm install -g @openai/codex), run `codex` once to sign in, then try again."}},
};

const CodingTool* find_tool(std::string_view name) {
  for (const auto& [key, tool] : TOOLS)
    if (key == name) return &tool;
  return nullptr;
}

// ---- Job records ----------------------------------------------------------

std::string job_record_text(const CodingJob& job) {
  Json j = Json::object();
  j["job_id"] = job.job_id;
  j["tool"] = job.tool;
  j["label"] = job.label;
  j["folder"] = job.folder;
  j["program"] = job.program;
  j["cli_args"] = job.cli_args;
  j["started"] = job.started;
  j["pid"] = job.pid ? Json(*job.pid) : Json(nullptr);
  j["linger_sec"] = job.linger_sec;
  if (job.pid_created) j["pid_created"] = *job.pid_created;
  return dump_json(j, 1, true);
}

void write_job(const fs::path& dir, const CodingJob& job) {
  const fs::path tmp = dir / "job.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << job_record_text(job);
    out.close();
    if (!out) throw std::runtime_error("Couldn't write " + path_utf8(tmp) + ".");
  }
  fs::rename(tmp, dir / "job.json");  // throws on failure
}

std::optional<CodingJob> read_job(const fs::path& dir) {
  auto data = read_file(dir / "job.json");
  if (!data) return std::nullopt;
  auto j = parse_json(*data);
  if (!j || !j->is_object()) return std::nullopt;
  CodingJob job;
  job.job_id = text(member(*j, "job_id"));
  job.tool = text(member(*j, "tool"));
  job.label = text(member(*j, "label"));
  job.folder = text(member(*j, "folder"));
  job.program = text(member(*j, "program"));
  const Json& args = member(*j, "cli_args");
  if (args.is_array())
    for (const auto& a : args) job.cli_args.push_back(text(a));
  job.started = member(*j, "started").is_number() ? member(*j, "started").get<double>() : 0.0;
  if (member(*j, "pid").is_number_integer()) job.pid = member(*j, "pid").get<long long>();
  if (member(*j, "linger_sec").is_number()) job.linger_sec = static_cast<int>(member(*j, "linger_sec").get<double>());
  if (member(*j, "pid_created").is_number()) job.pid_created = member(*j, "pid_created").get<double>();
  return job;
}

std::optional<std::string> clean_job_id(const Json& value) {
  static const Regex valid("[A-Za-z0-9_][A-Za-z0-9_.\\-]{0,63}");
  static const Regex reserved("^(?:con|prn|aux|nul|com[0-9]|lpt[0-9])(?:\\..*)?$", Regex::ICASE | Regex::DOTALL);
  std::string id = trim(text(value));
  if (!valid.full_match(id) || id.back() == '.' || reserved.contains(id)) return std::nullopt;
  return id;
}

// ---- Paths ----------------------------------------------------------------

namespace {

// A path reduced to its root and its components, "." and ".." applied;
// under Windows rules either slash separates and case does not count.
struct NormPath {
  std::string root;  // "c:", "//server/share", "/" or "" for a relative path
  std::vector<std::string> parts;
  bool operator==(const NormPath&) const = default;
};

NormPath normalise(std::string_view text, bool windows) {
  std::string p(text);
  if (windows) {
    std::replace(p.begin(), p.end(), '\\', '/');
    p = to_lower_ascii(p);
  }
  NormPath n;
  size_t at = 0;
  if (windows && p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    n.root = p.substr(0, 2);
    at = 2;
  } else if (windows && p.rfind("//", 0) == 0) {
    auto pieces = split(p.substr(2), '/');
    n.root = "//" + (pieces.size() > 0 ? pieces[0] : "") + "/" + (pieces.size() > 1 ? pieces[1] : "");
    at = std::min(p.size(), n.root.size());
  } else if (!p.empty() && p[0] == '/') {
    n.root = "/";
  }
  for (auto& part : split(std::string_view(p).substr(at), '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!n.parts.empty()) n.parts.pop_back();
      continue;
    }
    n.parts.push_back(part);
  }
  return n;
}

// `a` lies strictly inside `b`.
bool inside(const NormPath& a, const NormPath& b) {
  return a.root == b.root && a.parts.size() > b.parts.size() &&
         std::equal(b.parts.begin(), b.parts.end(), a.parts.begin());
}

bool within(const NormPath& a, const NormPath& b) { return a == b || inside(a, b); }

bool absolute_path(std::string_view p, bool windows) {
  if (!windows) return !p.empty() && p[0] == '/';
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/'))
    return true;
  return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// A leading "~" stands for the profile.
std::string expand_home(const std::string& p, const std::string& home) {
  if (p == "~") return home;
  if (p.size() >= 2 && p[0] == '~' && (p[1] == '/' || p[1] == '\\')) return home + p.substr(1);
  return p;
}

// Blanks and double quotes off both ends.
std::string trim_quotes(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n\"");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n\"");
  return std::string(s.substr(a, b - a + 1));
}

const std::vector<std::string> _PRIVATE_DIRS = {".ssh",    ".aws",    ".azure",  ".gnupg", ".kube",
                                                ".docker", ".config", ".claude", ".gemini", ".codex",
                                                ".npm",    ".cache",  "appdata"};

}  // namespace

bool same_folder(std::string_view a, std::string_view b, bool windows) {
  return normalise(a, windows) == normalise(b, windows);
}

std::optional<FolderPlace> resolve_real(const std::string& path) {
  auto real = real_path(utf8_path(path));
  if (!real) return std::nullopt;
  std::error_code ec;
  return FolderPlace{path_utf8(*real), fs::is_directory(*real, ec)};
}

std::vector<std::string> allowed_roots(const std::string& home, const std::string& setting,
                                       const FolderResolver& resolve, bool windows) {
  std::vector<std::string> roots{home};
  for (const auto& entry : split(setting, ';')) {
    std::string p = expand_home(trim_quotes(entry), home);
    if (p.empty() || !absolute_path(p, windows)) continue;
    if (auto place = resolve(p); place && place->is_dir) roots.push_back(place->real);
  }
  return roots;
}

FolderCheck check_folder(std::string_view input, const FolderEnv& env) {
  auto fail = [](std::string e) { return FolderCheck{"", std::move(e)}; };
  std::string p = trim_quotes(input);
  bool bad_char = std::any_of(p.begin(), p.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>|?*\"").find(c) != std::string_view::npos;
  });
  if (p.empty() || utf8::length(p) > 400 || bad_char) return fail("That doesn't look like a folder path.");
  p = expand_home(p, env.home);
  if (!absolute_path(p, env.windows))
    return fail("I need the full path of the project folder (for example C:\\Users\\you\\projects\\app).");
  auto place = env.resolve ? env.resolve(p) : std::nullopt;
  if (!place) return fail("That folder doesn't exist on this PC.");
  if (!place->is_dir) return fail("That path is a file, not a folder.");
  const NormPath real = normalise(place->real, env.windows);
  if (real.parts.empty()) return fail("That is a whole drive. Pick a project folder.");
  for (const auto& dir : env.system_dirs)
    if (!dir.empty() && within(real, normalise(dir, env.windows)))
      return fail("That is a Windows system folder, so I won't run a coding tool there.");
  const NormPath home = normalise(env.home, env.windows);
  NormPath profiles = home;
  if (!profiles.parts.empty()) profiles.parts.pop_back();
  if (real == profiles) return fail("That is the folder that holds all user profiles. Pick a project folder.");
  if (real == home) return fail("That is your whole user folder. Pick a project folder inside it.");
  bool in_home = inside(real, home);
  bool in_root = std::any_of(env.roots.begin(), env.roots.end(),
                             [&](const std::string& r) { return within(real, normalise(r, env.windows)); });
  if (!in_home && !in_root)
    return fail(
        "That folder is outside your user folder. Coding jobs only run inside it, or inside a folder listed in "
        "PELBO_CODING_ROOTS (add that line to the .env file in %LOCALAPPDATA%\\ZavirOV on this PC).");
  if (in_home) {
    for (size_t i = home.parts.size(); i < real.parts.size(); ++i)
      for (const auto& dir : _PRIVATE_DIRS)
        if (iequals_ascii(real.parts[i], dir))
          return fail("That folder holds settings or credentials, so I won't run a coding tool there.");
  }
  return {place->real, ""};
}

// ---- The tool's program, help and environment -------------------------------

std::optional<std::string> find_program(const std::string& name, const ProgramSearch& search) {
  auto try_folder = [&](const std::string& folder, const std::vector<std::string>& endings) -> std::optional<std::string> {
    std::error_code ec;
    for (const auto& ending : endings) {
      fs::path candidate = utf8_path(folder) / utf8_path(name + ending);
      if (!fs::is_regular_file(candidate, ec)) continue;
      // A name without an ending must be a program the system can run.
      if (ending.empty() && (fs::status(candidate, ec).permissions() & fs::perms::owner_exec) == fs::perms::none)
        continue;
      return path_utf8(candidate);
    }
    return std::nullopt;
  };
  for (const auto& entry : split(search.path_var, search.separator)) {
    std::string folder = trim_quotes(entry);
    if (folder.empty() || !utf8_path(folder).is_absolute()) continue;
    if (auto found = try_folder(folder, search.path_endings)) return found;
  }
  std::vector<std::string> folders;
  if (!search.home.empty()) {
    const fs::path home = utf8_path(search.home);
    folders = {path_utf8(home / ".local" / "bin"), path_utf8(home / ".npm-global"), path_utf8(home / ".bun" / "bin")};
  }
  if (search.appdata) folders.push_back(path_utf8(utf8_path(*search.appdata) / "npm"));
  if (search.localappdata) {
    folders.push_back(path_utf8(utf8_path(*search.localappdata) / "pnpm"));
    folders.push_back(path_utf8(utf8_path(*search.localappdata) / "Programs"));
  }
  for (const auto& folder : folders)
    if (auto found = try_folder(folder, search.fallback_endings)) return found;
  return std::nullopt;
}

namespace {
std::mutex help_mutex;
std::map<std::string, std::string> help_cache;
}  // namespace

std::string _cli_help(const std::string& program, const ChildEnv& env) {
  {
    std::lock_guard lock(help_mutex);
    if (auto it = help_cache.find(program); it != help_cache.end()) return it->second;
  }
  ProcessOptions options;
  options.argv = {program, "--help"};
  options.env = env.set;
  options.env_remove = env.remove;
  options.timeout_sec = 20;
  options.no_window = true;
  ProcessResult r = process_runner().run(options);
  std::string help = r.started && !r.timed_out ? utf8::sanitize(r.out + r.err) : std::string();
  std::lock_guard lock(help_mutex);
  return help_cache.emplace(program, help).first->second;
}

void forget_cli_help() {
  std::lock_guard lock(help_mutex);
  help_cache.clear();
}

std::vector<std::string> tool_args(const std::string& tool, const std::string& program, const ChildEnv& env) {
  if (tool == "claude") {
    std::vector<std::string> args{"-p", "--permission-mode", "acceptEdits"};
    if (_cli_help(program, env).find("--permission-prompts") != std::string::npos) {
      args.push_back("--permission-prompts");
      args.push_back("none");
    }
    return args;
  }
  if (tool == "gemini") return {"-p", "Do the task described on stdin.", "--approval-mode", "auto_edit"};
  return {"exec", "-s", "workspace-write", "-"};
}

ChildEnv _child_env(const std::vector<std::pair<std::string, std::string>>& environment, bool packaged,
                    const std::string& exe_dir, bool windows) {
  ChildEnv env;
  for (const auto& [key, value] : environment) {
    std::string upper = to_upper_ascii(key);
    if (upper.rfind("PELBO_", 0) != 0) continue;
    // Named as a secret, or holding one in the scrubber's eyes (a key under
    // another name, an address with a password in it).
    bool secret = updater_skill::scrub_secrets(value) != value;
    for (const char* word : {"TOKEN", "KEY", "SECRET", "PASSWORD", "PASSPHRASE"})
      secret = secret || upper.find(word) != std::string::npos;
    if (secret) env.remove.push_back(key);
  }
  if (!packaged) return env;
  // The packaged program's own Tk files are no business of the tool's.
  env.remove.push_back("TCL_LIBRARY");
  env.remove.push_back("TK_LIBRARY");
  for (const auto& [key, value] : environment) {
    if (to_upper_ascii(key) != "PATH" || exe_dir.empty()) continue;
    std::vector<std::string> kept;
    for (auto& entry : split(value, windows ? ';' : ':'))
      if (!starts_with_ci(entry, exe_dir)) kept.push_back(entry);
    env.set["PATH"] = join(kept, windows ? ";" : ":");
  }
  return env;
}

// ---- The output tail ------------------------------------------------------

namespace {

bool line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// Lines split at any line boundary; "\r\n" is one.
std::vector<std::u32string> split_lines(const std::u32string& s) {
  std::vector<std::u32string> lines;
  std::u32string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!line_break(s[i])) {
      cur.push_back(s[i]);
      continue;
    }
    if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    lines.push_back(std::move(cur));
    cur.clear();
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

constexpr size_t TAIL_READ_BYTES = 65536;

}  // namespace

std::vector<std::string> read_tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
  const size_t from = size > TAIL_READ_BYTES ? size - TAIL_READ_BYTES : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string data(size - from, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));

  std::u32string decoded = utf8::decode(data);
  std::erase(decoded, U'\uFEFF');
  auto lines = split_lines(decoded);
  if (from > 0 && !lines.empty()) lines.erase(lines.begin());
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += utf8::encode(lines[i]);
  }
  std::string cleaned = updater_skill::scrub_secrets(updater_skill::strip_ansi(joined));
  std::vector<std::string> tail;
  for (auto& line : split(cleaned, '\n')) {
    std::string kept = trim_right(line);
    if (kept.empty()) continue;
    if (utf8::length(kept) > TAIL_LINE_CHARS) kept = utf8::substr(kept, 0, TAIL_LINE_CHARS - 1) + "\xE2\x80\xA6";
    tail.push_back(std::move(kept));
  }
  if (tail.size() > TAIL_LINES) tail.erase(tail.begin(), tail.end() - TAIL_LINES);
  return tail;
}

}  // namespace pelbo::coding_agents
