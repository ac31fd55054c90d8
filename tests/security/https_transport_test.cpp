// Tests of HttpsPost and THttpsConnection against the loopback HTTPS server:
// client certificates, server certificate checks, HTTP errors, time-out, closed
// port, proxy, and the connection kept between posts.
#include "security/https_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "model/errors.h"
#include "httpsserver/https_server.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

using test::THttpReply;
using test::THttpRequestInfo;
using test::THttpsServer;
using test::THttpsServerOptions;
using test::TestCertificates;

constexpr const char* kAction = "http://www.portalfiscal.inf.br/nfe/wsdl/NfeAutorizacao/nfeAutorizacaoLote";
constexpr const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
    "<nfeDadosMsg>Emissão de teste</nfeDadosMsg></soap12:Body></soap12:Envelope>";

// Records the requests the handler saw and answers with a fixed reply.
struct TRecorder {
  std::mutex mutex;
  std::vector<THttpRequestInfo> requests;
  THttpReply reply{200, "application/soap+xml; charset=utf-8", "<retorno>ok</retorno>", {}};

  test::THttpHandler Handler() {
    return [this](const THttpRequestInfo& request) {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(request);
      return reply;
    };
  }
};

THttpsServerOptions TrustedServer(TRecorder& recorder, bool requireClientCert = true) {
  const auto& certs = TestCertificates();
  THttpsServerOptions options;
  options.certPath = certs.server.certPath;
  options.keyPath = certs.server.keyPath;
  if (requireClientCert) options.clientCaPath = certs.caCertPath;
  options.handler = recorder.Handler();
  return options;
}

THttpsRequest RequestTo(const THttpsServer& server) {
  const auto& certs = TestCertificates();
  THttpsRequest request;
  request.url = server.Url("/ws/NFeAutorizacao4.asmx");
  request.soapAction = kAction;
  request.body = kEnvelope;
  request.pkcs12 = certs.company.pfxBytes;
  request.pkcs12Password = test::TTestCertificates::kPfxPassword;
  request.caFile = certs.caCertPath;
  request.timeoutMs = 5000;
  return request;
}

// Message of the EOrvikDFeException thrown by HttpsPost; nothing when it returns.
std::optional<std::string> PostError(const THttpsRequest& request) {
  try {
    HttpsPost(request);
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return std::nullopt;
}

// Whether HttpsPost failed with ENadaEnviado (nothing of the request left).
bool NothingSent(const THttpsRequest& request) {
  try {
    HttpsPost(request);
  } catch (const ENadaEnviado&) {
    return true;
  } catch (const EOrvikDFeException&) {
  }
  return false;
}

TEST(HttpsTransport, PostsWithClientCertificateFromEachPkcs12Form) {
  const auto& certs = TestCertificates();
  struct Case {
    const char* name;
    const test::TTestCertificate& cert;
    std::string password;
  };
  const Case cases[] = {
      {"com senha", certs.company, test::TTestCertificates::kPfxPassword},
      {"sem senha", certs.company, ""},
      {"CNPJ no otherName", certs.companyAltName, test::TTestCertificates::kPfxPassword},
  };
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpsRequest request = RequestTo(server);
    request.pkcs12 = c.password.empty() ? c.cert.pfxNoPasswordBytes : c.cert.pfxBytes;
    request.pkcs12Password = c.password;
    THttpsResponse response = HttpsPost(request);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.body, "<retorno>ok</retorno>");
    EXPECT_EQ(response.internalError, 0);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_FALSE(recorder.requests.empty());
    const THttpRequestInfo& seen = recorder.requests.back();
    EXPECT_NE(seen.clientSubject.find("/CN=" + c.cert.commonName), std::string::npos) << seen.clientSubject;
    EXPECT_EQ(seen.body, kEnvelope);
  }
  EXPECT_EQ(server.HandledRequests(), 3);
}

TEST(HttpsTransport, SendsContentTypeAndSoapActionHeaders) {
  struct Case {
    std::string contentType, soapAction;
    std::string expectedType, expectedAction;  // expectedAction empty: no header
  };
  const Case cases[] = {
      {"", kAction, "application/soap+xml; charset=utf-8", std::string("\"") + kAction + "\""},
      {"text/xml", "", "text/xml; charset=utf-8", ""},
      {"application/soap+xml; charset=utf-8", "acao", "application/soap+xml; charset=utf-8", "\"acao\""},
  };
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    THttpsRequest request = RequestTo(server);
    request.contentType = c.contentType;
    request.soapAction = c.soapAction;
    ASSERT_EQ(HttpsPost(request).httpStatus, 200);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    const THttpRequestInfo& seen = recorder.requests.back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/ws/NFeAutorizacao4.asmx");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.Header("Content-Type"), c.expectedType);
    EXPECT_EQ(seen.HasHeader("SOAPAction"), !c.expectedAction.empty());
    EXPECT_EQ(seen.Header("SOAPAction"), c.expectedAction);
    EXPECT_FALSE(seen.HasHeader("User-Agent"));
    EXPECT_EQ(seen.Header("Content-Length"), std::to_string(std::string(kEnvelope).size()));
  }
  THttpsRequest injected = RequestTo(server);
  injected.soapAction = "acao\r\nX-Injetado: 1";
  EXPECT_EQ(PostError(injected), "Cabeçalho HTTP inválido: " + injected.soapAction);
  EXPECT_EQ(server.HandledRequests(), 3);
}

TEST(HttpsTransport, ServerRefusesMissingOrExpiredClientCertificate) {
  const auto& certs = TestCertificates();
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  struct Case {
    const char* name;
    std::string pkcs12;
  };
  const Case cases[] = {{"sem certificado", ""}, {"certificado vencido", certs.expired.pfxBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpsRequest request = RequestTo(server);
    request.pkcs12 = c.pkcs12;
    std::optional<std::string> error = PostError(request);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("Certificado cliente recusado pelo servidor " + request.url + ": ", 0), 0u)
        << *error;
  }
  EXPECT_EQ(server.HandledRequests(), 0);
}

TEST(HttpsTransport, WrongPkcs12PasswordFailsBeforeAnyRequest) {
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  THttpsRequest request = RequestTo(server);
  request.pkcs12Password = "errada";
  std::optional<std::string> error = PostError(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Erro ao usar o certificado cliente ao enviar para " + request.url, 0), 0u) << *error;
  EXPECT_EQ(server.HandledRequests(), 0);
}

TEST(HttpsTransport, UntrustedServerCertificateIsRefusedAndNothingIsSent) {
  const auto& certs = TestCertificates();
  struct Case {
    const char* name;
    std::string certPath, keyPath, caFile;
  };
  const Case cases[] = {
      {"autoassinado", certs.untrustedServer.certPath, certs.untrustedServer.keyPath, certs.caCertPath},
      {"AC fora do repositório do sistema", certs.server.certPath, certs.server.keyPath, ""},
      {"certificado emitido para outro uso e nome", certs.company.certPath, certs.company.keyPath,
       certs.caCertPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecorder recorder;
    THttpsServerOptions options = TrustedServer(recorder, false);
    options.certPath = c.certPath;
    options.keyPath = c.keyPath;
    THttpsServer server(options);
    THttpsRequest request = RequestTo(server);
    request.caFile = c.caFile;
    std::optional<std::string> error = PostError(request);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("Certificado do servidor não confiável: ", 0), 0u) << *error;
    EXPECT_NE(error->find(request.url), std::string::npos) << *error;
    EXPECT_EQ(server.HandledRequests(), 0);
  }
}

TEST(HttpsTransport, ServerCheckIsSkippedOnlyWhenAskedExplicitly) {
  const auto& certs = TestCertificates();
  TRecorder recorder;
  THttpsServerOptions options = TrustedServer(recorder);
  options.certPath = certs.untrustedServer.certPath;
  options.keyPath = certs.untrustedServer.keyPath;
  THttpsServer server(options);
  THttpsRequest request = RequestTo(server);
  request.verifyPeer = false;
  EXPECT_EQ(HttpsPost(request).httpStatus, 200);
  EXPECT_EQ(server.HandledRequests(), 1);
}

TEST(HttpsTransport, TrustedCasComeFromFileOrDirectory) {
  const auto& certs = TestCertificates();
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));

  // A directory holding the CA in DER form, as the ICP-Brasil chain is published.
  const std::filesystem::path dir = std::filesystem::path(certs.directory) / "ac-confiaveis";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(certs.caCertDerPath, dir / "ac-teste.crt",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "leia-me.txt") << "não é certificado";
  THttpsRequest request = RequestTo(server);
  request.caFile.clear();
  request.caPath = dir.string();
  EXPECT_EQ(HttpsPost(request).httpStatus, 200);

  request.caPath = (dir / "inexistente").string();
  EXPECT_EQ(PostError(request), "Diretório de certificados de AC não encontrado: " + request.caPath);
  request.caPath.clear();
  request.caFile = (dir / "inexistente.pem").string();
  EXPECT_EQ(PostError(request), "Arquivo de certificados de AC não encontrado: " + request.caFile);
  request.caFile = (dir / "leia-me.txt").string();
  EXPECT_EQ(PostError(request), "Arquivo de certificados de AC sem certificado válido: " + request.caFile);
  EXPECT_EQ(server.HandledRequests(), 1);
}

TEST(HttpsTransport, HttpErrorStatusReturnsWithItsBody) {
  TRecorder recorder;
  recorder.reply = THttpReply{500, "application/soap+xml; charset=utf-8",
                              "<soap:Fault><soap:Reason>Falha</soap:Reason></soap:Fault>", {}};
  THttpsServer server(TrustedServer(recorder));
  THttpsResponse response = HttpsPost(RequestTo(server));
  EXPECT_EQ(response.httpStatus, 500);
  EXPECT_EQ(response.body, recorder.reply.body);
}

TEST(HttpsTransport, SilentServerGivesTimeOut) {
  TRecorder recorder;
  THttpsServerOptions options = TrustedServer(recorder);
  options.delay = std::chrono::seconds(5);
  THttpsServer server(options);
  THttpsRequest request = RequestTo(server);
  request.timeoutMs = 300;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> error = PostError(request);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Tempo limite de 300 ms esgotado ao enviar para " + request.url, 0), 0u) << *error;
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
  // The request reached the server: its outcome is unknown, not "nothing sent".
  EXPECT_FALSE(NothingSent(request));
}

// A socket bound to a free loopback port, listening or not; its port.
int LoopbackSocket(int& fd, bool listening) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  return ntohs(address.sin_port);
}

TEST(HttpsTransport, ClosedPortGivesConnectionError) {
  int fd = -1;
  const int port = LoopbackSocket(fd, false);
  ::close(fd);  // bound but never listening: the port refuses connections

  THttpsRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/ws";
  request.body = kEnvelope;
  request.timeoutMs = 2000;
  std::optional<std::string> error = PostError(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Não foi possível conectar a " + request.url + ": ", 0), 0u) << *error;
  EXPECT_TRUE(NothingSent(request));
}

TEST(HttpsTransport, SilentPeerBeforeTheHandshakeMeansNothingSent) {
  // A port that accepts connections and never speaks TLS.
  int fd = -1;
  const int port = LoopbackSocket(fd, true);

  THttpsRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/ws";
  request.body = kEnvelope;
  request.timeoutMs = 300;
  std::optional<std::string> error = PostError(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Tempo limite de 300 ms esgotado ao enviar para " + request.url, 0), 0u) << *error;
  EXPECT_TRUE(NothingSent(request));
  ::close(fd);
}

TEST(HttpsTransport, ProxyReceivesRequestWithCredentials) {
  // A plain HTTP server stands in for the proxy: it asks for credentials once,
  // then sees the absolute URL and the Basic credentials.
  TRecorder recorder;
  THttpsServerOptions options;
  options.handler = [&recorder](const THttpRequestInfo& request) {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.requests.push_back(request);
    if (!request.HasHeader("Proxy-Authorization"))
      return THttpReply{407, "text/plain", "", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}};
    return THttpReply{200, "text/xml", "<via-proxy/>", {}};
  };
  THttpsServer proxy(options);

  THttpsRequest request;
  request.url = "http://sefaz.exemplo.invalid/ws/NFeAutorizacao4.asmx";
  request.permitirHttp = true;  // the plain stand-in only sees a plain request
  request.body = kEnvelope;
  request.timeoutMs = 5000;
  request.proxyHost = "127.0.0.1";
  request.proxyPort = std::to_string(proxy.Port());
  request.proxyUser = "usuario";
  request.proxyPass = "s3nh@";
  THttpsResponse response = HttpsPost(request);
  EXPECT_EQ(response.httpStatus, 200);
  EXPECT_EQ(response.body, "<via-proxy/>");

  // Port "0" is the proxy's default: here the one written with the host.
  THttpsRequest portaPadrao = request;
  portaPadrao.proxyHost = "127.0.0.1:" + std::to_string(proxy.Port());
  portaPadrao.proxyPort = "0";
  EXPECT_EQ(HttpsPost(portaPadrao).body, "<via-proxy/>");

  std::lock_guard<std::mutex> lock(recorder.mutex);
  ASSERT_FALSE(recorder.requests.empty());
  const THttpRequestInfo& last = recorder.requests.back();
  EXPECT_EQ(last.target, request.url);
  EXPECT_EQ(last.Header("Proxy-Authorization"), "Basic dXN1YXJpbzpzM25oQA==");
  EXPECT_EQ(last.body, kEnvelope);

  request.proxyPort = "porta";
  EXPECT_EQ(PostError(request), "Porta do proxy inválida: porta");
}

TEST(HttpsTransport, OnlyHttpsAddressesAreUsedUnlessATestAllowsHttp) {
  TRecorder recorder;
  THttpsServerOptions options;
  options.handler = recorder.Handler();
  THttpsServer plain(options);
  const std::string porta = std::to_string(plain.Port());
  for (const std::string& url : {plain.Url("/ws"), "HTTP://127.0.0.1:" + porta + "/ws",
                                 "127.0.0.1:" + porta + "/ws", "ftp://127.0.0.1:" + porta + "/ws"}) {
    SCOPED_TRACE(url);
    THttpsRequest request;
    request.url = url;
    request.body = kEnvelope;
    request.timeoutMs = 5000;
    EXPECT_EQ(PostError(request), "Endereço recusado, só HTTPS é aceito: " + url);
  }
  EXPECT_EQ(plain.HandledRequests(), 0);

  THttpsRequest permitido;
  permitido.url = plain.Url("/ws");
  permitido.permitirHttp = true;
  permitido.body = kEnvelope;
  permitido.timeoutMs = 5000;
  EXPECT_EQ(HttpsPost(permitido).body, "<retorno>ok</retorno>");
}

TEST(HttpsTransport, ServerOfferingOnlyTls11IsRefused) {
  TRecorder recorder;
  THttpsServerOptions options = TrustedServer(recorder, false);
  options.maxTlsVersion = TLS1_1_VERSION;
  THttpsServer server(options);
  std::optional<std::string> error = PostError(RequestTo(server));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Erro ao enviar para " + server.Url("/ws/NFeAutorizacao4.asmx") + ": ", 0), 0u)
      << *error;
  EXPECT_EQ(server.HandledRequests(), 0);
}

TEST(HttpsTransport, AnswerAboveTheCapIsRefused) {
  struct Case {
    const char* name;
    std::size_t bodyBytes, cap;  // cap 0: the default
    bool accepted;
  };
  const Case cases[] = {
      {"acima do limite padrão", kTamanhoMaximoResposta + 1, 0, false},
      {"acima do limite do pedido", 2000, 1000, false},
      {"no limite do pedido", 1000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecorder recorder;
    recorder.reply.body = std::string(c.bodyBytes, 'x');
    THttpsServer server(TrustedServer(recorder));
    THttpsRequest request = RequestTo(server);
    request.maxResponseBytes = c.cap;
    if (c.accepted) {
      EXPECT_EQ(HttpsPost(request).body.size(), c.bodyBytes);
      continue;
    }
    const std::size_t cap = c.cap == 0 ? kTamanhoMaximoResposta : c.cap;
    EXPECT_EQ(PostError(request),
              "Resposta de " + request.url + " acima do limite de " + std::to_string(cap) + " bytes");
  }
}

TEST(HttpsTransport, WholeExchangeHasALimitBesidesTheIdleOne) {
  // A server that sends a byte every 50 ms never stays idle for the 5 s limit.
  TRecorder recorder;
  recorder.reply.body = std::string(200, 'x');
  recorder.reply.pauseBetweenBytes = std::chrono::milliseconds(50);
  THttpsServer server(TrustedServer(recorder));
  THttpsRequest request = RequestTo(server);
  request.totalTimeoutMs = 600;
  EXPECT_EQ(PostError(request), "Tempo limite total de 600 ms esgotado ao enviar para " + request.url);
}

// Waits, within a generous bound, for something another thread does.
bool Eventually(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(HttpsConnection, PostsWithTheSameSettingsShareOneConnectionAndAChangeOpensANewOne) {
  const auto& certs = TestCertificates();
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  THttpsConnection connection;
  THttpsRequest request = RequestTo(server);
  // The lot, then its receipt query at another path of the same origin.
  EXPECT_EQ(connection.Post(request).body, "<retorno>ok</retorno>");
  request.url = server.Url("/ws/NFeRetAutorizacao4.asmx");
  EXPECT_EQ(connection.Post(request).body, "<retorno>ok</retorno>");
  EXPECT_EQ(server.AcceptedConnections(), 1);

  // Each change opens a new connection, which the next post with it keeps.
  struct Case {
    const char* name;
    std::function<void(THttpsRequest&)> change;
  };
  const Case cases[] = {
      {"outro certificado", [&](THttpsRequest& r) { r.pkcs12 = certs.companyAltName.pfxBytes; }},
      {"outra senha",
       [&](THttpsRequest& r) {
         r.pkcs12 = certs.companyAltName.pfxNoPasswordBytes;
         r.pkcs12Password.clear();
       }},
      {"outro arquivo de AC", [&](THttpsRequest& r) { r.caFile = certs.caCertDerPath; }},
      {"sem verificar o servidor", [](THttpsRequest& r) { r.verifyPeer = false; }},
      {"outro tempo limite", [](THttpsRequest& r) { r.timeoutMs = 6000; }},
      {"outro tempo total", [](THttpsRequest& r) { r.totalTimeoutMs = 60000; }},
  };
  int connections = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(request);
    EXPECT_EQ(connection.Post(request).httpStatus, 200);
    EXPECT_EQ(connection.Post(request).httpStatus, 200);
    EXPECT_EQ(server.AcceptedConnections(), ++connections);
  }
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_NE(recorder.requests.back().clientSubject.find("/CN=" + certs.companyAltName.commonName),
              std::string::npos);
  }

  // Another origin, and back; a closed connection.
  TRecorder otherRecorder;
  THttpsServer other(TrustedServer(otherRecorder));
  THttpsRequest elsewhere = request;
  elsewhere.url = other.Url("/ws");
  EXPECT_EQ(connection.Post(elsewhere).httpStatus, 200);
  EXPECT_EQ(connection.Post(request).httpStatus, 200);
  connection.Close();
  EXPECT_EQ(connection.Post(request).httpStatus, 200);
  EXPECT_EQ(other.AcceptedConnections(), 1);
  EXPECT_EQ(server.AcceptedConnections(), connections + 2);
  EXPECT_EQ(server.HandledRequests(), 2 + 2 * static_cast<int>(std::size(cases)) + 2);
}

TEST(HttpsConnection, AServerThatEndedTheIdleConnectionGetsTheNextPostOnANewOne) {
  TRecorder recorder;
  recorder.reply.closeAfterReply = true;  // close_notify and FIN after each answer
  std::optional<THttpsServer> server;
  server.emplace(TrustedServer(recorder));
  THttpsConnection connection;
  const THttpsRequest request = RequestTo(*server);
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(connection.Post(request).body, "<retorno>ok</retorno>");
    ASSERT_TRUE(Eventually([&] { return server->EndedConnections() == i; }));
  }
  EXPECT_EQ(server->HandledRequests(), 2);
  EXPECT_EQ(server->AcceptedConnections(), 2);

  // A server gone since the last post: nothing of the next one left.
  server.reset();
  try {
    connection.Post(request);
    ADD_FAILURE() << "no exception";
  } catch (const ENadaEnviado& e) {
    EXPECT_EQ(e.Message().rfind("Não foi possível conectar a " + request.url, 0), 0u) << e.Message();
  }
}

TEST(HttpsConnection, ARequestLeftOnAKeptConnectionThatDiesUnansweredIsNotSentAgain) {
  TRecorder recorder;
  THttpsServer server(TrustedServer(recorder));
  THttpsConnection connection;
  const THttpsRequest request = RequestTo(server);
  ASSERT_EQ(connection.Post(request).httpStatus, 200);
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.reply.closeWithoutReply = true;  // the request arrives, its answer never
  }
  EXPECT_FALSE(NothingSent(request));  // a connection of its own: not kept
  try {
    connection.Post(request);
    ADD_FAILURE() << "no exception";
  } catch (const ENadaEnviado& e) {
    ADD_FAILURE() << "may have arrived, yet reported as not sent: " << e.Message();
  } catch (const EOrvikDFeException& e) {
    EXPECT_EQ(e.Message(), "Erro ao enviar para " + request.url +
                               ": conexão encerrada sem resposta depois do envio; o pedido não foi repetido");
  }
  EXPECT_EQ(server.HandledRequests(), 3);  // each request once

  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.reply.closeWithoutReply = false;
  }
  EXPECT_EQ(connection.Post(request).httpStatus, 200);
  EXPECT_EQ(server.HandledRequests(), 4);
}

}  // namespace
}  // namespace orvik
