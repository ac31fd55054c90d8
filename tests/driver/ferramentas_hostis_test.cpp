// Hostile and unusual documents given to the real nfe-util executable: each gets
// its message and documented exit code, and none crashes, hangs or shows what an
// entity points at. Documents are signed by the engine with the test certificates.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "banco_teste.h"
#include "driver/ferramentas.h"
#include "engine/engine_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/text.h"
#include "security/dfe_ssl.h"
#include "support/test_certs.h"

// Declared so that posix_spawn below passes this test process's own environment on to each
// nfe-util run.
extern char** environ;

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// stream fails before yielding any character.
std::string Ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode writes CRLF and BOM bytes exactly as given, and truncation means that writing the
// same name twice leaves only the second text.
void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << texto;
}

// Replaces only the first occurrence of de. A missing pattern records a non-fatal failure naming
// it and returns the text unchanged, so a case built on a stale pattern fails visibly instead of
// quietly testing the untouched document.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << de;
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

// codigo keeps -1 also when posix_spawn itself fails, in which case saida and erro stay empty.
struct TResultado {
  int codigo = -1;  // -1: killed by a signal or still running after two minutes
  std::string saida, erro;
};

// Suite fixture built once: a temporary run directory laid out as installed, plus signed documents
// shared by every test through static pointers that TearDownTestSuite frees.
class FerramentasHostisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Heap-allocated because it must outlive each test; it is deleted only after the strings, at
    // the end of the suite.
    dir_ = new teste::TempDir;
    // nfe-util beside its template and the official schemas, as installed.
    fs::copy_file(NFE_UTIL_EXECUTAVEL, dir_->Path() / "nfe-util");
    fs::copy_file(teste::SourceFile("src/danfe/DANFeRetrato.fr3"), dir_->Path() / "DANFeRetrato.fr3");
    // A link, not a copy, so the executable finds the schema packages under Schemas beside it.
    fs::create_directory_symlink(EMISSOR_SCHEMA_DIR, dir_->Path() / "Schemas");

    // The engine only produces the test documents; nfe-util never sees it.
    TOrvikNFe engine;
    test::ConfigurarEngine(engine, test::NovaPasta("ferramentas-hostis"));
    // The NFC-e must carry its qrCode element, because the CDATA case in
    // DanfeAndReescreverReadOnlyWhatTheParserSees edits it.
    engine.Configuracoes().Geral().SetIncluirQRCodeXMLNFCe(true);
    // Model 55 is numbered 7101 and model 65 is numbered 7102; the 7101 reappears in the expected
    // signature messages.
    for (int modelo : {55, 65}) {
      NotaFiscal& nota = engine.NotasFiscais().Add();
      test::PreencherNota(nota.NFe(), modelo, modelo == 55 ? 7101 : 7102);
      // The unsigned text must be taken before Assinar; it is kept only for model 55, so it can be
      // signed again below with another certificate.
      if (modelo == 55) naoAssinada_ = new std::string(nota.GerarXML());
      nota.Assinar();
      (modelo == 55 ? nfe_ : nfce_) = new std::string(nota.XMLAssinado());
      // The infNFe Id is later used to rewrite the reference URI and, through OnlyDigits, to build
      // the expected key.
      if (modelo == 55) id_ = new std::string(nota.NFe().infNFe.ID);
    }
    // The same document signed with another company's certificate.
    const test::TTestCertificates& certs = test::TestCertificates();
    // Signs the same unsigned text with companyAltName's PFX, so only the certificate differs; the
    // outra-empresa case expects the CNPJ-base mismatch this produces.
    TDFeSSL ssl;
    ssl.SetSSLLib(libOpenSSL);
    ssl.SetArquivoPFX(certs.companyAltName.pfxPath);
    ssl.SetSenha(test::TTestCertificates::kPfxPassword);
    outraEmpresa_ = new std::string(ssl.Assinar(*naoAssinada_, "NFe", "infNFe"));
    // ca_ is the test CA; outraCa_ is untrustedServer's certificate, given as --ca to show a CA
    // file that did not issue the signing certificate.
    ca_ = new std::string(certs.caCertPath);
    outraCa_ = new std::string(certs.untrustedServer.certPath);
  }
  static void TearDownTestSuite() {
    // Deleting a pointer that is still null does nothing, so this also works when SetUpTestSuite
    // stopped early.
    for (std::string* s : {naoAssinada_, nfe_, nfce_, id_, outraEmpresa_, ca_, outraCa_}) delete s;
    delete dir_;
  }

  // Writes the text into the suite directory and returns the path exactly as it will appear on the
  // command line and in the tool's messages.
  static std::string Arquivo(const std::string& nome, const std::string& texto) {
    const fs::path caminho = dir_->Path() / nome;
    Gravar(caminho, texto);
    return caminho.string();
  }

  // Starts the copied nfe-util with args, with stdin from /dev/null and stdout and stderr sent to
  // files. It polls every 20 ms for up to two minutes and kills the child if it is still running
  // then.
  static TResultado Rodar(const std::vector<std::string>& args) {
    // argv[0] is the full path, because posix_spawn, unlike posix_spawnp, does not search PATH.
    std::vector<std::string> copia = {(dir_->Path() / "nfe-util").string()};
    copia.insert(copia.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into copia's buffers, so copia must stay alive until posix_spawn returns.
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string saida = (dir_->Path() / "stdout.txt").string();
    const std::string erro = (dir_->Path() / "stderr.txt").string();
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // stdin is /dev/null, so a tool that tried to read input would get end of file instead of
    // blocking.
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both output files are shared by every run and truncated each time, so runs must stay
    // sequential and each result holds only its own output.
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    TResultado r;
    const int e = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    // On a spawn error no child exists to wait for; codigo stays -1 and the outputs stay empty.
    if (e != 0) return r;
    int status = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // waitpid with WNOHANG returns 0 while the child still runs, so the loop can check the
    // deadline between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limite) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The killed child's real status would say "signalled" anyway; -1 just makes the timeout
        // path explicit for the line below.
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal fails WIFEXITED, so a crash, a timeout and a spawn failure all
    // report -1.
    r.codigo = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.saida = Ler(saida);
    r.erro = Ler(erro);
    return r;
  }

  // C++17 inline statics, so no out-of-class definitions are needed.
  static inline teste::TempDir* dir_ = nullptr;
  static inline std::string *naoAssinada_ = nullptr, *nfe_ = nullptr, *nfce_ = nullptr, *id_ = nullptr;
  static inline std::string *outraEmpresa_ = nullptr, *ca_ = nullptr, *outraCa_ = nullptr;
};

// The Signature element of a signed text.
std::string Assinatura(const std::string& xml) {
  // Takes the first start and end tags; 12 is the length of "</Signature>", so the end tag is
  // included. Both tags must be present.
  const std::size_t ini = xml.find("<Signature");
  const std::size_t fim = xml.find("</Signature>");
  return xml.substr(ini, fim + 12 - ini);
}

// Each case is written to its own file and validated against the schema directory. The test checks
// the exit code, each expected substring in stdout, and that the secret's text appears in neither
// stream.
TEST_F(FerramentasHostisTest, ValidarGivesEachHostileDocumentItsFinding) {
  const std::string segredo = Arquivo("segredo.txt", "SEGREDO-LOCAL-456");
  std::string profundo = "<NFe>";
  // 100000 nested, never-closed <a> elements, expected to be refused as malformed.
  for (int i = 0; i < 100000; ++i) profundo += "<a>";
  std::string itens = *nfe_;
  {
    // The first det element, with 6 added for the length of "</det>", is replaced by 991 copies of
    // itself: one more than the 990 the expected message names.
    const std::size_t ini = itens.find("<det nItem=");
    const std::size_t fim = itens.find("</det>") + 6;
    const std::string det = itens.substr(ini, fim - ini);
    std::string muitos;
    for (int i = 0; i < 991; ++i) muitos += det;
    itens.replace(ini, fim - ini, muitos);
  }
  // A copy of the signed infNFe element, appended after the original so that a single signature
  // covers a document with two infNFe elements.
  const std::string infNFe = nfe_->substr(nfe_->find("<infNFe"), nfe_->find("</infNFe>") + 9 - nfe_->find("<infNFe"));
  struct Caso {
    const char* nome;
    std::string texto;
    int codigo;
    std::vector<std::string> esperadas;
  };
  // Expected texts are substrings of stdout. The first three cases change only things the
  // signature does not cover (whitespace inside a tag, a comment, a BOM and CRLFs) and must still
  // validate.
  const std::vector<Caso> casos = {
      // Legal forms the signature does not see: the document is what it was.
      {"espacos", Trocar(*nfe_, "<infNFe ", "<infNFe" + std::string(30000, ' ') + " "), cfSucesso, {": OK (NF-e 3.10"}},
      {"comentario", Trocar(*nfe_, "<vNF>", "<!--<vNF>1.00</vNF>--><vNF>"), cfSucesso, {": OK (NF-e 3.10"}},
      {"bom-crlf", "\xEF\xBB\xBF" + Trocar(*nfe_, "?>", "?>\r\n") + "\r\n", cfSucesso, {": OK (NF-e 3.10"}},
      // Refused at the entry.
      {"risadas",
       "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><NFe>&g;</NFe>",
       cfDocumento, {": documento: Documento com declaração DOCTYPE não é aceito"}},
      {"entidade-externa",
       "<!DOCTYPE NFe [<!ENTITY s SYSTEM \"file://" + segredo + "\">]>" + Trocar(*nfe_, "<xNome>", "<xNome>&s;"),
       cfDocumento, {": documento: Documento com declaração DOCTYPE não é aceito"}},
      {"profundo", profundo, cfDocumento, {": documento: XML mal formado"}},
      {"truncado", nfe_->substr(0, nfe_->size() / 2), cfDocumento, {": documento: XML mal formado"}},
      {"itens", itens, cfDocumento, {": documento: Documento com mais de 990 itens (det)"}},
      {"grande", Trocar(*nfe_, "</NFe>", "<!--" + std::string(3u << 20, 'x') + "--></NFe>"), cfDocumento,
       {": documento: Documento muito grande: "}},
      {"campo", Trocar(*nfe_, "<xNome>", "<xNome>" + std::string(100000, 'x')), cfDocumento,
       {": documento: Campo <xNome> com 100", "muito acima do tamanho máximo do leiaute"}},
      // The signature pinned to the infNFe read.
      {"dois-infNFe", Trocar(*nfe_, "</infNFe>", "</infNFe>" + infNFe), cfDocumento,
       {": assinatura: Falha na validação da assinatura da nota: 7101 Erro: o documento deve ter exatamente um "
        "elemento infNFe (tem 2)"}},
      {"duas-assinaturas", Trocar(*nfe_, "</NFe>", Assinatura(*nfe_) + "</NFe>"), cfDocumento,
       {": assinatura: Falha na validação da assinatura da nota: 7101 Erro: o documento tem mais de uma assinatura"}},
      {"outra-referencia", Trocar(*nfe_, "URI=\"#" + *id_ + "\"", "URI=\"#outro\""), cfDocumento,
       {"Erro: a referência da assinatura (URI \"#outro\") não é o infNFe lido (Id \"" + *id_ + "\")"}},
      {"outra-transformacao",
       Trocar(*nfe_, "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
              "http://www.w3.org/2000/09/xmldsig#base64"),
       cfDocumento, {"Erro: transformação não admitida na assinatura: http://www.w3.org/2000/09/xmldsig#base64"}},
      {"outra-empresa", *outraEmpresa_, cfDocumento,
       {"Erro: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital (emitente 11222333, certificado "
        "11444777)"}},
  };
  for (const Caso& c : casos) {
    // Failures inside the loop are labelled with the case name.
    SCOPED_TRACE(c.nome);
    const TResultado r =
        Rodar({"validar", "--schemas", EMISSOR_SCHEMA_DIR, Arquivo(std::string(c.nome) + ".xml", c.texto)});
    // On a wrong code, both streams are printed to show what the tool said.
    EXPECT_EQ(r.codigo, c.codigo) << r.saida << r.erro;
    for (const std::string& e : c.esperadas) EXPECT_NE(r.saida.find(e), std::string::npos) << e << "\n" << r.saida;
    // Checked for every case, not just the entity one, since no case may echo the secret file.
    EXPECT_EQ(r.saida.find("SEGREDO"), std::string::npos) << r.saida;
    EXPECT_EQ(r.erro.find("SEGREDO"), std::string::npos) << r.erro;
  }
}

// One run with several files reports each one on its own line. A single failure makes the exit
// code cfDocumento, and without --ca a success says that the chain was not verified.
TEST_F(FerramentasHostisTest, ValidarSaysWhetherTheChainWasCheckedAndReportsEachFile) {
  const std::string bom = Arquivo("cadeia.xml", *nfe_);
  const std::string ruim = Arquivo("cadeia-truncada.xml", nfe_->substr(0, 100));
  const std::string espacos = Arquivo("cadeia-espacos.xml", Trocar(*nfe_, "<infNFe ", "<infNFe" + std::string(30000, ' ') + " "));

  // The broken file sits between two good ones, so its failure must not stop the later file from
  // being reported.
  TResultado r = Rodar({"validar", "--schemas", EMISSOR_SCHEMA_DIR, espacos, ruim, bom});
  EXPECT_EQ(r.codigo, cfDocumento);
  EXPECT_NE(r.saida.find(espacos + ": OK (NF-e 3.10, chave " + OnlyDigits(*id_) +
                         "); cadeia do certificado não verificada (sem --ca)\n"),
            std::string::npos)
      << r.saida;
  EXPECT_NE(r.saida.find(ruim + ":1: documento: XML mal formado"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(bom + ": OK"), std::string::npos) << r.saida;

  // With the issuing CA given, the same document passes and the chain counts as verified.
  r = Rodar({"validar", "--schemas", EMISSOR_SCHEMA_DIR, "--ca", *ca_, bom});
  EXPECT_EQ(r.codigo, cfSucesso) << r.saida;
  EXPECT_NE(r.saida.find(bom + ": OK (NF-e 3.10, chave " + OnlyDigits(*id_) + "); cadeia do certificado verificada\n"),
            std::string::npos)
      << r.saida;

  // With a CA that did not issue the signing certificate, the signature check fails.
  r = Rodar({"validar", "--schemas", EMISSOR_SCHEMA_DIR, "--ca", *outraCa_, bom});
  EXPECT_EQ(r.codigo, cfDocumento) << r.saida;
  EXPECT_NE(r.saida.find(bom + ": assinatura: Falha na validação da assinatura da nota: 7101 Erro: o certificado da "
                               "assinatura não foi emitido por uma AC confiável"),
            std::string::npos)
      << r.saida;

  // A --ca path that is neither a file nor a folder is a usage error, reported on stderr with
  // cfUso.
  r = Rodar({"validar", "--ca", (dir_->Path() / "nada").string(), bom});
  EXPECT_EQ(r.codigo, cfUso) << r.erro;
  EXPECT_NE(r.erro.find("Erro: A opção --ca não indica um arquivo nem uma pasta"), std::string::npos) << r.erro;
}

TEST_F(FerramentasHostisTest, DanfeAndReescreverReadOnlyWhatTheParserSees) {
  const std::string pdf = (dir_->Path() / "hostil.pdf").string();
  // A fake authorisation inside the QR code's CDATA (where the schema's pattern
  // takes anything after the scheme) is text, not a protocol.
  const std::string falso =
      Trocar(*nfce_, "<qrCode><![CDATA[https://",
             "<qrCode><![CDATA[https://<protNFe><infProt><nProt>135999999999999</nProt><cStat>100</cStat>"
             "</infProt></protNFe>");
  // Succeeds only with a warning that there is no protocol, which shows the protNFe inside the
  // CDATA was read as text.
  TResultado r = Rodar({"danfe", Arquivo("qr-falso.xml", falso), "--pdf", pdf, "--sem-banco"});
  EXPECT_EQ(r.codigo, cfSucesso) << r.saida << r.erro;
  EXPECT_NE(r.erro.find("Aviso: documento sem protocolo de autorização"), std::string::npos) << r.erro;

  // The schema is checked before anything is drawn.
  r = Rodar({"danfe", Arquivo("schema.xml", Trocar(*nfe_, "<indPag>0</indPag>", "<indPag>7</indPag>")), "--pdf",
             (dir_->Path() / "schema.pdf").string(), "--sem-banco"});
  EXPECT_EQ(r.codigo, cfDocumento) << r.saida << r.erro;
  EXPECT_NE(r.erro.find("Erro: O documento não confere com o schema da versão 3.10:"), std::string::npos) << r.erro;
  EXPECT_FALSE(fs::exists(dir_->Path() / "schema.pdf"));

  // Both subcommands refuse a DOCTYPE even when its entity is harmless and never used.
  for (const char* sub : {"danfe", "reescrever"}) {
    SCOPED_TRACE(sub);
    r = Rodar({sub, Arquivo("risadas.xml", "<!DOCTYPE a [<!ENTITY x \"1\">]>" + *nfe_)});
    EXPECT_EQ(r.codigo, cfDocumento);
    EXPECT_NE(r.erro.find("Erro: Documento com declaração DOCTYPE não é aceito"), std::string::npos) << r.erro;
  }

  // A comment holding a fake total or item never becomes one.
  r = Rodar({"reescrever", Arquivo("comentario.xml",
                                   Trocar(Trocar(*nfe_, "<vNF>", "<!--<vNF>1.00</vNF>--><vNF>"), "</det>",
                                          "</det><!--<det nItem=\"2\"><prod><cProd>F</cProd></prod></det>-->"))});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  EXPECT_EQ(r.saida.find("<vNF>1.00</vNF>"), std::string::npos);
  EXPECT_EQ(r.saida.find("nItem=\"2\""), std::string::npos);
  // The real vNF from the original document must come through unchanged.
  EXPECT_NE(r.saida.find("<vNF>" + TextBetween(*nfe_, "<vNF>", "</vNF>") + "</vNF>"), std::string::npos) << r.saida;
}

}  // namespace
}  // namespace orvik
