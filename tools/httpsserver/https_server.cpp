// HTTP/1.1 server on 127.0.0.1: an accept thread and one thread per connection,
// TLS through OpenSSL, requests with Content-Length bodies and keep-alive. Used
// by the authority simulator and the transport tests through THttpsServer.
#include "https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace orvik::net {
namespace {

// Runs a loopback HTTP or HTTPS server for tests. The constructor sets up an optional OpenSSL
// context and a listening socket, then starts AcceptLoop, which hands each accepted socket to its
// own worker thread running HandleConnection. Each TConnection reads whole requests into its
// buffer, calls the options' handler and writes the reply, repeating while keep-alive holds. TImpl
// holds the state these threads share: a stop flag and counters as atomics, plus the worker list
// and open sockets under the mutex. The destructor sets stopping, wakes the accept loop through a
// pipe, shuts the open sockets and joins every thread.
struct SslCtxFree { void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); } };
struct SslFree { void operator()(SSL* s) const noexcept { SSL_free(s); } };
struct X509Free { void operator()(X509* x) const noexcept { X509_free(x); } };
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A header block larger than this is answered with 400; a declared body over kMaxBodyBytes is
// answered with 413.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// Poll and sleep steps stay short so every loop notices stopping within about this many
// milliseconds.
constexpr int kPollMs = 50;
constexpr auto kIdleLimit = std::chrono::seconds(10);  // keep-alive and read stall limit

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Unknown codes get the generic phrase "Status", so the status line stays well formed.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Takes the oldest error on OpenSSL's queue, adds its text to the message and clears the rest, so
// later calls start with an empty queue.
[[noreturn]] void Fail(const std::string& what) {
  char buffer[256] = "";
  unsigned long code = ERR_get_error();
  if (code != 0) ERR_error_string_n(code, buffer, sizeof buffer);
  ERR_clear_error();
  throw std::runtime_error("https server: " + what + (code != 0 ? std::string(": ") + buffer : ""));
}

}  // namespace

// Case-insensitive lookup where the first match wins. A missing header gives an empty string, the
// same as an empty value; HasHeader tells the two apart.
std::string THttpRequestInfo::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers)
    if (Lower(key) == wanted) return value;
  return {};
}

bool THttpRequestInfo::HasHeader(const std::string& name) const {
  const std::string wanted = Lower(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return Lower(h.first) == wanted; });
}

struct THttpsServer::TImpl {
  THttpsServerOptions options;
  SslCtxPtr ctx;  // null for plain HTTP
  int listenFd = -1;
  int wakeFds[2] = {-1, -1};  // written once by the destructor to end the accept loop
  int port = 0;
  std::atomic<bool> stopping{false};
  // Atomic because SetDelay may change it while workers read it for each request.
  std::atomic<long long> delayMs{0};
  std::atomic<int> handled{0};
  std::atomic<int> failedHandshakes{0};
  // accepted counts sockets handed to workers; ended counts those that reached LingeringClose,
  // including failed handshakes.
  std::atomic<int> accepted{0};
  std::atomic<int> ended{0};
  std::thread acceptThread;
  struct TWorker {
    std::thread thread;
    // Set by the worker as it finishes, so ReapWorkers can join it without waiting long.
    std::atomic<bool> done{false};
  };
  std::mutex mutex;  // guards the two members below
  // A std::list keeps each TWorker at a fixed address while others are added or erased, which the
  // worker thread relies on since it holds a reference to its own done flag.
  std::list<TWorker> workers;
  std::set<int> openFds;

  // One accepted connection: socket plus optional TLS session.
  struct TConnection {
    TImpl& server;
    int fd;
    SslPtr ssl;
    std::string buffer;  // received, not yet consumed

    // Waits for readable data; false on stop, idle limit or error.
    bool WaitReadable() {
      // OpenSSL may already hold decrypted bytes that poll cannot see on the socket, so those
      // count as readable first.
      if (ssl && SSL_pending(ssl.get()) > 0) return true;
      // Ten seconds without data end the connection, which is also how an idle keep-alive
      // connection closes.
      const auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
      while (!server.stopping) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, kPollMs);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > deadline) return false;
      }
      return false;
    }

    // Appends received bytes to buffer; false on end of stream or error.
    bool ReadMore() {
      if (!WaitReadable()) return false;
      char chunk[16 * 1024];
      int n;
      if (ssl) {
        n = SSL_read(ssl.get(), chunk, sizeof chunk);
        // A failed read leaves nothing on this thread's OpenSSL error queue; n <= 0 covers both a
        // clean close and an error.
        if (n <= 0) ERR_clear_error();
      } else {
        n = static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
      }
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }

    bool WriteAll(const std::string& data) {
      std::size_t done = 0;
      while (done < data.size()) {
        int n;
        // Each call writes at most 1 MiB, so the count fits in an int.
        const int want = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20));
        if (ssl) {
          n = SSL_write(ssl.get(), data.data() + done, want);
          if (n <= 0) ERR_clear_error();
        } else {
          // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
          // SIGPIPE.
          n = static_cast<int>(::send(fd, data.data() + done, static_cast<std::size_t>(want), MSG_NOSIGNAL));
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    }

    bool SendReply(const THttpReply& reply, bool keepAlive) {
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
      if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
      for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      // A truncated reply must close the connection, because Content-Length promises more than is
      // sent. For example, with a 10-byte body and sendOnlyBytes 3, the header says 10 and only 3
      // bytes follow.
      if (reply.sendOnlyBytes) keepAlive = false;
      out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      // Headers go out at once, then the body is sent one byte per write with a pause before each
      // byte; a stop during a pause ends the reply.
      if (reply.pauseBetweenBytes.count() > 0) {
        if (!WriteAll(out)) return false;
        for (char c : reply.body)
          if (!server.Sleep(reply.pauseBetweenBytes) || !WriteAll(std::string(1, c))) return false;
        return true;
      }
      out += reply.sendOnlyBytes ? reply.body.substr(0, *reply.sendOnlyBytes) : reply.body;
      // Returns false after a truncated send, so ServeOne closes the connection.
      return WriteAll(out) && !reply.sendOnlyBytes;
    }

    // Answers a request that cannot be served and ends the connection.
    bool Refuse(int status, const std::string& text) {
      // The send result is ignored, because the connection closes either way.
      SendReply(THttpReply{status, "text/plain", text, {}}, false);
      return false;
    }

    // Reads and answers one request; false when the connection is to be closed.
    bool ServeOne(const std::string& clientSubject, const std::string& clientDer) {
      std::size_t headerEnd;
      // Bytes accumulate until the blank line. The size check runs before each read, so the buffer
      // exceeds the limit by at most one read chunk.
      while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeaderBytes) return Refuse(400, "header too large");
        if (!ReadMore()) return false;
      }
      THttpRequestInfo request;
      request.clientSubject = clientSubject;
      request.clientCertificateDer = clientDer;
      const std::string head = buffer.substr(0, headerEnd);
      // Only the head and its blank line are removed; what remains is body bytes and any pipelined
      // next request.
      buffer.erase(0, headerEnd + 4);

      std::size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      std::size_t sp1 = requestLine.find(' ');
      // For "GET /a HTTP/1.1" this gives method "GET", target "/a" and version "HTTP/1.1". A line
      // with a single space has sp2 == sp1 and is refused.
      std::size_t sp2 = requestLine.rfind(' ');
      if (sp1 == std::string::npos || sp2 == sp1) return Refuse(400, "bad request line");
      request.method = requestLine.substr(0, sp1);
      request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      request.version = requestLine.substr(sp2 + 1);
      // The head ends before the blank line, so its last header line runs to npos. Every line
      // needs a colon that is not its first character.
      while (lineEnd != std::string::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return Refuse(400, "bad header");
        request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
      }

      const std::string connection = Lower(request.Header("Connection"));
      // HTTP/1.1 keeps the connection unless it is asked to close; other versions keep it only
      // when they ask for keep-alive.
      bool keepAlive = request.version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                                     : connection.find("keep-alive") != std::string::npos;
      const std::string encoding = Lower(request.Header("Transfer-Encoding"));
      if (!encoding.empty() && encoding != "identity")
        return Refuse(501, "chunked bodies are not supported");
      std::size_t length = 0;
      if (request.HasHeader("Content-Length")) {
        const std::string text = request.Header("Content-Length");
        // Only digits and at most 12 of them, so stoull can neither throw nor overflow.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
          return Refuse(400, "bad Content-Length");
        length = std::stoull(text);
        if (length > kMaxBodyBytes) return Refuse(413, "body too large");
      }
      // The interim 100 Continue is sent only when the body is not already fully buffered.
      if (length > buffer.size() && Lower(request.Header("Expect")) == "100-continue" &&
          !WriteAll("HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
      while (buffer.size() < length)
        if (!ReadMore()) return false;
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);

      THttpReply reply;
      try {
        // Without a handler every request gets an empty 404; a handler that throws gives a 500
        // with its message. Both count as handled.
        reply = server.options.handler ? server.options.handler(request) : THttpReply{404, "text/plain", "", {}};
      } catch (const std::exception& e) {
        reply = THttpReply{500, "text/plain", std::string("handler failed: ") + e.what(), {}};
      }
      ++server.handled;
      // The handler has run, but the client sees the connection closed with no response.
      if (reply.closeWithoutReply) return false;
      // The server-wide delay plus the reply's own delay is waited before sending; a stop during
      // the wait closes the connection without a reply.
      if (!server.Sleep(std::chrono::milliseconds(server.delayMs.load()) + reply.delay)) return false;
      return SendReply(reply, keepAlive) && keepAlive && !reply.closeAfterReply;
    }

    void Serve() {
      std::string clientSubject, clientDer;
      if (server.ctx) {
        ssl.reset(SSL_new(server.ctx.get()));
        // A failed handshake is only counted; HandleConnection still drains and closes the socket.
        if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
          ERR_clear_error();
          ++server.failedHandshakes;
          return;
        }
        // The get1 call returns a reference that X509Ptr releases. A peer certificate exists only
        // when the client sent one, which is required once clientCaPath is set.
        X509Ptr peer(SSL_get1_peer_certificate(ssl.get()));
        if (peer) {
          char name[1024];
          X509_NAME_oneline(X509_get_subject_name(peer.get()), name, sizeof name);
          clientSubject = name;
          unsigned char* der = nullptr;
          // Given a pointer to null, i2d_X509 allocates the DER buffer itself, which OPENSSL_free
          // releases.
          const int size = i2d_X509(peer.get(), &der);
          if (size > 0) clientDer.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
          OPENSSL_free(der);
        }
      }
      while (!server.stopping && ServeOne(clientSubject, clientDer)) {
      }
      if (ssl) {
        // Sends the TLS close notification; any failure is cleared and ignored.
        SSL_shutdown(ssl.get());
        ERR_clear_error();
      }
    }
  };

  // Sleeps in short steps; false when the server stops meanwhile.
  bool Sleep(std::chrono::milliseconds total) {
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
      if (stopping) return false;
      // Sleeps at most 10 ms per step; a 35 ms total becomes 10, 10, 10 and 5.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(10), end - std::chrono::steady_clock::now()));
    }
    return true;
  }

  // Ends the sending side and drains what the client still sends, so that closing
  // with unread data does not reset the connection before the client has read the
  // last reply or TLS alert.
  void LingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    ++ended;
    // Draining lasts at most 500 ms and ends earlier on end of stream, error or stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    char sink[4096];
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) < 0 && errno != EINTR) break;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
  }

  void HandleConnection(int fd, std::atomic<bool>& done) {
    // These timeouts bound SSL_accept and the TLS reads and writes, which block on the socket
    // outside WaitReadable.
    timeval limit{5, 0};  // backstop for blocking TLS reads and writes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int one = 1;  // small TLS records go out at once instead of waiting for delayed ACKs
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      // The scope destroys the TConnection, and with it the TLS session, before the socket is
      // drained and closed.
      TConnection connection{*this, fd, nullptr, {}};
      connection.Serve();
    }
    LingeringClose(fd);
    // Erasing and closing under the mutex means the destructor, which shuts the sockets in openFds
    // under the same mutex, only shuts sockets still open.
    std::lock_guard<std::mutex> lock(mutex);
    openFds.erase(fd);
    ::close(fd);
    // Set while the mutex is still held, so ReapWorkers, which runs under it, sees done only when
    // this thread is about to return.
    done = true;
  }

  // Joins the threads of connections already closed; called with mutex held.
  void ReapWorkers() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void AcceptLoop() {
    // Writes to a connection the client closed must fail with EPIPE, not end the
    // process; the workers inherit this mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping) {
      pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
      // An infinite poll wakes on a new connection or on the destructor's pipe write; any wake
      // without a pending connection goes back to the stopping check.
      if (::poll(p, 2, -1) <= 0 || (p[0].revents & POLLIN) == 0) continue;
      int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      // A test can refuse a connection by having it closed right after accept; such connections
      // are not counted in accepted.
      if (options.dropConnection && options.dropConnection()) {
        ::close(fd);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex);
      // Rechecked under the mutex, so a connection accepted just as stopping begins is closed
      // instead of getting a worker.
      if (stopping) {
        ::close(fd);
        break;
      }
      // Runs before each new worker is added, so finished threads never pile up in the list.
      ReapWorkers();
      ++accepted;
      openFds.insert(fd);
      TWorker& worker = workers.emplace_back();
      worker.thread = std::thread([this, fd, &worker] { HandleConnection(fd, worker.done); });
    }
  }
};

THttpsServer::THttpsServer(THttpsServerOptions options) : impl_(std::make_unique<TImpl>()) {
  TImpl& s = *impl_;
  s.options = std::move(options);
  s.delayMs = s.options.delay.count();
  // TLS is configured only when certPath is given; otherwise ctx stays null and the server speaks
  // plain HTTP.
  if (!s.options.certPath.empty()) {
    s.ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!s.ctx) Fail("SSL_CTX_new");
    if (s.options.maxTlsVersion != 0) {
      // An outdated server: the old versions need the lowest security level.
      SSL_CTX_set_security_level(s.ctx.get(), 0);
      SSL_CTX_set_min_proto_version(s.ctx.get(), TLS1_VERSION);
      // TLS versions are limited to the range from 1.0 to the given maximum; the else branch
      // allows TLS 1.2 and above.
      SSL_CTX_set_max_proto_version(s.ctx.get(), s.options.maxTlsVersion);
    } else {
      SSL_CTX_set_min_proto_version(s.ctx.get(), TLS1_2_VERSION);
    }
    if (SSL_CTX_use_certificate_chain_file(s.ctx.get(), s.options.certPath.c_str()) != 1)
      Fail("server certificate " + s.options.certPath);
    if (SSL_CTX_use_PrivateKey_file(s.ctx.get(), s.options.keyPath.c_str(), SSL_FILETYPE_PEM) != 1)
      Fail("server key " + s.options.keyPath);
    if (!s.options.clientCaPath.empty()) {
      if (SSL_CTX_load_verify_locations(s.ctx.get(), s.options.clientCaPath.c_str(), nullptr) != 1)
        Fail("client CA " + s.options.clientCaPath);
      STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(s.options.clientCaPath.c_str());
      if (names != nullptr) SSL_CTX_set_client_CA_list(s.ctx.get(), names);
      // Clients without a certificate, or with one that does not chain to the CA file, fail the
      // handshake and are counted in failedHandshakes.
      SSL_CTX_set_verify(s.ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      // A client resuming its session on a new connection, as curl does, needs
      // a session context once client certificates are verified.
      static const unsigned char kContexto[] = "orvik-https";
      SSL_CTX_set_session_id_context(s.ctx.get(), kContexto, sizeof kContexto - 1);
    }
  }

  // The pipe is made before the socket, so each later failure can close it before throwing.
  if (::pipe2(s.wakeFds, O_CLOEXEC) != 0) throw std::runtime_error("https server: pipe failed");
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listenFd >= 0) {
    int reuse = 1;  // a fixed port can be taken again at once after a restart
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  }
  if (s.listenFd < 0) {
    ::close(s.wakeFds[0]);
    ::close(s.wakeFds[1]);
    throw std::runtime_error("https server: socket failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binds only the loopback address; port 0 lets the kernel choose, and getsockname then reads the
  // port actually bound.
  address.sin_port = htons(static_cast<uint16_t>(s.options.port));
  socklen_t size = sizeof address;
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listenFd, 16) != 0 ||
      ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(s.listenFd);
    ::close(s.wakeFds[0]);
    ::close(s.wakeFds[1]);
    throw std::runtime_error("https server: cannot listen on 127.0.0.1");
  }
  s.port = ntohs(address.sin_port);
  // The thread starts last, after every step that can throw, so a throwing constructor never
  // leaves a thread running.
  s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
}

THttpsServer::~THttpsServer() {
  TImpl& s = *impl_;
  s.stopping = true;
  const char wake = 1;
  // One byte makes the wake pipe readable and ends the accept loop's infinite poll.
  [[maybe_unused]] ssize_t written = ::write(s.wakeFds[1], &wake, 1);
  // Joining the accept thread first means no new worker can be added while the list is moved out.
  if (s.acceptThread.joinable()) s.acceptThread.join();
  std::list<TImpl::TWorker> workers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int fd : s.openFds) ::shutdown(fd, SHUT_RDWR);  // wakes blocked TLS calls
    // The workers are moved out and joined after the mutex is released, because each worker takes
    // the mutex at the end of HandleConnection.
    workers.splice(workers.end(), s.workers);
  }
  for (auto& worker : workers) worker.thread.join();
  ::close(s.listenFd);
  ::close(s.wakeFds[0]);
  ::close(s.wakeFds[1]);
}

int THttpsServer::Port() const { return impl_->port; }

std::string THttpsServer::Url(const std::string& path) const {
  return std::string(impl_->ctx ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void THttpsServer::SetDelay(std::chrono::milliseconds delay) { impl_->delayMs = delay.count(); }

int THttpsServer::HandledRequests() const { return impl_->handled; }

int THttpsServer::FailedHandshakes() const { return impl_->failedHandshakes; }

int THttpsServer::AcceptedConnections() const { return impl_->accepted; }

int THttpsServer::EndedConnections() const { return impl_->ended; }

}  // namespace orvik::net
