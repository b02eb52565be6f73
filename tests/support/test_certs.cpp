/*
 * Builds a small certificate chain in memory with OpenSSL and writes it as PEM files into a
 * temporary folder. One function makes both kinds of certificate, so the CA has to exist before
 * the server certificate that it signs. The result is generated once per process and shared by all
 * callers, and any failure on the way throws.
 */
#include "support/test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "net/tls_trust.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot generate a test key");
  return key;
}

// For a self-signed certificate, cert and issuer are the same object. X509_add_ext stores a copy,
// so the extension made here is freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) throw std::runtime_error("cannot add a certificate extension");
  X509_EXTENSION_free(ext);
}

// issuer == nullptr: a self-signed CA.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Cert cert(X509_new(), X509_free);
  if (!cert) throw std::runtime_error("cannot make a certificate");
  X509* c = cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago, so a slightly slow clock still accepts it, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 30L * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  X509* signer = issuer ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  if (!issuer) {
    addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the public key set above. The server certificate's authority key identifier is copied
    // from this extension, so the CA must carry it.
    addExtension(c, signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(c, signer, NID_basic_constraints, "CA:FALSE");
    addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(c, signer, NID_ext_key_usage, "serverAuth");
    // A client that connects by IP address is matched against the IP entry here, not against the
    // common name.
    addExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field and extension set before it.
  if (X509_sign(c, issuer ? issuerKey : key, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign a certificate");
  return cert;
}

void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  bool ok = cert ? PEM_write_X509(file, cert) == 1
                 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose runs first so that the file is closed even after a failed write, and because buffered
  // data may fail to reach the disk only at this point.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

TestCerts generate(const TempDir& dir) {
  TestCerts certs;
  certs.folder = dir.path();
  certs.caFile = dir.at("ca.pem");
  certs.serverCertFile = dir.at("server.pem");
  certs.serverKeyFile = dir.at("server-key.pem");
  certs.otherCaFile = dir.at("other-ca.pem");

  Key caKey = newKey();
  Cert ca = makeCert(caKey.get(), "Varnok Test CA", nullptr, nullptr, 1);
  Key serverKey = newKey();
  Cert server = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
  Key otherKey = newKey();
  // With the name and serial number equal to the first CA's, only the key tells the two apart.
  Cert other = makeCert(otherKey.get(), "Varnok Test CA", nullptr, nullptr, 1);  // same name, other key

  writePem(certs.caFile, ca.get(), nullptr);
  writePem(certs.serverCertFile, server.get(), nullptr);
  writePem(certs.serverKeyFile, nullptr, serverKey.get());
  writePem(certs.otherCaFile, other.get(), nullptr);
  return certs;
}

}  // namespace

const TestCerts& testCerts() {
  // Declared before certs so that the folder exists when generate() writes into it; it is removed
  // when statics are destroyed at exit.
  static TempDir dir;
  static const TestCerts certs = generate(dir);
  return certs;
}

void trustTestCa() { net::setExtraCaFile(testCerts().caFile); }

}  // namespace varnok::test
