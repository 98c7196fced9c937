#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <thread>

#include "config.h"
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
// response and records what it got.
class MiniHub {
 public:
  struct Reply {
    unsigned status = 200;
    std::string body;
  };
  explicit MiniHub(std::vector<Reply> replies) : replies_(std::move(replies)), acceptor_(io_, {tcp::v4(), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~MiniHub() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::vector<http::request<http::string_body>> requests;

 private:
  void serve() {
    for (const Reply& r : replies_) {
      boost::system::error_code ec;
      tcp::socket sock(io_);
      acceptor_.accept(sock, ec);
      if (ec) return;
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
  }
  std::vector<Reply> replies_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

hub_https::Connection to(const MiniHub& hub) {
  return hub_https::Connection({"http", "127.0.0.1", hub.port(), "/base"}, std::nullopt, 10);
}

}  // namespace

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
  auto& req = hub.requests.at(0);
  EXPECT_EQ(std::string(req[http::field::content_length]), std::to_string(req.body().size()));
  EXPECT_GT(req.body().size(), file_relay::MAX_BYTES);
}

TEST(ReceiveFile, NamesLinksAndLimits) {
  TempDir dir;
  fs::path inbox = dir / "Downloads/Pelbo";
  // Free names: report.pdf and report (2).pdf exist, so the third is taken.
  dir.write("Downloads/Pelbo/report.pdf", "1");
  dir.write("Downloads/Pelbo/report (2).pdf", "2");
  config::config().set_token("rotated-key-0123456789");
  {
    MiniHub hub({{200, "PDF!"}});
    Json r = file_relay::receive_file({{"url", "/api/v1/files/9"}, {"name", "C:\\Users\\x\\report.pdf"}}, inbox, to(hub));
    EXPECT_EQ(r, (Json{{"success", true},
                       {"path", (inbox / "report (3).pdf").string()},
                       {"message", "Saved report (3).pdf to Downloads\\Pelbo on your PC."}}));
    EXPECT_EQ(pelbo::testing::read_text(inbox / "report (3).pdf"), "PDF!");
    EXPECT_EQ(std::string(hub.requests.at(0).target()), "/base/api/v1/files/9");
    EXPECT_EQ(std::string(hub.requests.at(0)[http::field::authorization]), "Bearer rotated-key-0123456789");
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
