// Enviar end to end over real HTTPS: the loopback server (client certificate
// required) answers the lot and the receipt query with canned authority
// answers; confirmed documents become nfeProc files and are printed.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/danfe_class.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "httpsserver/https_server.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

// Records the document pointer of each print call instead of drawing, so the test can check which
// documents reached printing.
class TDANFEGravador : public TOrvikNFeDANFEClass {
 public:
  std::vector<const TNFe*> impressos;
  void ImprimirDANFE(TNFe* NFE) override { impressos.push_back(NFE); }
};

// Wraps a result element in a SOAP 1.2 envelope. The wsdl namespace is picked from the element
// name: nfeRetAutorizacaoLoteResult contains "Ret" and gets NfeRetAutorizacao, while
// nfeAutorizacaoLoteResult gets NfeAutorizacao.
std::string Envelope(const std::string& resultado, const std::string& conteudo) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><" +
         resultado + " xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
         (resultado.find("Ret") != std::string::npos ? "NfeRetAutorizacao" : "NfeAutorizacao") + "\">" +
         conteudo + "</" + resultado + "></soap:Body></soap:Envelope>";
}

// Access key -> digest of every document of a lot.
std::map<std::string, std::string> DigestsDoLote(const std::string& corpo) {
  std::map<std::string, std::string> digests;
  // Walks every Id="NFe occurrence. The key starts 7 characters on, the length of Id="NFe, and is
  // 44 long. The first DigestValue after it is taken as that document's digest, skipping its
  // 13-character opening tag.
  for (std::size_t pos = corpo.find("Id=\"NFe"); pos != std::string::npos; pos = corpo.find("Id=\"NFe", pos + 1)) {
    const std::string chave = corpo.substr(pos + 7, 44);
    const std::size_t ini = corpo.find("<DigestValue>", pos) + 13;
    digests[chave] = corpo.substr(ini, corpo.find("</DigestValue>", ini) - ini);
  }
  return digests;
}

// Only cStat 150 gets an nProt. digVal repeats the digest taken from the lot, so each protocol
// carries its own document's digest.
std::string Protocolo(const std::string& chave, const std::string& digest, int cStat, const std::string& motivo) {
  return "<protNFe versao=\"3.10\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><chNFe>" + chave +
         "</chNFe><dhRecbto>2016-05-10T10:31:02-03:00</dhRecbto>" +
         (cStat == 150 ? "<nProt>135160000123456</nProt>" : "") + "<digVal>" + digest + "</digVal><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>" + motivo + "</xMotivo></infProt></protNFe>";
}

TEST(EnviarHTTPS, ConfirmedDocumentsBecomeNfeProcAndArePrintedWhenAsked) {
  const test::TTestCertificates& certs = test::TestCertificates();
  std::mutex mutex;
  std::map<std::string, std::string> digests;  // from the lot, for the protocols
  std::vector<std::string> alvos;

  test::THttpsServerOptions opcoes;
  opcoes.certPath = certs.server.certPath;
  opcoes.keyPath = certs.server.keyPath;
  opcoes.clientCaPath = certs.caCertPath;
  // Each request is recorded in alvos, and the lot request also refreshes digests, which the
  // receipt answer is built from. The lock keeps both consistent if a request is handled on
  // another thread.
  opcoes.handler = [&](const test::THttpRequestInfo& req) {
    std::lock_guard<std::mutex> trava(mutex);
    alvos.push_back(req.target);
    if (req.target == "/autorizacao") {
      digests = DigestsDoLote(req.body);
      return test::THttpReply(
          200, "application/soap+xml; charset=utf-8",
          Envelope("nfeAutorizacaoLoteResult",
                   "<retEnviNFe versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
                   "<verAplic>SP_NFE_PL_008i2</verAplic><cStat>103</cStat><xMotivo>Lote recebido com sucesso"
                   "</xMotivo><cUF>35</cUF><dhRecbto>2016-05-10T10:31:00-03:00</dhRecbto><infRec>"
                   "<nRec>351000000012345</nRec><tMed>1</tMed></infRec></retEnviNFe>"));
    }
    // Any target other than /autorizacao gets the receipt answer. std::map orders the keys, so the
    // lexically lower key gets 150 and the other gets 204.
    std::string protocolos;
    int n = 0;
    for (const auto& [chave, digest] : digests)  // the first key is authorised, the second rejected
      protocolos += n++ == 0 ? Protocolo(chave, digest, 150, "Autorizado o uso da NF-e, concedido o prazo")
                             : Protocolo(chave, digest, 204, "Rejeicao: Duplicidade de NF-e");
    return test::THttpReply(
        200, "application/soap+xml; charset=utf-8",
        Envelope("nfeRetAutorizacaoLoteResult",
                 "<retConsReciNFe versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
                 "<verAplic>SP_NFE_PL_008i2</verAplic><nRec>351000000012345</nRec><cStat>104</cStat>"
                 "<xMotivo>Lote processado</xMotivo><cUF>35</cUF><dhRecbto>2016-05-10T10:31:02-03:00"
                 "</dhRecbto>" + protocolos + "</retConsReciNFe>"));
  };
  test::THttpsServer servidor(opcoes);

  const std::string pasta = test::NovaPasta("enviar-https");
  TOrvikNFe engine;
  // The extra lines add a [NFe_SP_H] section that points the 3.10 lot and receipt services at the
  // loopback server's two paths.
  test::ConfigurarEngine(engine, pasta,
                         {"[NFe_SP_H]", "NfeAutorizacao_3.10=" + servidor.Url("/autorizacao"),
                          "NfeRetAutorizacao_3.10=" + servidor.Url("/retautorizacao")});
  // The engine must trust the test CA that signed the server certificate, otherwise the HTTPS
  // handshake fails before any request.
  engine.SSL().SetArquivoCA(certs.caCertPath);
  TDANFEGravador danfe;
  engine.SetDANFE(&danfe);

  NotaFiscal& primeira = engine.NotasFiscais().Add();
  NotaFiscal& segunda = engine.NotasFiscais().Add();
  test::PreencherNota(primeira.NFe(), 55, 1001);
  test::PreencherNota(segunda.NFe(), 55, 1002);
  // The server authorises the lower key: make it the first entry's.
  ASSERT_TRUE(engine.Enviar("42", false));
  // The roles are known only after Enviar has generated both keys. They are picked by comparing
  // NumID strings, the same order the server's map used.
  NotaFiscal& autorizada = primeira.NumID() < segunda.NumID() ? primeira : segunda;
  NotaFiscal& rejeitada = &autorizada == &primeira ? segunda : primeira;

  // Exactly one lot post followed by one receipt query, in that order.
  EXPECT_EQ(alvos, (std::vector<std::string>{"/autorizacao", "/retautorizacao"}));
  EXPECT_TRUE(danfe.impressos.empty()) << "Imprimir false: nothing printed";
  EXPECT_TRUE(autorizada.Confirmada());
  EXPECT_FALSE(rejeitada.Confirmada());
  EXPECT_EQ(rejeitada.NFe().procNFe.cStat, 204);
  // 38 is the length of <?xml version="1.0" encoding="UTF-8"?>, so nfeProc must follow the
  // declaration directly.
  EXPECT_EQ(autorizada.XMLOriginal().find("<nfeProc"), 38u) << autorizada.XMLOriginal().substr(0, 120);
  // The confirmed document is also saved, as nfeProc, under its key in the output folder.
  EXPECT_NE(test::LerArquivo(pasta + autorizada.NumID() + "-nfe.xml").find("<nfeProc"), std::string::npos);
  EXPECT_EQ(rejeitada.XMLOriginal().find("<nfeProc"), std::string::npos);
  EXPECT_TRUE(autorizada.VerificarAssinatura()) << autorizada.ErroValidacao();
  EXPECT_NO_THROW(autorizada.Validar());

  // Sent again with printing: only the confirmed document reaches the DANFE.
  ASSERT_TRUE(engine.Enviar(43));
  // This call passes only the lot number, leaving printing at its default. Only the confirmed
  // entry's TNFe may be recorded.
  EXPECT_EQ(danfe.impressos, (std::vector<const TNFe*>{&autorizada.NFe()}));
}

}  // namespace
}  // namespace orvik
