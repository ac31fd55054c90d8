// nfe-util status run as the operator starts it (the real program beside its
// config.ini, a real database file, the endpoint table) against a loopback HTTPS
// authority that records each request: the layout's status service follows
// NFE_VERSAODF (3 = 4.00) or the --versao option.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "banco_teste.h"
#include "driver/criar_banco.h"
#include "driver/ferramentas.h"
#include "httpsserver/https_server.h"
#include "support/processo.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::THttpReply;
using test::THttpRequestInfo;

// Namespace base shared by the service names in the SOAP bodies and by the SOAPAction headers.
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
// The two paths the loopback server answers; both the reply and the checks branch on which one was
// requested.
const std::string kStatus310 = "/NfeStatusServico2";
const std::string kStatus400 = "/NFeStatusServico4";

void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << texto;
}

// The status answer of either layout, in the Body element that layout's WSDL names.
THttpReply RespostaStatus(const std::string& caminho) {
  // Any path other than kStatus400 gets the 3.10 answer, including paths the tool was never
  // expected to call.
  const bool v4 = caminho == kStatus400;
  const std::string versao = v4 ? "4.00" : "3.10";
  const std::string elemento = v4 ? "nfeResultMsg" : "nfeStatusServicoNF2Result";
  const std::string servico = std::string(kWsdl) + (v4 ? "NFeStatusServico4" : "NfeStatusServico2");
  const std::string ret = "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"" + versao +
                          "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_" + (v4 ? "009_V4" : "008i2") +
                          "</verAplic><cStat>107</cStat><xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF>"
                          "<dhRecbto>2026-12-14T10:00:00-03:00</dhRecbto><tMed>1</tMed></retConsStatServ>";
  // Both layouts get a SOAP 1.2 envelope with cStat 107, which the test expects the tool to print.
  return THttpReply(200, "application/soap+xml; charset=utf-8",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                    "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><" + elemento + " xmlns=\"" +
                        servico + "\">" + ret + "</" + elemento + "></soap:Body></soap:Envelope>");
}

// The run directory: nfe-util, config.ini, the database, both schema packages and an
// endpoint table whose SP homologation status services of both layouts are the server's.
class FerramentasStatusTest : public ::testing::Test {
 protected:
  // Each test gets its own server and run directory. The server presents the test server
  // certificate and is given the test CA for client certificates.
  FerramentasStatusTest() {
    const auto& certs = test::TestCertificates();
    test::THttpsServerOptions opcoes;
    opcoes.certPath = certs.server.certPath;
    opcoes.keyPath = certs.server.keyPath;
    opcoes.clientCaPath = certs.caCertPath;
    // Every request is recorded under mutex_, because TomarPedidos reads and clears the same
    // vector from the test.
    opcoes.handler = [this](const THttpRequestInfo& pedido) {
      std::lock_guard<std::mutex> trava(mutex_);
      pedidos_.push_back(pedido);
      return RespostaStatus(pedido.target);
    };
    // servidor_ is declared last, so it is destroyed before mutex_ and pedidos_, which its handler
    // uses.
    servidor_ = std::make_unique<test::THttpsServer>(opcoes);

    const fs::path d = dir_.Path();
    fs::copy_file(NFE_UTIL_EXECUTAVEL, d / "nfe-util");
    fs::create_directory_symlink(EMISSOR_SCHEMAS_ROOT, d / "Schemas");
    // Section NFe_SP_H holds the 3.10 status URL and NFe4_SP_H the 4.00 one, both on this server.
    Gravar(d / "OrvikNFeServicos.ini", "[NFe_SP_H]\nNfeStatusServico_3.10=" + servidor_->Url(kStatus310) +
                                           "\n\n[NFe4_SP_H]\nNfeStatusServico_4.00=" + servidor_->Url(kStatus400) +
                                           "\n");
    // ARQUIVO_CA is the test CA, which is what lets the tool accept the loopback server's
    // certificate.
    Gravar(d / "config.ini", "[DADOS]\nPATH=" + Banco() + "\nUSUARIO=SYSDBA\nSENHA=brindacol\n[NFE]\nARQUIVO_CA=" +
                                 certs.caCertPath + "\n");
    // The default for tests that do not set the layout themselves is NFE_VERSAODF 2.
    AjustarBanco("2");
  }

  std::string Banco() const { return (dir_.Path() / "Dados" / "DADOS.FDB").string(); }

  // The demonstration database (SP, homologation) with the test company's
  // certificate and NFE_VERSAODF as given; created on the first call.
  void AjustarBanco(const std::string& versaoDF) const {
    // Each call builds the demo database from both scripts and sets these NFe parameters, with
    // NFE_VERSAODF as given.
    const auto& certs = test::TestCertificates();
    TCriacaoBanco criacao;
    criacao.Conexao = teste::ParamsFor(Banco());
    criacao.Scripts = {teste::SourceFile("db/schema.sql"), teste::SourceFile("db/demo.sql")};
    criacao.ConfigNFe = {{"NFE_PATH_CERTF", certs.company.pfxPath},
                         {"NFE_SENHA_CERTF", test::TTestCertificates::kPfxPassword},
                         {"NFE_SERIE_CERTF", ""},
                         {"NFE_VERSAODF", versaoDF}};
    CriarBancoDados(criacao);
  }

  // The certificate password travels only through NFE_UTIL_SENHA in the child's environment, never
  // as an argument.
  test::TResultadoProcesso Status(const std::vector<std::string>& opcoes) const {
    std::vector<std::string> args = {(dir_.Path() / "nfe-util").string(), "status"};
    args.insert(args.end(), opcoes.begin(), opcoes.end());
    return test::ExecutarPrograma(args, {std::string("NFE_UTIL_SENHA=") + test::TTestCertificates::kPfxPassword});
  }

  // Returns the recorded requests and empties the list, so each case sees only the requests that
  // its own run sent.
  std::vector<THttpRequestInfo> TomarPedidos() {
    std::lock_guard<std::mutex> trava(mutex_);
    return std::exchange(pedidos_, {});
  }

  teste::TempDir dir_;
  std::mutex mutex_;
  std::vector<THttpRequestInfo> pedidos_;
  std::unique_ptr<test::THttpsServer> servidor_;
};

// The consStatServ element sent, from its start tag to its end.
std::string ConsStatServ(const std::string& corpo) {
  // Returns an empty string when either tag is missing; 15 is the length of "</consStatServ>".
  const auto inicio = corpo.find("<consStatServ");
  const auto fim = corpo.find("</consStatServ>");
  if (inicio == std::string::npos || fim == std::string::npos) return "";
  return corpo.substr(inicio, fim + 15 - inicio);
}

// NFE_VERSAODF 0 and 2 give 3.10 and 3 gives 4.00; --versao overrides the database either way;
// with --sem-banco only the option can choose 4.00.
TEST_F(FerramentasStatusTest, TheStatusServiceOfTheConfiguredLayoutOrOfTheOption) {
  const std::string certificado = test::TestCertificates().company.pfxPath;
  const struct {
    const char* nome;
    std::string versaoDF;
    std::vector<std::string> opcoes;
    bool leiaute400;
  } casos[] = {
      {"NFE_VERSAODF 2", "2", {}, false},
      {"NFE_VERSAODF 0", "0", {}, false},
      {"NFE_VERSAODF 3", "3", {}, true},
      {"NFE_VERSAODF 3, --versao 3.10", "3", {"--versao", "3.10"}, false},
      {"NFE_VERSAODF 2, --versao 4.00", "2", {"--versao=4.00"}, true},
      // Without the database nothing says 4.00 unless the option does.
      {"sem banco", "3", {"--sem-banco", "--certificado", certificado, "--uf", "SP", "--ambiente", "2"}, false},
      {"sem banco, --versao 4.00", "2",
       {"--sem-banco", "--certificado", certificado, "--uf", "SP", "--ambiente", "2", "--versao", "4.00"}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // The database is rebuilt with each case's NFE_VERSAODF before its run.
    AjustarBanco(c.versaoDF);
    const test::TResultadoProcesso r = Status(c.opcoes);
    EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
    EXPECT_NE(r.saida.find("Serviço: status da SEFAZ SP, homologação, NF-e\nLeiaute: " +
                           std::string(c.leiaute400 ? "4.00" : "3.10") + "\ncStat: 107\nxMotivo: Servico em Operacao\n"),
              std::string::npos)
        << r.saida;

    const auto pedidos = TomarPedidos();
    // Exactly one request per run, to the status service of the layout in use.
    ASSERT_EQ(pedidos.size(), 1u);
    const THttpRequestInfo& p = pedidos[0];
    const std::string cons = ConsStatServ(p.body);
    // In 4.00 the SOAPAction names the operation, there is no SOAP header, and consStatServ sits
    // directly in nfeDadosMsg.
    if (c.leiaute400) {
      EXPECT_EQ(p.target, kStatus400);
      EXPECT_EQ(p.Header("SOAPAction"), "\"" + std::string(kWsdl) + "NFeStatusServico4/nfeStatusServicoNF\"");
      EXPECT_EQ(p.body.find("nfeCabecMsg"), std::string::npos) << p.body;
      EXPECT_EQ(p.body.find("Header"), std::string::npos) << p.body;
      EXPECT_NE(p.body.find("<soap12:Body><nfeDadosMsg xmlns=\"" + std::string(kWsdl) + "NFeStatusServico4\">" + cons +
                            "</nfeDadosMsg></soap12:Body>"),
                std::string::npos)
          << p.body;
      EXPECT_EQ(cons,
                "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
    } else {
      // In 3.10 the action is only the service name, and the header's nfeCabecMsg carries cUF 35
      // and versaoDados 3.10.
      EXPECT_EQ(p.target, kStatus310);
      EXPECT_EQ(p.Header("SOAPAction"), "\"" + std::string(kWsdl) + "NfeStatusServico2\"");
      EXPECT_NE(p.body.find("<soap12:Header><nfeCabecMsg xmlns=\"" + std::string(kWsdl) +
                            "NfeStatusServico2\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"),
                std::string::npos)
          << p.body;
      EXPECT_NE(cons.find("versao=\"3.10\""), std::string::npos) << p.body;
    }
  }
}

// Settings for 4.00 with an endpoint table of 3.10 only: a settings problem, nothing sent.
TEST_F(FerramentasStatusTest, ATableWithoutTheLayoutsStatusServiceIsASettingsProblem) {
  // The settings ask for 4.00, while the overwritten table below holds only the 3.10 section.
  AjustarBanco("3");
  Gravar(dir_.Path() / "OrvikNFeServicos.ini", "[NFe_SP_H]\nNfeStatusServico_3.10=" + servidor_->Url(kStatus310) + "\n");
  const test::TResultadoProcesso r = Status({});
  // A missing section is a settings problem, reported on stderr with cfConfiguracao.
  EXPECT_EQ(r.codigo, cfConfiguracao) << r.saida;
  EXPECT_NE(r.erro.find("Erro: Sessão \"NFe4_SP_H\", não encontrada"), std::string::npos) << r.erro;
  // The tool stops before contacting the server.
  EXPECT_TRUE(TomarPedidos().empty());
}

}  // namespace
}  // namespace orvik
