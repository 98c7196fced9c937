// A test CA trusted as one of the system's own roots while this lives: on
// Windows in the current user's ROOT store (where the packaged program's
// trust tests put theirs; the sockets and the REST calls both read it),
// elsewhere through OpenSSL's SSL_CERT_FILE and the REST calls' CA file.
// Only this very certificate is added and taken away again (each test CA
// has a name of its own), so such tests can run side by side.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace pelbo::testing {

class TrustedTestCa {
 public:
  explicit TrustedTestCa(const std::string& ca_pem);
  ~TrustedTestCa();
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;

  // Empty when the CA is trusted now; else why not.
  const std::string& error() const { return error_; }

 private:
  std::string pem_;
  std::string error_;
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace pelbo::testing
