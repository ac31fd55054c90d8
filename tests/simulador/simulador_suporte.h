// What the simulator suites share: the child process, HTTPS posts with a test
// certificate, reading fields and protocols out of the answers and checking them
// against the official schemas. Used by simulador_test.cpp and simulador400_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "security/https_transport.h"
#include "security/xml_security.h"
#include "support/simulador_processo.h"
#include "support/test_certs.h"

namespace orvik::simulador_teste {

using test::TestCertificates;
using test::TTestCertificate;
using test::TTestCertificates;

inline constexpr const char* kNFeNs = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

class TSimulador : public test::TSimuladorProcesso {
 public:
  explicit TSimulador(const std::vector<std::string>& opcoes = {}) : TSimuladorProcesso(SEFAZ_SIMULADOR, opcoes) {}
};

inline THttpsRequest Pedido(const std::string& url, const TTestCertificate* cert, int timeoutMs) {
  const auto& certs = TestCertificates();
  THttpsRequest request;
  request.url = url;
  if (cert != nullptr) {
    request.pkcs12 = cert->pfxBytes;
    request.pkcs12Password = TTestCertificates::kPfxPassword;
  }
  request.caFile = certs.caCertPath;
  request.timeoutMs = timeoutMs;
  return request;
}

// Sets the scenario through the control resource.
inline void Controlar(const TSimulador& sim, const std::string& linhas) {
  THttpsRequest request = Pedido(sim.UrlControle(), &TestCertificates().company, 5000);
  request.contentType = "text/plain";
  request.body = linhas;
  const auto r = HttpsPost(request);
  ASSERT_EQ(r.httpStatus, 200) << r.body;
}

// Text of the n-th (0-based) element `tag` of the text; nothing when absent.
inline std::optional<std::string> Campo(const std::string& xml, const std::string& tag, int n = 0) {
  std::size_t p = 0;
  for (int i = 0; i <= n; ++i) {
    p = xml.find("<" + tag + ">", p);
    if (p == std::string::npos) return std::nullopt;
    p += tag.size() + 2;
  }
  return xml.substr(p, xml.find("</" + tag + ">", p) - p);
}

inline std::vector<std::string> Protocolos(const std::string& xml) {
  std::vector<std::string> out;
  for (std::size_t p = xml.find("<protNFe"); p != std::string::npos; p = xml.find("<protNFe", p + 1))
    out.push_back(xml.substr(p, xml.find("</protNFe>", p) + 10 - p));
  return out;
}

// The official schema file: 4.00 ones from PL_010_V1.30, the others from PL_008i2.
inline std::string SchemaOficial(const std::string& arquivo) {
  return (arquivo.find("_v4.00") != std::string::npos ? std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30"
                                                      : std::string(EMISSOR_SCHEMA_DIR)) +
         "/" + arquivo;
}

inline void EsperarSchema(const std::string& xml, const std::string& schema) {
  std::string msg;
  EXPECT_TRUE(ValidarComSchema(xml, SchemaOficial(schema), msg, TEstiloMensagens::OpenSSL))
      << schema << ": " << msg << "\n" << xml;
}

inline const std::regex kDataHora(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d-03:00)");
inline const std::regex kQuinzeDigitos(R"(\d{15})");

// A signed document and what the answers quote of it.
struct TNota {
  std::string xml;  // signed, with declaration
  std::string chave;
  std::string digest;
};

inline std::string SemDeclaracao(const std::string& xml) {
  const std::size_t inicio = xml.find("<NFe");
  return xml.substr(inicio, xml.find("</NFe>") + 6 - inicio);
}

}  // namespace orvik::simulador_teste
