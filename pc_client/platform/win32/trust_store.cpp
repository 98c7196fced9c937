#include "platform/trust_store.h"

#include <windows.h>

#include <wincrypt.h>

namespace pelbo::platform {

std::vector<std::string> system_root_certificates() {
  std::vector<std::string> certificates;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return certificates;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store, cert)) {
    if (cert->dwCertEncodingType & X509_ASN_ENCODING)
      certificates.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace pelbo::platform
