// Tests of the event reception (cancellation, cancellation by substitution, correction
// letter), the voiding of numbers and the events of a consultation, over real HTTPS on
// 127.0.0.1 with the loopback authority: requests signed (xmlsec1) and valid against
// the official schemas in layouts 3.10 and 4.00, the answers read, the checks made
// before anything is sent, and the proof documents keeping the signed text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fiscal/text.h"
#include "support/processo.h"
#include "support/test_certs.h"
#include "webservices/nfe_eventos.h"
#include "webservices/retornos_eventos.h"
#include "webservices_fixtures.h"

namespace orvik {
namespace {

using namespace orvik::test;
namespace fs = std::filesystem;

// Root of the 4.00 schema package. Every event schema is taken from it, in both layouts.
const std::string kPacote400 = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/";
const std::string kPacote310 = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_008i2/";
// Authorisation protocol of the documents being cancelled. It has 15 digits, which the form checks
// demand.
const std::string kProtocoloNFe = "135160000000001";
// Registration time of every answer. It is read back as 2016-05-10 15:00:00.
const std::string kDhRegistro = "2016-05-10T15:00:00-03:00";

// Addresses of the event and voiding services of both layouts and models.
struct TCaminhos {
  std::string evento, inutilizacao;
};
// Service paths by layout and model: 65 gives the /NFCe prefix and any other model /NFe. For
// example, (3.10, 55) gives /NFe/RecepcaoEvento and /NFe/NfeInutilizacao2, while (4.00, 65) gives
// /NFCe/NFeRecepcaoEvento4 and /NFCe/NFeInutilizacao4.
TCaminhos Caminhos(double versao, int modelo) {
  const std::string m = modelo == 65 ? "/NFCe" : "/NFe";
  if (versao >= 4.0) return {m + "/NFeRecepcaoEvento4", m + "/NFeInutilizacao4"};
  return {m + "/RecepcaoEvento", m + "/NfeInutilizacao2"};
}

// The test engine on the layout given, with the event and voiding addresses and the
// folder of all schema packages.
void Configurar(TAmbienteTeste& amb, double versao) {
  TConfiguracoesNFe& c = amb.motor.Conf();
  std::vector<std::string> params;
  // One "[<prefix>_SP_H]" section for each model and layout, for example "[NFCe4_SP_H]" for 65 in
  // 4.00. It holds the event address of version 1.00, plus voiding and consultation addresses
  // whose suffix carries the layout version. Consultation uses /NFeConsultaProtocolo4 in 4.00 and
  // /NfeConsulta2 otherwise, whatever the model.
  for (const int modelo : {55, 65}) {
    for (const double v : {3.10, 4.00}) {
      const std::string prefixo = std::string(modelo == 65 ? "NFCe" : "NFe") + (v >= 4.0 ? "4" : "");
      const std::string sufixo = v >= 4.0 ? "_4.00=" : "_3.10=";
      params.push_back("[" + prefixo + "_SP_H]");
      params.push_back("RecepcaoEvento_1.00=" + amb.autoridade.Url(Caminhos(v, modelo).evento));
      params.push_back("NfeInutilizacao" + sufixo + amb.autoridade.Url(Caminhos(v, modelo).inutilizacao));
      params.push_back("NfeConsultaProtocolo" + sufixo + amb.autoridade.Url(v >= 4.0 ? "/NFeConsultaProtocolo4"
                                                                                    : "/NfeConsulta2"));
    }
  }
  c.WebServices().SetParams(params);
  // The schema path is the root of all packages, so either layout finds its own package.
  c.Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);
  c.Geral().SetVersaoDF(versao >= 4.0 ? ve400 : ve310);
}

// A valid access key of the test company (its certificate signs the events).
std::string Chave(TAmbienteTeste& amb, int nNF, int modelo, double versao) {
  // Key of a freshly built document, so its check digit is valid. The form test breaks it by
  // changing only the last digit.
  return NovoDocumento(amb.motor, nNF, modelo, versao)->NumID();
}

// ---- Answers of the authority --------------------------------------------------------

TGerador Gerador() {
  TGerador g;
  // Accents are kept, so motives such as "Rejeição" reach the answer as written and can be
  // compared byte for byte.
  g.Opcoes.RetirarAcentos = false;
  return g;
}

// A retEvento with no namespace declaration of its own. infEvento gets the Id "ID<nProt>" only
// when a protocol is given, as for a registered event. xEvento is the correction-letter text for
// 110110 and the cancellation text for any other code.
std::string RetEvento(const std::string& chave, const std::string& tpEvento, int nSeq, int cStat,
                      const std::string& xMotivo, const std::string& nProt = "") {
  TGerador g = Gerador();
  g.wGrupo("retEvento versao=\"1.00\"");
  g.wGrupo(nProt.empty() ? std::string("infEvento") : "infEvento Id=\"ID" + nProt + "\"");
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_EVENTOS_PL_100");
  g.wCampo(tcInt, "", "cOrgao", 2, 2, 1, 35);
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, xMotivo);
  g.wCampo(tcEsp, "", "chNFe", 44, 44, 1, chave);
  g.wCampo(tcStr, "", "tpEvento", 6, 6, 1, tpEvento);
  g.wCampo(tcStr, "", "xEvento", 5, 60, 1, tpEvento == "110110" ? "Carta de Correcao registrada" : "Cancelamento registrado");
  g.wCampo(tcInt, "", "nSeqEvento", 1, 2, 1, nSeq);
  g.wCampo(tcStr, "", "dhRegEvento", 25, 25, 1, kDhRegistro);
  g.wCampo(tcEsp, "", "nProt", 15, 15, 0, nProt);
  g.wGrupo("/infEvento");
  g.wGrupo("/retEvento");
  return g.ArquivoFormatoXML;
}

// A lot answer whose idLote is fixed at "5". The given retEvento texts are appended unchanged, so
// the proofs can be compared with them byte for byte.
std::string RetEnvEvento(int cStat, const std::string& xMotivo, const std::vector<std::string>& eventos = {}) {
  TGerador g = Gerador();
  g.wGrupo(std::string("retEnvEvento xmlns=\"") + kNamespaceNFe + "\" versao=\"1.00\"");
  g.wCampo(tcStr, "", "idLote", 1, 15, 1, "5");
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_EVENTOS_PL_100");
  g.wCampo(tcInt, "", "cOrgao", 2, 2, 1, 35);
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, xMotivo);
  for (const auto& e : eventos) g.wTexto(e);
  g.wGrupo("/retEnvEvento");
  return g.ArquivoFormatoXML;
}

// A voiding answer. The range fields and the Id appear only when a protocol is given
// (homologated); a refusal carries only the status, motive, state and time.
std::string RetInutNFe(const std::string& versao, int cStat, const std::string& xMotivo, const TInfInut& inf,
                       const std::string& nProt = "") {
  TGerador g = Gerador();
  g.wGrupo(std::string("retInutNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + versao + "\"");
  g.wGrupo(nProt.empty() ? std::string("infInut") : "infInut Id=\"ID" + nProt + "\"");
  g.wCampo(tcStr, "", "tpAmb", 1, 1, 1, "2");
  g.wCampo(tcStr, "", "verAplic", 1, 20, 1, "SP_NFE_PL_008i2");
  g.wCampo(tcInt, "", "cStat", 3, 3, 1, cStat);
  g.wCampo(tcStr, "", "xMotivo", 1, 255, 1, xMotivo);
  g.wCampo(tcInt, "", "cUF", 2, 2, 1, 35);
  if (!nProt.empty()) {
    g.wCampo(tcInt, "", "ano", 2, 2, 1, inf.ano);
    g.wCampo(tcStr, "", "CNPJ", 14, 14, 1, inf.CNPJ);
    g.wCampo(tcInt, "", "mod", 2, 2, 1, inf.modelo);
    g.wCampo(tcInt, "", "serie", 1, 3, 1, inf.serie);
    g.wCampo(tcInt, "", "nNFIni", 1, 9, 1, inf.nNFIni);
    g.wCampo(tcInt, "", "nNFFin", 1, 9, 1, inf.nNFFin);
  }
  g.wCampo(tcStr, "", "dhRecbto", 25, 25, 1, kDhRegistro);
  g.wCampo(tcEsp, "", "nProt", 15, 15, 0, nProt);
  g.wGrupo("/infInut");
  g.wGrupo("/retInutNFe");
  return g.ArquivoFormatoXML;
}

// ---- Independent checks ---------------------------------------------------------------

std::string ErrosSchema(TAmbienteTeste& amb, const std::string& xml, const std::string& schema) {
  std::string erro;
  return amb.motor.SSL().Validar(xml, schema, erro) ? std::string() : erro + "\n" + xml;
}

void GravarArquivoTeste(const std::string& caminho, const std::string& conteudo) {
  // Binary mode writes the bytes unchanged.
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

// `xmlsec1 --verify` of the first signature, with the Id of the element given, trusting the test CA.
TResultadoProcesso Xmlsec1(TAmbienteTeste& amb, const std::string& xml, const std::string& elementoAssinado) {
  // Every call overwrites the same file in the test folder. Id is registered as the ID attribute
  // of the signed element in the NFe namespace, so Reference URI="#ID…" resolves. Only
  // same-document references are allowed, and the test CA is the trust anchor. Exit code 0 means
  // verified.
  const std::string arquivo = (fs::path(amb.pasta) / "xmlsec1-verificar.xml").string();
  GravarArquivoTeste(arquivo, xml);
  return ExecutarPrograma({"/usr/bin/xmlsec1", "--verify", "--enabled-reference-uris", "same-doc",
                           "--id-attr:Id", std::string(kNamespaceNFe) + ":" + elementoAssinado, "--trusted-pem",
                           TestCertificates().caCertPath, arquivo});
}

// ---- Events ------------------------------------------------------------------------------

struct TCasoEvento {
  // Layout, kind, model and code of each case. The schema names leave out the "_v1.00.xsd" suffix
  // added at use.
  double versao;
  TTipoEventoNFe tipo;
  int modelo;
  const char* codigo;
  const char* schemaEvento;  // the kind's own schemas: evento, envEvento, procEventoNFe
  const char* schemaEnv;
  const char* schemaProc;
};

// Three kinds in two layouts. Cancellation by substitution is paired with model 65, because the
// form check refuses it for model 55.
const TCasoEvento kCasosEvento[] = {
    {3.10, TTipoEventoNFe::Cancelamento, 55, "110111", "eventoCancNFe", "envEventoCancNFe", "procEventoCancNFe"},
    {3.10, TTipoEventoNFe::CartaCorrecao, 55, "110110", "CCe", "envCCe", "procCCeNFe"},
    {3.10, TTipoEventoNFe::CancelamentoSubstituicao, 65, "110112", "eventoCancSubst", "envEventoCancSubst",
     "procEventoCancSubst"},
    {4.00, TTipoEventoNFe::Cancelamento, 55, "110111", "eventoCancNFe", "envEventoCancNFe", "procEventoCancNFe"},
    {4.00, TTipoEventoNFe::CartaCorrecao, 55, "110110", "CCe", "envCCe", "procCCeNFe"},
    {4.00, TTipoEventoNFe::CancelamentoSubstituicao, 65, "110112", "eventoCancSubst", "envEventoCancSubst",
     "procEventoCancSubst"},
};

// One event of each kind in each layout, sent over HTTPS and registered (135): the
// envelope of the layout, the request signed and valid against its schemas, and the
// proof document valid, verified, holding the signed text and the answer byte for byte.
TEST(Eventos, EachKindIsSignedValidSentAndKeptAsProofInBothLayouts) {
  for (const TCasoEvento& c : kCasosEvento) {
    SCOPED_TRACE(std::string(c.codigo) + " leiaute " + std::to_string(c.versao));
    TAmbienteTeste amb;
    Configurar(amb, c.versao);
    const std::string chave = Chave(amb, 7, c.modelo, c.versao);
    // The correction letter uses sequence 2, so the Id and the file name end in "02" rather than
    // the "01" of the cancellations.
    const int nSeq = c.tipo == TTipoEventoNFe::CartaCorrecao ? 2 : 1;
    const std::string nProtEvento = "135160000000099";
    const std::string retEvento = RetEvento(chave, c.codigo, nSeq, 135, "Evento registrado e vinculado a NF-e", nProtEvento);
    const TCaminhos caminho = Caminhos(c.versao, c.modelo);
    // The result element is nfeResultMsg in 4.00 and nfeRecepcaoEventoResult in 3.10. The lot
    // answer 128 wraps the single 135 retEvento.
    amb.autoridade.Responder(caminho.evento, {Soap(c.versao >= 4.0 ? "nfeResultMsg" : "nfeRecepcaoEventoResult",
                                                   "RecepcaoEvento", RetEnvEvento(128, "Lote de Evento Processado", {retEvento}))});

    TResultadoEvento r;
    switch (c.tipo) {
      case TTipoEventoNFe::Cancelamento:
        // Lot number "5" matches the idLote the request is checked for, and the request file is
        // saved as 5-ped-eve.xml.
        r = CancelarNFe(*amb.ws, chave, kProtocoloNFe, "Cliente desistiu da compra no caixa", "5");
        break;
      case TTipoEventoNFe::CartaCorrecao:
        r = EnviarCartaCorrecao(*amb.ws, chave, nSeq, "Endereço do destinatário: Rua Augusta, 50", "5");
        break;
      case TTipoEventoNFe::CancelamentoSubstituicao:
        r = CancelarNFCePorSubstituicao(*amb.ws, chave, kProtocoloNFe, "Preço errado, emitida outra NFC-e",
                                        Chave(amb, 8, 65, c.versao), "5");
        break;
    }
    EXPECT_TRUE(r.Registrado);
    EXPECT_EQ(r.cStat, 135);
    EXPECT_EQ(r.xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(r.nProt, nProtEvento);
    EXPECT_EQ(DateTimeText(r.dhRegEvento, "yyyy-mm-dd hh:nn:ss"), "2016-05-10 15:00:00");

    // The request: the layout's envelope, the lot valid against the generic and the kind's schema.
    const auto pedidos = amb.autoridade.PedidosPara(caminho.evento);
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string& corpo = pedidos[0].body;
    const TNFeEnvEvento& servico = amb.ws->EnvEvento();
    // 4.00 sends no nfeCabecMsg header and uses the NFeRecepcaoEvento4 action. 3.10 carries the
    // header with cUF 35 and versaoDados 1.00.
    if (c.versao >= 4.0) {
      EXPECT_EQ(corpo.find("nfeCabecMsg"), std::string::npos);
      EXPECT_NE(corpo.find("<nfeDadosMsg xmlns=\"" + std::string(kWsdl) + "NFeRecepcaoEvento4\"><envEvento"),
                std::string::npos) << corpo;
      EXPECT_EQ(pedidos[0].Header("SOAPAction"), "\"" + std::string(kWsdl) + "NFeRecepcaoEvento4/nfeRecepcaoEvento\"");
    } else {
      EXPECT_NE(corpo.find("<soap12:Header><nfeCabecMsg xmlns=\"" + std::string(kWsdl) +
                           "RecepcaoEvento\"><cUF>35</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg>"),
                std::string::npos) << corpo;
      EXPECT_EQ(pedidos[0].Header("SOAPAction"), "\"" + std::string(kWsdl) + "RecepcaoEvento/nfeRecepcaoEvento\"");
    }
    const std::string envEvento = servico.DadosMsg();
    // The lot text must appear unchanged inside the SOAP body.
    EXPECT_NE(corpo.find(envEvento), std::string::npos);
    EXPECT_TRUE(envEvento.starts_with(std::string("<envEvento xmlns=\"") + kNamespaceNFe +
                                      "\" versao=\"1.00\"><idLote>5</idLote><evento"));
    EXPECT_EQ(ErrosSchema(amb, envEvento, kPacote400 + "envEvento_v1.00.xsd"), "");
    EXPECT_EQ(ErrosSchema(amb, envEvento, kPacote400 + c.schemaEnv + "_v1.00.xsd"), "");
    EXPECT_NE(amb.LerArquivo("5-ped-eve.xml").find(envEvento), std::string::npos);

    const TEventoNFe& e = servico.Eventos().Items(0);
    // The Id is "ID", then the code, the 44-digit key and the two-digit sequence; for a
    // cancellation, "ID110111" + key + "01". The signature references the same Id.
    const std::string id = "ID" + std::string(c.codigo) + chave + (nSeq == 1 ? "01" : "02");
    EXPECT_NE(e.XMLAssinado.find("<infEvento Id=\"" + id + "\">"), std::string::npos) << e.XMLAssinado;
    EXPECT_NE(e.XMLAssinado.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
    EXPECT_EQ(ErrosSchema(amb, e.XMLAssinado, kPacote400 + c.schemaEvento + "_v1.00.xsd"), "");
    const TResultadoProcesso assinatura = Xmlsec1(amb, e.XMLAssinado, "infEvento");
    EXPECT_EQ(assinatura.codigo, 0) << assinatura.saida << assinatura.erro;

    // The proof: declaration, procEventoNFe 1.00, the signed evento and the retEvento as they were.
    const std::string esperado = std::string(kDeclaracaoUTF8) + "<procEventoNFe versao=\"1.00\" xmlns=\"" +
                                 kNamespaceNFe + "\">" + e.XMLAssinado + retEvento + "</procEventoNFe>";
    EXPECT_EQ(r.XMLProcEvento, esperado);
    EXPECT_EQ(ErrosSchema(amb, r.XMLProcEvento, kPacote400 + "procEventoNFe_v1.00.xsd"), "");
    EXPECT_EQ(ErrosSchema(amb, r.XMLProcEvento, kPacote400 + c.schemaProc + "_v1.00.xsd"), "");
    // The file name is key-code-sequence-procEventoNFe.xml, for example
    // <key>-110110-02-procEventoNFe.xml for the correction letter.
    const std::string arquivo = chave + "-" + c.codigo + (nSeq == 1 ? "-01" : "-02") + "-procEventoNFe.xml";
    EXPECT_EQ(fs::path(r.ArquivoProcEvento).filename().string(), arquivo);
    EXPECT_EQ(amb.LerArquivo(arquivo), esperado);
    const TResultadoProcesso prova = Xmlsec1(amb, r.XMLProcEvento, "infEvento");
    EXPECT_EQ(prova.codigo, 0) << prova.saida << prova.erro;
    // The saved proof must be readable and writable by its owner only.
    EXPECT_EQ(fs::status(fs::path(amb.pasta) / arquivo).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A lot of two events answered in another order: each event gets its own answer; the
// refused one (573) keeps no proof, the registered one does; then a lot the authority
// refuses as a whole gives the lot's status.
TEST(Eventos, EachEventGetsItsOwnAnswerAndOnlyRegisteredOnesAProof) {
  TAmbienteTeste amb;
  Configurar(amb, 4.00);
  const std::string chaveA = Chave(amb, 7, 55, 4.00);
  const std::string chaveB = Chave(amb, 9, 55, 4.00);
  const std::string caminho = Caminhos(4.00, 55).evento;
  const std::string retA = RetEvento(chaveA, "110110", 3, 573, "Rejeição: Duplicidade de evento");
  const std::string retB = RetEvento(chaveB, "110111", 1, 135, "Evento registrado e vinculado a NF-e", "135160000000100");
  // The lot answer lists B before A, so answers are matched to events by content, not by position.
  // The second answer (215) is served to the cancellation at the end of the test.
  amb.autoridade.Responder(caminho, {Soap("nfeResultMsg", "NFeRecepcaoEvento4",
                                          RetEnvEvento(128, "Lote de Evento Processado", {retB, retA})),
                                     Soap("nfeResultMsg", "NFeRecepcaoEvento4",
                                          RetEnvEvento(215, "Rejeição: Falha no schema XML"))});

  TNFeEnvEvento& servico = amb.ws->EnvEvento();
  TEventoNFe& a = servico.Eventos().Add();
  a.infEvento.chNFe = chaveA;
  a.infEvento.tpEvento = TTipoEventoNFe::CartaCorrecao;
  a.infEvento.nSeqEvento = 3;
  a.infEvento.detEvento.xCorrecao = "Quantidade de volumes: 3 caixas";
  TEventoNFe& b = servico.Eventos().Add();
  // The "NFe" prefix is dropped from the key before sending, as the check on eb shows.
  b.infEvento.chNFe = "NFe" + chaveB;
  b.infEvento.detEvento.nProt = kProtocoloNFe;
  b.infEvento.detEvento.xJust = "Cliente desistiu da compra no caixa";
  servico.SetIdLote("42");

  // Executar returns false because one event was refused. cStat stays the lot's 128, while Msg
  // carries the refused event's motive.
  EXPECT_FALSE(servico.Executar());
  EXPECT_EQ(servico.cStat(), 128);
  EXPECT_EQ(servico.Msg(), "Rejeição: Duplicidade de evento");
  const TEventoNFe& ea = servico.Eventos().Items(0);
  const TEventoNFe& eb = servico.Eventos().Items(1);
  EXPECT_EQ(ea.retEvento.cStat, 573);
  EXPECT_EQ(ea.retEvento.XMLretEvento, retA);
  // The refused event keeps its answer text but gets no proof and no file.
  EXPECT_TRUE(ea.XMLProcEvento.empty());
  EXPECT_TRUE(ea.ArquivoProcEvento.empty());
  EXPECT_EQ(eb.infEvento.chNFe, chaveB);
  EXPECT_EQ(eb.retEvento.cStat, 135);
  EXPECT_EQ(eb.retEvento.nProt, "135160000000100");
  EXPECT_EQ(eb.retEvento.tpEvento, "110111");
  EXPECT_EQ(eb.retEvento.xEvento, "Cancelamento registrado");
  EXPECT_EQ(eb.retEvento.cOrgao, 35);
  EXPECT_EQ(eb.XMLProcEvento, std::string(kDeclaracaoUTF8) + "<procEventoNFe versao=\"1.00\" xmlns=\"" + kNamespaceNFe +
                                  "\">" + eb.XMLAssinado + retB + "</procEventoNFe>");
  EXPECT_TRUE(amb.ExisteArquivo(chaveB + "-110111-01-procEventoNFe.xml"));
  EXPECT_FALSE(amb.ExisteArquivo(chaveA + "-110110-03-procEventoNFe.xml"));
  EXPECT_EQ(ErrosSchema(amb, servico.DadosMsg(), kPacote400 + "envEvento_v1.00.xsd"), "");

  // The lot refused as a whole: the lot's status, no event registered.
  const TResultadoEvento r = CancelarNFe(*amb.ws, chaveA, kProtocoloNFe, "Cliente desistiu da compra no caixa", "43");
  EXPECT_FALSE(r.Registrado);
  EXPECT_EQ(r.cStat, 215);
  EXPECT_EQ(r.xMotivo, "Rejeição: Falha no schema XML");
  EXPECT_TRUE(r.XMLProcEvento.empty());
}

// What the authority would refuse for its form is refused before anything is signed or sent.
TEST(Eventos, FormFaultsAreRefusedBeforeAnythingIsSent) {
  TAmbienteTeste amb;
  Configurar(amb, 4.00);
  const std::string chave = Chave(amb, 7, 55, 4.00);
  const std::string chaveNFCe = Chave(amb, 8, 65, 4.00);
  std::string chaveErrada = chave;
  // Changing only the last digit breaks the check digit. A '9' wraps to '0', so the key stays all
  // digits.
  chaveErrada.back() = chaveErrada.back() == '9' ? '0' : static_cast<char>(chaveErrada.back() + 1);
  const std::string just = "Cliente desistiu da compra no caixa";
  const struct {
    std::function<TResultadoEvento()> enviar;
    std::string mensagem;
  } casos[] = {
      {[&] { return CancelarNFe(*amb.ws, chave, kProtocoloNFe, "Erro no preco"); },
       "Justificativa deve ter de 15 a 255 caracteres (informados: 13)."},
      // Characters, not bytes: 14 characters in 16 bytes.
      {[&] { return CancelarNFe(*amb.ws, chave, kProtocoloNFe, "Devolução já!!"); },
       "Justificativa deve ter de 15 a 255 caracteres (informados: 14)."},
      {[&] { return CancelarNFe(*amb.ws, chave, kProtocoloNFe, std::string(256, 'x')); },
       "Justificativa deve ter de 15 a 255 caracteres (informados: 256)."},
      {[&] { return EnviarCartaCorrecao(*amb.ws, chave, 1, "Corrigir o CEP"); },
       "Correção deve ter de 15 a 1000 caracteres (informados: 14)."},
      {[&] { return EnviarCartaCorrecao(*amb.ws, chave, 1, std::string(1001, 'x')); },
       "Correção deve ter de 15 a 1000 caracteres (informados: 1001)."},
      {[&] { return EnviarCartaCorrecao(*amb.ws, chave, 0, just); },
       "Número de sequência do evento deve estar entre 1 e 20 (informado: 0)."},
      {[&] { return EnviarCartaCorrecao(*amb.ws, chave, 21, just); },
       "Número de sequência do evento deve estar entre 1 e 20 (informado: 21)."},
      {[&] { return CancelarNFe(*amb.ws, chaveErrada, kProtocoloNFe, just); },
       "Chave de acesso inválida: \"" + chaveErrada + "\""},
      {[&] { return CancelarNFe(*amb.ws, chave, "12345", just); },
       "Protocolo de autorização inválido: \"12345\" (15 dígitos)."},
      {[&] { return CancelarNFCePorSubstituicao(*amb.ws, chave, kProtocoloNFe, just, chaveNFCe); },
       "Cancelamento por substituição só existe para a NFC-e (modelo 65)."},
      {[&] { return CancelarNFCePorSubstituicao(*amb.ws, chaveNFCe, kProtocoloNFe, just, chaveNFCe); },
       "Chave de acesso da NFC-e substituta inválida: \"" + chaveNFCe + "\""},
      {[&] { return CancelarNFe(*amb.ws, chave, kProtocoloNFe, just, "1234567890123456"); },
       "Número do lote inválido: \"1234567890123456\" (1 a 15 dígitos)."},
  };
  // MensagemDe gives the message of the exception each call raises.
  for (const auto& c : casos) EXPECT_EQ(MensagemDe(c.enviar), c.mensagem);

  const struct {
    int modelo, serie, ini, fim;
    std::string cnpj, just, mensagem;
  } inutilizacoes[] = {
      {55, 1, 12, 10, "11222333000181", just,
       "Numeração inválida: inicial 12 e final 10 (de 1 a 999999999, a inicial não maior que a final)."},
      {55, 1, 0, 10, "11222333000181", just,
       "Numeração inválida: inicial 0 e final 10 (de 1 a 999999999, a inicial não maior que a final)."},
      {55, 1000, 1, 1, "11222333000181", just, "Série inválida: 1000 (0 a 999)."},
      {1, 1, 1, 1, "11222333000181", just, "Modelo inválido para a inutilização: 1 (55 ou 65)."},
      {55, 1, 1, 1, "11222333000182", just, "CNPJ inválido para a inutilização: \"11222333000182\""},
      {65, 1, 1, 1, "11222333000181", "Pulou numero", "Justificativa deve ter de 15 a 255 caracteres (informados: 12)."},
  };
  for (const auto& c : inutilizacoes)
    EXPECT_EQ(MensagemDe([&] { InutilizarNumeracao(*amb.ws, c.cnpj, c.modelo, c.serie, c.ini, c.fim, c.just); }),
              c.mensagem);
  // The authority received nothing, so every check ran before signing or sending.
  EXPECT_TRUE(amb.autoridade.Pedidos().empty());
}

// ---- Voiding -----------------------------------------------------------------------------

// A range voided in each layout over HTTPS: inutNFe signed on infInut and valid against
// the layout's schema, 102 kept as ProcInutNFe (valid, verified, the texts byte for
// byte) under <Id>-procInutNFe.xml; a range holding a used number (241) keeps no proof.
TEST(Inutilizacao, ARangeIsVoidedInBothLayoutsAndKeptAsProof) {
  for (const double versao : {3.10, 4.00}) {
    const std::string v = versao >= 4.0 ? "4.00" : "3.10";
    SCOPED_TRACE(v);
    TAmbienteTeste amb;
    Configurar(amb, versao);
    TInfInut inf;
    inf.CNPJ = "11222333000181";
    inf.ano = 26;
    inf.serie = 1;
    inf.nNFIni = 10;
    inf.nNFFin = 12;
    const std::string caminho = Caminhos(versao, 55).inutilizacao;
    const std::string resultado = versao >= 4.0 ? "nfeResultMsg" : "nfeInutilizacaoNF2Result";
    const std::string homologada = RetInutNFe(v, 102, "Inutilização de número homologado", inf, "135260000000777");
    // Three answers in order: the first run, the repeated run and the final run, which is refused
    // with 241.
    amb.autoridade.Responder(caminho, {Soap(resultado, "NfeInutilizacao2", homologada),
                                       Soap(resultado, "NfeInutilizacao2", homologada),
                                       Soap(resultado, "NfeInutilizacao2",
                                            RetInutNFe(v, 241, "Rejeição: Um número da faixa já foi utilizado", inf))});

    // The CNPJ is given with punctuation, and the year 26 is passed explicitly.
    const TResultadoInutilizacao r =
        InutilizarNumeracao(*amb.ws, "11.222.333/0001-81", 55, 1, 10, 12, "Falha do sistema pulou a numeração", 26);
    EXPECT_TRUE(r.Homologada);
    EXPECT_EQ(r.cStat, 102);
    EXPECT_EQ(r.xMotivo, "Inutilização de número homologado");
    EXPECT_EQ(r.nProt, "135260000000777");
    // The Id is "ID" + cUF 35 + year 26 + CNPJ 11222333000181 + model 55 + series padded to 001 +
    // start padded to 000000010 + end padded to 000000012.
    EXPECT_EQ(r.Id, "ID35261122233300018155001000000010000000012");

    const auto pedidos = amb.autoridade.PedidosPara(caminho);
    ASSERT_EQ(pedidos.size(), 1u);
    const TNFeInutilizacao& servico = amb.ws->Inutilizacao();
    if (versao >= 4.0) {
      EXPECT_EQ(pedidos[0].body.find("nfeCabecMsg"), std::string::npos);
      EXPECT_EQ(pedidos[0].Header("SOAPAction"), "\"" + std::string(kWsdl) + "NFeInutilizacao4/nfeInutilizacaoNF\"");
    } else {
      EXPECT_NE(pedidos[0].body.find("<nfeCabecMsg xmlns=\"" + std::string(kWsdl) +
                                     "NfeInutilizacao2\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"),
                std::string::npos) << pedidos[0].body;
    }
    const std::string inutNFe = servico.XMLAssinado();
    // The message data is the signed inutNFe itself, and the body carries it unchanged.
    EXPECT_EQ(servico.DadosMsg(), inutNFe);
    EXPECT_NE(pedidos[0].body.find(inutNFe), std::string::npos);
    EXPECT_TRUE(inutNFe.starts_with(std::string("<inutNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" + v +
                                    "\"><infInut Id=\"" + r.Id + "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ>"
                                    "<cUF>35</cUF><ano>26</ano><CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</serie>"
                                    "<nNFIni>10</nNFIni><nNFFin>12</nNFFin>")) << inutNFe;
    EXPECT_EQ(ErrosSchema(amb, inutNFe, (versao >= 4.0 ? kPacote400 : kPacote310) + "inutNFe_v" + v + ".xsd"), "");
    const TResultadoProcesso assinatura = Xmlsec1(amb, inutNFe, "infInut");
    EXPECT_EQ(assinatura.codigo, 0) << assinatura.saida << assinatura.erro;

    // The proof root ProcInutNFe carries the layout version and holds the signed request and the
    // answer unchanged.
    const std::string esperado = std::string(kDeclaracaoUTF8) + "<ProcInutNFe versao=\"" + v + "\" xmlns=\"" +
                                 kNamespaceNFe + "\">" + inutNFe + homologada + "</ProcInutNFe>";
    EXPECT_EQ(r.XMLProcInut, esperado);
    EXPECT_EQ(ErrosSchema(amb, r.XMLProcInut, (versao >= 4.0 ? kPacote400 : kPacote310) + "procInutNFe_v" + v + ".xsd"),
              "");
    EXPECT_EQ(fs::path(r.ArquivoProcInut).filename().string(), r.Id + "-procInutNFe.xml");
    EXPECT_EQ(amb.LerArquivo(r.Id + "-procInutNFe.xml"), esperado);
    const TResultadoProcesso prova = Xmlsec1(amb, r.XMLProcInut, "infInut");
    EXPECT_EQ(prova.codigo, 0) << prova.saida << prova.erro;

    // The range voided again by a later run: the first proof stays, the new one beside it.
    const TResultadoInutilizacao outra =
        InutilizarNumeracao(*amb.ws, "11222333000181", 55, 1, 10, 12, "Falha do sistema pulou a numeração", 26);
    EXPECT_TRUE(outra.Homologada);
    // An existing proof is never overwritten. The second one is saved beside it with the "-2"
    // suffix.
    EXPECT_EQ(fs::path(outra.ArquivoProcInut).filename().string(), r.Id + "-procInutNFe-2.xml");
    EXPECT_EQ(amb.LerArquivo(r.Id + "-procInutNFe.xml"), esperado);
    EXPECT_EQ(amb.LerArquivo(r.Id + "-procInutNFe-2.xml"), outra.XMLProcInut);

    // A number of the range already used.
    fs::remove(r.ArquivoProcInut);
    fs::remove(outra.ArquivoProcInut);
    const TResultadoInutilizacao recusada =
        InutilizarNumeracao(*amb.ws, "11222333000181", 55, 1, 10, 12, "Falha do sistema pulou a numeração", 26);
    EXPECT_FALSE(recusada.Homologada);
    EXPECT_EQ(recusada.cStat, 241);
    EXPECT_EQ(recusada.xMotivo, "Rejeição: Um número da faixa já foi utilizado");
    EXPECT_TRUE(recusada.XMLProcInut.empty());
    EXPECT_TRUE(recusada.ArquivoProcInut.empty());
    EXPECT_FALSE(amb.ExisteArquivo(r.Id + "-procInutNFe.xml"));
  }
}

// ---- Consultation ---------------------------------------------------------------------------

// A signed event and its answer as the authority keeps them (procEventoNFe without declaration).
std::string ProcEvento(TAmbienteTeste& amb, const TInfEvento& inf, const std::string& nProt) {
  // Builds the event, signs infEvento with the engine's certificate and wraps it with a 135
  // answer. The declaration is removed because inside retConsSitNFe the event appears without one.
  TGerador g;
  EXPECT_TRUE(GerarEventoXML(inf, amb.motor.Conf().WebServices().TimeZoneConf(), g)) << g.AlertasTexto();
  const std::string assinado = amb.motor.SSL().Assinar(g.ArquivoFormatoXML, "evento", "infEvento");
  return RemoveXmlDeclaration(
      MontarProcEventoNFe(assinado, RetEvento(inf.chNFe, inf.CodigoEvento(), inf.nSeqEvento, 135,
                                              "Evento registrado e vinculado a NF-e", nProt)));
}

// A cancelled document consulted in 4.00: its authorisation protocol and its two events
// (a correction letter and the cancellation), each with its answer and its text as received.
TEST(Consulta, ExposesTheProtocolAndTheDocumentsEvents) {
  TAmbienteTeste amb;
  Configurar(amb, 4.00);
  TDocumentoTeste& doc = amb.AdicionarDocumento(7, 55, 4.00);
  const std::string chave = doc.NumID();
  TProtocoloTeste p;
  p.chNFe = chave;
  p.digVal = doc.nfe.signature.DigestValue;
  p.nProt = kProtocoloNFe;

  TInfEvento cce;
  cce.cOrgao = 35;
  cce.CNPJCPF = "11222333000181";
  cce.chNFe = chave;
  cce.dhEvento = DateTime::Encode(2016, 5, 10, 14, 50, 0);
  cce.tpEvento = TTipoEventoNFe::CartaCorrecao;
  cce.detEvento.xCorrecao = "Quantidade de volumes: 3 caixas";
  TInfEvento canc = cce;
  canc.tpEvento = TTipoEventoNFe::Cancelamento;
  canc.dhEvento = DateTime::Encode(2016, 5, 10, 14, 55, 0);
  canc.detEvento = TDetEvento();
  canc.detEvento.nProt = kProtocoloNFe;
  canc.detEvento.xJust = "Cliente desistiu da compra no caixa";
  const std::string procCCe = ProcEvento(amb, cce, "135160000000200");
  const std::string procCanc = ProcEvento(amb, canc, "135160000000201");

  // The 101 answer holds the authorisation protocol and both events in order: the correction
  // letter first, then the cancellation.
  const std::string resposta = std::string("<retConsSitNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"4.00\">"
                               "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>101</cStat>"
                               "<xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF>"
                               "<dhRecbto>2016-05-10T15:10:00-03:00</dhRecbto><chNFe>" + chave + "</chNFe>" +
                               ProtNFe(p) + procCCe + procCanc + "</retConsSitNFe>";
  amb.autoridade.Responder("/NFeConsultaProtocolo4", {Soap("nfeResultMsg", "NFeConsultaProtocolo4", resposta)});

  TNFeConsulta& consulta = amb.ws->Consulta();
  // The key is given here without the "NFe" prefix.
  consulta.SetNFeChave(chave);
  EXPECT_TRUE(consulta.Executar());
  const TRetConsSitNFe& r = consulta.RetConsSitNFe();
  EXPECT_EQ(r.cStat, 101);
  EXPECT_EQ(r.protNFe.cStat, 100);
  EXPECT_EQ(r.protNFe.nProt, kProtocoloNFe);
  ASSERT_EQ(r.procEventoNFe.Count(), 2);
  const struct {
    std::string tpEvento, nProt, texto, proc;
    int minuto;
  } esperados[] = {{"110110", "135160000000200", "Quantidade de volumes: 3 caixas", procCCe, 50},
                   {"110111", "135160000000201", "Cliente desistiu da compra no caixa", procCanc, 55}};
  for (int i = 0; i < 2; ++i) {
    const TProcEventoNFeItem& e = r.procEventoNFe.Items(i);
    const auto& x = esperados[i];
    SCOPED_TRACE(x.tpEvento);
    EXPECT_EQ(e.tpEvento, x.tpEvento);
    EXPECT_EQ(e.nSeqEvento, 1);
    // The minutes come from each event's dhEvento: 50 for the letter and 55 for the cancellation.
    EXPECT_EQ(DateTimeText(e.dhEvento, "hh:nn"), "14:" + std::to_string(x.minuto));
    EXPECT_EQ(x.tpEvento == "110110" ? e.xCorrecao : e.xJust, x.texto);
    EXPECT_EQ(e.retEvento.cStat, 135);
    EXPECT_EQ(e.retEvento.tpEvento, x.tpEvento);
    EXPECT_EQ(e.retEvento.nSeqEvento, 1);
    EXPECT_EQ(e.retEvento.nProt, x.nProt);
    EXPECT_EQ(DateTimeText(e.retEvento.dhRegEvento, "yyyy-mm-dd hh:nn:ss"), "2016-05-10 15:00:00");
    // The event on its own: valid, its signature verified, the signed part byte for byte.
    EXPECT_TRUE(e.XMLprocEventoNFe.starts_with(std::string("<procEventoNFe versao=\"1.00\" xmlns=\"") + kNamespaceNFe +
                                               "\">")) << e.XMLprocEventoNFe;
    // The span from "<infEvento" up to "</evento>" covers the signed data and its Signature. It
    // must appear unchanged in the event exposed on its own.
    const std::string assinado = x.proc.substr(x.proc.find("<infEvento"), x.proc.find("</evento>") - x.proc.find("<infEvento"));
    EXPECT_NE(e.XMLprocEventoNFe.find(assinado), std::string::npos);
    EXPECT_EQ(ErrosSchema(amb, e.XMLprocEventoNFe, kPacote400 + "procEventoNFe_v1.00.xsd"), "");
    const TResultadoProcesso assinatura = Xmlsec1(amb, e.XMLprocEventoNFe, "infEvento");
    EXPECT_EQ(assinatura.codigo, 0) << assinatura.saida << assinatura.erro;
  }
  // The whole answer, with the embedded events, must validate against the official 4.00 schema.
  EXPECT_EQ(ErrosSchema(amb, resposta, kPacote400 + "retConsSitNFe_v4.00.xsd"), "");
}

}  // namespace
}  // namespace orvik
