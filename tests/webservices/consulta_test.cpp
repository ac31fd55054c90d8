// Tests of the key consultation (NfeConsulta2) and of receipt polling across lost
// answers, over real HTTPS on 127.0.0.1 with the loopback authority.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webservices_fixtures.h"

namespace orvik {
namespace {

using namespace orvik::test;

// Receipt number in the authorisation answer that every receipt query in the polling test refers
// to.
const std::string kRecibo = "351000000012345";

// Authority answer for a key consultation with the given status and motive. protNFe is appended
// unchanged and left empty for a key the authority does not hold.
std::string RetConsSitNFe(const std::string& chave, int cStat, const std::string& xMotivo,
                          const std::string& protNFe = "") {
  return std::string("<retConsSitNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"3.10\"><tpAmb>2</tpAmb>"
         "<verAplic>SP_NFE_PL_008i2</verAplic><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" + xMotivo +
         "</xMotivo><cUF>35</cUF><dhRecbto>2016-05-10T14:30:15-03:00</dhRecbto><chNFe>" + chave + "</chNFe>" +
         protNFe + "</retConsSitNFe>";
}
THttpReply Consulta(const std::string& retConsSitNFe) {
  return Soap("nfeConsultaNF2Result", "NfeConsulta2", retConsSitNFe);
}

TEST(Consulta, AsksForTheKeyAndReadsTheAuthoritysProtocol) {
  TAmbienteTeste amb;
  TDocumentoTeste& doc = amb.AdicionarDocumento();
  const std::string chave = doc.NumID();
  TProtocoloTeste p;
  p.chNFe = chave;
  p.digVal = doc.nfe.signature.DigestValue;
  const std::string protocolo = ProtNFe(p);
  // The answers are served in order: 100 with the protocol for the first Executar, then 217 for
  // the second. Executar returns true on 100, and the protocol text is kept byte for byte.
  amb.autoridade.Responder("/NfeConsulta2", {Consulta(RetConsSitNFe(chave, 100, "Autorizado o uso da NF-e", protocolo)),
                                             Consulta(RetConsSitNFe(chave, 217, "Rejeição: NF-e não consta na base de dados da SEFAZ"))});
  TNFeConsulta& consulta = amb.ws->Consulta();
  // The key is given with the "NFe" prefix, but the request carries only the 44 digits, as the
  // search below shows.
  consulta.SetNFeChave("NFe" + chave);
  EXPECT_TRUE(consulta.Executar());
  const TRetConsSitNFe& r = consulta.RetConsSitNFe();
  EXPECT_EQ(r.cStat, 100);
  EXPECT_EQ(r.protNFe.chNFe, chave);
  EXPECT_EQ(r.protNFe.nProt, p.nProt);
  EXPECT_EQ(r.protNFe.digVal, p.digVal);
  EXPECT_EQ(r.protNFe.XMLprotNFe, protocolo);

  // The request: SOAP 1.2 to NfeConsulta2 with a consSitNFe of the schema, saved under the key.
  const auto pedidos = amb.autoridade.PedidosPara("/NfeConsulta2");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_NE(pedidos[0].body.find("<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NfeConsulta2\">"
                                 "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
                                 "<tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chave + "</chNFe></consSitNFe>"),
            std::string::npos)
      << pedidos[0].body;
  std::string erro;
  // The request saved as <key>-ped-sit.xml must validate against the official consSitNFe schema.
  // The answer is kept as <key>-sit.xml.
  EXPECT_TRUE(amb.motor.SSL().Validar(amb.LerArquivo(chave + "-ped-sit.xml"),
                                      std::string(EMISSOR_SCHEMA_DIR) + "/consSitNFe_v3.10.xsd", erro))
      << erro;
  EXPECT_TRUE(amb.ExisteArquivo(chave + "-sit.xml"));

  // A key the authority does not hold.
  EXPECT_FALSE(consulta.Executar());
  // On 217, Executar returns false and the protocol text is left empty.
  EXPECT_EQ(consulta.cStat(), 217);
  EXPECT_TRUE(consulta.RetConsSitNFe().protNFe.XMLprotNFe.empty());
}

// A receipt query whose answer is lost is repeated within the attempts; only
// when every attempt fails does the polling raise.
TEST(Consulta, PollingGoesOnAfterALostAnswer) {
  // A lost answer is either an HTTP 500 with an empty body or a valid answer cut in half, which
  // cannot be parsed.
  const THttpReply perdida = Soap("nfeRetAutorizacaoLoteResult", "NfeRetAutorizacao", "", 500);
  const THttpReply truncada = [] {
    THttpReply r = Soap("nfeRetAutorizacaoLoteResult", "NfeRetAutorizacao",
                        RetConsReciNFe(kRecibo, 104, "Lote processado"));
    r.body.resize(r.body.size() / 2);
    return r;
  }();
  for (const bool todasPerdidas : {false, true}) {
    SCOPED_TRACE(todasPerdidas ? "todas perdidas" : "uma perdida");
    TAmbienteTeste amb;
    TDocumentoTeste& doc = amb.AdicionarDocumento();
    // Two attempts for each query. In both variants the authority receives three receipt queries
    // in all.
    amb.motor.Conf().WebServices().SetTentativas(2);
    TProtocoloTeste p;
    p.chNFe = doc.NumID();
    p.digVal = doc.nfe.signature.DigestValue;
    amb.autoridade.Responder("/NfeAutorizacao", {Soap("nfeAutorizacaoLoteResult", "NfeAutorizacao",
                                                       RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
    std::vector<THttpReply> recibo = {perdida, truncada};
    if (!todasPerdidas)
      recibo.push_back(Soap("nfeRetAutorizacaoLoteResult", "NfeRetAutorizacao",
                            RetConsReciNFe(kRecibo, 104, "Lote processado", {ProtNFe(p)})));
    amb.autoridade.Responder("/NfeRetAutorizacao", recibo);
    if (todasPerdidas) {
      // Envia must raise. The check fails only if MensagemDe returns the "(sem exceção)" text.
      EXPECT_NE(MensagemDe([&] { amb.ws->Envia(1); }), "(sem exceção)");
    } else {
      EXPECT_TRUE(amb.ws->Envia(1));
      // The third answer carries the document's protocol, which sets its status to 100.
      EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
    }
    EXPECT_EQ(amb.autoridade.PedidosPara("/NfeRetAutorizacao").size(), 3u);
  }
}

}  // namespace
}  // namespace orvik
