// HTTPS POST of a SOAP envelope on libcurl, with the issuer's PKCS#12 certificate
// as TLS client certificate. Used by the security back ends for `Enviar`.
#pragma once

#include <openssl/x509.h>

#include <string>

namespace orvik {

struct THttpsRequest {
  std::string url, soapAction, contentType, body;
  std::string pkcs12;          // PKCS#12 bytes of the client certificate; empty: none
  std::string pkcs12Password;
  int timeoutMs = 0;           // connect limit and longest pause in sending or receiving; 0: none
  std::string proxyHost, proxyPort, proxyUser, proxyPass;  // empty host: no proxy
  std::string caFile, caPath;  // CAs trusted besides the system store: a PEM/DER
                               // file, a directory of such files
  bool verifyPeer = true;      // false only when the caller asks to skip the server check
};

struct THttpsResponse {
  long httpStatus = 0;
  long internalError = 0;      // socket error of the last transfer (0 on success)
  std::string body;
};

// Posts request.body with the header "Content-Type: " + contentType
// ("application/soap+xml" when empty; "; charset=utf-8" appended unless a charset
// is given) and, for a non-empty soapAction, "SOAPAction: " + the action in double
// quotes. Any HTTP answer returns normally with its status and body.
// Throws EOrvikDFeException when the server certificate is not trusted (nothing
// is sent) and for every other transport failure (connection, time-out, DNS,
// client certificate), naming the URL.
THttpsResponse HttpsPost(const THttpsRequest& request);

// Adds every certificate (PEM, possibly several, or DER) of one file to the
// store; returns how many were added. Also used for the anchors of signature checks.
int AddCertificatesFromFile(X509_STORE* store, const std::string& path);

}  // namespace orvik
