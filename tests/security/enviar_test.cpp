// Tests of Enviar through the back ends against loopback HTTPS servers on
// 127.0.0.1: the client certificate, headers, status handling, the server
// certificate check and the failure messages of each back end.
#include <gtest/gtest.h>

#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "security_fixtures.h"
#include "httpsserver/https_server.h"

namespace orvik {
namespace {

using test::TestCertificates;
using test::THttpReply;
using test::THttpRequestInfo;
using test::THttpsServer;
using test::THttpsServerOptions;
using test::TTestCertificates;

template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

THttpsServerOptions Servidor(const test::TTestCertificate& cert, int status,
                             THttpRequestInfo* seen = nullptr) {
  THttpsServerOptions options;
  options.certPath = cert.certPath;
  options.keyPath = cert.keyPath;
  options.clientCaPath = TestCertificates().caCertPath;
  options.handler = [status, seen](const THttpRequestInfo& request) {
    if (seen != nullptr) *seen = request;
    THttpReply reply;
    reply.status = status;
    reply.body = "<retorno>" + std::to_string(status) + "</retorno>";
    return reply;
  };
  return options;
}

std::unique_ptr<TDFeSSL> Facade(TSSLLib lib) {
  const auto& certs = TestCertificates();
  auto ssl = std::make_unique<TDFeSSL>();
  ssl->SetSSLLib(lib);
  ssl->SetArquivoPFX(certs.company.pfxPath);
  ssl->SetSenha(TTestCertificates::kPfxPassword);
  ssl->SetArquivoCA(certs.caCertPath);
  return ssl;
}

TEST(Enviar, PostsWithTheClientCertificateAndTheSoapHeaders) {
  for (TSSLLib lib : {libOpenSSL, libCapicom, libCapicomDelphiSoap}) {
    THttpRequestInfo seen;
    THttpsServer server(Servidor(TestCertificates().server, 200, &seen));
    auto ssl = Facade(lib);
    std::string envelope = "<soap12:Envelope>ação</soap12:Envelope>";
    EXPECT_EQ(ssl->Enviar(envelope, server.Url("/ws/NfeAutorizacao"), "urn:acao"), "<retorno>200</retorno>");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/ws/NfeAutorizacao");
    EXPECT_EQ(seen.body, envelope);
    EXPECT_EQ(seen.Header("SOAPAction"), "\"urn:acao\"");
    EXPECT_EQ(seen.Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_NE(seen.clientSubject.find("EMPRESA TESTE LTDA:11222333000181"), std::string::npos)
        << seen.clientSubject;
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
  }
}

TEST(Enviar, AnswersOtherThan200And202Raise) {
  const struct {
    int status;
    std::string error;
  } cases[] = {{202, ""}, {500, "Erro Interno: 0\r\nErro HTTP: 500"}, {404, "Erro Interno: 0\r\nErro HTTP: 404"}};
  for (const auto& c : cases) {
    THttpsServer server(Servidor(TestCertificates().server, c.status));
    auto ssl = Facade(libOpenSSL);
    std::string envelope = "<e/>";
    if (c.error.empty()) {
      EXPECT_EQ(ssl->Enviar(envelope, server.Url(), "", "text/xml"), "<retorno>202</retorno>");
    } else {
      EXPECT_EQ(MessageOf([&] { ssl->Enviar(envelope, server.Url(), ""); }), c.error);
    }
    EXPECT_EQ(ssl->HTTPResultCode(), c.status);
  }
}

TEST(Enviar, AnUntrustedServerIsRefusedBeforeAnythingIsSent) {
  THttpsServer server(Servidor(TestCertificates().untrustedServer, 200));
  std::string envelope = "<e/>";
  auto openssl = Facade(libOpenSSL);
  const std::string wrapped = MessageOf([&] { openssl->Enviar(envelope, server.Url(), ""); });
  EXPECT_TRUE(wrapped.starts_with("Erro Interno: 0\r\nErro HTTP: 0\r\n")) << wrapped;
  auto soap = Facade(libCapicomDelphiSoap);
  const std::string plain = MessageOf([&] { soap->Enviar(envelope, server.Url(), ""); });
  EXPECT_EQ(plain, wrapped.substr(std::string("Erro Interno: 0\r\nErro HTTP: 0\r\n").size()));
  EXPECT_EQ(server.HandledRequests(), 0);

  // Turning the check off reaches the server.
  openssl->SetVerificarServidor(false);
  EXPECT_EQ(openssl->Enviar(envelope, server.Url(), ""), "<retorno>200</retorno>");
}

TEST(Enviar, WithoutUseCertificateHTTPNoClientCertificateIsPresented) {
  THttpsServer server(Servidor(TestCertificates().server, 200));
  auto ssl = Facade(libOpenSSL);
  ssl->SetUseCertificateHTTP(false);
  ssl->SetArquivoPFX("/nao/existe.pfx");  // not even loaded
  std::string envelope = "<e/>";
  EXPECT_NE(MessageOf([&] { ssl->Enviar(envelope, server.Url(), ""); }), "(no exception)");
  EXPECT_EQ(server.HandledRequests(), 0);
  EXPECT_FALSE(ssl->CertificadoLido());
}

}  // namespace
}  // namespace orvik
