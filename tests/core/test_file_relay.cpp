#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "base/paths.h"
#include "config.h"
#include "support/file_access.h"
#include "support/temp_dir.h"
#include "tools/file_relay.h"

using namespace pelbo;
using pelbo::testing::TempDir;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

fs::file_time_type at(int seconds) { return fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(seconds); }

fs::path put(const TempDir& dir, const std::string& rel, int age_rank, const std::string& content = "x") {
  fs::path p = dir.write(rel, content);
  fs::last_write_time(p, at(age_rank));
  return p;
}

file_relay::FindContext context(const TempDir& dir) {
  file_relay::FindContext c;
  c.home = dir / "home";
  c.cwd = dir / "cwd";
  c.env = [](const std::string& k) -> std::optional<std::string> {
    if (k == "PROJ") return "/srv/proj";
    return std::nullopt;
  };
  return c;
}

// A loopback HTTP server that answers each request with the next scripted
// response and records what it got. Connections beyond the script are
// counted and closed unanswered. It accepts through its own loop, so it
// stops at once also when no client ever came.
class MiniHub {
 public:
  struct Reply {
    unsigned status = 200;
    std::string body;
    // Runs when the connection is accepted, before the request is read.
    std::function<void()> on_connect;
  };
  explicit MiniHub(std::vector<Reply> replies) : replies_(std::move(replies)), acceptor_(io_, {tcp::v4(), 0}) {
    accept_next();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~MiniHub() {
    boost::asio::post(io_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
    });
    thread_.join();
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  std::vector<http::request<http::string_body>> requests;

 private:
  void accept_next() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket sock) {
      if (ec) return;  // closed: the loop runs out of work and ends
      size_t n = size_t(connections_++);
      if (n < replies_.size()) serve(sock, replies_[n]);
      accept_next();
    });
  }
  void serve(tcp::socket& sock, const Reply& r) {
    if (r.on_connect) r.on_connect();
    boost::system::error_code ec;
    boost::beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(300u << 20);
    http::read(sock, buf, parser, ec);
    requests.push_back(parser.release());
    http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
    res.body() = r.body;
    res.prepare_payload();
    http::write(sock, res, ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }

  std::vector<Reply> replies_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = acceptor_.local_endpoint().port();
  std::atomic<int> connections_{0};
  std::thread thread_;
};

hub_https::Connection to(const MiniHub& hub) {
  return hub_https::Connection({"http", "127.0.0.1", hub.port(), "/base"}, std::nullopt, 10);
}

}  // namespace

// A test whose client never connects still ends: the hub's accept stops.
TEST(MiniHub, StopsWhenNoClientCame) {
  MiniHub hub({{200, "{}"}});
  EXPECT_EQ(hub.connections(), 0);
}

TEST(FindFile, SpecialFiles) {
  TempDir dir;
  auto ctx = context(dir);
  put(dir, "home/Pictures/Screenshots/old.png", 1);
  put(dir, "home/Desktop/shot.jpg", 5);
  put(dir, "home/Desktop/newest.txt", 9);        // not a picture
  put(dir, "home/Videos/Captures/clip.MP4", 5);  // same time as the Desktop one: the earlier folder wins
  auto shot = file_relay::find_file("", " Latest_Screenshot ", ctx);
  ASSERT_TRUE(shot.file);
  EXPECT_EQ(shot.file->filename(), "clip.MP4");

  put(dir, "home/Downloads/a.zip", 2);
  put(dir, "home/Downloads/b.crdownload", 9);  // half downloaded: skipped
  put(dir, "home/Downloads/desktop.ini", 9);
  EXPECT_EQ(file_relay::find_file("", "latest_download", ctx).file->filename(), "a.zip");

  TempDir empty;
  auto none = context(empty);
  EXPECT_EQ(file_relay::find_file("", "latest_screenshot", none).error,
            "I couldn't find a screenshot in Pictures\\Screenshots.");
  EXPECT_EQ(file_relay::find_file("", "latest_download", none).error, "Your Downloads folder is empty.");

  ctx.clipboard_files = [&] { return std::optional<std::vector<std::string>>({"/no/such", (dir / "home/Downloads/a.zip").string()}); };
  EXPECT_EQ(file_relay::find_file("", "clipboard", ctx).file->filename(), "a.zip");
  ctx.clipboard_files = [] { return std::optional<std::vector<std::string>>(); };
  EXPECT_EQ(file_relay::find_file("", "clipboard", ctx).error,
            "There's no file copied right now (select it in Explorer and press Ctrl+C).");
}

TEST(FindFile, NamesAndPaths) {
  TempDir dir;
  auto ctx = context(dir);
  fs::path quarterly = put(dir, "home/Documents/Quarterly report.docx", 3);
  EXPECT_EQ(file_relay::find_file("report", "", ctx).file, quarterly);
  // An exact name beats a newer partial match; one level down counts.
  fs::path exact = put(dir, "home/Downloads/sub/report.txt", 1);
  put(dir, "home/Downloads/report.txt.bak", 8);
  EXPECT_EQ(file_relay::find_file("REPORT.TXT", "", ctx).file, exact);
  // Two levels down is too deep.
  put(dir, "home/Desktop/a/b/deep.txt", 1);
  EXPECT_EQ(file_relay::find_file("some/folder/deep.txt", "", ctx).error,
            "I couldn't find a file called 'deep.txt' in Downloads, Desktop, Documents or Pictures.");
  // Quoted absolute paths, ~ and variables.
  EXPECT_EQ(file_relay::find_file("\"" + exact.string() + "\"", "", ctx).file, exact);
  EXPECT_EQ(file_relay::find_file("/no/such/file.txt", "", ctx).error, "There's no file at /no/such/file.txt.");
  EXPECT_EQ(file_relay::find_file("  \"\" ", "", ctx).error, "Tell me which file to send (a path or a file name).");
  EXPECT_EQ(file_relay::expand_user_and_vars("~/x/$PROJ/${PROJ}/%PROJ%/$UNSET/%UNSET%", ctx),
            (dir / "home").string() + "/x//srv/proj//srv/proj//srv/proj/$UNSET/%UNSET%");
}

TEST(SendFile, StreamsOneMultipartPartWithItsExactLength) {
  TempDir dir;
  fs::path f = dir.write("we\"ird name.png", std::string(300000, 'p'));
  MiniHub hub({{200, R"({"file": {"url": "/api/v1/files/7", "name": "x.png"}})"}});
  Json r = file_relay::send_file(f, "phone", to(hub));
  EXPECT_EQ(r, (Json{{"success", true},
                     {"delivered", false},
                     {"file", {{"url", "/api/v1/files/7"}, {"name", "x.png"}}},
                     {"message", "Sent we\"ird name.png."}}));
  ASSERT_EQ(hub.requests.size(), 1u);
  auto& req = hub.requests[0];
  EXPECT_EQ(std::string(req.target()).rfind("/base/api/v1/files?target=phone&from=pc_", 0), 0u);
  std::string ctype(req[http::field::content_type]);
  ASSERT_EQ(ctype.rfind("multipart/form-data; boundary=----pelbo", 0), 0u);
  std::string boundary = ctype.substr(ctype.find('=') + 1);
  EXPECT_EQ(boundary.size(), 9u + 24u);
  EXPECT_EQ(std::string(req[http::field::content_length]), std::to_string(req.body().size()));
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"we'ird name.png\"\r\n"
                           "Content-Type: image/png\r\n\r\n";
  EXPECT_EQ(req.body(), head + std::string(300000, 'p') + "\r\n--" + boundary + "--\r\n");
  EXPECT_FALSE(req.count(http::field::transfer_encoding));
}

TEST(SendFile, Answers) {
  TempDir dir;
  fs::path f = dir.write("a.txt", "hello");
  struct Case {
    unsigned status;
    std::string body;
    Json expected;
  } cases[] = {
      {413, "", {{"success", false}, {"error", "That file is too big for the hub."}}},
      {413, R"({"detail": "Over quota."})", {{"success", false}, {"error", "Over quota."}}},
      {500, "oops", {{"success", false}, {"error", "The hub answered 500."}}},
      {200, R"({"delivered": true, "reply": "On its way.", "file": {"url": "/api/v1/files/1"}})",
       {{"success", true}, {"delivered", true}, {"file", {{"url", "/api/v1/files/1"}}}, {"message", "On its way."}}},
  };
  for (const auto& c : cases) {
    MiniHub hub({{c.status, c.body}});
    EXPECT_EQ(file_relay::send_file(f, "", to(hub)), c.expected) << c.body;
  }
  // Refused before any traffic: the size limit, and a missing file.
  fs::path big = dir / "big.bin";
  { std::ofstream(big, std::ios::binary).close(); }
  fs::resize_file(big, file_relay::MAX_BYTES + 1);
  hub_https::Connection nowhere({"http", "127.0.0.1", 9, ""}, std::nullopt, 1);
  EXPECT_EQ(file_relay::send_file(big, "phone", nowhere)["error"], "big.bin is 100 MB; files up to 100 MB can be sent.");
  EXPECT_EQ(file_relay::send_file(dir / "gone.txt", "phone", nowhere)["error"].get<std::string>().rfind("Can't read ", 0), 0u);
  std::string unreachable = file_relay::send_file(f, "phone", nowhere)["error"];
  EXPECT_EQ(unreachable.rfind("Couldn't reach the hub: ", 0), 0u) << unreachable;
}

TEST(SendFile, ExactlyTheLimitIsSent) {
  TempDir dir;
  fs::path f = dir / "limit.bin";
  { std::ofstream(f, std::ios::binary).close(); }
  fs::resize_file(f, file_relay::MAX_BYTES);
  MiniHub hub({{200, "{}"}});
  Json r = file_relay::send_file(f, "phone", to(hub));
  EXPECT_EQ(r["success"], true);
  ASSERT_EQ(hub.requests.size(), 1u);
  auto& req = hub.requests[0];
  EXPECT_EQ(std::string(req[http::field::content_length]), std::to_string(req.body().size()));
  EXPECT_GT(req.body().size(), file_relay::MAX_BYTES);
}

TEST(SendFile, SendsExactlyTheMeasuredBytes) {
  TempDir dir;
  // Large enough that the upload is still reading the file when the hub
  // accepts the connection (the socket buffers hold a few MiB at most).
  const uint64_t size = 48u << 20;
  fs::path f = dir / "growing.log";
  { std::ofstream(f, std::ios::binary).close(); }
  fs::resize_file(f, size);

  // Grows meanwhile: the first `size` bytes go, and the closing text is whole.
  {
    MiniHub hub({{200, "{}", [&] { std::ofstream(f, std::ios::binary | std::ios::app) << std::string(4096, 'g'); }}});
    Json r = file_relay::send_file(f, "phone", to(hub));
    EXPECT_EQ(r["success"], true) << r.dump();
    ASSERT_EQ(hub.requests.size(), 1u);
    const std::string& body = hub.requests[0].body();
    std::string ctype(hub.requests[0][http::field::content_type]);
    const std::string tail = "\r\n--" + ctype.substr(ctype.find('=') + 1) + "--\r\n";
    ASSERT_GT(body.size(), size + tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    const size_t start = body.find("\r\n\r\n") + 4;
    EXPECT_EQ(body.size() - tail.size() - start, size);
    EXPECT_EQ(body.find('g', start), std::string::npos);
  }
  // Shrinks meanwhile: the upload ends at once with a sentence.
  {
    MiniHub hub({{200, "{}", [&] { fs::resize_file(f, 1000); }}});
    Json r = file_relay::send_file(f, "phone", to(hub));
    EXPECT_EQ(r, (Json{{"success", false},
                       {"error", "growing.log got smaller while it was being sent, so it wasn't sent. "
                                 "Try again once it's finished."}}));
  }
}

// The entry points that callers use reach the hub only for a transfer that
// goes ahead. The hub here is named by a name no resolver knows, with its
// saved address on loopback, so dialling it shows as a connection there.
TEST(FileRelay, RefusalsMakeNoNetworkTraffic) {
  TempDir dir;
  pelbo::testing::ScopedEnv env("HOME", (dir / "home").string());
  MiniHub hub({});
  // The settings' hub address and the data folder, put back afterwards.
  struct Settings {
    std::string url = config::SERVER_URL();
    ProgramPaths paths = program_paths();
    ~Settings() {
      config::config().set_env("PELBO_SERVER_URL", url);
      config::config().reload();
      set_program_paths(paths);
    }
  } saved;
  ProgramPaths paths = saved.paths;
  paths.data_dir = dir / "data";
  set_program_paths(paths);
  dir.write("data/hub_address.json", R"({"host": "hub.invalid", "ip": "127.0.0.1", "saved_at": 1})");
  config::config().set_env("PELBO_SERVER_URL", "wss://hub.invalid:" + std::to_string(hub.port()) + "/ws/devices");
  config::config().reload();
  ASSERT_EQ(hub_https::hub().host, "hub.invalid");

  fs::path big = dir / "big.bin";
  { std::ofstream(big, std::ios::binary).close(); }
  fs::resize_file(big, file_relay::MAX_BYTES + 1);
  EXPECT_EQ(file_relay::send_file(big)["error"], "big.bin is 100 MB; files up to 100 MB can be sent.");
  EXPECT_EQ(file_relay::send_file(dir / "gone.txt")["error"].get<std::string>().rfind("Can't read ", 0), 0u);
  EXPECT_EQ(file_relay::receive_file({{"url", "https://evil.example/x"}, {"name", "x"}})["error"], "Bad file link.");
  EXPECT_EQ(hub.connections(), 0);
  // A transfer that goes ahead does dial it (and fails here, leaving nothing).
  Json r = file_relay::receive_file({{"url", "/api/v1/files/1"}, {"name", "x.txt"}});
  EXPECT_EQ(r["success"], false);
  EXPECT_GE(hub.connections(), 1);
  EXPECT_TRUE(fs::is_empty(dir / "home/Downloads/Pelbo"));
}

TEST(ReceiveFile, NamesLinksAndLimits) {
  TempDir dir;
  fs::path inbox = dir / "Downloads/Pelbo";
  // Free names: report.pdf and report (2).pdf exist, so the third is taken.
  dir.write("Downloads/Pelbo/report.pdf", "1");
  dir.write("Downloads/Pelbo/report (2).pdf", "2");
  // The settings are shared by every test of this program: give the old
  // device key back afterwards, so that later tests do not see this one.
  struct RestoreToken {
    std::string old = config::TOKEN();
    ~RestoreToken() { config::config().set_token(old); }
  } restore_token;
  config::config().set_token("rotated-key-0123456789");
  {
    MiniHub hub({{200, "PDF!"}});
    Json r = file_relay::receive_file({{"url", "/api/v1/files/9"}, {"name", "C:\\Users\\x\\report.pdf"}}, inbox, to(hub));
    EXPECT_EQ(r, (Json{{"success", true},
                       {"path", (inbox / "report (3).pdf").string()},
                       {"message", "Saved report (3).pdf to Downloads\\Pelbo on your PC."}}));
    EXPECT_EQ(pelbo::testing::read_text(inbox / "report (3).pdf"), "PDF!");
    ASSERT_EQ(hub.requests.size(), 1u);
    EXPECT_EQ(std::string(hub.requests[0].target()), "/base/api/v1/files/9");
    EXPECT_EQ(std::string(hub.requests[0][http::field::authorization]), "Bearer rotated-key-0123456789");
  }
  // A hostile name lands as a bare file inside the folder.
  for (const char* hostile : {"..\\..\\Startup\\x.bat", "C:evil.exe"}) {
    MiniHub hub({{200, "MZ"}});
    Json r = file_relay::receive_file({{"url", "/api/v1/files/3"}, {"name", hostile}}, inbox, to(hub));
    ASSERT_EQ(r["success"], true) << hostile;
    fs::path saved = r["path"].get<std::string>();
    EXPECT_EQ(saved.parent_path(), inbox) << hostile;
  }
  EXPECT_TRUE(fs::exists(inbox / "x.bat"));
  EXPECT_TRUE(fs::exists(inbox / "C_evil.exe"));
  hub_https::Connection nowhere({"http", "127.0.0.1", 9, ""}, std::nullopt, 1);
  for (const char* url : {"https://evil.example/api/v1/files/1", "/api/v1/devices", "/api/v1/files/../devices", ""})
    EXPECT_EQ(file_relay::receive_file({{"url", url}, {"name", "x"}}, inbox, nowhere), (Json{{"success", false}, {"error", "Bad file link."}}))
        << url;
  {
    MiniHub hub({{404, "missing"}});
    Json r = file_relay::receive_file({{"url", "/api/v1/files/2"}, {"name", "a.txt"}}, inbox, to(hub));
    EXPECT_EQ(r["error"], "The hub answered 404 for a.txt.");
    EXPECT_FALSE(fs::exists(inbox / "a.txt"));
    EXPECT_FALSE(fs::exists(inbox / "a.txt.part"));
  }
}

TEST(ReceiveFile, TooLargeLeavesNothingBehind) {
  TempDir dir;
  fs::path inbox = dir / "in";
  MiniHub hub({{200, std::string(file_relay::MAX_BYTES + 1, 'z')}});
  Json r = file_relay::receive_file({{"url", "/api/v1/files/1"}, {"name", "huge.bin"}}, inbox, to(hub));
  EXPECT_EQ(r["error"], "Download of huge.bin failed: file is larger than 100 MB");
  EXPECT_TRUE(fs::is_empty(inbox));
}

// A partial file that can't be made for any reason but "already exists"
// ends the download; the hub is not asked for anything.
TEST(ReceiveFile, APartFileNameTooLongEndsTheDownload) {
  hub_https::Connection nowhere({"http", "127.0.0.1", 9, ""}, std::nullopt, 1);
  // The name fits the folder, but with ".part" it is longer than any name can be.
  TempDir dir;
  const std::string name = std::string(250, 'n') + ".txt";
  Json r = file_relay::receive_file({{"url", "/api/v1/files/1"}, {"name", name}}, dir / "in", nowhere);
#ifdef _WIN32
  // Windows words the refusal itself.
  EXPECT_EQ(r["success"], false);
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("Download of " + name + " failed: ")) << r.dump();
#else
  EXPECT_EQ(r, (Json{{"success", false}, {"error", "Download of " + name + " failed: File name too long"}}));
#endif
  EXPECT_TRUE(fs::is_empty(dir / "in"));
}

#ifndef _WIN32
TEST(ReceiveFile, AnInboxThatCannotBeWrittenEndsTheDownload) {
  hub_https::Connection nowhere({"http", "127.0.0.1", 9, ""}, std::nullopt, 1);
  // It may be read but not written: no later candidate name does better.
  {
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "in", fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write & ~fs::perms::others_write);
    Json r;
    {
      pelbo::testing::AsOrdinaryUser user;
      r = file_relay::receive_file({{"url", "/api/v1/files/1"}, {"name", "a.txt"}}, dir / "in", nowhere);
    }
    EXPECT_EQ(r, (Json{{"success", false}, {"error", "Download of a.txt failed: Permission denied"}}));
    EXPECT_TRUE(fs::is_empty(dir / "in"));
  }
}
#endif

TEST(ReceiveFile, SafeNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},  {"../../etc/passwd", "passwd"}, {"C:\\Windows\\win.ini", "win.ini"},
      {"C:evil.txt", "C_evil.txt"},  {"a:b.txt", "a_b.txt"},         {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},       {"COM1.log", "_COM1.log"},      {"name. . ", "name"},
      {"..", "file"},                {"", "file"},                   {"tab\there\n.txt", "tab_here_.txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_relay::safe_file_name(c.in), c.out) << c.in;
}
