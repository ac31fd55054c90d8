// Exit codes and messages of the real programs "emissor" and "nfe-util" copied
// into a run directory, for what goes wrong before any sale is sent: the command
// line, a config.ini that cannot be read, settings the document needs, a key
// that cannot name a file, certificate files others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "driver/emissao.h"
#include "driver/ferramentas.h"
#include "engine/engine_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "support/processo.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::ExecutarPrograma;
using test::TResultadoProcesso;
using teste::TempDir;

// Written into config.ini. Every test checks that standard error never contains it.
constexpr const char* kSenhaBanco = "segredo-do-banco";

// Writes the bytes with truncation, then sets the mode. The default is owner read and write, i.e.
// 0600.
void Gravar(const fs::path& arquivo, const std::string& texto, fs::perms modo = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
  fs::permissions(arquivo, modo);
}

// Replaces the first occurrence only. A missing pattern records a failure and returns the text
// unchanged.
std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << de;
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

// A run directory: both programs, Schemas, the DANFE template and an endpoint
// table that serves NF-e in SP homologation only.
class TPastaExecucao {
 public:
  // Each program runs from its own copy in the directory. There it finds config.ini, Schemas, the
  // DANFE template and the endpoint table. Schemas is a link rather than a copy. The table holds a
  // single NFe_SP_H section with a status entry.
  TPastaExecucao() {
    const fs::path d = dir_.Path();
    fs::copy_file(EMISSOR_EXECUTAVEL, d / "emissor");
    fs::copy_file(NFE_UTIL_EXECUTAVEL, d / "nfe-util");
    fs::create_directory_symlink(EMISSOR_SCHEMA_DIR, d / "Schemas");
    fs::copy_file(teste::SourceFile("src/danfe/DANFeRetrato.fr3"), d / "DANFeRetrato.fr3");
    Gravar(d / "OrvikNFeServicos.ini", "[NFe_SP_H]\nNfeStatusServico_3.10=https://127.0.0.1:9/ws\n");
  }
  const fs::path& Path() const { return dir_.Path(); }
  // config.ini naming a database that does not exist, with a password.
  void ConfigSemBanco() const {
    // PATH names a file that is never created, so any run that reaches the database fails there.
    Gravar(Path() / "config.ini", "[DADOS]\nPATH=" + (Path() / "nao-existe.fdb").string() +
                                      "\nUSUARIO=SYSDBA\nSENHA=" + kSenhaBanco + "\n");
  }
  TResultadoProcesso Emissor(const std::vector<std::string>& args) const { return Rodar("emissor", args); }
  TResultadoProcesso Util(const std::vector<std::string>& args, const std::vector<std::string>& ambiente = {}) const {
    return Rodar("nfe-util", args, ambiente);
  }

 private:
  // The program's full path is put first, as argv[0]. The environment entries go to
  // ExecutarPrograma unchanged.
  TResultadoProcesso Rodar(const char* programa, std::vector<std::string> args,
                           const std::vector<std::string>& ambiente = {}) const {
    args.insert(args.begin(), (Path() / programa).string());
    return ExecutarPrograma(args, ambiente);
  }
  TempDir dir_;
};

// Each case gets a fresh run directory. The exit code and message are checked, with "<dir>"
// replaced by the directory. The password must not appear. No Dados folder may be created, showing
// the run ended before any database work.
TEST(CodigosSaidaEmissor, CommandLineAndConfigIniProblemsEndBeforeTheDatabase) {
  enum TConfig { cfgSemBanco, cfgPasta, cfgBinario, cfgComBOM };
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    TConfig config;
    int codigo;
    std::string mensagem;  // "<dir>" stands for the run directory
  };
  const Caso casos[] = {
      {"venda não numérica", {"1", "abc"}, cfgSemBanco, csArgumentos, "Erro: 'abc' is not a valid integer value"},
      {"modelo não numérico", {"x", "1"}, cfgSemBanco, csArgumentos, "Erro: 'x' is not a valid integer value"},
      {"argumento a mais", {"1", "2", "3"}, cfgSemBanco, csArgumentos,
       "Erro: Argumentos demais (3). Uso: emissor MODELO VENDA"},
      {"config.ini é uma pasta", {"1", "2"}, cfgPasta, csConfiguracao,
       "Erro: Não foi possível ler as configurações de <dir>/config.ini: não é um arquivo"},
      {"config.ini binário", {"1", "2"}, cfgBinario, csConfiguracao,
       "Erro: Não foi possível ler as configurações de <dir>/config.ini: não é texto (byte de controle na linha 2)"},
      // Read, marca de ordem de bytes included: the database it names is the one missing.
      {"config.ini com BOM", {"1", "2"}, cfgComBOM, csConfiguracao, "<dir>/nao-existe.fdb"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaExecucao pasta;
    const fs::path ini = pasta.Path() / "config.ini";
    switch (c.config) {
      case cfgSemBanco: pasta.ConfigSemBanco(); break;
      case cfgPasta: fs::create_directory(ini); break;
      case cfgBinario: {
        // The literal is split after \x7F because a hex escape would otherwise swallow the
        // following E and F. The embedded NUL is kept because the length comes from sizeof, not
        // strlen.
        const char binario[] = "[DADOS]\n\x7F" "ELF\x02\x01\x01\0\0\0SENHA=x\n";
        Gravar(ini, std::string(binario, sizeof binario - 1));
        break;
      }
      case cfgComBOM:
        // A byte order mark and CRLF line ends must both be read. The expected error is about the
        // missing database, not the file.
        Gravar(ini, "\xEF\xBB\xBF[DADOS]\r\nPATH=" + (pasta.Path() / "nao-existe.fdb").string() + "\r\n");
        break;
    }
    const TResultadoProcesso r = pasta.Emissor(c.args);
    EXPECT_EQ(r.codigo, c.codigo) << r.erro;
    std::string mensagem = c.mensagem;
    // Only the first "<dir>" is replaced; 5 is its length.
    if (const auto p = mensagem.find("<dir>"); p != std::string::npos) mensagem.replace(p, 5, pasta.Path().string());
    EXPECT_NE(r.erro.find(mensagem), std::string::npos) << r.erro;
    EXPECT_EQ(r.erro.find(kSenhaBanco), std::string::npos) << r.erro;
    EXPECT_FALSE(fs::exists(pasta.Path() / "Dados"));
  }
}

// Under umask 022 a plain create would give 0644, so 0600 shows the program sets the mode itself.
// With no arguments, it writes its default config.ini and fails on the default database. The
// built-in password must not appear either.
TEST(CodigosSaidaEmissor, ConfigIniItCreatesIsTheOwnersOnly) {
  TPastaExecucao pasta;
  const mode_t anterior = ::umask(022);
  const TResultadoProcesso r = pasta.Emissor({});
  ::umask(anterior);
  EXPECT_EQ(r.codigo, csConfiguracao) << r.erro;  // the default database does not exist
  struct stat st {};
  ASSERT_EQ(::stat((pasta.Path() / "config.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(r.erro.find("brindacol"), std::string::npos) << r.erro;
}

// The signed documents are built once per suite. They are held as heap strings behind static
// pointers and deleted in TearDownTestSuite.
class CodigosSaidaFerramentas : public ::testing::Test {
 protected:
  // A signed NF-e and a signed NFC-e without QR code (as the emitter's engine writes it).
  static void SetUpTestSuite() {
    TOrvikNFe engine;
    test::ConfigurarEngine(engine, test::NovaPasta("codigos-saida"));
    // QR code left out, so the NFC-e exercises the reprint without CSC.
    engine.Configuracoes().Geral().SetIncluirQRCodeXMLNFCe(false);
    for (int modelo : {55, 65}) {
      NotaFiscal& nota = engine.NotasFiscais().Add();
      // Model 55 gets number 8001 and model 65 gets 8002. Their keys are saved beside the signed
      // XML.
      test::PreencherNota(nota.NFe(), modelo, modelo == 55 ? 8001 : 8002);
      nota.Assinar();
      (modelo == 55 ? nfe_ : nfce_) = new std::string(nota.XMLAssinado());
      (modelo == 55 ? chave55_ : chave65_) = new std::string(nota.NumID());
    }
  }
  static void TearDownTestSuite() {
    for (std::string* s : {nfe_, nfce_, chave55_, chave65_}) delete s;
  }
  static inline std::string* nfe_ = nullptr;
  static inline std::string* nfce_ = nullptr;
  static inline std::string* chave55_ = nullptr;
  static inline std::string* chave65_ = nullptr;
};

TEST_F(CodigosSaidaFerramentas, DocumentAndSettingsProblemsAreNotPrintingFailures) {
  TPastaExecucao pasta;
  const fs::path d = pasta.Path();
  Gravar(d / "nfe.xml", *nfe_);
  Gravar(d / "nfce.xml", *nfce_);
  // The key is cut to 43 characters and written back into the Id. Its error shows the short key.
  const std::string chaveCurta = chave55_->substr(0, 43);
  Gravar(d / "chave-ruim.xml", Trocar(*nfe_, "Id=\"NFe" + *chave55_ + "\"", "Id=\"NFe" + chaveCurta + "\""));
  // A copy of the program with Schemas but no DANFE template beside it.
  fs::create_directory(d / "sem-modelo");
  fs::copy_file(d / "nfe-util", d / "sem-modelo" / "nfe-util");
  fs::create_directory_symlink(EMISSOR_SCHEMA_DIR, d / "sem-modelo" / "Schemas");
  const std::string pdfs = (d / "pdfs").string();
  fs::create_directory(pdfs);

  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    int codigo;
    std::string erro;
  };
  const Caso casos[] = {
      {"duas chaves", {"chave", "1", "2"}, cfUso, "Erro: Informe uma só chave (foram informados 2)"},
      {"chave que não dá nome de arquivo", {"danfe", (d / "chave-ruim.xml").string(), "--pdf", pdfs, "--sem-banco"},
       // refused by the schema check before the key could name a file
       cfDocumento, "NFe" + chaveCurta},
      {"UF sem seção de NFC-e na tabela", {"danfe", (d / "nfce.xml").string(), "--pdf", pdfs, "--sem-banco"},
       cfConfiguracao, "Erro: Sessão \"NFCe_SP_H\", não encontrada"},
      {"sem o modelo do DANFE",
       {(d / "sem-modelo" / "nfe-util").string(), "danfe", (d / "nfe.xml").string(), "--pdf", pdfs, "--sem-banco"},
       cfConfiguracao, "DANFeRetrato.fr3"},
      {"PDF que não pode ser gravado",
       {"danfe", (d / "nfe.xml").string(), "--pdf", (d / "nao" / "existe" / "x.pdf").string(), "--sem-banco"},
       cfImpressao, "Erro: "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A first argument with a path is another copy of the program.
    const TResultadoProcesso r = c.args[0].front() == '/' ? ExecutarPrograma(c.args) : pasta.Util(c.args);
    EXPECT_EQ(r.codigo, c.codigo) << r.erro;
    EXPECT_NE(r.erro.find(c.erro), std::string::npos) << r.erro;
    // No case may print the success line.
    EXPECT_EQ(r.saida.find("DANFE gravado em"), std::string::npos) << r.saida;
  }
  // No case left a PDF behind.
  EXPECT_TRUE(fs::is_empty(pdfs));
}

TEST_F(CodigosSaidaFerramentas, StoredNFCeIsReprintedWithoutCsc) {
  // The table of the run directory with the NFC-e consultation address of SP.
  TPastaExecucao pasta;
  const fs::path d = pasta.Path();
  // Replaces the table with an NFC-e SP homologation section holding the consultation and QR code
  // addresses, so the stored NFC-e can be rendered.
  Gravar(d / "OrvikNFeServicos.ini",
         "[NFCe_SP_H]\nURL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica\n"
         "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx\n");
  Gravar(d / "nfce.xml", *nfce_);
  const TResultadoProcesso r = pasta.Util({"danfe", (d / "nfce.xml").string(), "--pdf", d.string(), "--sem-banco"});
  EXPECT_EQ(r.codigo, cfSucesso) << r.erro;
  // The PDF is named after the NFC-e key plus "-nfe.pdf", inside the --pdf folder.
  const fs::path pdf = d / (*chave65_ + "-nfe.pdf");
  EXPECT_EQ(r.saida, "DANFE gravado em " + pdf.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(pdf));
  // The missing QR code is a warning on standard error, not a failure.
  EXPECT_NE(r.erro.find("Aviso: a NFC-e não traz o QR Code e o CSC não está nas configurações; o DANFE sai sem o "
                        "QR Code."),
            std::string::npos)
      << r.erro;
}

// Each case runs status and must end with cfConfiguracao. The password comes from NFE_UTIL_SENHA
// and must never be echoed.
TEST_F(CodigosSaidaFerramentas, StatusSettingsAndCertificateFilesAreSettingsProblems) {
  const auto& certs = test::TestCertificates();
  TPastaExecucao pasta;
  const fs::path d = pasta.Path();
  const fs::perms aberto = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
  // The 0600 certificate, used where only the missing production section should fail.
  Gravar(d / "empresa.pfx", certs.company.pfxBytes);
  Gravar(d / "aberto.pfx", certs.company.pfxBytes, aberto);
  Gravar(d / "senha-aberta.pfx", certs.company.pfxBytes);
  // The certificate stays 0600, but the password file beside it is readable by others. The error
  // must name that file.
  Gravar(d / "senha-aberta.pfx.senha", std::string(test::TTestCertificates::kPfxPassword) + "\n", aberto);
  const std::string mensagemAberto = " pode ser lido por outros usuários; o repositório de certificados deve ser "
                                     "acessível somente ao dono (chmod 600)";
  struct Caso {
    const char* nome;
    std::string certificado, ambiente;
    std::string erro;
  };
  // Ambiente "1" asks for production, which has no NFe_SP_P section in the table; "2" is
  // homologation.
  const Caso casos[] = {
      {"produção sem seção na tabela", "empresa.pfx", "1", "Erro: Sessão \"NFe_SP_P\", não encontrada"},
      {"PKCS#12 legível por outros", "aberto.pfx", "2", "O arquivo " + (d / "aberto.pfx").string() + mensagemAberto},
      {"senha legível por outros", "senha-aberta.pfx", "2",
       "O arquivo " + (d / "senha-aberta.pfx.senha").string() + mensagemAberto},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const TResultadoProcesso r =
        pasta.Util({"status", "--sem-banco", "--certificado", (d / c.certificado).string(), "--uf", "SP",
                    "--ambiente", c.ambiente},
                   {std::string("NFE_UTIL_SENHA=") + test::TTestCertificates::kPfxPassword});
    EXPECT_EQ(r.codigo, cfConfiguracao) << r.erro;
    EXPECT_NE(r.erro.find(c.erro), std::string::npos) << r.erro;
    // The certificate password must not appear in any error text.
    EXPECT_EQ(r.erro.find(test::TTestCertificates::kPfxPassword), std::string::npos) << r.erro;
  }
}

}  // namespace
}  // namespace orvik
