// End-to-end emission against the local authority simulator (sefaz-simulador as
// a child process): the engine, set up as the emission driver sets it, signs,
// validates, sends and polls over real HTTPS on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "fiscal/timezone.h"
#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "security/https_transport.h"
#include "support/simulador_processo.h"
#include "support/test_certs.h"
#include "webservices/nfe_webservices.h"

namespace orvik {
namespace {

using test::TestCertificates;
using test::TTestCertificates;

// --- the simulator process ------------------------------------------------------

class TSimulador : public test::TSimuladorProcesso {
 public:
  // The simulator executable comes from the SEFAZ_SIMULADOR build macro and runs as a child
  // process through TSimuladorProcesso.
  TSimulador() : TSimuladorProcesso(SEFAZ_SIMULADOR) {}
};

// --- checks of the saved files -----------------------------------------------------

// Errors of validating the file against an official schema with libxml2 ("" = valid).
std::string ErrosDeSchema(const std::string& arquivo, const std::string& schema) {
  // One deleter with an overload per libxml2 type, so each unique_ptr frees its object with the
  // matching function. Locals are destroyed in reverse order: vctx and doc first, then the schema,
  // then its parser context.
  struct Libera {
    void operator()(xmlSchemaParserCtxt* p) const noexcept { xmlSchemaFreeParserCtxt(p); }
    void operator()(xmlSchema* p) const noexcept { xmlSchemaFree(p); }
    void operator()(xmlSchemaValidCtxt* p) const noexcept { xmlSchemaFreeValidCtxt(p); }
    void operator()(xmlDoc* p) const noexcept { xmlFreeDoc(p); }
  };
  const std::unique_ptr<xmlSchemaParserCtxt, Libera> pctx(
      xmlSchemaNewParserCtxt((std::string(EMISSOR_SCHEMA_DIR) + "/" + schema).c_str()));
  const std::unique_ptr<xmlSchema, Libera> xsd(xmlSchemaParse(pctx.get()));
  if (!xsd) return "schema not loaded: " + schema;
  // XML_PARSE_NONET keeps the parser from fetching anything over the network while reading the
  // file.
  const std::unique_ptr<xmlDoc, Libera> doc(xmlReadFile(arquivo.c_str(), nullptr, XML_PARSE_NONET));
  if (!doc) return "not well-formed: " + arquivo;
  const std::unique_ptr<xmlSchemaValidCtxt, Libera> vctx(xmlSchemaNewValidCtxt(xsd.get()));
  std::string erros;
  // Each validation error's message is appended to erros through the context pointer, with no
  // separator added.
  xmlSchemaSetValidStructuredErrors(
      vctx.get(), [](void* ctx, xmlErrorPtr e) { *static_cast<std::string*>(ctx) += e->message; }, &erros);
  // A failed validation that produced no message still returns "invalid", so "" always means the
  // file validated.
  if (xmlSchemaValidateDoc(vctx.get(), doc.get()) != 0 && erros.empty()) erros = "invalid";
  return erros;
}

// `xmlsec1 --verify` of the file's infNFe signature, trusting the test CA;
// returns its exit status (0 = verified) with the output in `saida`.
int Xmlsec1Verify(const std::string& arquivo, std::string& saida) {
  // --id-attr declares the Id attribute of infNFe in the NF-e namespace as an XML ID, so the
  // signature's same-document reference can resolve. stderr is merged into the captured output.
  const std::string comando =
      "xmlsec1 --verify --enabled-reference-uris same-doc"
      " --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe --trusted-pem '" +
      TestCertificates().caCertPath + "' '" + arquivo + "' 2>&1";
  FILE* pipe = ::popen(comando.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 512> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) saida.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // A child that did not exit normally, for example one killed by a signal, is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the text between the first <tag> and the next </tag>, or "" when the opening tag is
// absent. For "<cStat>103</cStat>", p = 0 and inicio = 0 + 5 + 2 = 7, giving "103". Attributes on
// the tag are not matched.
std::string Campo(const std::string& xml, const std::string& tag) {
  const std::size_t p = xml.find("<" + tag + ">");
  if (p == std::string::npos) return "";
  const std::size_t inicio = p + tag.size() + 2;
  return xml.substr(inicio, xml.find("</" + tag + ">", inicio) - inicio);
}

// A port of 127.0.0.1 that nothing listens on.
int PortaFechada() {
  // Binding to port 0 (sin_port is zeroed) lets the kernel choose a free port. getsockname reads
  // that port back, and close releases it, so nothing listens there afterwards.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// --- the engine as the driver sets it up --------------------------------------------

// The built-in endpoint table with every address of the SP homologation
// sections (NF-e and NFC-e) pointed at https://127.0.0.1:<porta>/ws/<Servico>.asmx.
std::string TabelaApontadaPara(int porta) {
  std::istringstream in(test::LerArquivo(std::string(EMISSOR_SOURCE_DIR) + "/src/webservices/OrvikNFeServicos.ini"));
  const std::regex endereco(R"(^([A-Za-z0-9]+)_(\d+\.\d+)=https?://.*$)");
  std::string linha, secao, out;
  int trocadas = 0;
  while (std::getline(in, linha)) {
    // A trailing '\r' from CRLF files is dropped so both the section comparison and the regex's $
    // match.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // secao holds the last header seen. Header lines never match the address pattern.
    if (linha.starts_with("[")) secao = linha;
    std::smatch m;
    if ((secao == "[NFe_SP_H]" || secao == "[NFCe_SP_H]") && std::regex_match(linha, m, endereco)) {
      linha = m[1].str() + "_" + m[2].str() + "=https://127.0.0.1:" + std::to_string(porta) + "/ws/" +
              m[1].str() + ".asmx";
      ++trocadas;
    }
    out += linha + "\n";
  }
  // Fewer than six rewrites means the SP homologation sections were not found. The test fails here
  // rather than run with addresses that were not redirected.
  if (trocadas < 6) throw std::runtime_error("endpoint table: SP homologation sections not found");
  return out;
}

// The engine is owned here. nota points into the engine's note list and is valid only while engine
// lives. operator* and operator-> forward to the engine, so m->Enviar(...) works.
struct TMotor {
  std::string pasta;
  std::unique_ptr<TOrvikNFe> engine;
  NotaFiscal* nota = nullptr;

  TOrvikNFe& operator*() const { return *engine; }
  TOrvikNFe* operator->() const { return engine.get(); }
  std::string ArquivoNota() const { return nota->CalcularNomeArquivoCompleto(); }
};

struct TOpcoesMotor {
  int porta = 0;
  int modelo = 55;
  bool confiarNoServidor = true;  // ArquivoCA = the test CA
  int tentativas = 5;
  int timeOut = 5000;
};

TMotor MotorComoDriver(const std::string& nome, const TOpcoesMotor& o) {
  // Shared across every engine built in the process and incremented before use, so notes get 101,
  // 102, ... and never share a number.
  static int numero = 100;
  TMotor m;
  m.pasta = test::NovaPasta(nome);
  // The redirected table is written into the test's folder, and IniServicos below points at it.
  std::ofstream(m.pasta + "OrvikNFeServicos.ini", std::ios::binary) << TabelaApontadaPara(o.porta) << std::flush;
  m.engine = CriarOrvikNFe1();
  TConfiguracoesNFe& conf = m.engine->Configuracoes();
  const TTestCertificates& certs = TestCertificates();
  conf.Geral().SetSSLLib(libOpenSSL);
  conf.Certificados().SetArquivoPFX(certs.company.pfxPath);
  conf.Certificados().SetSenha(TTestCertificates::kPfxPassword);
  conf.Geral().SetFormaEmissao(teNormal);
  conf.Geral().SetSalvar(true);
  conf.Arquivos().SetPathSalvar(m.pasta);
  conf.Arquivos().SetIniServicos(m.pasta + "OrvikNFeServicos.ini");
  conf.Geral().SetIdCSC("1");
  conf.Geral().SetCSC("CSC-TESTE-123");
  conf.Geral().SetModeloDF(o.modelo == 65 ? moNFCe : moNFe);
  conf.Geral().SetVersaoDF(ve310);
  conf.Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  conf.Geral().SetExibirErroSchema(false);
  conf.Geral().SetFormatoAlerta("Campo:%DESCRICAO% - %MSG%");
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAmbiente(taHomologacao);
  // A fixed -03:00 offset keeps the emission time independent of the host's zone.
  conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  // Short waits of the tests.
  conf.WebServices().SetAguardarConsultaRet(0);
  conf.WebServices().SetIntervaloTentativas(0);  // the minimum, 1000 ms
  conf.WebServices().SetTentativas(o.tentativas);
  conf.WebServices().SetTimeOut(o.timeOut);
  conf.WebServices().SetSalvar(true);
  // Without the test CA, server verification (checked just below to be on by default) rejects the
  // simulator's certificate. The untrusted-server case depends on that.
  if (o.confiarNoServidor) m.engine->SSL().SetArquivoCA(certs.caCertPath);
  if (!m.engine->SSL().VerificarServidor()) throw std::runtime_error("server check off by default");

  // The note is added after configuration and filled for the chosen model with the next number.
  m.nota = &m.engine->NotasFiscais().Add();
  test::PreencherNota(m.nota->NFe(), o.modelo, ++numero);
  return m;
}

// The driver's road up to the send: sign (the signed file is saved), validate.
void AssinarEValidar(TMotor& m) {
  // Signing comes before validation. Because Salvar is on, the signed file must already be on disk
  // when these calls return.
  m->NotasFiscais().Assinar();
  m->NotasFiscais().Validar();
  ASSERT_TRUE(test::ArquivoExiste(m.ArquivoNota())) << m.ArquivoNota();
}

// Returns the engine's exception message, or the sentinel when Enviar does not raise.
std::string MensagemDeEnviar(TMotor& m, const std::string& lote) {
  try {
    m->Enviar(lote, false);
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Nothing done before the failure is lost: the signed NF-e is still on disk,
// unchanged in kind (no nfeProc) and its signature verifies.
void EsperarNotaAssinadaIntacta(TMotor& m) {
  const std::string arquivo = m.ArquivoNota();
  ASSERT_TRUE(test::ArquivoExiste(arquivo)) << arquivo;
  const std::string xml = test::LerArquivo(arquivo);
  EXPECT_EQ(xml.find("<nfeProc"), std::string::npos);
  EXPECT_NE(xml.find("<Signature"), std::string::npos);
  EXPECT_EQ(ErrosDeSchema(arquivo, "nfe_v3.10.xsd"), "");
  std::string saida;
  EXPECT_EQ(Xmlsec1Verify(arquivo, saida), 0) << saida;
  // The note must not be marked as confirmed after a failed send.
  EXPECT_FALSE(m.nota->Confirmada());
}

// --- the suite: one simulator for all tests -------------------------------------------

class SimuladorE2E : public ::testing::Test {
 protected:
  // One simulator child serves the whole suite. Controlar switches its scenario between tests, and
  // the simulator's log is printed only for failing tests.
  static void SetUpTestSuite() { sim_ = std::make_unique<TSimulador>(); }
  static void TearDownTestSuite() { sim_.reset(); }
  void TearDown() override {
    if (HasFailure()) std::cerr << "--- simulator log ---\n" << sim_->Log();
  }

  static TOpcoesMotor Opcoes(int modelo = 55) {
    TOpcoesMotor o;
    // Every engine points at the running simulator's port unless a test replaces it.
    o.porta = sim_->Porta();
    o.modelo = modelo;
    return o;
  }

  static inline std::unique_ptr<TSimulador> sim_;
};

// Authorised NF-e and NFC-e: nfeProc files valid against procNFe, signature
// verified by xmlsec1, request and answer files under the lot and receipt names.
TEST_F(SimuladorE2E, AuthorisedDocumentsAreSavedAsValidSignedNfeProc) {
  for (const int modelo : {55, 65}) {
    SCOPED_TRACE(modelo);
    // processamento=2 makes the first receipt query answer 105 and the second 104, which the
    // Consultas check below relies on.
    sim_->Controlar("cenario=autorizar\nprocessamento=2\n");
    TOpcoesMotor o = Opcoes(modelo);
    TMotor m = MotorComoDriver("autorizada-" + std::to_string(modelo), o);
    // The QR code is put into the XML only for NFC-e.
    if (modelo == 65) m->Configuracoes().Geral().SetIncluirQRCodeXMLNFCe(true);
    AssinarEValidar(m);
    const std::string lote = modelo == 55 ? "12" : "13";
    ASSERT_TRUE(m->Enviar(lote, false)) << m->WebServices().Retorno().Msg();

    NotaFiscal& nota = *m.nota;
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_EQ(nota.NFe().procNFe.cStat, 100);
    EXPECT_EQ(nota.NFe().procNFe.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_TRUE(std::regex_match(nota.NFe().procNFe.nProt, std::regex(R"(\d{15})"))) << nota.NFe().procNFe.nProt;
    // The protocol's digVal must match the digest of the signature the engine produced.
    EXPECT_EQ(nota.NFe().procNFe.digVal, nota.NFe().signature.DigestValue);
    EXPECT_EQ(m->WebServices().Retorno().Consultas(), 2) << "one 105, then 104";

    const std::string arquivo = m.ArquivoNota();
    const std::string proc = test::LerArquivo(arquivo);
    EXPECT_TRUE(proc.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc")) << proc.substr(0, 120);
    // The saved file and XMLOriginal are the same bytes, starting with the declaration followed
    // directly by nfeProc.
    EXPECT_EQ(proc, nota.XMLOriginal());
    EXPECT_EQ(ErrosDeSchema(arquivo, "procNFe_v3.10.xsd"), "");
    std::string saida;
    EXPECT_EQ(Xmlsec1Verify(arquivo, saida), 0) << saida;
    if (modelo == 65) {
      EXPECT_NE(proc.find("<qrCode>"), std::string::npos);
    }

    // Lot files under the lot number, query files under the receipt number.
    const std::string recibo = m->WebServices().Enviar().Recibo();
    ASSERT_TRUE(std::regex_match(recibo, std::regex(R"(\d{15})"))) << recibo;
    EXPECT_EQ(m->WebServices().Retorno().Recibo(), recibo);
    const std::string envLot = test::LerArquivo(m.pasta + lote + "-env-lot.xml");
    EXPECT_NE(envLot.find("<idLote>" + lote + "</idLote>"), std::string::npos);
    EXPECT_NE(envLot.find("Id=\"NFe" + nota.NumID() + "\""), std::string::npos);
    const std::string rec = test::LerArquivo(m.pasta + lote + "-rec.xml");
    EXPECT_EQ(Campo(rec, "cStat"), "103");
    EXPECT_EQ(Campo(rec, "nRec"), recibo);
    EXPECT_EQ(ErrosDeSchema(m.pasta + lote + "-rec.xml", "retEnviNFe_v3.10.xsd"), "");
    const std::string pedRec = test::LerArquivo(m.pasta + recibo + "-ped-rec.xml");
    EXPECT_NE(pedRec.find("<consReciNFe"), std::string::npos);
    EXPECT_EQ(Campo(pedRec, "nRec"), recibo);
    EXPECT_EQ(ErrosDeSchema(m.pasta + recibo + "-ped-rec.xml", "consReciNFe_v3.10.xsd"), "");
    const std::string proRec = test::LerArquivo(m.pasta + recibo + "-pro-rec.xml");
    EXPECT_EQ(Campo(proRec, "cStat"), "104") << "the last query overwrote the 105 answer";
    EXPECT_EQ(Campo(proRec, "chNFe"), nota.NumID());
    EXPECT_EQ(ErrosDeSchema(m.pasta + recibo + "-pro-rec.xml", "retConsReciNFe_v3.10.xsd"), "");
    // Each request and answer also has a SOAP envelope file saved next to it.
    for (const std::string& soap : {lote + "-env-lot-soap.xml", lote + "-rec-soap.xml",
                                    recibo + "-ped-rec-soap.xml", recibo + "-pro-rec-soap.xml"})
      EXPECT_NE(test::LerArquivo(m.pasta + soap).find("Envelope"), std::string::npos) << soap;
  }
}

// A denial (110) is a processed document: nfeProc kept, Enviar true, the
// document's status and reason tell the caller.
TEST_F(SimuladorE2E, DenialKeepsTheNfeProcWithTheReason) {
  sim_->Controlar("cenario=denegar\nprocessamento=1\n");
  TMotor m = MotorComoDriver("denegada", Opcoes());
  AssinarEValidar(m);
  // A denial still returns true from Enviar. The outcome is read from cStat 110 and the reason.
  EXPECT_TRUE(m->Enviar("20", false));
  EXPECT_EQ(m.nota->NFe().procNFe.cStat, 110);
  EXPECT_EQ(m.nota->Msg(), "Uso Denegado : Irregularidade fiscal do emitente");
  EXPECT_EQ(m->WebServices().Retorno().Msg(), "Uso Denegado : Irregularidade fiscal do emitente");
  const std::string arquivo = m.ArquivoNota();
  EXPECT_NE(test::LerArquivo(arquivo).find("<cStat>110</cStat>"), std::string::npos);
  EXPECT_EQ(ErrosDeSchema(arquivo, "procNFe_v3.10.xsd"), "");
  std::string saida;
  EXPECT_EQ(Xmlsec1Verify(arquivo, saida), 0) << saida;
}

// A reason with an escaped ampersand survives into a well-formed nfeProc.
TEST_F(SimuladorE2E, ReasonWithAmpersandGivesWellFormedNfeProc) {
  // The reason contains a raw '&'. The note's Msg keeps it as '&', while the nfeProc text holds
  // "&amp;" and stays valid against the schema.
  sim_->Controlar(
      "cenario=denegar\ncodigo=301\nmotivo=Uso Denegado: Irregularidade fiscal do emitente & destinatario\n"
      "processamento=1\n");
  TMotor m = MotorComoDriver("e-comercial", Opcoes());
  AssinarEValidar(m);
  EXPECT_TRUE(m->Enviar("21", false));
  EXPECT_EQ(m.nota->NFe().procNFe.cStat, 301);
  EXPECT_EQ(m.nota->Msg(), "Uso Denegado: Irregularidade fiscal do emitente & destinatario");
  EXPECT_NE(m.nota->XMLOriginal().find("emitente &amp; destinatario"), std::string::npos);
  EXPECT_EQ(ErrosDeSchema(m.ArquivoNota(), "procNFe_v3.10.xsd"), "");
}

// Failures after the document was signed and saved: the message of the
// engine, the signed file untouched, the lot request on disk.
TEST_F(SimuladorE2E, FailuresReportTheirMessageAndKeepTheSignedDocument) {
  const struct {
    const char* nome;
    const char* controle;
    int tentativas, timeOut;
    // Each part is searched from where the previous part was found, so the parts must appear in
    // this order. Once a part is missing, pos is npos and every later part is reported as missing
    // too.
    std::vector<std::string> mensagem;  // parts expected in the message, in order
    int cStatDocumento;                 // protocol stored on the document (0: none)
    int consultas = 0;                  // receipt queries made
  } casos[] = {
      {"rejeitada", "cenario=rejeitar\ncodigo=539\nprocessamento=1\n", 5, 5000,
       {"Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso", "Nota(s) não confirmadas:\r\n",
        "->Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso\r\n"},
       539, 1},
      // Tentativas 1: two queries, both 105.
      {"em-processamento", "cenario=autorizar\nprocessamento=3\n", 1, 5000, {"Lote em processamento"}, 0, 2},
      {"http500", "cenario=http500\nprocessamento=1\n", 5, 5000, {"Erro Interno: ", "\r\nErro HTTP: 500"}, 0},
      // An answer held back far longer than the time-out: only the time-out ends the post.
      {"lenta", "cenario=lento\natraso=600000\nprocessamento=1\n", 5, 500, {"Erro Interno: ", "Erro HTTP: 0"}, 0},
      // An answer without its result element leaves the service without status
      // or reason: the engine says so instead of raising an empty message.
      {"malformada", "cenario=malformado\nprocessamento=1\n", 5, 5000,
       {"Resposta do WebService sem status (cStat)"}, 0},
      {"truncada", "cenario=truncado\nprocessamento=1\n", 5, 5000, {"Resposta do WebService sem status (cStat)"},
       0},
  };
  // Each case uses its own lot number (31, 32, ...) so the env-lot files of different cases do not
  // collide.
  int lote = 30;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    sim_->Controlar(c.controle);
    TOpcoesMotor o = Opcoes();
    o.tentativas = c.tentativas;
    o.timeOut = c.timeOut;
    TMotor m = MotorComoDriver(c.nome, o);
    AssinarEValidar(m);
    const std::string idLote = std::to_string(++lote);
    const std::string msg = MensagemDeEnviar(m, idLote);
    std::cout << "[" << c.nome << "] " << msg << "\n";
    EXPECT_NE(msg, "(no exception)");
    std::size_t pos = 0;
    for (const std::string& parte : c.mensagem) {
      pos = msg.find(parte, pos);
      EXPECT_NE(pos, std::string::npos) << "\"" << parte << "\" in \"" << msg << "\"";
    }
    // Only the rejection stores a protocol on the document, and only the two polling cases report
    // receipt queries.
    EXPECT_EQ(m.nota->NFe().procNFe.cStat, c.cStatDocumento);
    EXPECT_EQ(m->WebServices().Retorno().Consultas(), c.consultas);
    EXPECT_TRUE(test::ArquivoExiste(m.pasta + idLote + "-env-lot.xml"));
    EsperarNotaAssinadaIntacta(m);
  }
  // The last scenario would otherwise stay active for the tests that follow.
  sim_->Controlar("cenario=autorizar\nprocessamento=1\n");
}

TEST_F(SimuladorE2E, ClosedPortAndUntrustedServerFailBeforeAnyAnswer) {
  // The control answer is taken before and after both cases. Equal answers mean the simulator saw
  // no SOAP request from either case.
  const std::string antes = sim_->Controlar("");
  struct {
    const char* nome;
    bool fechada, confiar;
  } casos[] = {{"porta-fechada", true, true}, {"servidor-nao-confiavel", false, false}};
  int lote = 40;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TOpcoesMotor o = Opcoes();
    // The redirected table then points at a port nothing listens on, while the simulator keeps
    // running.
    if (c.fechada) o.porta = PortaFechada();
    o.confiarNoServidor = c.confiar;
    TMotor m = MotorComoDriver(c.nome, o);
    AssinarEValidar(m);
    const std::string idLote = std::to_string(++lote);
    const std::string msg = MensagemDeEnviar(m, idLote);
    std::cout << "[" << c.nome << "] " << msg << "\n";
    EXPECT_NE(msg.find("Erro Interno: "), std::string::npos) << msg;
    EXPECT_NE(msg.find("Erro HTTP: 0"), std::string::npos) << msg;
    EXPECT_TRUE(test::ArquivoExiste(m.pasta + idLote + "-env-lot.xml"));
    // The lot request was written, but no answer file exists because the failure happened before
    // any answer arrived.
    EXPECT_FALSE(test::ArquivoExiste(m.pasta + idLote + "-rec.xml"));
    EsperarNotaAssinadaIntacta(m);
  }
  EXPECT_EQ(sim_->Controlar(""), antes) << "no SOAP request reached the simulator";
}

}  // namespace
}  // namespace orvik
