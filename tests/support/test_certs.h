// Certificates for the test HTTPS server, made once per test process in a temporary folder:
// a CA, a server certificate it signed for 127.0.0.1 and localhost, and an unrelated CA.
#pragma once

#include <string>

namespace varnok::test {

struct TestCerts {
  std::string folder;
  std::string caFile;          // PEM of the CA that signed the server certificate
  std::string serverCertFile;  // PEM of the server certificate
  std::string serverKeyFile;   // PEM of its private key
  std::string otherCaFile;     // PEM of a CA that signed nothing the server presents
};

// Generated on first use; the files live until the process exits. Throws when OpenSSL fails.
const TestCerts& testCerts();

// Makes the launcher's HTTPS code trust the test CA (net::setExtraCaFile).
void trustTestCa();

}  // namespace varnok::test
