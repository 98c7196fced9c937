// GitHub's release host and its storage host for the update tests: TLS test
// hubs with certificates for those names, reached through the download's
// test route.
#pragma once

#include <filesystem>
#include <string>

#include "skills/updater_download.h"
#include "skills/updater_skill.h"
#include "support/scoped_setting.h"
#include "support/temp_dir.h"
#include "support/test_hub.h"

namespace pelbo::testing {

// GitHub and its storage host, each a TLS test hub with a certificate for
// its name, reached through the download's test route.
struct GitHubStandIn {
  TestHub github{{.tls = true, .cert_host = "github.com"}};
  TestHub storage{{.tls = true, .cert_host = "objects.githubusercontent.com"}};
  TempDir dir;
  ScopedSetting repo{"PELBO_UPDATE_REPO", "pelbo/pc"};
  GitHubStandIn() {
    std::filesystem::path ca = dir.write("ca.pem", github.ca_pem() + "\n" + storage.ca_pem());
    updater_skill::set_download_test_route(ca, {"github.com:443:127.0.0.1:" + std::to_string(github.port()),
                                 "objects.githubusercontent.com:443:127.0.0.1:" + std::to_string(storage.port())});
  }
  ~GitHubStandIn() { updater_skill::set_download_test_route({}, {}); }

  // GitHub sends every request on to `location`.
  void redirect_to(const std::string& location) {
    github.set_rest_handler([location](const RecordedRequest&) {
      RestAnswer a;
      a.status = 302;
      a.body = "";
      a.content_type = "text/html";
      a.headers["Location"] = location;
      return a;
    });
  }
  void serve(TestHub& hub, std::string body, bool chunked = false) {
    hub.set_rest_handler([body, chunked](const RecordedRequest&) {
      RestAnswer a;
      a.body = body;
      a.content_type = "application/octet-stream";
      a.chunked = chunked;
      return a;
    });
  }
  std::filesystem::path target() const { return dir / "updates" / "v3.4.0" / updater_skill::ASSET_NAME; }
  bool nothing_left() const {
    return !std::filesystem::exists(target()) && !std::filesystem::exists(std::filesystem::path(target()) += ".part");
  }
};

}  // namespace pelbo::testing
