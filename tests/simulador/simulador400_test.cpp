// Tests of sefaz-simulador's layout 4.00 services over real HTTPS: envelopes without
// header as the engine's client writes them (also the engine's client itself), lots
// plain and gzip-compressed, synchronous answers, the NFC-e QR code of versions 2 and 3,
// an alphanumeric-CNPJ issuer and the fault scenarios; every answer checked against PL_010_V1.30.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "model/errors.h"
#include "model/nfe.h"
#include "security/dfe_ssl.h"
#include "simulador_suporte.h"
#include "webservices/nfe_webservices.h"
#include "xml/nfe_fixtures.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using namespace simulador_teste;

// Each operation name is used twice: Postar puts it as the last address segment unless
// TEnvio::caminho replaces it, and both Postar and Resposta append it to kWsdl to form the
// namespace of nfeMsg elements.
constexpr const char* kAutorizacao = "NFeAutorizacao4";
constexpr const char* kRetAutorizacao = "NFeRetAutorizacao4";
constexpr const char* kStatus = "NFeStatusServico4";
constexpr const char* kConsulta = "NFeConsultaProtocolo4";

// This is the CSC the engine hashes the version 2 QR code with by default. The QR test starts one
// simulator with this value under --csc and one without it.
constexpr const char* kCSC = "H1TESTECSC0123456789ABCDEFGHIJKL";
// Configurar writes these two addresses into the engine's [NFCe4_SP_H] parameter section, so the
// NFC-e QR code and consultation links are built from them.
constexpr const char* kURLQRCode = "https://nfce.teste.sp.gov.br/qrcode";
constexpr const char* kURLChave = "https://nfce.teste.sp.gov.br/consulta";

// --- requests as the engine's 4.00 client writes them ----------------------------------

struct TEnvio {
  // When empty, Postar uses the operation name. Other values test routing by body namespace
  // ("qualquer") or posting to the wrong service's address.
  std::string caminho{};  // last segment of the address; empty: the operation
  const TTestCertificate* cert = nullptr;  // empty: the company's
  // When set, the payload is gzip-compressed and then Base64-encoded before it is placed in
  // nfeDadosMsgZip.
  bool compactado = false;  // nfeDadosMsgZip
  // Takes precedence over compactado and over the data itself, so a case can send content that is
  // not gzip, such as a plain Base64 lot.
  std::string zipCru{};    // nfeDadosMsgZip carrying this text as it is
  // Passed to Pedido. The slow-status scenario lowers it to 300 so the request gives up long
  // before the simulator's delay ends.
  int timeoutMs = 10000;
};

// Adding 16 to MAX_WBITS makes deflate write a gzip header and trailer instead of a zlib wrapper,
// which is the form nfeDadosMsgZip carries.
std::string Gzip(const std::string& texto) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the compressed data. The 32 spare bytes leave room for the gzip wrapper,
  // so a single Z_FINISH call can finish the stream.
  std::string out(deflateBound(&z, texto.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texto.data()));
  z.avail_in = static_cast<uInt>(texto.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Only one deflate call is made, so anything other than Z_STREAM_END means the output did not
  // fit or the stream failed.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to the bytes actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every 3 input bytes become 4 characters, rounded up, plus one for the NUL that EVP_EncodeBlock
// writes. For example, 5 bytes give 4*((5+2)/3) = 8 characters plus 1, and the returned n = 8
// trims the NUL. No line breaks are written.
std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Builds a SOAP 1.2 envelope with a Body and no Header, as the engine's 4.00 client sends it. The
// raw response is returned so callers can check HTTP status and faults themselves. The company's
// certificate is used unless envio names another.
THttpsResponse Postar(const TSimulador& sim, const std::string& operacao, const std::string& dados,
                      const TEnvio& envio = {}) {
  const std::string ns = kWsdl + operacao;
  THttpsRequest request = Pedido(sim.Url(envio.caminho.empty() ? operacao : envio.caminho),
                                 envio.cert != nullptr ? envio.cert : &TestCertificates().company, envio.timeoutMs);
  // Only the namespace part comes from the operation. The method name is fixed, so the simulator
  // has to route by address or body, not by action.
  request.soapAction = ns + "/nfeMetodo";  // the method differs from place to place
  // Precedence: zipCru as given, else gzip plus Base64 when compactado is set, else the XML inline
  // in nfeDadosMsg.
  const bool zip = envio.compactado || !envio.zipCru.empty();
  const std::string elemento = zip ? "nfeDadosMsgZip" : "nfeDadosMsg";
  const std::string conteudo = !envio.zipCru.empty() ? envio.zipCru : envio.compactado ? Base64(Gzip(dados)) : dados;
  request.body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<soap12:Body><" + elemento + " xmlns=\"" + ns + "\">" + conteudo + "</" + elemento +
      "></soap12:Body></soap12:Envelope>";
  return HttpsPost(request);
}

// The answer document: the Body's nfeResultMsg in the operation's namespace, no
// header, version 4.00, valid against its official schema.
std::string Resposta(const THttpsResponse& r, const std::string& operacao) {
  // Every answer must be HTTP 200 with no "Header" text anywhere in the body. SOAP faults are
  // checked by the callers instead.
  EXPECT_EQ(r.httpStatus, 200) << r.body;
  EXPECT_EQ(r.body.find("Header"), std::string::npos) << r.body;
  // The opening tag is matched literally, soap prefix and default namespace included. Any other
  // spelling counts as no answer and returns an empty string.
  const std::string abertura = "<soap:Body><nfeResultMsg xmlns=\"" + std::string(kWsdl) + operacao + "\">";
  const std::size_t inicio = r.body.find(abertura), fim = r.body.find("</nfeResultMsg>");
  if (inicio == std::string::npos || fim == std::string::npos) {
    ADD_FAILURE() << "no nfeResultMsg of " << operacao << ": " << r.body;
    return {};
  }
  // The result is everything between the opening tag and the first closing nfeResultMsg, which is
  // the return document itself.
  const std::string ret = r.body.substr(inicio + abertura.size(), fim - inicio - abertura.size());
  EXPECT_NE(ret.find(" versao=\"4.00\""), std::string::npos) << ret;
  // The schema name comes from the root tag. ret begins with '<', so the text up to the first
  // space is the element name: "<retConsStatServ versao=…" gives retConsStatServ_v4.00.xsd.
  EsperarSchema(ret, ret.substr(1, ret.find(' ') - 1) + "_v4.00.xsd");
  return ret;
}

// tpAmb defaults to 2. The status case sends 1 and expects 252 instead of 107. cUF is fixed at 35.
std::string ConsStatServ(int tpAmb = 2) {
  return std::string("<consStatServ xmlns=\"") + kNFeNs + "\" versao=\"4.00\"><tpAmb>" + std::to_string(tpAmb) +
         "</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
}

// nRec is inserted as given. The "receipt never given" case passes a 15-digit number the simulator
// never issued.
std::string ConsReciNFe(const std::string& nRec) {
  return std::string("<consReciNFe xmlns=\"") + kNFeNs + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + nRec +
         "</nRec></consReciNFe>";
}

std::string ConsSitNFe(const std::string& chave) {
  return std::string("<consSitNFe xmlns=\"") + kNFeNs + "\" versao=\"4.00\"><tpAmb>2</tpAmb>"
         "<xServ>CONSULTAR</xServ><chNFe>" + chave + "</chNFe></consSitNFe>";
}

// idLote is always 1. Each document loses its XML declaration so it can sit inside enviNFe. versao
// lets a case wrap 4.00 documents in a 3.10 lot.
std::string Lote(const std::vector<TNota>& notas, int indSinc, const std::string& versao = "4.00") {
  std::string lote = std::string("<enviNFe xmlns=\"") + kNFeNs + "\" versao=\"" + versao +
                     "\"><idLote>1</idLote><indSinc>" + std::to_string(indSinc) + "</indSinc>";
  for (const auto& n : notas) lote += SemDeclaracao(n.xml);
  return lote + "</enviNFe>";
}

// Returns the extracted retEnviNFe, or an empty string after a recorded failure if nfeResultMsg is
// missing.
std::string Autorizar(const TSimulador& sim, const std::vector<TNota>& notas, int indSinc, const TEnvio& envio = {}) {
  return Resposta(Postar(sim, kAutorizacao, Lote(notas, indSinc), envio), kAutorizacao);
}

std::string ConsultarRecibo(const TSimulador& sim, const std::string& nRec) {
  return Resposta(Postar(sim, kRetAutorizacao, ConsReciNFe(nRec)), kRetAutorizacao);
}

// caminho is optional. The status and alphanumeric tests use it to consult at the address
// NfeConsulta4.
std::string Consultar(const TSimulador& sim, const std::string& chave, const std::string& caminho = {}) {
  return Resposta(Postar(sim, kConsulta, ConsSitNFe(chave), {.caminho = caminho}), kConsulta);
}

// The protocol of a synchronous one-document lot.
std::string Protocolo(const TSimulador& sim, const TNota& nota, const TEnvio& envio = {}) {
  // indSinc 1 asks for the protocol in the same answer, so no receipt is polled.
  const std::string ret = Autorizar(sim, {nota}, 1, envio);
  const auto protocolos = Protocolos(ret);
  // When there is not exactly one protocol, the whole answer is returned in parentheses, so a
  // failed cStat check shows what came back instead.
  return protocolos.size() == 1 ? protocolos[0] : "(" + ret + ")";
}

// --- documents ----------------------------------------------------------------------------

// IBS/CBS of 2026 on the item of 100.00 (CST 000: CBS 0.9 %, IBS-UF 0.1 %) and their totals.
void ComReforma(TNFe& nfe) {
  // Creates the IBSCBS group and its gIBSCBS in one step. g refers to the inner group that the
  // following lines fill.
  TgIBSCBS& g = nfe.Det[0].Imposto.IBSCBS.emplace().gIBSCBS.emplace();
  nfe.Det[0].Imposto.IBSCBS->CST = "000";
  nfe.Det[0].Imposto.IBSCBS->cClassTrib = "000001";
  // Rates apply to vBC: 72.75 × 0.1 % = 0.07275, giving vIBSUF 0.07, and 72.75 × 0.9 % = 0.65475,
  // giving vCBS 0.65.
  g.vBC = Currency(72.75);
  g.gIBSUF.pIBSUF = Currency(0.1);
  g.gIBSUF.vIBSUF = Currency(0.07);
  g.vIBS = Currency(0.07);
  g.gCBS.pCBS = Currency(0.9);
  g.gCBS.vCBS = Currency(0.65);
  // With a single item, the totals simply copy the item's values.
  TIBSCBSTot& t = nfe.Total.IBSCBSTot.emplace();
  t.vBCIBSCBS = g.vBC;
  t.gIBS.emplace().gIBSUF.vIBSUF = g.gIBSUF.vIBSUF;
  t.gIBS->vIBS = g.vIBS;
  t.gCBS.emplace().vCBS = g.gCBS.vCBS;
  // 100.00 for the item + 0.07 IBS + 0.65 CBS = 100.72.
  nfe.Total.vNFTot = Currency(100.72);
}

// The engine as the emission run sets it for 4.00: SP homologation, the certificate,
// the QR code of the NFC-e with the test CSC.
void Configurar(TOrvikNFe& motor, const TTestCertificate& cert) {
  TConfiguracoesNFe& conf = motor.Configuracoes();
  // Every document of this file is built through this setup: NF-e and NFC-e in the Nota helper,
  // and the engine's own client in the first test.
  conf.Geral().SetSSLLib(libOpenSSL);
  conf.Certificados().SetArquivoPFX(cert.pfxPath);
  conf.Certificados().SetSenha(TTestCertificates::kPfxPassword);
  conf.Geral().SetVersaoDF(ve400);
  // Nothing is written to disk; signed XML is read back from memory.
  conf.Geral().SetSalvar(false);
  conf.Arquivos().SetSalvar(false);
  conf.Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAmbiente(taHomologacao);
  // Appends a section to the engine's existing parameter lines rather than replacing them, so the
  // SP entries already present stay in place.
  std::vector<std::string> params = conf.WebServices().Params();
  for (const std::string& linha : {std::string("[NFCe4_SP_H]"), "URL-QRCode=" + std::string(kURLQRCode),
                                   "URL-ConsultaNFCe=" + std::string(kURLChave)})
    params.push_back(linha);
  conf.WebServices().SetParams(params);
  // A manual -03:00 offset keeps the emitted date-times independent of the machine's time zone.
  conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  // Defaults only. Nota sets CSC and idCSC again per document from TOpcoesNota.
  conf.Geral().SetIdCSC("1");
  conf.Geral().SetCSC(kCSC);
  conf.Geral().SetIncluirQRCodeXMLNFCe(true);
}

struct TOpcoesNota {
  // 65 selects NFC-e; any other value builds an NF-e (see Nota).
  int modelo = 55;
  int nNF = 1;
  const TTestCertificate* cert = nullptr;  // empty: the company's; the issuer takes its CNPJ
  // QR code version, 2 or 3, passed to SetVersaoQRCode.
  int versaoQR = 2;
  bool offline = false;  // NFC-e tpEmis 9
  // The CSC and identifier the engine hashes the QR code with. Changing them makes the document
  // disagree with a simulator started with --csc kCSC --id-csc 1.
  std::string csc = kCSC;
  std::string idCSC = "1";
  // Runs after every other setting and before signing, so it can override any field.
  std::function<void(TNFe&)> ajuste{};
};

// A 4.00 document of 100.00 issued on 2026-12-14, signed by the engine: the NF-e with
// the reform groups, the NFC-e with its QR code.
TNota Nota(const TOpcoesNota& o) {
  const TTestCertificate& cert = o.cert != nullptr ? *o.cert : TestCertificates().company;
  TOrvikNFe motor;
  Configurar(motor, cert);
  TConfiguracoesNFe& conf = motor.Configuracoes();
  // Only 65 gives moNFCe; the builder call that follows makes the same choice.
  conf.Geral().SetModeloDF(o.modelo == 65 ? moNFCe : moNFe);
  conf.Geral().SetVersaoQRCode(o.versaoQR);
  conf.Geral().SetCSC(o.csc);
  conf.Geral().SetIdCSC(o.idCSC);
  NotaFiscal& nota = motor.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  test::NFeBuilder b(nfe);
  (o.modelo == 65 ? b.NFCe400() : b.NFe400()).Homologacao().ComItem();
  nfe.Ide.nNF = o.nNF;
  nfe.Ide.dEmi = DateTime::Encode(2026, 12, 14, 10, 30, 0);
  // The issuer's CNPJ is the signing certificate's, so the key holds it at positions 6 to 19, as
  // the alphanumeric test asserts.
  nfe.Emit.CNPJCPF = cert.cnpj;
  // The IBS/CBS groups are added only to NF-e.
  if (o.modelo == 55) ComReforma(nfe);
  // Offline NFC-e: tpEmis 9 with the contingency time and a justification.
  if (o.offline) {
    nfe.Ide.tpEmis = teOffLine;
    nfe.Ide.dhCont = DateTime::Encode(2026, 12, 14, 10, 0, 0);
    nfe.Ide.xJust = "FALHA NA CONEXAO COM A SEFAZ AUTORIZADORA";
  }
  if (o.ajuste) o.ajuste(nfe);
  nota.Assinar();
  // Signed XML, key and digest, in that field order, the same fields NFeAlterada fills by name.
  return {nota.XMLAssinado(), nota.NumID(), nfe.signature.DigestValue};
}

// An NF-e 4.00 whose generated text `texto` changes before `assinante` signs it.
TNota NFeAlterada(int nNF, const std::string& cnpjEmitente, const TTestCertificate& assinante,
                  const std::function<void(std::string&)>& texto = {}) {
  // Writes the XML with TNFeW instead of the engine, so the text can be edited before signing. The
  // signature then covers the edit and the simulator meets a well-signed but altered document.
  TNFe nfe;
  test::NFeBuilder(nfe).NFe400().Homologacao().ComItem();
  nfe.Ide.nNF = nNF;
  nfe.Emit.CNPJCPF = cnpjEmitente;
  ComReforma(nfe);
  TNFeW w(nfe);
  w.GerarXml();
  std::string xml = w.Gerador.ArquivoFormatoXML;
  if (texto) texto(xml);
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  ssl.SetArquivoPFX(assinante.pfxPath);
  ssl.SetSenha(TTestCertificates::kPfxPassword);
  TNota nota;
  // Signs the infNFe element of the NFe document with the given certificate.
  nota.xml = ssl.Assinar(xml, "NFe", "infNFe");
  // "Id=\"NFe" is 7 characters, so the 44-digit key starts right after it. It is read after the
  // edit, so a key changed by texto is the one returned.
  nota.chave = nota.xml.substr(nota.xml.find("Id=\"NFe") + 7, 44);
  nota.digest = *Campo(nota.xml, "DigestValue");
  return nota;
}

// Replaces only the first occurrence. When de is absent, a failure is recorded and the text comes
// back unchanged.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t p = texto.find(de);
  EXPECT_NE(p, std::string::npos) << de;
  if (p != std::string::npos) texto.replace(p, de.size(), para);
  return texto;
}

// Returns inicio through the end of the first fim after it, tags included. For example, Entre(xml,
// "<infNFeSupl>", "</infNFeSupl>") gives the whole element. It returns empty if inicio is absent.
std::string Entre(const std::string& texto, const std::string& inicio, const std::string& fim) {
  const std::size_t a = texto.find(inicio);
  if (a == std::string::npos) return {};
  return texto.substr(a, texto.find(fim, a) + fim.size() - a);
}

// --- tests ------------------------------------------------------------------------------------

// The engine's own 4.00 client (the consultation at an address named NfeConsulta4, as some
// states publish it) gets its status, its lot authorised after one "in processing" and the
// protocol back from the consultation; the nfeProc it keeps is valid.
TEST(Simulador400, TheEnginesClientIsAnsweredAsItAsks) {
  // Under --processamento 2 the log must show one 105 answer before the lot is authorised.
  TSimulador sim({"--processamento", "2"});
  TOrvikNFe motor;
  Configurar(motor, TestCertificates().company);
  TConfiguracoesNFe& conf = motor.Configuracoes();
  conf.Geral().SetModeloDF(moNFe);
  std::vector<std::string> params = conf.WebServices().Params();
  // Points each 4.00 service at the simulator. The consultation goes to NfeConsulta4, a segment
  // that matches no operation name, so routing has to use the body's namespace.
  for (const std::string& linha :
       {std::string("[NFe4_SP_H]"), "NfeStatusServico_4.00=" + sim.Url(kStatus),
        "NfeAutorizacao_4.00=" + sim.Url(kAutorizacao), "NfeRetAutorizacao_4.00=" + sim.Url(kRetAutorizacao),
        "NfeConsultaProtocolo_4.00=" + sim.Url("NfeConsulta4")})
    params.push_back(linha);
  conf.WebServices().SetParams(params);
  // No waiting between polls, and up to 5 attempts, leaving room for the "in processing" answer.
  conf.WebServices().SetAguardarConsultaRet(0);
  conf.WebServices().SetIntervaloTentativas(0);
  conf.WebServices().SetTentativas(5);
  // Lets the engine's TLS client verify the simulator's server certificate.
  motor.SSL().SetArquivoCA(TestCertificates().caCertPath);

  TNFeStatusServico& status = motor.WebServices().StatusServico();
  ASSERT_TRUE(status.Executar());
  EXPECT_EQ(status.cStat(), 107);

  NotaFiscal& nota = motor.NotasFiscais().Add();
  test::NFeBuilder(nota.NFe()).NFe400().Homologacao().ComItem();
  nota.NFe().Ide.nNF = 4001;
  ComReforma(nota.NFe());
  ASSERT_TRUE(motor.Enviar("1", false, false));
  // The authorisation must have come through a receipt query, not a synchronous answer.
  EXPECT_FALSE(motor.WebServices().Enviar().RespostaSincrona());
  EXPECT_EQ(nota.NFe().procNFe.cStat, 100);
  EXPECT_TRUE(std::regex_match(nota.NFe().procNFe.nProt, kQuinzeDigitos)) << nota.NFe().procNFe.nProt;
  // After authorisation, XMLOriginal holds the nfeProc, which must pass its schema.
  EsperarSchema(nota.XMLOriginal(), "procNFe_v4.00.xsd");

  ASSERT_TRUE(motor.Consultar(nota.NumID()));
  EXPECT_EQ(motor.WebServices().Consulta().cStat(), 100);
  EXPECT_NE(sim.Log().find(" 105 Lote em processamento"), std::string::npos) << sim.Log();
  EXPECT_NE(sim.Log().find("NFeConsultaProtocolo4 " + nota.NumID() + " 100"), std::string::npos) << sim.Log();
}

// Lots answered with a receipt to poll or at once with the protocol: indSinc 1, or one
// document under the setting for indSinc 0 (given at start or at run time); also compressed.
TEST(Simulador400, LotsAreAnsweredWithAReceiptOrAtOnce) {
  // controle is sent with Controlar after start. opcoes are start arguments. sincrono says whether
  // the protocol comes in the authorisation answer itself.
  const struct {
    std::string nome;
    std::vector<std::string> opcoes;
    std::string controle;
    int indSinc, documentos;
    bool compactado, sincrono;
  } casos[] = {
      {"two documents, indSinc 0", {}, "", 0, 2, false, false},
      {"one document, indSinc 1", {}, "", 1, 1, false, true},
      {"one document, indSinc 0", {}, "", 0, 1, false, false},
      {"one document, indSinc 0, setting on", {"--sincrono-lote-unico", "1"}, "", 0, 1, false, true},
      {"two documents, indSinc 0, setting on", {"--sincrono-lote-unico", "1"}, "", 0, 2, false, false},
      {"one document, indSinc 0, setting on at run time", {}, "sincrono-lote-unico=1\n", 0, 1, false, true},
      {"compressed lot of two", {}, "", 0, 2, true, false},
      {"compressed lot, indSinc 1", {}, "", 1, 1, true, true},
  };
  // A new nNF for each document gives every document its own key.
  int nNF = 100;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TSimulador sim(c.opcoes);
    if (!c.controle.empty()) Controlar(sim, c.controle);
    std::vector<TNota> notas = {Nota({.nNF = ++nNF})};
    // The second document is always an NFC-e, so two-document lots mix models.
    if (c.documentos == 2) notas.push_back(Nota({.modelo = 65, .nNF = ++nNF}));

    const std::string ret = Autorizar(sim, notas, c.indSinc, {.compactado = c.compactado});
    // The test expects 104 when protocols come at once and 103 when a receipt is given. Only the
    // latter carries nRec.
    EXPECT_EQ(Campo(ret, "cStat"), c.sincrono ? "104" : "103");
    EXPECT_EQ(Campo(ret, "nRec").has_value(), !c.sincrono);
    std::string comProtocolos = ret;
    if (!c.sincrono) {
      // The receipt must be 15 digits, with an average time of 1.
      ASSERT_TRUE(std::regex_match(Campo(ret, "nRec").value_or(""), kQuinzeDigitos)) << ret;
      EXPECT_EQ(Campo(ret, "tMed"), "1");
      comProtocolos = ConsultarRecibo(sim, *Campo(ret, "nRec"));
      EXPECT_EQ(Campo(comProtocolos, "cStat"), "104");
    }
    const auto protocolos = Protocolos(comProtocolos);
    // Protocols must come in the lot's document order, one per document.
    ASSERT_EQ(protocolos.size(), notas.size()) << comProtocolos;
    for (std::size_t i = 0; i < notas.size(); ++i) {
      const std::string& p = protocolos[i];
      EXPECT_NE(p.find("<protNFe versao=\"4.00\">"), std::string::npos) << p;
      EXPECT_EQ(Campo(p, "cStat"), "100") << p;
      EXPECT_EQ(Campo(p, "chNFe"), notas[i].chave);
      EXPECT_EQ(Campo(p, "digVal"), notas[i].digest);
      EXPECT_TRUE(std::regex_match(*Campo(p, "dhRecbto"), kDataHora)) << p;
      // Builds the nfeProc by hand from the signed document and its protocol, so the protocol is
      // checked against the schema together with the document.
      EsperarSchema(std::string("<nfeProc xmlns=\"") + kNFeNs + "\" versao=\"4.00\">" + SemDeclaracao(notas[i].xml) +
                        p + "</nfeProc>",
                    "procNFe_v4.00.xsd");
      // The consultation gives the same protocol.
      EXPECT_EQ(Protocolos(Consultar(sim, notas[i].chave)), std::vector<std::string>{p});
    }
  }
}

// Status, consultation, routing by address or namespace, and what is refused before any document is judged.
TEST(Simulador400, ServicesAnswerWithoutHeaderAndRefuseWhatTheyCannotRead) {
  TSimulador sim;
  std::string ret = Resposta(Postar(sim, kStatus, ConsStatServ()), kStatus);
  EXPECT_EQ(Campo(ret, "cStat"), "107");
  EXPECT_EQ(Campo(ret, "cUF"), "35");
  // tpAmb 1 against this simulator gives 252 instead of 107.
  EXPECT_EQ(Campo(Resposta(Postar(sim, kStatus, ConsStatServ(1)), kStatus), "cStat"), "252");
  // No service in the address: the body's namespace names it.
  EXPECT_EQ(Campo(Resposta(Postar(sim, kStatus, ConsStatServ(), {.caminho = "qualquer"}), kStatus), "cStat"), "107");

  const TNota nota = Nota({.nNF = 200});
  // Built but never sent: its consultation must give 217, echo the key and carry no protocol.
  const TNota naoEnviada = Nota({.nNF = 201});
  ret = Consultar(sim, naoEnviada.chave, "NfeConsulta4");
  EXPECT_EQ(Campo(ret, "cStat"), "217");
  EXPECT_EQ(Campo(ret, "chNFe"), naoEnviada.chave);
  EXPECT_TRUE(Protocolos(ret).empty());

  const struct {
    std::string nome, operacao, dados;
    TEnvio envio;
    std::string cStat;  // empty: a SOAP fault
  } casos[] = {
      {"lot of layout 3.10", kAutorizacao, Lote({nota}, 1, "3.10"), {}, "239"},
      {"lot outside the schema", kAutorizacao, Trocar(Lote({nota}, 1), "<idLote>1</idLote>", ""), {}, "225"},
      {"compressed data that is no gzip", kAutorizacao, "", {.zipCru = Base64(Lote({nota}, 1))}, "244"},
      {"receipt never given", kRetAutorizacao, ConsReciNFe("351000000000000"), {}, "106"},
      {"status posted to the lot's address", kStatus, ConsStatServ(), {.caminho = kAutorizacao}, ""},
      {"compressed status", kStatus, ConsStatServ(), {.compactado = true}, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // All cases share one simulator and the same document, so the final consultation shows whether
    // any refusal recorded it.
    const THttpsResponse r = Postar(sim, c.operacao, c.dados, c.envio);
    if (c.cStat.empty()) {
      EXPECT_EQ(r.httpStatus, 500);
      EXPECT_NE(r.body.find("soap:Sender"), std::string::npos) << r.body;
      continue;
    }
    ret = Resposta(r, c.operacao);
    EXPECT_EQ(Campo(ret, "cStat"), c.cStat) << ret;
  }
  EXPECT_EQ(Campo(Consultar(sim, nota.chave), "cStat"), "217") << "a refused lot records nothing";
}

// The QR code of the NFC-e 4.00 recomputed from the document: version 2 hashed with the
// company's CSC, version 3 online and offline (signed with the issuer's certificate).
TEST(Simulador400, QRCodeOfTheNFCeIsRecomputedFromTheDocument) {
  // Replaces the whole infNFeSupl element. An empty supl removes it.
  const auto trocarSupl = [](TNota n, const std::string& supl) {
    n.xml = Trocar(n.xml, Entre(n.xml, "<infNFeSupl>", "</infNFeSupl>"), supl);
    return n;
  };
  // The signature is the QR code's last field: one of its characters changed.
  const auto assinaturaTrocada = [](TNota n) {
    // Counts back 5 characters from the CDATA end, which falls inside the signature field. Any
    // character becomes 'A', and 'A' becomes 'B', so the text always changes.
    const std::size_t p = n.xml.find("]]></qrCode>") - 5;
    n.xml[p] = n.xml[p] == 'A' ? 'B' : 'A';
    return n;
  };
  const auto cpf = [](TNFe& n) { n.Dest.CNPJCPF = test::kCPFConsumidor; };
  const std::string outroCSC = "OUTRO-CSC-0000000000000000000000";
  // A valid NFC-e whose QR group is grafted onto document 314.
  const TNota outra = Nota({.modelo = 65, .nNF = 399});

  const struct {
    std::string nome;
    TNota nota;
    std::string comCSC, semCSC;  // cStat with --csc given, without
  } casos[] = {
      {"version 2 online", Nota({.modelo = 65, .nNF = 300}), "100", "100"},
      {"version 2 offline", Nota({.modelo = 65, .nNF = 301, .offline = true}), "100", "100"},
      {"version 3 online", Nota({.modelo = 65, .nNF = 302, .versaoQR = 3}), "100", "100"},
      {"version 3 offline", Nota({.modelo = 65, .nNF = 303, .versaoQR = 3, .offline = true}), "100", "100"},
      {"version 3 offline, buyer with CPF",
       Nota({.modelo = 65, .nNF = 304, .versaoQR = 3, .offline = true, .ajuste = cpf}), "100", "100"},
      {"version 2 hashed with another CSC", Nota({.modelo = 65, .nNF = 310, .csc = outroCSC}), "464", "100"},
      {"version 2 offline hashed with another CSC", Nota({.modelo = 65, .nNF = 311, .offline = true, .csc = outroCSC}),
       "464", "100"},
      {"version 2 with another CSC identifier", Nota({.modelo = 65, .nNF = 312, .idCSC = "2"}), "462", "100"},
      {"version 3 offline, signature changed",
       assinaturaTrocada(Nota({.modelo = 65, .nNF = 313, .versaoQR = 3, .offline = true})), "464", "464"},
      {"QR code of another NFC-e",
       trocarSupl(Nota({.modelo = 65, .nNF = 314}), Entre(outra.xml, "<infNFeSupl>", "</infNFeSupl>")), "397", "397"},
      {"no infNFeSupl", trocarSupl(Nota({.modelo = 65, .nNF = 315}), ""), "394", "394"},
  };
  // Only comCSC knows the CSC and its identifier. So version 2 CSC mismatches (464, 462) show only
  // there, while the version 3 offline signature, checked against the certificate, fails on both.
  TSimulador comCSC({"--csc", kCSC, "--id-csc", "1"});
  TSimulador semCSC;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(Campo(Protocolo(comCSC, c.nota), "cStat"), c.comCSC);
    EXPECT_EQ(Campo(Protocolo(semCSC, c.nota), "cStat"), c.semCSC);
  }
  // The same case as "no infNFeSupl", checked by its reason text instead of its code.
  EXPECT_EQ(Campo(Protocolo(comCSC, trocarSupl(Nota({.modelo = 65, .nNF = 316}), "")), "xMotivo"),
            "Rejeição: Nota Fiscal sem a informação do QR-Code");
}

// An issuer whose CNPJ has letters: the key's and the CNPJ's check digits count them
// (ASCII - 48), the certificates' CNPJ roots are compared with them, and its protocol
// outlives a restart of a simulator that keeps a state file.
TEST(Simulador400, IssuerWithAlphanumericCNPJ) {
  const auto& certs = TestCertificates();
  const TTestCertificate& alfa = certs.companyAlphanumeric;
  const std::string cnpj = alfa.cnpj;
  // The state folder is emptied first so a previous run's protocols cannot answer the consultation
  // at the end.
  const std::string pasta = certs.directory + "/estado-simulador400";
  std::filesystem::remove_all(pasta);
  std::filesystem::create_directories(pasta);
  const std::string arquivo = pasta + "/estado.txt";

  const TNota nfe = Nota({.nNF = 500, .cert = &alfa});
  ASSERT_EQ(nfe.chave.substr(6, 14), cnpj);
  const TNota base = NFeAlterada(510, cnpj, alfa);
  // ultimo is the key's check digit and outro the next digit mod 10: "7" gives "8", "9" gives "0".
  const std::string ultimo = base.chave.substr(43), outro = std::to_string((std::stoi(ultimo) + 1) % 10);
  // Changes the check digit alike in the Id attribute (key followed by a quote) and in cDV. The
  // two then agree, and only the recomputed digit disagrees.
  const auto digitoErrado = [&](std::string& xml) {
    xml = Trocar(Trocar(xml, base.chave + "\"", base.chave.substr(0, 43) + outro + "\""), "<cDV>" + ultimo + "</cDV>",
                 "<cDV>" + outro + "</cDV>");
  };
  const struct {
    std::string nome;
    TNota nota;
    const TTestCertificate& transmissor;
    std::string cStat;
  } casos[] = {
      {"NF-e", nfe, alfa, "100"},
      {"NFC-e, QR code of version 3 offline",
       Nota({.modelo = 65, .nNF = 501, .cert = &alfa, .versaoQR = 3, .offline = true}), alfa, "100"},
      {"check digit of key and cDV wrong alike", NFeAlterada(510, cnpj, alfa, digitoErrado), alfa, "253"},
      {"CNPJ check digits wrong", NFeAlterada(511, cnpj.substr(0, 13) + outro, alfa), alfa, "207"},
      {"sent with a certificate of another CNPJ root", NFeAlterada(512, cnpj, alfa), certs.company, "213"},
      {"signed with a certificate of another CNPJ root", NFeAlterada(513, cnpj, certs.company), alfa, "213"},
  };
  // Keeps the first case's protocol, the NF-e's, to compare after the restart.
  std::string protocolo;
  {
    // The inner block destroys this simulator before a second one opens the same state file.
    TSimulador sim({"--estado", arquivo, "--csc", kCSC});
    for (const auto& c : casos) {
      SCOPED_TRACE(c.nome);
      const std::string p = Protocolo(sim, c.nota, {.cert = &c.transmissor});
      EXPECT_EQ(Campo(p, "cStat"), c.cStat) << p;
      EXPECT_EQ(Campo(p, "chNFe"), c.nota.chave);
      if (protocolo.empty()) protocolo = p;
    }
  }
  // Restarted from the state file alone, without --csc.
  TSimulador sim({"--estado", arquivo});
  EXPECT_EQ(Protocolos(Consultar(sim, nfe.chave)), std::vector<std::string>{protocolo});
  // Sending the already authorised NF-e again is answered with 204.
  EXPECT_EQ(Campo(Protocolo(sim, nfe, {.cert = &alfa}), "cStat"), "204");
}

// The fault scenarios of the 3.10 services work on the 4.00 ones, narrowed by service and count.
TEST(Simulador400, FaultScenariosApplyToThe400Services) {
  // One simulator serves all cases. Each case switches its scenario with Controlar before running,
  // and servico narrows the scenario to one operation.
  TSimulador sim;
  int nNF = 600;
  // True only when the engine's DFe exception is thrown. Any other exception propagates out of the
  // case.
  const auto lancou = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EOrvikDFeException&) {
      return true;
    }
    return false;
  };
  const struct {
    std::string nome, controle;
    std::function<void()> verificar;
  } casos[] = {
      {"denial", "cenario=denegar\n",
       [&] {
         const std::string p = Protocolo(sim, Nota({.nNF = ++nNF}));
         EXPECT_EQ(Campo(p, "cStat"), "110");
         EXPECT_TRUE(Campo(p, "nProt").has_value());
       }},
      {"rejection", "cenario=rejeitar\ncodigo=539\n",
       [&] {
         const std::string p = Protocolo(sim, Nota({.nNF = ++nNF}));
         EXPECT_EQ(Campo(p, "cStat"), "539");
         EXPECT_FALSE(Campo(p, "nProt").has_value());
       }},
      {"lot rejection", "cenario=rejeitar-lote\ncodigo=108\nservico=NFeAutorizacao4\n",
       [&] {
         const std::string ret = Autorizar(sim, {Nota({.nNF = ++nNF})}, 0);
         EXPECT_EQ(Campo(ret, "cStat"), "108");
         EXPECT_FALSE(Campo(ret, "nRec").has_value());
       }},
      {"HTTP 500 on one receipt query", "cenario=http500\nservico=NFeRetAutorizacao4\nvezes=1\n",
       [&] {
         // The first receipt query gets HTTP 500 because vezes=1. The next query is answered
         // normally, with the protocol's cStat 100.
         const std::string nRec = Campo(Autorizar(sim, {Nota({.nNF = ++nNF})}, 0), "nRec").value_or("");
         EXPECT_EQ(Postar(sim, kRetAutorizacao, ConsReciNFe(nRec)).httpStatus, 500);
         EXPECT_EQ(Campo(ConsultarRecibo(sim, nRec), "cStat", 1), "100");
       }},
      {"lot processed, answer lost", "cenario=http500-processado\nservico=NFeAutorizacao4\nvezes=1\n",
       [&] {
         const TNota nota = Nota({.nNF = ++nNF});
         // The answer is lost as HTTP 500, yet the lot was processed, so the consultation finds
         // the document authorised.
         EXPECT_EQ(Postar(sim, kAutorizacao, Lote({nota}, 1)).httpStatus, 500);
         EXPECT_EQ(Campo(Consultar(sim, nota.chave), "cStat"), "100");
       }},
      {"slow status", "cenario=lento\natraso=600000\nservico=NFeStatusServico4\n",
       [&] { EXPECT_TRUE(lancou([&] { Postar(sim, kStatus, ConsStatServ(), {.timeoutMs = 300}); })); }},
      {"truncated", "cenario=truncado\nservico=NFeStatusServico4\n",
       [&] {
         const auto r = Postar(sim, kStatus, ConsStatServ());
         EXPECT_EQ(r.httpStatus, 200);
         // The body starts like XML but never closes the envelope.
         EXPECT_TRUE(r.body.starts_with("<?xml"));
         EXPECT_EQ(r.body.find("</soap:Envelope>"), std::string::npos);
       }},
      {"interrupted", "cenario=interrompido\nservico=NFeConsultaProtocolo4\n",
       [&] { EXPECT_TRUE(lancou([&] { Postar(sim, kConsulta, ConsSitNFe(Nota({.nNF = ++nNF}).chave)); })); }},
      {"malformed", "cenario=malformado\nservico=NFeStatusServico4\n",
       [&] {
         const auto r = Postar(sim, kStatus, ConsStatServ());
         EXPECT_EQ(r.httpStatus, 200);
         // The body contains no markup at all.
         EXPECT_EQ(r.body.find('<'), std::string::npos) << r.body;
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Controlar(sim, c.controle);
    c.verificar();
  }
  // Back to normal authorising, confirmed by a 107 status.
  Controlar(sim, "cenario=autorizar\n");
  EXPECT_EQ(Campo(Resposta(Postar(sim, kStatus, ConsStatServ()), kStatus), "cStat"), "107");
}

}  // namespace
}  // namespace orvik
