// Adds a certificate to the current user's ROOT store, or removes it, for
// the tests of the Windows program's trust (run under Wine):
//   root_store_tool add <file.pem>
//   root_store_tool remove <file.pem>
// Both first remove every certificate of the same subject (test CAs made
// by earlier runs share it), so that only the given one is trusted.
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
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  if (wanted != nullptr && (op == L"add" || op == L"remove")) {
    ok = true;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                               &wanted->pCertInfo->Subject, nullptr)) != nullptr) {
      if (!CertDeleteCertificateFromStore(found)) {  // deleting frees `found`
        ok = false;
        break;
      }
    }
    if (ok && op == L"add")
      ok = CertAddCertificateContextToStore(store, wanted, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  }
  if (wanted != nullptr) CertFreeCertificateContext(wanted);
  CertCloseStore(store, 0);
  if (!ok) std::fputs("root_store_tool: the store refused the change\n", stderr);
  return ok ? 0 : 1;
}
