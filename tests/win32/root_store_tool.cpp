// Adds a certificate to the current user's ROOT store, or removes it, for
// the tests of the Windows program's trust (run under Wine):
//   root_store_tool add <file.pem>
//   root_store_tool remove <file.pem>
// Exits with 0 on success, 1 with a line on standard error otherwise.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: root_store_tool add|remove <file.pem>\n", stderr);
    return 1;
  }
  const std::wstring op = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                           nullptr, nullptr)) {
    std::fputs("root_store_tool: no PEM certificate in the file\n", stderr);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    std::fputs("root_store_tool: the ROOT store cannot be opened\n", stderr);
    return 1;
  }
  bool ok = false;
  if (op == L"add") {
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                          nullptr);
  } else if (op == L"remove") {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    PCCERT_CONTEXT found =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
    ok = found == nullptr || CertDeleteCertificateFromStore(found);  // deleting frees `found`
    if (wanted) CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  if (!ok) std::fputs("root_store_tool: the store refused the change\n", stderr);
  return ok ? 0 : 1;
}
