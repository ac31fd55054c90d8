// Tests of the layout 4.00 calls over real HTTPS on 127.0.0.1: the envelope without
// header, the operation's namespace and action (and a place that names them
// otherwise), the answer as the Body's first child, and a one-document lot sent
// asynchronously but answered with its protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscal/text.h"
#include "model/errors.h"
#include "webservices_fixtures.h"

namespace orvik {
namespace {

using namespace orvik::test;

const std::string kStatus4 = "/NFeStatusServico4";
const std::string kAutorizacao4 = "/NFeAutorizacao4";
const std::string kRetAutorizacao4 = "/NFeRetAutorizacao4";
const std::string kConsulta4 = "/NFeConsultaProtocolo4";
const std::string kRecibo = "351000000012345";

// The test engine moved to layout 4.00, with the 4.00 section of its state (extra lines added).
void Leiaute400(TAmbienteTeste& amb, const std::vector<std::string>& extras = {}) {
  TConfiguracoesNFe& c = amb.motor.Conf();
  std::vector<std::string> params = c.WebServices().Params();
  params.push_back("[NFe4_SP_H]");
  params.push_back("NfeStatusServico_4.00=" + amb.autoridade.Url(kStatus4));
  params.push_back("NfeAutorizacao_4.00=" + amb.autoridade.Url(kAutorizacao4));
  params.push_back("NfeRetAutorizacao_4.00=" + amb.autoridade.Url(kRetAutorizacao4));
  params.push_back("NfeConsultaProtocolo_4.00=" + amb.autoridade.Url(kConsulta4));
  params.insert(params.end(), extras.begin(), extras.end());
  c.WebServices().SetParams(params);
  c.Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);  // one folder per schema package
  c.Geral().SetVersaoDF(ve400);
}

TProtocoloTeste ProtocoloDe(TDocumentoTeste& doc, int cStat, const std::string& xMotivo) {
  TProtocoloTeste p;
  p.chNFe = doc.NumID();
  p.digVal = doc.nfe.signature.DigestValue;
  p.cStat = cStat;
  p.xMotivo = xMotivo;
  return p;
}

std::string Acao(const std::string& operacao, const std::string& metodo) {
  return "\"" + std::string(kWsdl) + operacao + "/" + metodo + "\"";
}

TEST(ExtrairRetornoCorpo, TakesTheBodysFirstChildWhateverItsName) {
  const std::string doc = "<retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>";
  const struct {
    std::string resposta, esperado;
  } casos[] = {
      {"<soap:Envelope xmlns:soap=\"s\"><soap:Body><nfeResultMsg xmlns=\"w\">" + doc +
           "</nfeResultMsg></soap:Body></soap:Envelope>",
       doc},
      // A header with its own elements comes first; another prefix, or none.
      {"<env:Envelope xmlns:env=\"s\"><env:Header><nfeResultMsg>x</nfeResultMsg></env:Header><env:Body>"
       "<nfeStatusServicoNFResult>" + doc + "</nfeStatusServicoNFResult></env:Body></env:Envelope>",
       doc},
      {"<Envelope><Body><nfeResultMsg>" + doc + "</nfeResultMsg></Body></Envelope>", doc},
      // Escaped content is decoded once and read as a document.
      {"<Envelope><Body><nfeResultMsg>" + XmlEntities(doc) + "</nfeResultMsg></Body></Envelope>", doc},
      // A "Body" that is not the element's name, an empty Body, no Body.
      {"<Envelope><BodyX><nfeResultMsg>" + doc + "</nfeResultMsg></BodyX></Envelope>", ""},
      {"<Envelope><Body/></Envelope>", ""},
      {"<nfeResultMsg>" + doc + "</nfeResultMsg>", ""},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(ExtrairRetornoCorpo(c.resposta), c.esperado) << c.resposta;
  EXPECT_THROW(ExtrairRetornoCorpo("<html><body>Erro &nbsp;</body></html>"), EOrvikDFeException);
}

TEST(StatusServico400, NoHeaderOperationNamespaceAndActionThenA310CallKeepsItsHeader) {
  TAmbienteTeste amb;
  Leiaute400(amb);
  amb.autoridade.Responder(kStatus4, {Soap("nfeResultMsg", "NFeStatusServico4", RetConsStatServ(107, "Serviço em Operação"))});
  TNFeStatusServico& st = amb.ws->StatusServico();
  ASSERT_TRUE(st.Executar());
  EXPECT_EQ(st.cStat(), 107);
  EXPECT_EQ(st.VersaoServico(), "4.00");

  const auto pedidos = amb.autoridade.PedidosPara(kStatus4);
  ASSERT_EQ(pedidos.size(), 1u);
  const std::string servico = std::string(kWsdl) + "NFeStatusServico4";
  EXPECT_EQ(pedidos[0].Header("SOAPAction"), Acao("NFeStatusServico4", "nfeStatusServicoNF"));
  EXPECT_EQ(pedidos[0].body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
            "<soap12:Body><nfeDadosMsg xmlns=\"" + servico + "\">" + st.DadosMsg() +
                "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
  EXPECT_NE(st.DadosMsg().find("versao=\"4.00\""), std::string::npos) << st.DadosMsg();

  // The same service object, back on 3.10: header and 3.10 names again.
  amb.motor.Conf().Geral().SetVersaoDF(ve310);
  amb.motor.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  amb.autoridade.Responder("/NfeStatusServico2", {Soap("nfeStatusServicoNF2Result", "NfeStatusServico2",
                                                       RetConsStatServ(107, "Serviço em Operação"))});
  ASSERT_TRUE(st.Executar());
  const auto pedidos310 = amb.autoridade.PedidosPara("/NfeStatusServico2");
  ASSERT_EQ(pedidos310.size(), 1u);
  EXPECT_NE(pedidos310[0].body.find("<soap12:Header><nfeCabecMsg"), std::string::npos);
  EXPECT_EQ(pedidos310[0].Header("SOAPAction"), "\"" + std::string(kWsdl) + "NfeStatusServico2\"");
}

TEST(Lote400, AnAsynchronousLotAnsweredWithItsProtocolNeedsNoPolling) {
  TAmbienteTeste amb;
  Leiaute400(amb);
  TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, 4.00);
  amb.autoridade.Responder(kAutorizacao4, {Soap("nfeResultMsg", "NFeAutorizacao4",
                                                RetEnviNFeSincrono(104, "Lote processado",
                                                                   ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))))});

  ASSERT_TRUE(amb.ws->Envia("7", false));
  const auto lote = amb.autoridade.PedidosPara(kAutorizacao4);
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_EQ(lote[0].Header("SOAPAction"), Acao("NFeAutorizacao4", "nfeAutorizacaoLote"));
  EXPECT_NE(lote[0].body.find("<idLote>7</idLote><indSinc>0</indSinc>"), std::string::npos);
  EXPECT_EQ(lote[0].body.find("nfeCabecMsg"), std::string::npos);
  EXPECT_TRUE(amb.autoridade.PedidosPara(kRetAutorizacao4).empty());
  EXPECT_TRUE(amb.ws->Enviar().RespostaSincrona());
  EXPECT_EQ(doc.nfe.procNFe.cStat, 100);
  EXPECT_NE(doc.xmlOriginal.find("<nfeProc"), std::string::npos);
}

// The receipt is polled with the standard method, or the one the place's table names.
TEST(Lote400, AReceivedLotIsPolledWithThePlacesMethod) {
  const struct {
    std::vector<std::string> extras;
    std::string metodo;
  } casos[] = {
      {{}, "nfeRetAutorizacaoLote"},
      {{"Metodo-NfeRetAutorizacao=nfeRetAutorizacao"}, "nfeRetAutorizacao"},
  };
  for (const auto& c : casos) {
    TAmbienteTeste amb;
    Leiaute400(amb, c.extras);
    TDocumentoTeste& doc = amb.AdicionarDocumento(1, 55, 4.00);
    amb.autoridade.Responder(kAutorizacao4,
                             {Soap("nfeResultMsg", "NFeAutorizacao4", RetEnviNFe(103, "Lote recebido com sucesso", kRecibo))});
    amb.autoridade.Responder(kRetAutorizacao4,
                             {Soap("nfeResultMsg", "NFeRetAutorizacao4",
                                   RetConsReciNFe(kRecibo, 104, "Lote processado",
                                                  {ProtNFe(ProtocoloDe(doc, 100, "Autorizado o uso da NF-e"))}))});
    ASSERT_TRUE(amb.ws->Envia("8", false)) << c.metodo;
    EXPECT_FALSE(amb.ws->Enviar().RespostaSincrona());
    const auto polls = amb.autoridade.PedidosPara(kRetAutorizacao4);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].Header("SOAPAction"), Acao("NFeRetAutorizacao4", c.metodo));
    EXPECT_EQ(doc.nfe.procNFe.cStat, 100) << c.metodo;
  }
}

// The built-in table names the places whose WSDL differs; the others take the standard names.
TEST(NomesSoap400, NamesOfTheSoapCallWhereAPlaceDiffers) {
  TMotorTeste motor;
  const struct {
    std::string prefixo, lugar, chave, esperado;
  } casos[] = {
      {"NFe4", "PR", "Metodo-NfeRetAutorizacao", "nfeRetAutorizacao"},
      {"NFe4", "SP", "Metodo-NfeRetAutorizacao", ""},
      {"NFe4", "PR", "Metodo-NfeAutorizacao", ""},
      {"NFCe4", "GO", "Operacao-RecepcaoEvento", "NFeRecepcaoEvento"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(motor.LerNomeSoapDeParams(c.prefixo, c.lugar, taHomologacao, c.chave), c.esperado)
        << c.prefixo << " " << c.lugar << " " << c.chave;
}

}  // namespace
}  // namespace orvik
