#include "net_tls.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/trust_store.h"

namespace pelbo::net {

namespace {

// Adds the system's own root certificates to the context's trust (the
// Windows ROOT store; nothing more on Linux, whose bundle the default paths
// already read). A certificate OpenSSL cannot read is passed over.
void trust_system_roots(ssl::context& tls) {
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  for (const std::string& der : platform::system_root_certificates()) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) continue;
    X509_STORE_add_cert(store, cert);  // a certificate already there is no error worth stopping for
    X509_free(cert);
  }
  // What was passed over must not stand as the reason of a later failure.
  ERR_clear_error();
}

}  // namespace

std::unique_ptr<ssl::context> client_tls_context(const std::string& extra_ca_pem) {
  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  tls->set_default_verify_paths();
  trust_system_roots(*tls);
  if (!extra_ca_pem.empty()) tls->add_certificate_authority(asio::buffer(extra_ca_pem));
  tls->set_verify_mode(ssl::verify_peer);
  return tls;
}

void release_thread_tls_state() { OPENSSL_thread_stop(); }

}  // namespace pelbo::net
