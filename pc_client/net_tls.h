// The trust of the program's own TLS connections to the hub, for the few
// .cpp files that speak to the network (like net_asio.h, never included from
// a header): the engine's connection and the live terminal's link trust the
// same roots.
#pragma once

#include <memory>
#include <string>

#include "net_asio.h"

namespace pelbo::net {

// A client context that verifies the peer against OpenSSL's default roots
// and the system's own (on Windows, its ROOT store), and against
// `extra_ca_pem` when that is not empty.
std::unique_ptr<ssl::context> client_tls_context(const std::string& extra_ca_pem);

// Hands back what OpenSSL keeps for the calling thread (its error queue, its
// random source). OpenSSL frees that itself only when the thread ends, and
// loses it when that comes after the process has begun to exit and OpenSSL
// has shut down: a thread that tells its owner it is done, and may go on
// for a moment after, calls this just before.
void release_thread_tls_state();

}  // namespace pelbo::net
