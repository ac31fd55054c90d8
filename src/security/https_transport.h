// HTTPS POST of a SOAP envelope on libcurl, with the issuer's PKCS#12 certificate
// as TLS client certificate, on a connection kept between posts. Used by the
// security back ends for `Enviar`.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>

namespace orvik {

struct THttpsRequest {
  std::string url, soapAction, contentType, body;
  std::string pkcs12;          // PKCS#12 bytes of the client certificate; empty: none
  std::string pkcs12Password;
  int timeoutMs = 0;           // connect limit and longest pause in sending or receiving; 0: none
  int totalTimeoutMs = 0;      // limit on the whole exchange; 0: kTempoTotalPadraoMs
  std::size_t maxResponseBytes = 0;  // largest answer accepted; 0: kTamanhoMaximoResposta
  std::string proxyHost, proxyPort, proxyUser, proxyPass;  // empty host: no proxy;
                                                           // port "" or "0": the proxy's default
  std::string caFile, caPath;  // CAs trusted besides the system store: a PEM/DER
                               // file, a directory of such files
  bool verifyPeer = true;      // false only when the caller asks to skip the server check
  bool permitirHttp = false;   // tests only: also accept a plain "http://" address
};

// Whole-exchange limit and answer cap when the request gives none. An authority's
// answer is a few KB; a lot of 50 documents with their protocols stays far below.
constexpr int kTempoTotalPadraoMs = 120000;
constexpr std::size_t kTamanhoMaximoResposta = 4 * 1024 * 1024;

struct THttpsResponse {
  long httpStatus = 0;
  long internalError = 0;      // socket error of the last transfer (0 on success)
  std::string body;
};

// Posts request.body on a connection of its own to an "https://" address (TLS
// 1.2 or later) with the header "Content-Type: " + contentType ("application/soap+xml"
// when empty; "; charset=utf-8" appended unless a charset is given) and, for a
// non-empty soapAction, "SOAPAction: " + the action in double quotes. Any HTTP answer returns normally with its status and body.
// Throws EOrvikDFeException when the server certificate is not trusted (nothing
// is sent) and for every other transport failure (an address that is not https,
// connection, time-outs, an answer above the cap, DNS, client certificate),
// naming the URL; as ENadaEnviado when the network failed before one byte of the
// request was written (refused connection, address not found, time-out or reset
// before sending).
THttpsResponse HttpsPost(const THttpsRequest& request);

// A connection kept alive between posts: consecutive posts to one origin with
// the same client certificate, CAs, server check, proxy and time-outs share one
// TLS connection (one handshake, one PKCS#12 parse, one CA load). Any other
// request, or a kept connection the server has begun to close, gets a new
// connection. A request whose body left on a kept connection that then died
// without an answer is never sent again: it fails as a transport error, not as
// ENadaEnviado. Same errors as HttpsPost otherwise. Not for concurrent use.
class THttpsConnection {
 public:
  THttpsConnection();
  ~THttpsConnection();
  THttpsConnection(const THttpsConnection&) = delete;
  THttpsConnection& operator=(const THttpsConnection&) = delete;

  THttpsResponse Post(const THttpsRequest& request);
  // Closes the kept connection; the next post opens a new one.
  void Close();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Text of the SOAP fault of an answer (SOAP 1.2 Reason/Text, SOAP 1.1
// faultstring), blanks collapsed and cut at 500 characters; "" when the body is
// not XML or holds no fault. Read with libxml2, without DTD or network.
std::string TextoFalhaSoap(const std::string& body);

// Adds every certificate (PEM, possibly several, or DER) of one file to the
// store; returns how many were added. Also used for the anchors of signature checks.
int AddCertificatesFromFile(X509_STORE* store, const std::string& path);

}  // namespace orvik
