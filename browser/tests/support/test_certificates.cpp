/*
 * Makes throwaway P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files. One
 * authority signs the server certificate, while a second signs only itself. Each certificate is
 * filled in first and signed last, because the signature covers the names, dates and extensions.
 * The unique_ptr aliases free the OpenSSL objects even when check throws midway.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrin_browser::testing {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context tells OpenSSL which certificates to read for computed values: "hash" uses the
// subject's public key and "keyid" the issuer's key identifier. The subject's key must therefore
// be set before this call, and the issuer's identifier must already be present.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here still has to be freed. The -1 appends
  // it at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago, which tolerates small clock differences, until 2 * 24 * 3600 = 172800
  // seconds from now, two days.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This name still belongs to the certificate, so adding the entry changes the certificate
  // directly and nothing is freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

Cert make_authority(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert = new_certificate(key, common_name, serial);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "signing the authority");
  return cert;
}

// Writes the certificate if one is given, otherwise the private key, unencrypted. The file is
// closed before the result is checked, so a failed write does not leak the handle.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "opening a PEM file");
  const bool ok = cert ? PEM_write_X509(file, cert) == 1
                       : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "writing a PEM file");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  Key ca_key = new_key();
  Cert ca = make_authority(ca_key.get(), "Kestrin Test Authority", 1);

  Key server_key = new_key();
  Cert server = new_certificate(server_key.get(), "127.0.0.1", 2);
  // Must equal the authority's subject name, or clients cannot build the chain from server to
  // authority.
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // A client that connects by address is matched against the IP entry; the DNS entry covers only
  // the name localhost.
  add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

  Key other_key = new_key();
  Cert other = make_authority(other_key.get(), "Unrelated Test Authority", 3);

  TestCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem", folder / "other-ca.pem"};
  write_pem(out.ca_certificate, ca.get(), nullptr);
  write_pem(out.server_certificate, server.get(), nullptr);
  write_pem(out.server_key, nullptr, server_key.get());
  write_pem(out.other_ca_certificate, other.get(), nullptr);
  return out;
}

}  // namespace kestrin_browser::testing
