// The certificates the system trusts as roots for TLS. Windows: the ROOT
// store of CryptoAPI (what Windows itself trusts, the user's additions
// included). Linux: none here, since OpenSSL's default paths already read
// the system's bundle.
#pragma once

#include <string>
#include <vector>

namespace pelbo::platform {

// Each root certificate in DER form; empty when the store cannot be opened.
std::vector<std::string> system_root_certificates();

}  // namespace pelbo::platform
