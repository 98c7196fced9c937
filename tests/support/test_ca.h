// A certificate authority made at test time, and server certificates it
// signs, for TLS tests against loopback servers.
#pragma once

#include <string>

namespace pelbo::testing {

struct TestCertificate {
  std::string cert_pem;  // the server certificate
  std::string key_pem;   // its private key
};

class TestCA {
 public:
  TestCA();
  const std::string& ca_pem() const { return ca_pem_; }
  // A certificate for `host` (a DNS name, or an IP address).
  TestCertificate issue(const std::string& host) const;

 private:
  std::string ca_pem_;
  std::string ca_key_pem_;
};

}  // namespace pelbo::testing
