// Certificates made at test time: a CA, and a server certificate for 127.0.0.1
// and localhost signed by it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

namespace zk::test {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

struct KeyAndCert {
  Pkey key;
  Cert cert;
};

// A self-signed CA; `name` goes into its common name.
KeyAndCert make_ca(const char* name);

enum class ServerCertKind {
  valid,       // for 127.0.0.1 and localhost, valid now
  expired,     // for 127.0.0.1 and localhost, expired yesterday
  wrong_host,  // valid now, but only for other.invalid
};

// A server certificate signed by `ca`.
KeyAndCert make_server_cert(const KeyAndCert& ca, ServerCertKind kind = ServerCertKind::valid);

// Writes `cert` as PEM to `path`.
void write_pem(const X509* cert, const std::filesystem::path& path);

}  // namespace zk::test
