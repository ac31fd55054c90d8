// Tests of sefaz-simulador over real HTTPS: the program runs as a child process,
// requests are the engine's SOAP 1.2 envelopes posted with HttpsPost and the
// company certificate, documents come from the NF-e writer signed by TDFeSSL.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/orvik_nfe.h"
#include "model/errors.h"
#include "model/nfe.h"
#include "security/dfe_ssl.h"
#include "security/https_transport.h"
#include "security/xml_security.h"
#include "support/simulador_processo.h"
#include "support/test_certs.h"
#include "simulador_suporte.h"
#include "xml/nfe_fixtures.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using namespace simulador_teste;

// --- requests as the engine writes them ----------------------------------------

THttpsResponse PostarSoap(const std::string& url, const std::string& servico, const std::string& dados,
                          const TTestCertificate& cert = TestCertificates().company, int timeoutMs = 10000) {
  // Builds the SOAP 1.2 envelope the way the engine does: the service's WSDL namespace serves as
  // the SOAPAction and as the xmlns of both nfeCabecMsg and nfeDadosMsg. cUF is fixed at 35 and
  // versaoDados at 3.10. `dados` is inserted verbatim, so it must already be a complete message
  // element. By default the post uses the company certificate with a 10 s time-out.
  const std::string ns = kWsdl + servico;
  THttpsRequest request = Pedido(url, &cert, timeoutMs);
  request.soapAction = ns;
  request.body =
      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<soap12:Header><nfeCabecMsg xmlns=\"" + ns + "\"><cUF>35</cUF><versaoDados>3.10</versaoDados>"
      "</nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" + ns + "\">" + dados +
      "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  return HttpsPost(request);
}

// The answer document, taken from the SOAP body as the engine takes it.
std::string Extrair(const std::string& resposta, const std::string& elemento) {
  // Upper-cases copies of both strings so the tag search ignores case. toupper changes each char
  // in place without changing the length, so positions found in `upper` index `resposta` directly
  // and the slice keeps its original case.
  std::string upper = resposta, nome = elemento;
  for (auto* s : {&upper, &nome})
    for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Takes the first element whose name begins with `nome`, whatever follows it (attributes,
  // whitespace or more letters).
  const std::size_t inicio = upper.find("<" + nome);
  if (inicio == std::string::npos) return {};
  // Content starts just after the first '>' that follows the opening tag name.
  const std::size_t conteudo = upper.find('>', inicio) + 1;
  // "/NAME" finds the closing tag, and `fim - 1` is its '<'. Example: "<a><r>ok</r></a>" with "r"
  // gives inicio 3, conteudo 6, fim 9, so substr(6, 2) is "ok". With no closing tag after the
  // content, the result is empty.
  const std::size_t fim = upper.find("/" + nome);
  return fim == std::string::npos || fim < conteudo ? "" : resposta.substr(conteudo, fim - 1 - conteudo);
}

// Status request for the given tpAmb, with cUF 35. In these tests 2 is the environment the
// simulator serves; 1 gets cStat 252.
std::string ConsStatServ(int tpAmb) {
  return std::string("<consStatServ xmlns=\"") + kNFeNs + "\" versao=\"3.10\"><tpAmb>" + std::to_string(tpAmb) +
         "</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
}

// Key consultation message. `chave` is inserted as is, so a malformed key reaches the simulator's
// schema check.
std::string ConsSitNFe(const std::string& chave, int tpAmb = 2) {
  return std::string("<consSitNFe xmlns=\"") + kNFeNs + "\" versao=\"3.10\"><tpAmb>" + std::to_string(tpAmb) +
         "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chave + "</chNFe></consSitNFe>";
}

// Receipt query, always asking for tpAmb 2.
std::string ConsReciNFe(const std::string& nRec) {
  return std::string("<consReciNFe xmlns=\"") + kNFeNs + "\" versao=\"3.10\"><tpAmb>2</tpAmb><nRec>" + nRec +
         "</nRec></consReciNFe>";
}

// --- documents ----------------------------------------------------------------

// A homologation NF-e (or NFC-e) of number nNF; `texto` may change the
// generated XML before signing.
TNota Nota(int nNF, const TTestCertificate& assinante = TestCertificates().company, bool nfce = false,
           const std::function<void(TNFe&)>& ajuste = {},
           const std::function<void(std::string&)>& texto = {}) {
  // The builder fills a homologation NF-e or NFC-e with one item. Each step below then overrides
  // it in a fixed order: nNF, then `ajuste` on the model, then `texto` on the generated XML, then
  // the signature.
  TNFe nfe;
  test::NFeBuilder b(nfe);
  (nfce ? b.NFCe310() : b.NFe310()).Homologacao().ComItem();
  // Set after the builder, so each call gives a different number and the same key cannot collide
  // by accident.
  nfe.Ide.nNF = nNF;
  // Changes to the model happen before generation, so they flow into the access key (cNF, serie,
  // tpAmb).
  if (ajuste) ajuste(nfe);
  TNFeW w(nfe);
  w.GerarXml();
  std::string xml = w.Gerador.ArquivoFormatoXML;
  // Text edits happen before signing. The signature therefore covers them, and only the edited
  // content is wrong, not the signature.
  if (texto) texto(xml);
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  ssl.SetArquivoPFX(assinante.pfxPath);
  ssl.SetSenha(TTestCertificates::kPfxPassword);
  TNota nota;
  // Signs the infNFe element inside NFe with the chosen certificate's PFX. The digest and the key
  // are both read back from this signed text.
  nota.xml = ssl.Assinar(xml, "NFe", "infNFe");
  // Skips the 7 characters of `Id="NFe` to reach the 44-digit key, which is the rest of the Id
  // attribute.
  const std::size_t id = nota.xml.find("Id=\"NFe") + 7;
  nota.chave = nota.xml.substr(id, 44);
  // Dereferenced without a check: a signed document always carries a DigestValue, and the first
  // one is the infNFe reference.
  nota.digest = *Campo(nota.xml, "DigestValue");
  return nota;
}

// idLote is always 1. indSinc is 1 for synchronous and 0 for asynchronous. Each document is nested
// without its XML declaration.
std::string Lote(const std::vector<TNota>& notas, bool sincrono) {
  std::string lote = std::string("<enviNFe xmlns=\"") + kNFeNs + "\" versao=\"3.10\"><idLote>1</idLote><indSinc>" +
                     (sincrono ? "1" : "0") + "</indSinc>";
  for (const auto& n : notas) lote += SemDeclaracao(n.xml);
  return lote + "</enviNFe>";
}

// Sends a synchronous lot and returns the retEnviNFe.
std::string EnviarSincrono(const TSimulador& sim, const TNota& nota,
                           const TTestCertificate& transmissor = TestCertificates().company) {
  // EXPECT rather than ASSERT so the caller keeps running. On a fault the extracted result is
  // empty and its fields read as nullopt.
  const auto r = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote({nota}, true), transmissor);
  EXPECT_EQ(r.httpStatus, 200);
  return Extrair(r.body, "nfeAutorizacaoLoteResult");
}

// --- tests --------------------------------------------------------------------

TEST(Simulador, StatusServiceAnswersInOperationOrWrongEnvironment) {
  TSimulador sim;
  // One row per tpAmb: 2 is answered as in operation, 1 as the wrong environment.
  const struct {
    int tpAmb;
    std::string cStat, xMotivo;
  } casos[] = {{2, "107", "Serviço em Operação"},
               {1, "252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"}};
  for (const auto& c : casos) {
    const auto r = PostarSoap(sim.Url("NfeStatusServico2"), "NfeStatusServico2", ConsStatServ(c.tpAmb));
    ASSERT_EQ(r.httpStatus, 200);
    const std::string ret = Extrair(r.body, "nfeStatusServicoNF2Result");
    EXPECT_EQ(Campo(ret, "cStat"), c.cStat);
    EXPECT_EQ(Campo(ret, "xMotivo"), c.xMotivo);
    // tpAmb in the answer is 2 even when 1 was asked, so the simulator reports its own
    // environment.
    EXPECT_EQ(Campo(ret, "tpAmb"), "2");
    EXPECT_EQ(Campo(ret, "cUF"), "35");
    // Dereferenced directly: both answers must carry dhRecbto, in local time at -03:00.
    EXPECT_TRUE(std::regex_match(*Campo(ret, "dhRecbto"), kDataHora)) << ret;
    EsperarSchema(ret, "retConsStatServ_v3.10.xsd");
  }
}

TEST(Simulador, AsynchronousLotIsProcessedOnTheNthPollWithOneProtocolPerDocument) {
  // With "--processamento 3" the loop below shows the lot still in process (105) on the first two
  // polls and processed (104) on the third.
  TSimulador sim({"--processamento", "3"});
  const struct {
    std::string envio, resultadoEnvio, consulta, resultadoConsulta;
  } servicos[] = {
      {"NfeAutorizacao", "nfeAutorizacaoLoteResult", "NfeRetAutorizacao", "nfeRetAutorizacaoLoteResult"},
      {"NfeRecepcao2", "nfeRecepcaoLote2Result", "NfeRetRecepcao2", "nfeRetRecepcao2Result"},
  };
  // Pre-incremented, so the services use numbers 101–102 and 103–104. The second service's
  // documents are therefore never duplicates of the first's in this one simulator.
  int nNF = 100;
  for (const auto& s : servicos) {
    SCOPED_TRACE(s.envio);
    // The second document is an NFC-e, so one lot mixes NF-e and NFC-e and each must get its own
    // protocol.
    const std::vector<TNota> notas = {Nota(++nNF), Nota(++nNF, TestCertificates().company, true)};
    const auto envio = PostarSoap(sim.Url(s.envio), s.envio, Lote(notas, false));
    ASSERT_EQ(envio.httpStatus, 200);
    const std::string ret = Extrair(envio.body, s.resultadoEnvio);
    EXPECT_EQ(Campo(ret, "cStat"), "103");
    EXPECT_EQ(Campo(ret, "xMotivo"), "Lote recebido com sucesso");
    EXPECT_EQ(Campo(ret, "tMed"), "1");
    // value_or("") turns a missing nRec into a failed regex instead of a crash, so the polls still
    // run and report.
    const std::string nRec = Campo(ret, "nRec").value_or("");
    EXPECT_TRUE(std::regex_match(nRec, kQuinzeDigitos)) << ret;
    EsperarSchema(ret, "retEnviNFe_v3.10.xsd");

    std::string consulta;
    // Exact poll sequence for processamento 3: 105, 105, then 104. A fourth poll is not exercised
    // here.
    for (const char* esperado : {"105", "105", "104"}) {
      const auto r = PostarSoap(sim.Url(s.consulta), s.consulta, ConsReciNFe(nRec));
      ASSERT_EQ(r.httpStatus, 200);
      consulta = Extrair(r.body, s.resultadoConsulta);
      EXPECT_EQ(Campo(consulta, "cStat"), esperado);
      // Every poll echoes the receipt it was asked about.
      EXPECT_EQ(Campo(consulta, "nRec"), nRec);
      EsperarSchema(consulta, "retConsReciNFe_v3.10.xsd");
    }
    // `consulta` now holds the third poll's answer, the one with the protocols.
    EXPECT_EQ(Campo(consulta, "xMotivo"), "Lote processado");
    const auto protocolos = Protocolos(consulta);
    ASSERT_EQ(protocolos.size(), 2u);
    // Protocols come back in the order the documents were placed in the lot: NF-e first, then
    // NFC-e.
    for (std::size_t i = 0; i < notas.size(); ++i) {
      const std::string& p = protocolos[i];
      EXPECT_EQ(Campo(p, "cStat"), "100");
      EXPECT_EQ(Campo(p, "xMotivo"), "Autorizado o uso da NF-e");
      EXPECT_EQ(Campo(p, "chNFe"), notas[i].chave);
      EXPECT_EQ(Campo(p, "digVal"), notas[i].digest);
      // value_or("") keeps a missing nProt from crashing. The regex then fails instead.
      EXPECT_TRUE(std::regex_match(Campo(p, "nProt").value_or(""), kQuinzeDigitos)) << p;
      EXPECT_TRUE(std::regex_match(*Campo(p, "dhRecbto"), kDataHora)) << p;
      // The protocol completes the signed document into a valid nfeProc.
      EsperarSchema(std::string("<nfeProc xmlns=\"") + kNFeNs + "\" versao=\"3.10\">" +
                        SemDeclaracao(notas[i].xml) + p + "</nfeProc>",
                    "procNFe_v3.10.xsd");
    }
    // Each document in a lot receives its own protocol number.
    EXPECT_NE(Campo(protocolos[0], "nProt"), Campo(protocolos[1], "nProt"));
  }

  // A well-formed 15-digit receipt the simulator never issued gets cStat 106.
  const auto desconhecido = PostarSoap(sim.Url("NfeRetAutorizacao"), "NfeRetAutorizacao",
                                       ConsReciNFe("351000000000000"));
  EXPECT_EQ(Campo(Extrair(desconhecido.body, "nfeRetAutorizacaoLoteResult"), "cStat"), "106");
}

TEST(Simulador, SynchronousLotCarriesTheProtocolAndTakesOneDocumentOnly) {
  TSimulador sim;
  // An NFC-e sent alone in a synchronous lot.
  const TNota nfce = Nota(7, TestCertificates().company, true);
  const std::string ret = EnviarSincrono(sim, nfce);
  // The first cStat belongs to the lot (104, processed). The protocol follows in the same answer,
  // and no receipt is given.
  EXPECT_EQ(Campo(ret, "cStat"), "104");
  EXPECT_EQ(Campo(ret, "nRec"), std::nullopt);
  ASSERT_EQ(Protocolos(ret).size(), 1u);
  // Index 1 skips the lot-level cStat and reads the protocol's.
  EXPECT_EQ(Campo(ret, "cStat", 1), "100");
  EXPECT_EQ(Campo(ret, "digVal"), nfce.digest);
  EsperarSchema(ret, "retEnviNFe_v3.10.xsd");

  // Two documents in a synchronous lot are refused as a whole with 452, and no protocol is issued
  // for either.
  const auto dois = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote({Nota(8), Nota(9)}, true));
  const std::string recusado = Extrair(dois.body, "nfeAutorizacaoLoteResult");
  EXPECT_EQ(Campo(recusado, "cStat"), "452");
  EXPECT_TRUE(Protocolos(recusado).empty());
}

TEST(Simulador, EachDocumentIsJudgedAsTheAuthorityWould) {
  TSimulador sim;
  const auto& certs = TestCertificates();
  // Returns an editor that replaces the first occurrence of `de`. If `de` is absent, find gives
  // npos and replace throws std::out_of_range, which fails the test loudly.
  const auto trocar = [](const std::string& de, const std::string& para) {
    return [de, para](std::string& xml) { xml.replace(xml.find(de), de.size(), para); };
  };
  const TNota base = Nota(50);
  // The last key digit, which the document also carries as cDV.
  const std::string ultimo = base.chave.substr(43);
  // Any other digit, e.g. 9 becomes 0, so the key stays 44 digits but its check digit is wrong.
  const std::string outroDigito = std::to_string((std::stoi(ultimo) + 1) % 10);

  // The copy keeps base's signature. The edit below happens after signing, so the digest no longer
  // matches the content (297).
  TNota adulterada = base;
  trocar("PRODUTO DE TESTE 1", "PRODUTO DE TESTE 9")(adulterada.xml);

  // `transmissor` is the certificate used on the connection, which may differ from the one that
  // signed the document.
  const struct {
    std::string nome;
    TNota nota;
    const TTestCertificate& transmissor;
    std::string cStat;
    std::string xMotivo;
  } casos[] = {
      {"content changed after signing", adulterada, certs.company, "297",
       "Rejeição: Assinatura difere do calculado"},
      {"cNF differs from the key", Nota(50, certs.company, false, {}, trocar("<cNF>12345678</cNF>", "<cNF>12345679</cNF>")),
       certs.company, "502",
       "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"},
      {"check digit of key and cDV wrong alike",
       Nota(50, certs.company, false, {},
            [&](std::string& xml) {
              // The trailing quote limits this match to the end of the Id attribute. Id and cDV
              // are changed alike and before signing, so only the check digit itself is wrong
              // (253).
              trocar(base.chave + "\"", base.chave.substr(0, 43) + outroDigito + "\"")(xml);
              trocar("<cDV>" + ultimo + "</cDV>", "<cDV>" + outroDigito + "</cDV>")(xml);
            }),
       certs.company, "253", "Rejeição: Digito Verificador da chave de acesso composta inválida"},
      {"production document", Nota(50, certs.company, false, [](TNFe& n) { n.Ide.tpAmb = taProducao; }),
       certs.company, "252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
      {"sent with another company's certificate", base, certs.companyAltName, "213",
       "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"},
      {"signed with another company's certificate", Nota(50, certs.companyAltName), certs.company, "213",
       "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"},
  };
  // Every case is a processed lot (104) with exactly one rejecting protocol and no nProt.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ret = EnviarSincrono(sim, c.nota, c.transmissor);
    EXPECT_EQ(Campo(ret, "cStat"), "104");
    const auto protocolos = Protocolos(ret);
    ASSERT_EQ(protocolos.size(), 1u) << ret;
    EXPECT_EQ(Campo(protocolos[0], "cStat"), c.cStat);
    EXPECT_EQ(Campo(protocolos[0], "xMotivo"), c.xMotivo);
    EXPECT_EQ(Campo(protocolos[0], "nProt"), std::nullopt);
    EsperarSchema(ret, "retEnviNFe_v3.10.xsd");
  }

  // None of them was recorded: the sound document is authorised once, then refused as a duplicate.
  EXPECT_EQ(Campo(EnviarSincrono(sim, base), "cStat", 1), "100");
  // The same document sent again is refused with 204, quoting the receipt of the first
  // authorisation.
  const std::string duplicada = EnviarSincrono(sim, base);
  EXPECT_EQ(Campo(duplicada, "cStat", 1), "204");
  EXPECT_TRUE(Campo(duplicada, "xMotivo", 1)->starts_with("Rejeição: Duplicidade de NF-e [nRec:"))
      << duplicada;
}

TEST(Simulador, LotOutsideTheSchemaIsRefusedWhole) {
  TSimulador sim;
  std::string lote = Lote({Nota(60)}, false);
  // 18 is the length of "<idLote>1</idLote>". Dropping it breaks the lot schema, so the lot is
  // refused (225) before any document is judged and no receipt is issued.
  lote.replace(lote.find("<idLote>1</idLote>"), 18, "");
  const auto r = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", lote);
  const std::string ret = Extrair(r.body, "nfeAutorizacaoLoteResult");
  EXPECT_EQ(Campo(ret, "cStat"), "225");
  EXPECT_EQ(Campo(ret, "xMotivo"), "Rejeição: Falha no Schema XML do lote de NFe");
  EXPECT_EQ(Campo(ret, "nRec"), std::nullopt);
  EsperarSchema(ret, "retEnviNFe_v3.10.xsd");
}

TEST(Simulador, DocumentScenariosDenyOrRejectSoundDocuments) {
  const struct {
    // Command-line options; each case starts its own simulator.
    std::vector<std::string> opcoes;
    std::string cStat, xMotivo;
    // Whether an nProt is expected: a denial carries one, a rejection does not.
    bool protocolo;
  } casos[] = {
      {{"--cenario", "denegar"}, "110", "Uso Denegado : Irregularidade fiscal do emitente", true},
      {{"--cenario", "rejeitar", "--codigo", "539", "--motivo", "Rejeição: Duplicidade de NF-e, com diferença"},
       "539", "Rejeição: Duplicidade de NF-e, com diferença", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cStat);
    // A fresh simulator per case, so sending Nota(70) twice is never a duplicate.
    TSimulador sim(c.opcoes);
    const std::string ret = EnviarSincrono(sim, Nota(70));
    EXPECT_EQ(Campo(ret, "cStat", 1), c.cStat);
    EXPECT_EQ(Campo(ret, "xMotivo", 1), c.xMotivo);
    // Searched over the whole answer, which only the protocol can supply nProt for.
    EXPECT_EQ(Campo(ret, "nProt").has_value(), c.protocolo);
    EsperarSchema(ret, "retEnviNFe_v3.10.xsd");
  }

  // "rejeitar-lote" refuses the whole lot with the given code, so cStat 108 appears at lot level
  // (index 0) together with the simulator's text for that code.
  TSimulador sim({"--cenario", "rejeitar-lote", "--codigo", "108"});
  const auto r = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote({Nota(71)}, false));
  const std::string ret = Extrair(r.body, "nfeAutorizacaoLoteResult");
  EXPECT_EQ(Campo(ret, "cStat"), "108");
  EXPECT_EQ(Campo(ret, "xMotivo"), "Serviço Paralisado Momentaneamente (curto prazo)");
  EsperarSchema(ret, "retEnviNFe_v3.10.xsd");
}

TEST(Simulador, TransportScenariosSetAtRunTime) {
  TSimulador sim;
  const std::string status = ConsStatServ(2);
  // Every transport case reuses one status request on the one simulator; only the client time-out
  // varies.
  const auto postar = [&](int timeoutMs) {
    return PostarSoap(sim.Url("NfeStatusServico2"), "NfeStatusServico2", status, TestCertificates().company,
                      timeoutMs);
  };
  // Returns the message of an EOrvikDFeException, or a marker when the post returned normally. Any
  // other exception type propagates and fails the test.
  const auto falha = [&](int timeoutMs) -> std::string {
    try {
      postar(timeoutMs);
    } catch (const EOrvikDFeException& e) {
      return e.Message();
    }
    return "(no exception)";
  };

  // Scenarios set through the control resource stay in force until the next control post, as each
  // step below relies on.
  Controlar(sim, "cenario=http500\n");
  auto r = postar(5000);
  EXPECT_EQ(r.httpStatus, 500);
  EXPECT_NE(r.body.find("<soap:Fault>"), std::string::npos);
  EXPECT_NE(r.body.find("<soap:Value>soap:Receiver</soap:Value>"), std::string::npos);
  // A fault carries no result element, so extraction gives "".
  EXPECT_EQ(Extrair(r.body, "nfeStatusServicoNF2Result"), "");

  // Held back far longer than the client waits: only the client's time-out ends the post.
  Controlar(sim, "cenario=lento\natraso=600000\n");
  // A 300 ms client time-out must raise an EOrvikDFeException.
  EXPECT_NE(falha(300), "(no exception)");

  // The control line is accepted without a trailing newline.
  Controlar(sim, "cenario=truncado");
  r = postar(5000);
  EXPECT_EQ(r.httpStatus, 200);
  // The body starts like a normal answer but stops before the closing envelope tag, so nothing can
  // be extracted.
  EXPECT_TRUE(r.body.starts_with("<?xml"));
  EXPECT_EQ(r.body.find("</soap:Envelope>"), std::string::npos);
  EXPECT_EQ(Extrair(r.body, "nfeStatusServicoNF2Result"), "");

  Controlar(sim, "cenario=malformado");
  r = postar(5000);
  EXPECT_EQ(r.httpStatus, 200);
  // Status 200, but the body contains no '<' at all.
  EXPECT_EQ(r.body.find('<'), std::string::npos) << r.body;

  Controlar(sim, "cenario=interrompido");
  // The connection is cut while answering, so the post throws instead of returning a response.
  EXPECT_NE(falha(5000), "(no exception)");

  // Back to normal answers; the status service replies 107.
  Controlar(sim, "cenario=autorizar");
  EXPECT_EQ(Campo(Extrair(postar(5000).body, "nfeStatusServicoNF2Result"), "cStat"), "107");

  // A refused control line changes nothing.
  THttpsRequest ruim = Pedido(sim.UrlControle(), &TestCertificates().company, 5000);
  ruim.contentType = "text/plain";
  ruim.body = "cenario=desconhecido";
  // An unknown scenario is refused with 400, and the next status post still answers 107.
  EXPECT_EQ(HttpsPost(ruim).httpStatus, 400);
  EXPECT_EQ(Campo(Extrair(postar(5000).body, "nfeStatusServicoNF2Result"), "cStat"), "107");

  // Out of reach for two connections: the client knows nothing was sent; then answered.
  Controlar(sim, "inalcancavel=2");
  for (int i = 0; i < 2; ++i) EXPECT_THROW(postar(5000), ENadaEnviado) << i;
  EXPECT_EQ(Campo(Extrair(postar(5000).body, "nfeStatusServicoNF2Result"), "cStat"), "107");
}

TEST(Simulador, ScenarioLimitedToOneServiceAndOneRequest) {
  // The http500 scenario applies only to NfeRetAutorizacao and only once. Other services and later
  // requests are answered normally.
  TSimulador sim({"--cenario", "http500", "--servico", "NfeRetAutorizacao", "--vezes", "1"});
  const auto envio = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote({Nota(80)}, false));
  // Dereferenced: the authorisation service is outside the scenario, so a receipt must be issued.
  const std::string nRec = *Campo(Extrair(envio.body, "nfeAutorizacaoLoteResult"), "nRec");
  // The first poll of the receipt takes the single 500.
  EXPECT_EQ(PostarSoap(sim.Url("NfeRetAutorizacao"), "NfeRetAutorizacao", ConsReciNFe(nRec)).httpStatus, 500);
  // The second poll is answered normally and already reports the lot processed, with its one
  // protocol at index 1.
  const auto r = PostarSoap(sim.Url("NfeRetAutorizacao"), "NfeRetAutorizacao", ConsReciNFe(nRec));
  EXPECT_EQ(r.httpStatus, 200);
  const std::string ret = Extrair(r.body, "nfeRetAutorizacaoLoteResult");
  EXPECT_EQ(Campo(ret, "cStat"), "104");
  EXPECT_EQ(Campo(ret, "cStat", 1), "100");

  // The control resource reports the SOAP requests per service.
  THttpsRequest contagem = Pedido(sim.UrlControle(), &TestCertificates().company, 5000);
  contagem.contentType = "text/plain";
  // The poll answered with 500 is counted too, giving NfeRetAutorizacao=2.
  EXPECT_EQ(HttpsPost(contagem).body, "NfeAutorizacao=1\nNfeRetAutorizacao=2\n");
}

TEST(Simulador, RefusesClientsWithoutCertificateAndForeignEnvelopes) {
  TSimulador sim;
  // nullptr skips the PKCS#12, so the client offers no certificate and the post throws.
  THttpsRequest semCertificado = Pedido(sim.Url("NfeStatusServico2"), nullptr, 5000);
  semCertificado.body = "<x/>";
  EXPECT_THROW(HttpsPost(semCertificado), EOrvikDFeException);

  // A data message of one service posted to another is a fault, as is a SOAP 1.1 envelope.
  const auto trocado = PostarSoap(sim.Url("NfeAutorizacao"), "NfeStatusServico2", ConsStatServ(2));
  EXPECT_EQ(trocado.httpStatus, 500);
  EXPECT_NE(trocado.body.find("soap:Sender"), std::string::npos);
  THttpsRequest soap11 = Pedido(sim.Url("NfeStatusServico2"), &TestCertificates().company, 5000);
  // A SOAP 1.1 envelope namespace gets a soap:VersionMismatch fault. No soapAction is set on this
  // request.
  soap11.body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>";
  const auto r = HttpsPost(soap11);
  EXPECT_EQ(r.httpStatus, 500);
  EXPECT_NE(r.body.find("soap:VersionMismatch"), std::string::npos);
}

// --- key consultation, duplicates, restarts, QR code ----------------------------------

// The retConsSitNFe of a key.
std::string Consultar(const TSimulador& sim, const std::string& chave, int tpAmb = 2) {
  // Every key consultation answer is also checked against its schema, so each test case below gets
  // that check too.
  const auto r = PostarSoap(sim.Url("NfeConsulta2"), "NfeConsulta2", ConsSitNFe(chave, tpAmb));
  EXPECT_EQ(r.httpStatus, 200) << r.body;
  const std::string ret = Extrair(r.body, "nfeConsultaNF2Result");
  EsperarSchema(ret, "retConsSitNFe_v3.10.xsd");
  return ret;
}

// Posts an asynchronous lot and returns its receipt number.
std::string EnviarAssincrono(const TSimulador& sim, const std::vector<TNota>& notas) {
  // Returns "" when the answer has no nRec, e.g. when the lot was refused.
  const auto r = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote(notas, false));
  EXPECT_EQ(r.httpStatus, 200);
  return Campo(Extrair(r.body, "nfeAutorizacaoLoteResult"), "nRec").value_or("");
}

std::string ConsultarRecibo(const TSimulador& sim, const std::string& nRec) {
  // Polls a receipt once. How many polls are needed to process a lot depends on the simulator's
  // --processamento option.
  const auto r = PostarSoap(sim.Url("NfeRetAutorizacao"), "NfeRetAutorizacao", ConsReciNFe(nRec));
  EXPECT_EQ(r.httpStatus, 200);
  return Extrair(r.body, "nfeRetAutorizacaoLoteResult");
}

TEST(Simulador, KeyConsultationGivesTheIssuedProtocolOrSaysTheKeyIsUnknown) {
  TSimulador sim;
  const TNota autorizada = Nota(90);
  // at(0) throws if the synchronous send issued no protocol.
  const std::string protocolo = Protocolos(EnviarSincrono(sim, autorizada)).at(0);

  const std::string ret = Consultar(sim, autorizada.chave);
  EXPECT_EQ(Campo(ret, "cStat"), "100");
  EXPECT_EQ(Campo(ret, "xMotivo"), "Autorizado o uso da NF-e");
  EXPECT_EQ(Campo(ret, "chNFe"), autorizada.chave);
  ASSERT_EQ(Protocolos(ret).size(), 1u) << ret;
  // The consultation returns the protocol text exactly as issued.
  EXPECT_EQ(Protocolos(ret)[0], protocolo) << "same nProt, digVal and dhRecbto as issued";
  EXPECT_EQ(Campo(protocolo, "digVal"), autorizada.digest);

  const TNota naoEnviada = Nota(91);
  std::string digitoErrado = autorizada.chave;
  // Bumps the final digit as a character, e.g. '9' becomes '0', so only the check digit is wrong.
  digitoErrado.back() = static_cast<char>('0' + (digitoErrado.back() - '0' + 1) % 10);
  // Rejected consultations return no protocol in any of these cases.
  const struct {
    std::string nome, chave;
    int tpAmb;
    std::string cStat, xMotivo;
  } casos[] = {
      {"never sent", naoEnviada.chave, 2, "217", "Rejeição: NF-e não consta na base de dados da SEFAZ"},
      {"check digit", digitoErrado, 2, "236", "Rejeição: Chave de Acesso com dígito verificador inválido"},
      {"production asked of homologation", autorizada.chave, 1, "252",
       "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
      {"not a key", "3526", 2, "215", "Rejeição: Falha no schema XML"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string r = Consultar(sim, c.chave, c.tpAmb);
    EXPECT_EQ(Campo(r, "cStat"), c.cStat);
    EXPECT_EQ(Campo(r, "xMotivo"), c.xMotivo);
    EXPECT_TRUE(Protocolos(r).empty()) << r;
  }

  // A denial is held as issued too.
  TSimulador denegador({"--cenario", "denegar", "--codigo", "302"});
  const TNota denegada = Nota(92);
  const std::string protocoloDenegacao = Protocolos(EnviarSincrono(denegador, denegada)).at(0);
  const std::string r = Consultar(denegador, denegada.chave);
  EXPECT_EQ(Campo(r, "cStat"), "302");
  EXPECT_EQ(Campo(r, "xMotivo"), "Uso Denegado : Irregularidade fiscal do destinatário");
  // The denial protocol is returned by consultation just as it was issued.
  EXPECT_EQ(Protocolos(r), std::vector<std::string>{protocoloDenegacao});
}

TEST(Simulador, DuplicatesQuoteTheOriginalReceiptAndKey) {
  TSimulador sim;
  const TNota original = Nota(95);
  const std::string nRec = EnviarAssincrono(sim, {original});
  // With the default options the first poll already gives the protocol, so its cStat is at index
  // 1.
  ASSERT_EQ(Campo(ConsultarRecibo(sim, nRec), "cStat", 1), "100");

  // The same number under another key (another cNF, as a rebuilt document would have).
  const TNota outraChave = Nota(95, TestCertificates().company, false, [](TNFe& n) { n.Ide.cNF = 87654321; });
  ASSERT_NE(outraChave.chave, original.chave);
  const struct {
    std::string nome;
    TNota nota;
    std::string cStat, xMotivo;
  } casos[] = {
      {"same key", original, "204", "Rejeição: Duplicidade de NF-e [nRec:" + nRec + "]"},
      {"same number, other key", outraChave, "539",
       "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:" + original.chave + "][nRec:" +
           nRec + "]"},
      {"same number, other series", Nota(95, TestCertificates().company, false, [](TNFe& n) { n.Ide.serie = 2; }),
       "100", "Autorizado o uso da NF-e"},
      {"same number, other model", Nota(95, TestCertificates().company, true), "100", "Autorizado o uso da NF-e"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case sends its own asynchronous lot and polls it once.
    const std::string ret = ConsultarRecibo(sim, EnviarAssincrono(sim, {c.nota}));
    EXPECT_EQ(Campo(ret, "cStat", 1), c.cStat);
    EXPECT_EQ(Campo(ret, "xMotivo", 1), c.xMotivo);
    // An nProt appears only on authorisation.
    EXPECT_EQ(Campo(ret, "nProt").has_value(), c.cStat == "100");
    EsperarSchema(ret, "retConsReciNFe_v3.10.xsd");
  }
  // The refused document did not replace the original.
  EXPECT_EQ(Campo(Consultar(sim, original.chave), "digVal"), original.digest);
  // The rejected key was never stored, so consultation says 217.
  EXPECT_EQ(Campo(Consultar(sim, outraChave.chave), "cStat"), "217");
}

TEST(Simulador, AnswersLostAfterProcessingLeaveTheDocumentAuthorised) {
  // The lot is processed, its answer is an HTTP 500; the key consultation then finds the protocol.
  TSimulador sim({"--cenario", "http500-processado", "--servico", "NfeAutorizacao", "--vezes", "1"});
  const TNota nota = Nota(97);
  const auto perdida = PostarSoap(sim.Url("NfeAutorizacao"), "NfeAutorizacao", Lote({nota}, false));
  EXPECT_EQ(perdida.httpStatus, 500);
  EXPECT_NE(perdida.body.find("<soap:Fault>"), std::string::npos);
  // Although the client saw a 500, the document is already authorised.
  EXPECT_EQ(Campo(Consultar(sim, nota.chave), "cStat"), "100");
  // Resending the same document is a duplicate, 204.
  EXPECT_EQ(Campo(EnviarSincrono(sim, nota), "cStat", 1), "204");

  // A consultation whose answer is cut off changes nothing: the next one answers.
  Controlar(sim, "cenario=interrompido\nservico=NfeConsulta2\nvezes=1\n");
  EXPECT_THROW(PostarSoap(sim.Url("NfeConsulta2"), "NfeConsulta2", ConsSitNFe(nota.chave)), EOrvikDFeException);
  // The next consultation answers with the stored protocol, digest unchanged.
  EXPECT_EQ(Campo(Consultar(sim, nota.chave), "digVal"), nota.digest);
}

TEST(Simulador, StateFileKeepsLotsReceiptsAndProtocolsAcrossARestart) {
  const std::string pasta = TestCertificates().directory + "/estado-simulador";
  // Starts from an empty folder so no earlier run's state is read.
  std::filesystem::remove_all(pasta);
  std::filesystem::create_directories(pasta);
  const std::string arquivo = pasta + "/estado.txt";
  const TNota autorizada = Nota(98), pendente = Nota(99);
  std::string nRecAutorizada, nRecPendente, protocolo;
  {
    // With --processamento 2, the first poll gives 105 and the second processes the lot.
    TSimulador sim({"--estado", arquivo, "--processamento", "2"});
    nRecAutorizada = EnviarAssincrono(sim, {autorizada});
    EXPECT_EQ(Campo(ConsultarRecibo(sim, nRecAutorizada), "cStat"), "105");
    // Second poll of the first lot: processed, and its protocol is kept for comparison after the
    // restart.
    protocolo = Protocolos(ConsultarRecibo(sim, nRecAutorizada)).at(0);
    nRecPendente = EnviarAssincrono(sim, {pendente});
    // The second lot is polled only once, so it is still in process when the block ends.
    EXPECT_EQ(Campo(ConsultarRecibo(sim, nRecPendente), "cStat"), "105");
  }
  struct stat info{};
  ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
  // Only the permission bits are compared: owner read/write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No leftover ".tmp" file may remain beside the state file.
  EXPECT_FALSE(std::filesystem::exists(arquivo + ".tmp"));

  TSimulador sim({"--estado", arquivo, "--processamento", "2"});
  // After the restart, consultation by key and by receipt both return the same protocol text.
  EXPECT_EQ(Protocolos(Consultar(sim, autorizada.chave)), std::vector<std::string>{protocolo});
  EXPECT_EQ(Protocolos(ConsultarRecibo(sim, nRecAutorizada)), std::vector<std::string>{protocolo});
  // The lot queried once before the restart goes on where it was: its second query processes it.
  const std::string ret = ConsultarRecibo(sim, nRecPendente);
  EXPECT_EQ(Campo(ret, "cStat"), "104");
  EXPECT_EQ(Campo(ret, "digVal"), pendente.digest);
  // The duplicate message quotes the receipt from before the restart.
  EXPECT_EQ(Campo(EnviarSincrono(sim, autorizada), "xMotivo", 1),
            "Rejeição: Duplicidade de NF-e [nRec:" + nRecAutorizada + "]");
  // Numbering goes on too: no receipt is handed out twice.
  const std::string novo = EnviarAssincrono(sim, {Nota(100)});
  EXPECT_TRUE(std::regex_match(novo, kQuinzeDigitos));
  EXPECT_NE(novo, nRecAutorizada);
  EXPECT_NE(novo, nRecPendente);

  // A file that is not a state file stops the program at start-up.
  std::ofstream(pasta + "/estranho.txt") << "lote\t1\n";
  // Content that is not a valid state file makes construction throw std::runtime_error.
  EXPECT_THROW(TSimulador({"--estado", pasta + "/estranho.txt"}), std::runtime_error);
}

// An NFC-e carrying the QR code built by the engine with the given CSC and
// identifier, for `chaveDoQRCode` (its own key when empty).
TNota NFCeComQRCode(int nNF, const std::string& csc, const std::string& idCSC, const std::string& chaveDoQRCode = {}) {
  // The NFC-e is signed first; the QR code is inserted afterwards.
  TNota nota = Nota(nNF, TestCertificates().company, true);
  TOrvikNFe engine;
  engine.Configuracoes().Geral().SetCSC(csc);
  engine.Configuracoes().Geral().SetIdCSC(idCSC);
  // The URL is built by the engine for cUF 35 and homologation, using the chosen key, a fixed
  // date, the given amounts and the document's own digest. Only the CSC and its identifier come
  // from the arguments.
  const std::string qrCode =
      engine.GetURLQRCode(35, taHomologacao, chaveDoQRCode.empty() ? nota.chave : chaveDoQRCode, "",
                          DateTime::Encode(2026, 12, 14), Currency(10.0), Currency(0.0), nota.digest);
  // infNFeSupl goes right before the signature, outside the signed infNFe. The first case's 100
  // shows the signature still holds.
  nota.xml.insert(nota.xml.find("<Signature"), "<infNFeSupl><qrCode><![CDATA[" + qrCode + "]]></qrCode></infNFeSupl>");
  return nota;
}

TEST(Simulador, QRCodeOfTheNFCeIsCheckedWithTheCompanysCSCWhenAsked) {
  const std::string csc = "0123456789ABCDEF0123456789ABCDEF";
  // The simulator is registered with this CSC under identifier 1. The engine's "000001" matches
  // it, while "000002" does not (462).
  TSimulador sim({"--exigir-qrcode", "1", "--csc", csc, "--id-csc", "1"});
  const struct {
    std::string nome;
    TNota nota;
    std::string cStat, xMotivo;
  } casos[] = {
      {"QR code of the engine with the company's CSC", NFCeComQRCode(110, csc, "000001"), "100",
       "Autorizado o uso da NF-e"},
      {"no infNFeSupl", Nota(111, TestCertificates().company, true), "394",
       "Rejeição: Nota Fiscal sem a informação do QR-Code"},
      {"hash made with another CSC", NFCeComQRCode(112, "OUTRO-CSC-0000000000000000000000", "000001"), "464",
       "Rejeição: Código de Hash no QR-Code difere do calculado"},
      {"CSC identifier not registered", NFCeComQRCode(113, csc, "000002"), "462",
       "Rejeição: Código Identificador do CSC no QR-Code não cadastrado na SEFAZ"},
      {"QR code of another document", NFCeComQRCode(114, csc, "000001", Nota(115, TestCertificates().company, true).chave),
       "397", "Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal (chAcesso)"},
      {"NF-e needs none", Nota(116), "100", "Autorizado o uso da NF-e"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ret = EnviarSincrono(sim, c.nota);
    EXPECT_EQ(Campo(ret, "cStat", 1), c.cStat);
    EXPECT_EQ(Campo(ret, "xMotivo", 1), c.xMotivo);
  }

  // Off by default, and the check cannot be asked for without a CSC.
  TSimulador semVerificacao;
  // Without the options, an NFC-e with no QR code is authorised.
  EXPECT_EQ(Campo(EnviarSincrono(semVerificacao, Nota(117, TestCertificates().company, true)), "cStat", 1), "100");
  THttpsRequest semCSC = Pedido(semVerificacao.UrlControle(), &TestCertificates().company, 5000);
  semCSC.contentType = "text/plain";
  semCSC.body = "exigir-qrcode=1\n";
  // Requiring the QR code at run time without a CSC is refused with 400.
  EXPECT_EQ(HttpsPost(semCSC).httpStatus, 400);
  // The same request on the command line makes construction throw.
  EXPECT_THROW(TSimulador({"--exigir-qrcode", "1"}), std::runtime_error);
}

}  // namespace
}  // namespace orvik
