#include "support/trusted_ca.h"

#include "hub_https.h"

#ifdef _WIN32
#include <windows.h>

#include <wincrypt.h>

#include <vector>
#endif

namespace pelbo::testing {

#ifdef _WIN32

namespace {

std::vector<BYTE> der_of(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return {};
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  der.resize(size);
  return der;
}

}  // namespace

TrustedTestCa::TrustedTestCa(const std::string& ca_pem) : pem_(ca_pem) {
  const std::vector<BYTE> der = der_of(pem_);
  HCERTSTORE store = der.empty() ? nullptr : CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    error_ = der.empty() ? "no PEM certificate" : "the ROOT store cannot be opened";
    return;
  }
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    error_ = "the ROOT store refused the certificate";
  CertCloseStore(store, 0);
}

TrustedTestCa::~TrustedTestCa() {
  const std::vector<BYTE> der = der_of(pem_);
  HCERTSTORE store = der.empty() ? nullptr : CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return;
  // By its subject, which no other test CA shares.
  if (PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()))) {
    while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                                             &wanted->pCertInfo->Subject, nullptr)) {
      if (!CertDeleteCertificateFromStore(found)) break;  // deleting frees `found`
    }
    CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
}

#else

// OpenSSL's default roots for the sockets, the same file for the REST calls.
TrustedTestCa::TrustedTestCa(const std::string& ca_pem) : pem_(ca_pem) {
  const std::filesystem::path file = dir_.write("test-ca.pem", pem_);
  env_.set("SSL_CERT_FILE", file.string());
  hub_https::set_ca_file(file);
}

TrustedTestCa::~TrustedTestCa() { hub_https::set_ca_file({}); }

#endif

}  // namespace pelbo::testing
