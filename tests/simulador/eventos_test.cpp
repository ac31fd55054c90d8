// Tests of sefaz-simulador's event reception, voiding of numbers and the consultation
// with events, layouts 3.10 and 4.00, over real HTTPS: documents from the NF-e writer,
// events and voiding requests signed by TDFeSSL, every answer checked against its schema.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/nfe.h"
#include "security/dfe_ssl.h"
#include "simulador_suporte.h"
#include "xml/nfe_fixtures.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using namespace simulador_teste;

// Text placed in xCondUso of every correction letter CartaCorrecao builds.
constexpr const char* kCondUso =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
    "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
    "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
    "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";
// Justification for cancellations and substitutions; the too-short case puts "Curta" in its place.
constexpr const char* kJustificativa = "Venda desfeita pelo cliente no caixa";

// The services of one layout: 3.10 ones carry the header (events with versaoDados 1.00).
struct TLeiaute {
  // Service names of one layout; each one names both the simulator's URL and the suffix of the
  // SOAP namespace.
  std::string versao, autorizacao, consulta, evento, inutilizacao;
};
const TLeiaute k310{"3.10", "NfeAutorizacao", "NfeConsulta2", "RecepcaoEvento", "NfeInutilizacao2"};
const TLeiaute k400{"4.00", "NFeAutorizacao4", "NFeConsultaProtocolo4", "NFeRecepcaoEvento4", "NFeInutilizacao4"};

// The layout is told by its version string alone.
bool Eh400(const TLeiaute& l) { return l.versao == "4.00"; }

THttpsResponse Postar(const TSimulador& sim, const TLeiaute& leiaute, const std::string& servico,
                      const std::string& dados, const TTestCertificate& cert = TestCertificates().company) {
  // kWsdl plus the service name is both the soapAction and the namespace of nfeCabecMsg and
  // nfeDadosMsg.
  const std::string ns = kWsdl + servico;
  THttpsRequest request = Pedido(sim.Url(servico), &cert, 10000);
  request.soapAction = ns;
  // The event service takes versaoDados "1.00" on 3.10 instead of the layout version; 4.00
  // requests send no header, so versaoDados is unused there.
  const std::string versaoDados = servico == leiaute.evento ? "1.00" : leiaute.versao;
  request.body =
      "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">" +
      (Eh400(leiaute) ? std::string()
                      : "<soap12:Header><nfeCabecMsg xmlns=\"" + ns + "\"><cUF>35</cUF><versaoDados>" + versaoDados +
                            "</versaoDados></nfeCabecMsg></soap12:Header>") +
      "<soap12:Body><nfeDadosMsg xmlns=\"" + ns + "\">" + dados + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  return HttpsPost(request);
}

std::string SchemaEm(const std::string& pacote, const std::string& arquivo) {
  // Only "PL_010_V1.30" maps to its own folder below EMISSOR_SCHEMAS_ROOT; any other package, such
  // as "PL_008i2", falls back to EMISSOR_SCHEMA_DIR.
  return pacote == "PL_010_V1.30" ? std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/" + arquivo
                                  : std::string(EMISSOR_SCHEMA_DIR) + "/" + arquivo;
}

void Valido(const std::string& xml, const std::string& schema) {
  std::string msg;
  // EXPECT rather than ASSERT, so one invalid document is reported and the test goes on; the
  // report holds the schema, the message and the document.
  EXPECT_TRUE(ValidarComSchema(xml, schema, msg, TEstiloMensagens::OpenSSL)) << schema << ": " << msg << "\n" << xml;
}

// The first element of the SOAP body holds the answer document; it is valid against its
// schema (of the layout's package, or the events' 1.00 one).
std::string Resposta(const THttpsResponse& r, const TLeiaute& leiaute) {
  EXPECT_EQ(r.httpStatus, 200) << r.body;
  const std::size_t corpo = r.body.find("<soap:Body>");
  const std::size_t fimCorpo = r.body.find("</soap:Body>");
  if (corpo == std::string::npos || fimCorpo == std::string::npos) {
    ADD_FAILURE() << "no SOAP body: " << r.body;
    return {};
  }
  // corpo + 11 is just past "<soap:Body>"; the next '>' closes the wrapper element, and ret runs
  // to the last "</" before "</soap:Body>", the wrapper's closing tag, leaving only the answer
  // document.
  const std::size_t inicio = r.body.find('>', corpo + 11) + 1;
  const std::string ret = r.body.substr(inicio, r.body.rfind("</", fimCorpo - 1) - inicio);
  // The root name runs up to the first space, so the answer must carry attributes; "<retConsSitNFe
  // xmlns=..." gives "retConsSitNFe" and so retConsSitNFe_v4.00.xsd or _v3.10.xsd.
  const std::string raiz = ret.substr(1, ret.find(' ') - 1);
  // Event lot answers take the 1.00 schema of PL_010_V1.30 on both layouts.
  if (raiz == "retEnvEvento") Valido(ret, SchemaEm("PL_010_V1.30", "retEnvEvento_v1.00.xsd"));
  else if (Eh400(leiaute)) Valido(ret, SchemaEm("PL_010_V1.30", raiz + "_v4.00.xsd"));
  else Valido(ret, SchemaEm("PL_008i2", raiz + "_v3.10.xsd"));
  return ret;
}

std::string Assinar(const std::string& xml, const std::string& documento, const std::string& elemento,
                    const TTestCertificate& cert) {
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  ssl.SetArquivoPFX(cert.pfxPath);
  ssl.SetSenha(TTestCertificates::kPfxPassword);
  const std::string assinado = ssl.Assinar(xml, documento, elemento);
  // Drops whatever the signer puts before the document's opening tag, such as an XML declaration,
  // so the result can be embedded in a lot or a proof.
  return assinado.substr(assinado.find("<" + documento));
}

// --- documents -----------------------------------------------------------------------

// An NF-e (3.10 also an NFC-e) of the test company, signed; not yet sent.
TNota Nota(const TLeiaute& leiaute, int nNF, bool nfce = false) {
  TNFe nfe;
  test::NFeBuilder b(nfe);
  (Eh400(leiaute) ? b.NFe400() : nfce ? b.NFCe310() : b.NFe310()).Homologacao().ComItem();
  nfe.Ide.nNF = nNF;
  TNFeW w(nfe);
  w.GerarXml();
  TNota nota;
  nota.xml = Assinar(w.Gerador.ArquivoFormatoXML, "NFe", "infNFe", TestCertificates().company);
  // The key is the 44 characters after `Id="NFe` (7 characters) in the signed document.
  nota.chave = nota.xml.substr(nota.xml.find("Id=\"NFe") + 7, 44);
  // Dereferenced without a check: a signed document is expected to hold a DigestValue.
  nota.digest = *Campo(nota.xml, "DigestValue");
  return nota;
}

// The cStat and nProt of the document sent alone in a synchronous lot.
std::pair<std::string, std::string> Autorizar(const TSimulador& sim, const TLeiaute& leiaute, const TNota& nota) {
  const std::string lote = std::string("<enviNFe xmlns=\"") + kNFeNs + "\" versao=\"" + leiaute.versao +
                           "\"><idLote>1</idLote><indSinc>1</indSinc>" + SemDeclaracao(nota.xml) + "</enviNFe>";
  const std::string ret = Resposta(Postar(sim, leiaute, leiaute.autorizacao, lote), leiaute);
  const auto protocolos = Protocolos(ret);
  // With other than one protocol, the whole answer in parentheses takes the place of cStat, so a
  // failing ASSERT_EQ shows it, and nProt is empty.
  if (protocolos.size() != 1) return {"(" + ret + ")", ""};
  return {Campo(protocolos[0], "cStat").value_or(""), Campo(protocolos[0], "nProt").value_or("")};
}

std::string Consultar(const TSimulador& sim, const TLeiaute& leiaute, const std::string& chave) {
  const std::string dados = std::string("<consSitNFe xmlns=\"") + kNFeNs + "\" versao=\"" + leiaute.versao +
                            "\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + chave + "</chNFe></consSitNFe>";
  return Resposta(Postar(sim, leiaute, leiaute.consulta, dados), leiaute);
}

// --- events --------------------------------------------------------------------------

struct TEvento {
  std::string tpEvento;
  std::string chave;
  // Also goes into the event Id, padded to two digits.
  int nSeq = 1;
  std::string detalhe;  // inside detEvento
  // Null means the company certificate is used.
  const TTestCertificate* assinante = nullptr;  // empty: the company's
  // Runs on the signed text, so what it changes is not covered by the signature.
  std::function<void(std::string&)> depois{};   // changes the signed event
};

TEvento Cancelamento(const std::string& chave, const std::string& nProt) {
  return {"110111", chave, 1,
          "<descEvento>Cancelamento</descEvento><nProt>" + nProt + "</nProt><xJust>" + kJustificativa + "</xJust>"};
}

TEvento CartaCorrecao(const std::string& chave, int nSeq) {
  return {"110110", chave, nSeq,
          "<descEvento>Carta de Correcao</descEvento><xCorrecao>Correcao numero " + std::to_string(nSeq) +
              " do endereco de entrega</xCorrecao><xCondUso>" + kCondUso + "</xCondUso>"};
}

TEvento Substituicao(const std::string& chave, const std::string& nProt, const std::string& substituta) {
  return {"110112", chave, 1,
          "<descEvento>Cancelamento por substituicao</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor>"
          "<verAplic>TESTE-1.0</verAplic><nProt>" + nProt + "</nProt><xJust>" + kJustificativa +
              "</xJust><chNFeRef>" + substituta + "</chNFeRef>"};
}

// The signed evento element.
std::string Evento(const TEvento& e) {
  const std::string seq = std::to_string(e.nSeq);
  // Id is "ID" + tpEvento + key + nSeq padded to two digits: tpEvento 110110 with nSeq 3 ends in
  // "03", nSeq 21 in "21". The CNPJ is the test issuer's even when another certificate signs.
  const std::string xml = std::string("<evento xmlns=\"") + kNFeNs + "\" versao=\"1.00\"><infEvento Id=\"ID" +
                          e.tpEvento + e.chave + (e.nSeq < 10 ? "0" : "") + seq +
                          "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" + test::kCNPJEmitente + "</CNPJ><chNFe>" +
                          e.chave + "</chNFe><dhEvento>2026-12-15T10:00:00-03:00</dhEvento><tpEvento>" + e.tpEvento +
                          "</tpEvento><nSeqEvento>" + seq + "</nSeqEvento><verEvento>1.00</verEvento>"
                          "<detEvento versao=\"1.00\">" + e.detalhe + "</detEvento></infEvento></evento>";
  std::string assinado =
      Assinar(xml, "evento", "infEvento", e.assinante != nullptr ? *e.assinante : TestCertificates().company);
  // Applied after signing, which lets a case send an event whose digest no longer matches.
  if (e.depois) e.depois(assinado);
  return assinado;
}

struct TRetornoEvento {
  std::string evento, retEnvEvento, retEvento;
  // Gives "" for a missing tag, so comparisons with expected strings need no optional handling.
  std::string Campo(const std::string& tag) const { return simulador_teste::Campo(retEvento, tag).value_or(""); }
};

// Sends one event in a lot of its own: the lot is processed (128) with one retEvento.
TRetornoEvento Enviar(const TSimulador& sim, const TLeiaute& leiaute, const TEvento& e) {
  TRetornoEvento r;
  r.evento = Evento(e);
  const std::string lote = std::string("<envEvento xmlns=\"") + kNFeNs +
                           "\" versao=\"1.00\"><idLote>42</idLote>" + r.evento + "</envEvento>";
  r.retEnvEvento = Resposta(Postar(sim, leiaute, leiaute.evento, lote), leiaute);
  // Checked with EXPECT, so a rejected lot still lets the caller look at retEvento, which is then
  // usually empty.
  EXPECT_EQ(Campo(r.retEnvEvento, "cStat"), "128") << r.retEnvEvento;
  EXPECT_EQ(Campo(r.retEnvEvento, "idLote"), "42");
  const std::size_t inicio = r.retEnvEvento.find("<retEvento");
  if (inicio != std::string::npos)
    r.retEvento = r.retEnvEvento.substr(inicio, r.retEnvEvento.find("</retEvento>") + 12 - inicio);
  return r;
}

// Every procEventoNFe of a consultation.
std::vector<std::string> ProcEventos(const std::string& xml) {
  std::vector<std::string> out;
  // Each search restarts one past the previous match and each piece ends with the first
  // "</procEventoNFe>" (16 characters) after it, so the events come in document order.
  for (std::size_t p = xml.find("<procEventoNFe"); p != std::string::npos; p = xml.find("<procEventoNFe", p + 1))
    out.push_back(xml.substr(p, xml.find("</procEventoNFe>", p) + 16 - p));
  return out;
}

std::string ProcEvento(const TRetornoEvento& r) {
  // Builds locally the proof the simulator should return: the event as sent followed by its
  // answer.
  return std::string("<procEventoNFe xmlns=\"") + kNFeNs + "\" versao=\"1.00\">" + r.evento + r.retEvento +
         "</procEventoNFe>";
}

// --- voiding -------------------------------------------------------------------------

std::string Digitos(long long n, std::size_t largura) {
  const std::string s = std::to_string(n);
  // Left-pads with zeros to largura and keeps longer numbers whole: Digitos(7, 2) gives "07",
  // Digitos(123, 2) gives "123".
  return std::string(largura > s.size() ? largura - s.size() : 0, '0') + s;
}

// The year of the machine's clock, two digits.
std::string AnoCorrente() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts years since 1900, a multiple of 100, so % 100 gives the last two digits of the
  // UTC year.
  return Digitos(tm.tm_year % 100, 2);
}

struct TInutilizacao {
  int inicio = 0, fim = 0;
  // Evaluated again for each object at construction, so the year follows the machine's clock.
  std::string ano = AnoCorrente();
  std::function<void(std::string&)> depois{};  // changes the signed request
};

std::string Inutilizacao(const TLeiaute& leiaute, const TInutilizacao& i) {
  const std::string xml =
      std::string("<inutNFe xmlns=\"") + kNFeNs + "\" versao=\"" + leiaute.versao + "\"><infInut Id=\"ID35" + i.ano +
      test::kCNPJEmitente + "55001" + Digitos(i.inicio, 9) + Digitos(i.fim, 9) +
      "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>" + i.ano + "</ano><CNPJ>" +
      test::kCNPJEmitente + "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>" + std::to_string(i.inicio) +
      "</nNFIni><nNFFin>" + std::to_string(i.fim) + "</nNFFin><xJust>Falha do sistema ao emitir a serie</xJust>"
      "</infInut></inutNFe>";
  std::string assinado = Assinar(xml, "inutNFe", "infInut", TestCertificates().company);
  // Applied after signing, so a change breaks the signature.
  if (i.depois) i.depois(assinado);
  return assinado;
}

std::string Inutilizar(const TSimulador& sim, const TLeiaute& leiaute, const std::string& pedido) {
  return Resposta(Postar(sim, leiaute, leiaute.inutilizacao, pedido), leiaute);
}

void Trocar(std::string& texto, const std::string& de, const std::string& para) {
  const std::size_t p = texto.find(de);
  // On failure ASSERT_NE returns from Trocar only; the caller goes on with the text unchanged.
  ASSERT_NE(p, std::string::npos) << de;
  texto.replace(p, de.size(), para);
}

// --- tests ---------------------------------------------------------------------------

// The life of documents after authorisation, in order, on both layouts: correction letters
// 1 and 2 and a repeated 2, a cancellation with another protocol, the cancellation and a
// second one, events for a key never authorised, signatures that do not hold, the
// deadline; the consultation answers 101 with every registered event as its proof.
TEST(SimuladorEventos, CancellationAndCorrectionLettersFollowTheAuthoritysRules) {
  // One simulator serves both layouts; numbers from 100 on 3.10 and 200 on 4.00 keep the documents
  // apart.
  TSimulador sim;
  const auto& certs = TestCertificates();
  for (const TLeiaute* leiaute : {&k310, &k400}) {
    SCOPED_TRACE(leiaute->versao);
    const int base = Eh400(*leiaute) ? 200 : 100;
    const TNota nota = Nota(*leiaute, base + 1), velha = Nota(*leiaute, base + 2), nunca = Nota(*leiaute, base + 3);
    // velha is authorised here but only cancelled at the end, once the simulator clock has been
    // moved forward.
    const auto autorizada = Autorizar(sim, *leiaute, nota), autorizadaVelha = Autorizar(sim, *leiaute, velha);
    ASSERT_EQ(autorizada.first, "100");
    ASSERT_EQ(autorizadaVelha.first, "100");
    const std::string nProt = autorizada.second, nProtVelha = autorizadaVelha.second;
    // Same first 14 characters as nProt with a different last one: a final '9' becomes '0',
    // anything else becomes '9'.
    const std::string outroProtocolo = nProt.substr(0, 14) + (nProt.back() == '9' ? "0" : "9");

    // Changes the text of correction letter 3 after signing, so its digest no longer matches.
    const auto adulterada = [](std::string& xml) { Trocar(xml, "Correcao numero 3", "Correcao numero 9"); };
    const struct {
      std::string nome;
      TEvento evento;
      std::string controle;  // sent to /controle before the event
      std::string cStat;
    } casos[] = {
        {"correction letter 1", CartaCorrecao(nota.chave, 1), "", "135"},
        {"correction letter 2", CartaCorrecao(nota.chave, 2), "", "135"},
        {"correction letter 2 again", CartaCorrecao(nota.chave, 2), "", "573"},
        {"correction letter 21", CartaCorrecao(nota.chave, 21), "", "594"},
        {"correction letter changed after signing",
         [&] {
           TEvento e = CartaCorrecao(nota.chave, 3);
           e.depois = adulterada;
           return e;
         }(),
         "", "297"},
        {"cancellation signed by another company",
         [&] {
           TEvento e = Cancelamento(nota.chave, nProt);
           e.assinante = &certs.companyAltName;
           return e;
         }(),
         "", "213"},
        {"cancellation with a justification too short",
         [&] {
           TEvento e = Cancelamento(nota.chave, nProt);
           e.detalhe = "<descEvento>Cancelamento</descEvento><nProt>" + nProt + "</nProt><xJust>Curta</xJust>";
           return e;
         }(),
         "", "493"},
        {"cancellation with another protocol", Cancelamento(nota.chave, outroProtocolo), "", "222"},
        {"cancellation", Cancelamento(nota.chave, nProt), "", "135"},
        {"cancellation again", Cancelamento(nota.chave, nProt), "", "218"},
        {"correction letter of a cancelled document", CartaCorrecao(nota.chave, 3), "", "218"},
        {"cancellation of a key never authorised", Cancelamento(nunca.chave, nProt), "", "217"},
        {"cancellation past the deadline", Cancelamento(velha.chave, nProtVelha), "avancar-relogio=1441\n", "501"},
        {"late cancellation where allowed", Cancelamento(velha.chave, nProtVelha), "cancelamento-fora-prazo=1\n",
         "155"},
    };
    std::vector<TRetornoEvento> registrados;
    // The cases share the simulator's state and must run in order: the repeated letter needs the
    // earlier one, and the cases after the cancellation need it registered.
    for (const auto& c : casos) {
      SCOPED_TRACE(c.nome);
      // Settings sent before the event change the simulator's clock or rules for the deadline
      // cases.
      if (!c.controle.empty()) Controlar(sim, c.controle);
      const TRetornoEvento r = Enviar(sim, *leiaute, c.evento);
      EXPECT_EQ(r.Campo("cStat"), c.cStat) << r.retEvento;
      EXPECT_EQ(r.Campo("chNFe"), c.evento.chave);
      EXPECT_EQ(r.Campo("tpEvento"), c.evento.tpEvento);
      EXPECT_EQ(r.Campo("nSeqEvento"), std::to_string(c.evento.nSeq));
      EXPECT_TRUE(std::regex_match(r.Campo("dhRegEvento"), kDataHora)) << r.retEvento;
      // Only 135 and 155 count as registered here; those must carry a 15-digit nProt and the
      // others none.
      const bool registrado = c.cStat == "135" || c.cStat == "155";
      EXPECT_EQ(std::regex_match(r.Campo("nProt"), kQuinzeDigitos), registrado) << r.retEvento;
      if (!registrado) continue;
      EXPECT_NE(r.Campo("nProt"), nProt);
      // The event and its answer make the proof the issuer keeps.
      Valido(ProcEvento(r), SchemaEm("PL_010_V1.30", "procEventoNFe_v1.00.xsd"));
      // Only events of nota are kept, in the order sent, to match against its consultation; the
      // velha events are checked above but not kept.
      if (c.evento.chave == nota.chave) registrados.push_back(r);
    }
    // Both settings are put back so the consultations and the next layout run with the defaults.
    Controlar(sim, "avancar-relogio=0\ncancelamento-fora-prazo=0\n");

    // The consultation: the authorisation protocol, then every registered event as it was
    // sent and answered.
    const std::string ret = Consultar(sim, *leiaute, nota.chave);
    EXPECT_EQ(Campo(ret, "cStat"), "101") << ret;
    EXPECT_EQ(Campo(ret, "xMotivo"), "Cancelamento de NF-e homologado");
    const auto protocolos = Protocolos(ret);
    ASSERT_EQ(protocolos.size(), 1u) << ret;
    EXPECT_EQ(Campo(protocolos[0], "cStat"), "100");
    EXPECT_EQ(Campo(protocolos[0], "nProt"), nProt);
    const auto procs = ProcEventos(ret);
    ASSERT_EQ(procs.size(), registrados.size()) << ret;
    for (std::size_t i = 0; i < procs.size(); ++i) {
      // Compared by position, so the consultation must list the events in the order they were
      // registered.
      EXPECT_NE(procs[i].find(registrados[i].evento), std::string::npos) << procs[i];
      EXPECT_NE(procs[i].find(registrados[i].retEvento), std::string::npos) << procs[i];
    }
    EXPECT_EQ(Campo(Consultar(sim, *leiaute, velha.chave), "cStat"), "151");
    EXPECT_EQ(Campo(Consultar(sim, *leiaute, nunca.chave), "cStat"), "217");
  }
}

// An NFC-e cancelled by substitution: only with its substitute authorised; a lost answer
// leaves the event registered, as the consultation shows.
TEST(SimuladorEventos, CancellationBySubstitutionAndALostAnswer) {
  TSimulador sim;
  // naoEnviada is signed but never authorised, so it serves as a substitute the simulator does not
  // know.
  const TNota nfce = Nota(k310, 301, true), substituta = Nota(k310, 302, true), naoEnviada = Nota(k310, 303, true);
  const auto autorizada = Autorizar(sim, k310, nfce);
  ASSERT_EQ(autorizada.first, "100");
  const std::string nProt = autorizada.second;
  ASSERT_EQ(Autorizar(sim, k310, substituta).first, "100");

  EXPECT_EQ(Enviar(sim, k310, Substituicao(nfce.chave, nProt, naoEnviada.chave)).Campo("cStat"), "999");
  // The next call to RecepcaoEvento is processed but answered with HTTP 500, once.
  Controlar(sim, "cenario=http500-processado\nservico=RecepcaoEvento\nvezes=1\n");
  const TEvento evento = Substituicao(nfce.chave, nProt, substituta.chave);
  const std::string lote = std::string("<envEvento xmlns=\"") + kNFeNs + "\" versao=\"1.00\"><idLote>1</idLote>" +
                           Evento(evento) + "</envEvento>";
  // Posted directly because Enviar expects a lot answer with 128.
  EXPECT_EQ(Postar(sim, k310, k310.evento, lote).httpStatus, 500);
  // Sending the same event again gives 218, the code a repeated cancellation gets in the other
  // test, so the event was registered despite the lost answer.
  EXPECT_EQ(Enviar(sim, k310, evento).Campo("cStat"), "218");
  const std::string ret = Consultar(sim, k310, nfce.chave);
  EXPECT_EQ(Campo(ret, "cStat"), "101");
  ASSERT_EQ(ProcEventos(ret).size(), 1u);
  EXPECT_EQ(Campo(ProcEventos(ret)[0], "tpEvento", 1), "110112");
  EXPECT_EQ(Campo(Consultar(sim, k310, substituta.chave), "cStat"), "100");
}

// Voiding on both layouts: a free range, ranges holding an issued number or overlapping a
// voided one, a reversed range, a request changed after signing; a voided number cannot be
// issued afterwards.
TEST(SimuladorEventos, VoidingTakesOnlyNumbersNeverUsed) {
  TSimulador sim;
  for (const TLeiaute* leiaute : {&k310, &k400}) {
    SCOPED_TRACE(leiaute->versao);
    const int b = Eh400(*leiaute) ? 200 : 100;
    // Number b + 10 is issued, so the range b + 5 to b + 15 holds an issued number.
    ASSERT_EQ(Autorizar(sim, *leiaute, Nota(*leiaute, b + 10)).first, "100");
    // Changes the signed xJust text, so the signature no longer matches.
    const auto adulterado = [](std::string& xml) { Trocar(xml, "<xJust>Falha", "<xJust>FALHA"); };
    const struct {
      std::string nome;
      TInutilizacao pedido;
      std::string cStat;
    } casos[] = {
        {"free range", {b + 20, b + 25}, "102"},
        {"range holding an issued number", {b + 5, b + 15}, "241"},
        {"range overlapping a voided one", {b + 25, b + 30}, "256"},
        {"the same range again", {b + 20, b + 25}, "256"},
        {"first number after the last", {b + 40, b + 35}, "224"},
        {"changed after signing", {b + 50, b + 51, AnoCorrente(), adulterado}, "297"},
        {"one number", {b + 60, b + 60}, "102"},
    };
    // The cases run in order on shared state: the overlap and repeat cases depend on the free
    // range b + 20 to b + 25 voided first.
    for (const auto& c : casos) {
      SCOPED_TRACE(c.nome);
      const std::string pedido = Inutilizacao(*leiaute, c.pedido);
      const std::string ret = Inutilizar(sim, *leiaute, pedido);
      EXPECT_EQ(Campo(ret, "cStat"), c.cStat) << ret;
      EXPECT_TRUE(std::regex_match(Campo(ret, "dhRecbto").value_or(""), kDataHora)) << ret;
      // Rejected requests carry no nProt.
      if (c.cStat != "102") {
        EXPECT_FALSE(Campo(ret, "nProt").has_value()) << ret;
        continue;
      }
      EXPECT_EQ(Campo(ret, "xMotivo"), "Inutilização de número homologado");
      EXPECT_TRUE(std::regex_match(Campo(ret, "nProt").value_or(""), kQuinzeDigitos)) << ret;
      EXPECT_EQ(Campo(ret, "nNFIni"), std::to_string(c.pedido.inicio));
      EXPECT_EQ(Campo(ret, "nNFFin"), std::to_string(c.pedido.fim));
      // The request and its answer make the proof the issuer keeps.
      const std::string proc = std::string("<ProcInutNFe xmlns=\"") + kNFeNs + "\" versao=\"" + leiaute->versao +
                               "\">" + pedido + ret.substr(0, ret.find(' ')) +
                               ret.substr(ret.find(" versao=")) + "</ProcInutNFe>";
      // The proof keeps the answer's root name and everything from " versao=" on, dropping the
      // attributes between them, then joins it to the signed request inside ProcInutNFe.
      Valido(proc, Eh400(*leiaute) ? SchemaEm("PL_010_V1.30", "procInutNFe_v4.00.xsd")
                                   : SchemaEm("PL_008i2", "procInutNFe_v3.10.xsd"));
    }
    // b + 22 lies within the range b + 20 to b + 25 voided above, so authorising it must give 206.
    EXPECT_EQ(Autorizar(sim, *leiaute, Nota(*leiaute, b + 22)).first, "206");
  }
  // A rejection scenario named for the 3.10 voiding service leaves the 4.00 one alone.
  Controlar(sim, "cenario=rejeitar\ncodigo=240\nservico=NfeInutilizacao2\n");
  // The scenario is tied to the 3.10 service name, so only this request is rejected.
  const std::string ret = Inutilizar(sim, k310, Inutilizacao(k310, {170, 171}));
  EXPECT_EQ(Campo(ret, "cStat"), "240");
  EXPECT_EQ(Campo(ret, "xMotivo"), "Rejeição: Cancelamento/Inutilização - Irregularidade Fiscal do Emitente");
  // The 4.00 voiding service is untouched by the 3.10 scenario.
  EXPECT_EQ(Campo(Inutilizar(sim, k400, Inutilizacao(k400, {270, 271})), "cStat"), "102");
}

// A simulator that keeps a state file remembers events and voided ranges across a restart.
TEST(SimuladorEventos, EventsAndVoidedRangesOutliveARestart) {
  const std::string pasta = TestCertificates().directory + "/estado-eventos";
  // Cleared first so state left by an earlier run cannot leak into this one.
  std::filesystem::remove_all(pasta);
  std::filesystem::create_directories(pasta);
  const std::vector<std::string> opcoes = {"--estado", pasta + "/estado.txt"};
  const TNota nota = Nota(k400, 401);
  std::string consulta;
  {
    // In an inner scope, so the first simulator is gone before the second starts with the same
    // state file.
    TSimulador sim(opcoes);
    const auto autorizada = Autorizar(sim, k400, nota);
    ASSERT_EQ(autorizada.first, "100");
    ASSERT_EQ(Enviar(sim, k400, CartaCorrecao(nota.chave, 1)).Campo("cStat"), "135");
    ASSERT_EQ(Enviar(sim, k400, Cancelamento(nota.chave, autorizada.second)).Campo("cStat"), "135");
    ASSERT_EQ(Campo(Inutilizar(sim, k400, Inutilizacao(k400, {410, 420})), "cStat"), "102");
    // Kept to compare with the consultation after the restart.
    consulta = Consultar(sim, k400, nota.chave);
  }
  TSimulador sim(opcoes);
  const std::string ret = Consultar(sim, k400, nota.chave);
  EXPECT_EQ(Campo(ret, "cStat"), "101");
  // The events must come back exactly as before the restart: the correction letter and the
  // cancellation.
  EXPECT_EQ(ProcEventos(ret), ProcEventos(consulta));
  EXPECT_EQ(ProcEventos(ret).size(), 2u);
  // 415 lies in the range 410 to 420 voided before the restart, so the request is refused.
  EXPECT_EQ(Campo(Inutilizar(sim, k400, Inutilizacao(k400, {415, 415})), "cStat"), "256");
}

}  // namespace
}  // namespace orvik
