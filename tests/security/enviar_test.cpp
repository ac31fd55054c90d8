// Tests of Enviar through the back ends against loopback HTTPS servers on
// 127.0.0.1: the client certificate, headers, status handling, the server
// certificate check, the failure messages of each back end and the connection
// kept between the posts of one run.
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

TEST(Enviar, AnHttpErrorCarriesTheSoapFaultText) {
  const struct {
    const char* name;
    std::string body, fault;  // fault empty: the message is the codes alone
  } cases[] = {
      {"SOAP 1.2",
       "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
       "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">"
       "Serviço  indisponível:\n  tente mais tarde</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
       "Serviço indisponível: tente mais tarde"},
      {"SOAP 1.1",
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
       "<faultcode>s:Server</faultcode><faultstring>Erro no processamento &amp; na fila</faultstring>"
       "</s:Fault></s:Body></s:Envelope>",
       "Erro no processamento & na fila"},
      {"longo", "<Fault><faultstring>" + std::string(600, 'a') + "</faultstring></Fault>",
       std::string(500, 'a') + "..."},
      {"sem falha", "<retorno>500</retorno>", ""},
      {"não é XML", "Internal Server Error", ""},
      {"com DOCTYPE", "<!DOCTYPE f [<!ENTITY x \"segredo\">]><Fault><faultstring>&x;</faultstring></Fault>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpsServerOptions options = Servidor(TestCertificates().server, 500);
    options.handler = [&c](const THttpRequestInfo&) { return THttpReply{500, "application/soap+xml", c.body}; };
    THttpsServer server(options);
    auto ssl = Facade(libOpenSSL);
    std::string envelope = "<e/>";
    EXPECT_EQ(MessageOf([&] { ssl->Enviar(envelope, server.Url(), ""); }),
              "Erro Interno: 0\r\nErro HTTP: 500" + (c.fault.empty() ? "" : "\r\n" + c.fault));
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

TEST(Enviar, PostsOfOneRunShareOneConnectionUntilASettingChanges) {
  const auto& certs = TestCertificates();
  for (TSSLLib lib : {libOpenSSL, libCapicom, libCapicomDelphiSoap}) {
    SCOPED_TRACE(static_cast<int>(lib));
    THttpRequestInfo seen;
    THttpsServer server(Servidor(certs.server, 200, &seen));
    auto ssl = Facade(lib);
    std::string envelope = "<e/>";
    for (const char* servico : {"/ws/NfeAutorizacao", "/ws/NfeRetAutorizacao", "/ws/NfeConsultaProtocolo"})
      EXPECT_EQ(ssl->Enviar(envelope, server.Url(servico), ""), "<retorno>200</retorno>");
    EXPECT_EQ(server.AcceptedConnections(), 1);

    ssl->SetTimeOut(ssl->TimeOut() + 1000);
    EXPECT_EQ(ssl->Enviar(envelope, server.Url(), ""), "<retorno>200</retorno>");
    EXPECT_EQ(server.AcceptedConnections(), 2);

    ssl->SetArquivoPFX(certs.companyAltName.pfxPath);
    EXPECT_EQ(ssl->Enviar(envelope, server.Url(), ""), "<retorno>200</retorno>");
    EXPECT_EQ(server.AcceptedConnections(), 3);
    EXPECT_NE(seen.clientSubject.find("/CN=" + certs.companyAltName.commonName), std::string::npos)
        << seen.clientSubject;
  }
}

}  // namespace
}  // namespace orvik
