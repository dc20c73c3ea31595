/*
 * Builds P-256 keys and X.509 certificates in memory with OpenSSL. Both makers follow one order:
 * key, basic fields, issuer name, extensions, and the signature last, because it covers everything
 * set before it. The CA names itself as issuer and signs with its own key, while a server
 * certificate takes both from the CA. Failures in making keys, adding extensions or signing throw.
 */
#include "support/https/test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace zk::test {

namespace {

Pkey make_key() {
  Pkey key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("EVP_EC_gen failed");
  return key;
}

// The context supplies the certificates from which computed values such as "hash" and
// "keyid:always" are derived, so the subject's public key must already be set.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("X509V3_EXT_conf_nid failed");
  // X509_add_ext() appends a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  // Version numbers count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past keeps a small clock difference from making the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

}  // namespace

KeyAndCert make_ca(const char* name) {
  KeyAndCert ca{make_key(), nullptr};
  ca.cert = new_cert(ca.key.get(), name, 1);
  X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get()));
  add_extension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server certificate's authority key identifier is taken from this one; without it,
  // "keyid:always" would fail.
  add_extension(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) == 0) throw std::runtime_error("signing the CA failed");
  return ca;
}

KeyAndCert make_server_cert(const KeyAndCert& ca, ServerCertKind kind) {
  KeyAndCert server{make_key(), nullptr};
  server.cert = new_cert(server.key.get(), kind == ServerCertKind::wrong_host ? "other.invalid" : "localhost", 2);
  // Both ends move, to three days and one day ago, so the period stays in order and only its end
  // has passed.
  if (kind == ServerCertKind::expired) {
    X509_gmtime_adj(X509_getm_notBefore(server.cert.get()), -3L * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(server.cert.get()), -24L * 3600);
  }
  X509_set_issuer_name(server.cert.get(), X509_get_subject_name(ca.cert.get()));
  add_extension(server.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.cert.get(), ca.cert.get(), NID_subject_alt_name,
                kind == ServerCertKind::wrong_host ? "DNS:other.invalid" : "IP:127.0.0.1,DNS:localhost");
  add_extension(server.cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(server.cert.get(), ca.key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("signing the server certificate failed");
  return server;
}

void write_pem(const X509* cert, const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  PEM_write_X509(f, cert);
  std::fclose(f);
}

}  // namespace zk::test
