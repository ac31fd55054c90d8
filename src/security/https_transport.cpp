// libcurl implementation of HttpsPost and THttpsConnection: an easy handle kept
// with its connection between posts of the same settings, client certificate from
// PKCS#12 bytes, server certificate checked against the system store plus the
// configured CAs. Used by the security back ends.
#include "security/https_transport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

#include "fiscal/text.h"
#include "model/errors.h"
#include "security/c_handles.h"

namespace orvik {
namespace {

struct CurlFree { void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); } };
struct SlistFree { void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); } };
struct CaBioFree { void operator()(BIO* b) const noexcept { BIO_free_all(b); } };
struct CaX509Free { void operator()(X509* x) const noexcept { X509_free(x); } };
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using CaBioPtr = std::unique_ptr<BIO, CaBioFree>;
using CaX509Ptr = std::unique_ptr<X509, CaX509Free>;

// Process-wide libcurl start-up, once; clean-up at exit.
struct TCurlGlobal {
  CURLcode code;
  TCurlGlobal() : code(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~TCurlGlobal() {
    if (code == CURLE_OK) curl_global_cleanup();
  }
};

void EnsureCurlStarted() {
  static TCurlGlobal global;
  if (global.code != CURLE_OK)
    throw EOrvikDFeException(std::string("Falha ao iniciar a biblioteca HTTP: ") +
                             curl_easy_strerror(global.code));
}

std::string ContentTypeFor(const std::string& mimeType) {
  std::string type = mimeType.empty() ? "application/soap+xml" : mimeType;
  if (AsciiLower(type).find("charset=") == std::string::npos) type += "; charset=utf-8";
  return type;
}

}  // namespace

int AddCertificatesFromFile(X509_STORE* store, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int added = 0;
  CaBioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) return 0;
  while (X509* raw = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    CaX509Ptr cert(raw);
    if (X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  if (added == 0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    CaX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    if (cert && X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  ERR_clear_error();  // duplicates and the end of the PEM data leave errors behind
  return added;
}

namespace {

struct TTransferState {
  const THttpsRequest* request = nullptr;
  std::string* body = nullptr;
  std::size_t maxBytes = kTamanhoMaximoResposta;
  bool badCaFile = false;  // set by the TLS context callback
  bool tooLarge = false;   // the answer passed maxBytes
  // Idle-time tracking for the send and receive time-out, and the whole exchange.
  curl_off_t lastBytes = -1;
  std::chrono::steady_clock::time_point start, lastProgress;
  std::chrono::milliseconds totalLimit{kTempoTotalPadraoMs};
  bool timedOut = false;
  bool totalExpired = false;
  bool nothingSent = false;  // not one byte of the request was written
  // The body is handed to curl by ReadBody from bodyOffset. bodyOut: body bytes
  // handed out since the last answer header, so that a new connection now would
  // send the request again; bodyTaken: any body byte handed out in this post.
  std::size_t bodyOffset = 0;
  bool bodyOut = false;
  bool bodyTaken = false;
  bool resendRefused = false;  // a new connection was refused for that reason
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<TTransferState*>(user);
  const std::string& body = state->request->body;
  const size_t n = std::min(size * count, body.size() - state->bodyOffset);
  std::memcpy(buffer, body.data() + state->bodyOffset, n);
  state->bodyOffset += n;
  if (n > 0) state->bodyOut = state->bodyTaken = true;
  return n;
}

// Rewinds for an answer that asks for the request again (proxy credentials).
int SeekBody(void* user, curl_off_t offset, int origin) {
  auto* state = static_cast<TTransferState*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > state->request->body.size())
    return CURL_SEEKFUNC_CANTSEEK;
  state->bodyOffset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// An answer arrived: what follows on any connection is a request the peer asked for.
size_t ReceiveHeader(char*, size_t size, size_t count, void* user) {
  static_cast<TTransferState*>(user)->bodyOut = false;
  return size * count;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TTransferState*>(user);
  if (size * count > state->maxBytes - state->body->size()) {
    state->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  state->body->append(data, size * count);
  return size * count;
}

// Aborts the transfer when the whole exchange took totalLimit, or when no byte
// moved for timeoutMs (when set).
int Progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* state = static_cast<TTransferState*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (now - state->start >= state->totalLimit) {
    state->totalExpired = true;
    return 1;
  }
  const curl_off_t moved = dlnow + ulnow;
  if (moved != state->lastBytes) {
    state->lastBytes = moved;
    state->lastProgress = now;
    return 0;
  }
  if (state->request->timeoutMs > 0 &&
      now - state->lastProgress >= std::chrono::milliseconds(state->request->timeoutMs)) {
    state->timedOut = true;
    return 1;
  }
  return 0;
}

// Adds the configured CA file and directory to the store curl already filled
// with the system CAs.
CURLcode AddConfiguredCas(CURL*, void* sslContext, void* user) {
  auto* state = static_cast<TTransferState*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  const THttpsRequest& request = *state->request;
  if (!request.caFile.empty() && AddCertificatesFromFile(store, request.caFile) == 0) {
    state->badCaFile = true;
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (!request.caPath.empty()) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(request.caPath, ec)) {
      if (entry.is_regular_file(ec)) AddCertificatesFromFile(store, entry.path().string());
    }
  }
  return CURLE_OK;
}

void CheckCaSettings(const THttpsRequest& request) {
  std::error_code ec;
  if (!request.caFile.empty() && !std::filesystem::is_regular_file(request.caFile, ec))
    throw EOrvikDFeException("Arquivo de certificados de AC não encontrado: " + request.caFile);
  if (!request.caPath.empty() && !std::filesystem::is_directory(request.caPath, ec))
    throw EOrvikDFeException("Diretório de certificados de AC não encontrado: " + request.caPath);
}

// 0 (also for "" and "0") leaves the proxy's default port.
long ProxyPort(const std::string& port) {
  long value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535)
      throw EOrvikDFeException("Porta do proxy inválida: " + port);
    value = value * 10 + (c - '0');
  }
  if (value > 65535) throw EOrvikDFeException("Porta do proxy inválida: " + port);
  return value;
}

// The system CAs looked up by subject hash in the directory curl was built with,
// instead of the whole bundle parsed for every connection; the bundle stays
// when there is no such directory.
void SystemCasByHash(CURL* curl) {
  char* capath = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &capath) != CURLE_OK || capath == nullptr) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(capath, ec)) return;
  curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
}

// "https://" always; "http://" only when the request allows it (tests).
void CheckScheme(const THttpsRequest& request) {
  const std::string scheme = AsciiLower(request.url.substr(0, request.url.find("://")));
  const bool https = request.url.find("://") != std::string::npos && scheme == "https";
  const bool http = request.url.find("://") != std::string::npos && scheme == "http";
  if (!https && !(http && request.permitirHttp))
    throw EOrvikDFeException("Endereço recusado, só HTTPS é aceito: " + request.url);
}

bool IsServerCertificateError(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// A TLS alert by which the server refuses the client certificate.
bool IsClientCertificateRefusal(CURLcode code, const std::string& detail) {
  if (code != CURLE_RECV_ERROR && code != CURLE_SEND_ERROR && code != CURLE_SSL_CONNECT_ERROR)
    return false;
  return detail.find("alert") != std::string::npos &&
         (detail.find("certificate") != std::string::npos || detail.find("unknown ca") != std::string::npos);
}

// The message of a failed transfer, naming the URL.
std::string TransferErrorMessage(CURLcode code, const std::string& detail, const THttpsRequest& request) {
  const std::string& url = request.url;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
      return "Tempo limite de " + std::to_string(request.timeoutMs) +
             " ms esgotado ao enviar para " + url + ": " + detail;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Endereço não encontrado ao enviar para " + url + ": " + detail;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Proxy não encontrado ao enviar para " + url + ": " + detail;
    case CURLE_COULDNT_CONNECT:
      if (!request.proxyHost.empty())
        return "Não foi possível conectar a " + url + " pelo proxy " + request.proxyHost +
             ":" + request.proxyPort + ": " + detail;
      return "Não foi possível conectar a " + url + ": " + detail;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "URL inválida: " + url + ": " + detail;
    case CURLE_SSL_CERTPROBLEM:
      return "Erro ao usar o certificado cliente ao enviar para " + url + ": " + detail;
    default:
      return "Erro ao enviar para " + url + ": " + detail;
  }
}

// Network failures before the request left.
bool IsNetworkFailure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void ThrowTransferError(CURLcode code, const std::string& detail,
                                     const TTransferState& state) {
  const THttpsRequest& request = *state.request;
  const std::string& url = request.url;
  if (IsServerCertificateError(code))
    throw EOrvikDFeException("Certificado do servidor não confiável: " + detail + "\r\nURL: " + url);
  if (IsClientCertificateRefusal(code, detail))
    throw EOrvikDFeException("Certificado cliente recusado pelo servidor " + url + ": " + detail);
  // Not one byte of the request left: the peer cannot have it.
  if (state.nothingSent && IsNetworkFailure(code)) throw ENadaEnviado(TransferErrorMessage(code, detail, request));
  throw EOrvikDFeException(TransferErrorMessage(code, detail, request));
}

struct MultiFree { void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); } };
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;

// Runs the transfer on the multi handle that keeps the connection, waking at
// least every 50 ms so that the progress callback checks the idle time-out
// promptly (curl_easy_perform may sleep up to a second between calls).
CURLcode Perform(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  struct TDetach {
    CURLM* multi;
    CURL* easy;
    ~TDetach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, easy};
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_RECV_ERROR;
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK)
      return CURLE_RECV_ERROR;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  return CURLE_RECV_ERROR;
}

// "scheme://host:port" of a URL as written, in lower case: posts to another
// origin take another connection.
std::string Origin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return AsciiLower(url);
  return AsciiLower(url.substr(0, url.find_first_of("/?#", scheme + 3)));
}

// Everything a kept connection was opened with; another value needs another connection.
struct TConnectionKey {
  std::string origin, pkcs12, pkcs12Password, caFile, caPath;
  std::string proxyHost, proxyPort, proxyUser, proxyPass;
  int timeoutMs = 0, totalTimeoutMs = 0;
  bool verifyPeer = true, permitirHttp = false;
  bool operator==(const TConnectionKey&) const = default;

  explicit TConnectionKey(const THttpsRequest& r)
      : origin(Origin(r.url)), pkcs12(r.pkcs12), pkcs12Password(r.pkcs12Password), caFile(r.caFile),
        caPath(r.caPath), proxyHost(r.proxyHost), proxyPort(r.proxyPort), proxyUser(r.proxyUser),
        proxyPass(r.proxyPass), timeoutMs(r.timeoutMs), totalTimeoutMs(r.totalTimeoutMs),
        verifyPeer(r.verifyPeer), permitirHttp(r.permitirHttp) {}
};

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
  CURLcode code = curl_easy_setopt(curl, option, value);
  if (code != CURLE_OK)
    throw EOrvikDFeException(std::string("Falha ao configurar a conexão HTTPS: ") +
                             curl_easy_strerror(code));
}

bool IsNamed(const xmlNode* node, const char* localName) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST localName) == 0;
}

// First element named localName under node whose parent, when given, is named parentName.
const xmlNode* FindElement(const xmlNode* node, const char* localName, const char* parentName) {
  for (; node != nullptr; node = node->next) {
    if (IsNamed(node, localName) &&
        (parentName == nullptr || (node->parent != nullptr && IsNamed(node->parent, parentName))))
      return node;
    if (const xmlNode* found = FindElement(node->children, localName, parentName)) return found;
  }
  return nullptr;
}

// Text and CDATA below node (entity references are not followed).
void AppendText(const xmlNode* node, std::string& out) {
  for (; node != nullptr; node = node->next) {
    if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content != nullptr)
      out += reinterpret_cast<const char*>(node->content);
    else if (node->type == XML_ELEMENT_NODE)
      AppendText(node->children, out);
  }
}

}  // namespace

std::string TextoFalhaSoap(const std::string& body) {
  constexpr std::size_t kMaxChars = 500;
  if (body.empty() || body.size() > kTamanhoMaximoResposta) return "";
  XmlDocPtr doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // A document type declaration has no place in a SOAP message.
  if (!doc || doc->intSubset != nullptr) return "";
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  const xmlNode* fault = FindElement(root, "faultstring", nullptr);
  if (fault == nullptr) fault = FindElement(root, "Text", "Reason");
  if (fault == nullptr) return "";
  std::string raw, text;
  AppendText(fault->children, raw);
  for (char c : raw) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text += blank ? ' ' : c;
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  // Cut at a character boundary of the UTF-8 text.
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > kMaxChars) break;
  }
  if (i < text.size()) text = text.substr(0, i) + "...";
  return text;
}

struct THttpsConnection::TImpl {
  // Sockets curl opened and has not closed. Declared before the handles, whose
  // clean-up closes them through CloseSocket.
  std::set<curl_socket_t> sockets;
  TTransferState* transfer = nullptr;  // the post in progress
  std::optional<TConnectionKey> key;   // settings of the kept handles
  MultiPtr multi;                      // holds the connection between posts
  CurlPtr easy;

  void Reset() {
    easy.reset();
    multi.reset();
    key.reset();
  }

  // Whether the peer has written on, or closed, a connection that sits idle: a
  // server ending it after its idle limit sends a TLS close_notify, which curl's
  // own check on reuse takes for a live connection.
  bool PeerClosing() const {
    for (curl_socket_t socket : sockets) {
      pollfd p{socket, POLLIN, 0};
      if (::poll(&p, 1, 0) != 0) return true;
    }
    return false;
  }

  static curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<TImpl*>(user);
    // A new connection while the body handed out has had no answer would send
    // the request again, after it may have arrived: refused.
    if (self->transfer != nullptr && self->transfer->bodyOut) {
      self->transfer->resendRefused = true;
      return CURL_SOCKET_BAD;
    }
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) self->sockets.insert(socket);
    return socket;
  }

  static int CloseSocket(void* user, curl_socket_t socket) {
    static_cast<TImpl*>(user)->sockets.erase(socket);
    return ::close(socket);
  }
};

THttpsConnection::THttpsConnection() : impl_(std::make_unique<TImpl>()) {}
THttpsConnection::~THttpsConnection() = default;

void THttpsConnection::Close() { impl_->Reset(); }

THttpsResponse HttpsPost(const THttpsRequest& request) { return THttpsConnection().Post(request); }

THttpsResponse THttpsConnection::Post(const THttpsRequest& request) {
  EnsureCurlStarted();
  CheckScheme(request);
  if (request.verifyPeer) CheckCaSettings(request);

  for (const std::string* header : {&request.soapAction, &request.contentType})
    if (header->find_first_of("\r\n") != std::string::npos)
      throw EOrvikDFeException("Cabeçalho HTTP inválido: " + *header);

  // Everything the handle points to during the post is declared before `drop`,
  // which clears those options when the post ends.
  THttpsResponse response;
  TTransferState state;
  state.request = &request;
  state.body = &response.body;
  if (request.maxResponseBytes > 0) state.maxBytes = request.maxResponseBytes;
  if (request.totalTimeoutMs > 0) state.totalLimit = std::chrono::milliseconds(request.totalTimeoutMs);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SlistPtr headers;
  TImpl& kept = *impl_;
  TConnectionKey key(request);
  if (kept.key != key || kept.PeerClosing()) kept.Reset();
  if (!kept.easy) {
    kept.multi.reset(curl_multi_init());
    kept.easy.reset(curl_easy_init());
    if (!kept.multi || !kept.easy) {
      kept.Reset();
      throw EOrvikDFeException("Falha ao criar a conexão HTTPS para " + request.url);
    }
    kept.key = std::move(key);
  }
  CURL* c = kept.easy.get();
  curl_easy_reset(c);  // options only: the connection stays
  // An answer keeps the handle and its connection, whatever else ends the post
  // drops them.
  struct TDropOnFailure {
    TImpl& kept;
    bool answered = false;
    ~TDropOnFailure() {
      kept.transfer = nullptr;
      if (answered)
        curl_easy_reset(kept.easy.get());
      else
        kept.Reset();
    }
  } drop{kept};
  kept.transfer = &state;

  Set(c, CURLOPT_ERRORBUFFER, errorBuffer);
  Set(c, CURLOPT_NOSIGNAL, 1L);
  Set(c, CURLOPT_URL, request.url.c_str());
  Set(c, CURLOPT_PROTOCOLS_STR, request.permitirHttp ? "https,http" : "https");
  Set(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // An announced length above the cap is refused before any byte of the body.
  Set(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(state.maxBytes));
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(c, CURLOPT_POST, 1L);
  // The body through a read callback: curl asks for it again only by seeking,
  // and a new connection after it was handed out is refused in OpenSocket.
  Set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  Set(c, CURLOPT_READFUNCTION, &ReadBody);
  Set(c, CURLOPT_READDATA, &state);
  Set(c, CURLOPT_SEEKFUNCTION, &SeekBody);
  Set(c, CURLOPT_SEEKDATA, &state);
  Set(c, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
  Set(c, CURLOPT_HEADERDATA, &state);
  Set(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  Set(c, CURLOPT_WRITEDATA, &state);
  Set(c, CURLOPT_OPENSOCKETFUNCTION, &TImpl::OpenSocket);
  Set(c, CURLOPT_OPENSOCKETDATA, &kept);
  Set(c, CURLOPT_CLOSESOCKETFUNCTION, &TImpl::CloseSocket);
  Set(c, CURLOPT_CLOSESOCKETDATA, &kept);

  auto addHeader = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw EOrvikDFeException("Falha ao montar os cabeçalhos HTTP");
    headers.release();
    headers.reset(grown);
  };
  addHeader("Content-Type: " + ContentTypeFor(request.contentType));
  if (!request.soapAction.empty()) addHeader("SOAPAction: \"" + request.soapAction + "\"");
  addHeader("Expect:");  // send the body at once, no 100-continue round trip
  Set(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.timeoutMs > 0) Set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutMs));
  state.start = state.lastProgress = std::chrono::steady_clock::now();
  Set(c, CURLOPT_NOPROGRESS, 0L);
  Set(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  Set(c, CURLOPT_XFERINFODATA, &state);

  // An empty proxy host means a direct connection; proxy variables of the
  // environment are ignored so that the settings alone decide.
  Set(c, CURLOPT_PROXY, request.proxyHost.c_str());
  if (!request.proxyHost.empty()) {
    if (long port = ProxyPort(request.proxyPort); port != 0) Set(c, CURLOPT_PROXYPORT, port);
    if (!request.proxyUser.empty()) {
      Set(c, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
      Set(c, CURLOPT_PROXYPASSWORD, request.proxyPass.c_str());
      Set(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }
  }

  Set(c, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  if (request.verifyPeer) SystemCasByHash(c);
  Set(c, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
  if (request.verifyPeer && (!request.caFile.empty() || !request.caPath.empty())) {
    Set(c, CURLOPT_SSL_CTX_FUNCTION, &AddConfiguredCas);
    Set(c, CURLOPT_SSL_CTX_DATA, &state);
  }

  if (!request.pkcs12.empty()) {
    curl_blob blob{const_cast<char*>(request.pkcs12.data()), request.pkcs12.size(), CURL_BLOB_COPY};
    Set(c, CURLOPT_SSLCERT_BLOB, &blob);
    Set(c, CURLOPT_SSLCERTTYPE, "P12");
    if (!request.pkcs12Password.empty()) Set(c, CURLOPT_KEYPASSWD, request.pkcs12Password.c_str());
  }

  CURLcode code = Perform(kept.multi.get(), c);
  long osError = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osError);
  response.internalError = osError;
  if (code != CURLE_OK) {
    std::string detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    if (state.badCaFile)
      throw EOrvikDFeException("Arquivo de certificados de AC sem certificado válido: " + request.caFile);
    if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
      throw EOrvikDFeException("Resposta de " + request.url + " acima do limite de " +
                               std::to_string(state.maxBytes) + " bytes");
    curl_off_t enviados = 0;
    long cabecalhos = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &enviados);
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &cabecalhos);
    state.nothingSent = enviados == 0 && cabecalhos == 0 && !state.bodyTaken;
    if (state.resendRefused)
      throw EOrvikDFeException("Erro ao enviar para " + request.url +
                               ": conexão encerrada sem resposta depois do envio; o pedido não foi repetido");
    if (state.totalExpired) {
      const std::string texto = "Tempo limite total de " + std::to_string(state.totalLimit.count()) +
                                " ms esgotado ao enviar para " + request.url;
      if (state.nothingSent) throw ENadaEnviado(texto);
      throw EOrvikDFeException(texto);
    }
    if (state.timedOut) {
      detail = "nenhum dado trafegou em " + std::to_string(request.timeoutMs) + " ms";
      code = CURLE_OPERATION_TIMEDOUT;
    }
    ThrowTransferError(code, detail, state);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.httpStatus);
  drop.answered = true;
  return response;
}

}  // namespace orvik
