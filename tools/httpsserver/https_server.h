// HTTP/1.1 server over OpenSSL TLS (or plain TCP) on 127.0.0.1: listens on a given
// or ephemeral port, optionally requires a client certificate, and answers through
// a handler. Used by the authority simulator and by the transport tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvik::net {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpRequestInfo {
  std::string method;
  std::string target;         // request target as sent ("/path?q" or an absolute URL to a proxy)
  std::string version;        // "HTTP/1.1"
  THttpHeaders headers;       // in arrival order, names as sent
  std::string body;
  std::string clientSubject;  // one-line subject of the verified client certificate, else empty
  std::string clientCertificateDer;  // DER of that certificate, else empty

  // Value of the first header with this name (case-insensitive); empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct THttpReply {
  THttpReply() = default;
  THttpReply(int status, std::string contentType, std::string body, THttpHeaders headers = {})
      : status(status), contentType(std::move(contentType)), body(std::move(body)), headers(std::move(headers)) {}

  int status = 200;
  std::string contentType = "application/soap+xml; charset=utf-8";
  std::string body;
  THttpHeaders headers;  // extra headers (Content-Length and Connection are added)
  // Wait before writing this reply, on top of the server's delay.
  std::chrono::milliseconds delay{0};
  // When set, only this many bytes of the body are written after a header that
  // announces the whole body, and the connection is closed.
  std::optional<std::size_t> sendOnlyBytes;
  // When set, the body is written one byte at a time with this pause between
  // bytes (a server that keeps a connection alive without ever finishing).
  std::chrono::milliseconds pauseBetweenBytes{0};
  // Ends the connection after this reply although the reply announces keep-alive,
  // as a server whose idle limit ran out (TLS close_notify, then FIN).
  bool closeAfterReply = false;
  // Ends the connection without writing anything: the request was read and
  // handled, its answer lost.
  bool closeWithoutReply = false;
};

using THttpHandler = std::function<THttpReply(const THttpRequestInfo&)>;

struct THttpsServerOptions {
  // PEM certificate and key of the server; both empty: plain HTTP.
  std::string certPath, keyPath;
  // When set, the TLS handshake requires a client certificate issued by this CA (PEM).
  std::string clientCaPath;
  // Highest TLS version offered (e.g. TLS1_1_VERSION for an outdated server);
  // 0: TLS 1.2 and later.
  int maxTlsVersion = 0;
  // Port on 127.0.0.1; 0 takes an ephemeral one.
  int port = 0;
  // Wait between running the handler and writing its reply.
  std::chrono::milliseconds delay{0};
  // Runs on the connection's thread; parallel connections call it concurrently.
  THttpHandler handler;
  // Asked for each accepted connection; true closes it before the TLS handshake
  // (a server out of reach: the client sends nothing).
  std::function<bool()> dropConnection;
};

class THttpsServer {
 public:
  // Starts listening at once; throws std::runtime_error when it cannot.
  explicit THttpsServer(THttpsServerOptions options);
  // Stops accepting, closes open connections and joins every thread.
  ~THttpsServer();
  THttpsServer(const THttpsServer&) = delete;
  THttpsServer& operator=(const THttpsServer&) = delete;

  int Port() const;
  // "https://127.0.0.1:<port>" + path ("http://" for a plain server).
  std::string Url(const std::string& path = "/") const;
  void SetDelay(std::chrono::milliseconds delay);
  // Requests given to the handler so far.
  int HandledRequests() const;
  // Connections dropped in the TLS handshake (e.g. missing or untrusted client certificate).
  int FailedHandshakes() const;
  // Connections accepted so far, and those the server has ended on its side
  // (close_notify and FIN sent).
  int AcceptedConnections() const;
  int EndedConnections() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace orvik::net

// Names under which the test suites use the server.
namespace orvik::test {
using net::THttpHandler;
using net::THttpHeaders;
using net::THttpReply;
using net::THttpRequestInfo;
using net::THttpsServer;
using net::THttpsServerOptions;
}  // namespace orvik::test
