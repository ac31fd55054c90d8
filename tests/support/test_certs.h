// Test certificates generated with OpenSSL at run time: a test CA, company
// certificates (CNPJ in the common name or only in the ICP-Brasil otherName), an
// expired one and loopback server certificates, and a check of text signatures. Used by
// the security tests and by every test that signs or talks HTTPS.
#pragma once

#include <string>

namespace orvik::test {

// One generated certificate with its files. Paths are absolute; every file is
// readable by its owner only.
struct TTestCertificate {
  std::string commonName;
  std::string cnpj;                // 14 characters; empty for server certificates
  std::string serial;              // serial bytes as upper-case hexadecimal pairs
  std::string certPath;            // PEM certificate
  std::string keyPath;             // PEM private key, unencrypted
  std::string pfxPath;             // PKCS#12 (certificate, key, CA) with kPfxPassword
  std::string pfxBytes;            // contents of pfxPath
  std::string pfxNoPasswordPath;   // PKCS#12 without password, unencrypted, no MAC
  std::string pfxNoPasswordBytes;  // contents of pfxNoPasswordPath
};

struct TTestCertificates {
  static constexpr const char* kPfxPassword = "senha-teste-1234";

  std::string directory;
  std::string caCertPath;  // PEM of the test CA (trust anchor for clients and servers)
  std::string caCertDerPath;  // the same certificate in DER form
  std::string caKeyPath;
  std::string caSubject;   // one-line subject of the CA, e.g. "/C=BR/O=.../CN=..."

  // Signed by the CA, valid now, CN "EMPRESA TESTE LTDA:11222333000181".
  TTestCertificate company;
  // Signed by the CA, valid now, CN without CNPJ; CNPJ 11444777000161 only in
  // the subjectAltName otherName 2.16.76.1.3.3.
  TTestCertificate companyAltName;
  // Signed by the CA, valid now, CN without CNPJ; the alphanumeric CNPJ
  // 12ABC34501DE35 only in the otherName 2.16.76.1.3.3 (an issuer of layout 4.00).
  TTestCertificate companyAlphanumeric;
  // Signed by the CA, validity ended yesterday; CN "EMPRESA VENCIDA LTDA:11222333000181".
  TTestCertificate expired;
  // Signed by the CA, valid from the day after tomorrow for a year; same CN form and CNPJ.
  TTestCertificate notYetValid;
  // Signed by the CA, for 127.0.0.1 and localhost (SAN IP and DNS).
  TTestCertificate server;
  // Self-signed, for 127.0.0.1 and localhost; no client trusts it.
  TTestCertificate untrustedServer;
};

// Generates the set into `directory` (created with mode 0700 when missing) on
// the first call for that directory and returns the cached set afterwards.
// Thread-safe. Throws std::runtime_error when OpenSSL or the file system fails.
const TTestCertificates& TestCertificates(const std::string& directory);

// Same, in a private temporary directory of this process, removed at exit.
const TTestCertificates& TestCertificates();

// True when base64 is an RSA-SHA1 (PKCS#1 v1.5) signature of texto made with the key of
// the PEM certificate certPem (checked with its public key).
bool AssinaturaRSASHA1Confere(const std::string& texto, const std::string& base64, const std::string& certPem);

}  // namespace orvik::test
