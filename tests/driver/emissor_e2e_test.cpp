// End-to-end tests of the emitter: the real "emissor" program copied into a run
// directory with config.ini, a real Firebird database file, the schemas, the DANFE
// template and an endpoint file pointing at sefaz-simulador over HTTPS. Runs as
// the point of sale starts it (no terminal) and checks exit codes, files and rows.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "driver/criar_banco.h"
#include "driver/emissao.h"
#include "driver/ferramentas.h"
#include "driver/fb_client.h"
#include "fiscal/timezone.h"
#include "support/processo.h"
#include "support/simulador_processo.h"
#include "support/test_certs.h"
#include "venda_clonada.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::TestCertificates;
using teste::SourceFile;
using teste::TempDir;

constexpr const char* kCNPJTeste = "11222333000181";
// The CSC of the demonstration settings (NFE_TOKEN is its identifier, NFE_IDTOKEN the token).
constexpr const char* kIdCSC = "000001";
constexpr const char* kCSC = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kURLQRCode =
    "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx";

std::string Ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << texto;
}

// sefaz-simulador as a child process on a port of its choosing, checking the
// NFC-e QR code with the demonstration CSC as an authority does.
std::vector<std::string> ComQRCode(std::vector<std::string> opcoes) {
  opcoes.insert(opcoes.end(), {"--exigir-qrcode", "1", "--csc", kCSC, "--id-csc", "1"});
  return opcoes;
}

class TSimulador : public test::TSimuladorProcesso {
 public:
  explicit TSimulador(const std::vector<std::string>& opcoes = {})
      : TSimuladorProcesso(SEFAZ_SIMULADOR, ComQRCode(opcoes)) {}
};

// What the program wrote to standard error are its message boxes.
using TExecucao = test::TResultadoProcesso;

struct TLinhaMovimento {
  std::string chave, status, protocolo, recibo, lote;
  int tipoEmiss = -1;
  bool temData = false;
};

// One run directory for the whole suite: executable copy, Schemas, template,
// config.ini, database. Each test clones a demo sale under a new id and number.
class EmissorE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& certs = TestCertificates();
    dir_ = new TempDir;
    const fs::path d = dir_->Path();
    fs::copy_file(EMISSOR_EXECUTAVEL, d / "emissor");
    fs::permissions(d / "emissor", fs::perms::owner_all);
    fs::copy_file(NFE_UTIL_EXECUTAVEL, d / "nfe-util");
    fs::permissions(d / "nfe-util", fs::perms::owner_all);
    fs::create_directory_symlink(EMISSOR_SCHEMA_DIR, d / "Schemas");
    fs::copy_file(SourceFile("src/danfe/DANFeRetrato.fr3"), d / "DANFeRetrato.fr3");

    TCriacaoBanco criacao;
    criacao.Conexao = teste::ParamsFor((d / "Dados" / "DADOS.FDB").string());
    criacao.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    // The layout 3.10 road (the demo store is on 4.00, which has its own suite).
    criacao.ConfigNFe = {{"NFE_PATH_ARQUIVO", (d / "NFe").string()},
                         {"NFE_PATH_CERTF", certs.company.pfxPath},
                         {"NFE_SENHA_CERTF", test::TTestCertificates::kPfxPassword},
                         {"NFE_SERIE_CERTF", ""},
                         {"NFE_VERSAODF", "2"}};
    CriarBancoDados(criacao);
    Sql("update empresa set cnpj = '" + std::string(kCNPJTeste) + "'");
    Sql("update config_nfe set cnpj = '" + std::string(kCNPJTeste) + "'");

    Gravar(d / "config.ini", "[DADOS]\nPATH=" + (d / "Dados" / "DADOS.FDB").string() +
                                 "\nUSUARIO=SYSDBA\nSENHA=brindacol\n[NFE]\nARQUIVO_CA=" + certs.caCertPath + "\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path Dir() { return dir_->Path(); }
  static fs::path PastaNFe() { return Dir() / "NFe"; }

  static TFbConnectionParams Params() { return teste::ParamsFor((Dir() / "Dados" / "DADOS.FDB").string()); }

  // Runs statements on a connection of its own, closed before the program runs.
  static void Sql(const std::string& sql) {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecSQL();
  }

  // Copies the lines and payments of a demo sale into a new sale and document number.
  static void ClonarVenda(int origem, int destino, int numero) {
    for (const std::string& sql : teste::SqlClonarVenda(origem, destino, numero)) Sql(sql);
  }

  // The endpoint file beside the executable: both forms of SP homologation at the simulator.
  static void ApontarServicos(const TSimulador& sim) {
    std::string ini;
    for (const char* modelo : {"NFe", "NFCe"}) {
      ini += std::string("[") + modelo + "_SP_H]\n";
      ini += "NfeAutorizacao_3.10=" + sim.Url("NfeAutorizacao") + "\n";
      ini += "NfeRetAutorizacao_3.10=" + sim.Url("NfeRetAutorizacao") + "\n";
      ini += "NfeStatusServico_3.10=" + sim.Url("NfeStatusServico2") + "\n";
      ini += "NfeConsultaProtocolo_3.10=" + sim.Url("NfeConsulta2") + "\n";
      if (std::string(modelo) == "NFCe") {
        ini += std::string("URL-QRCode=") + kURLQRCode + "\n";
        ini += "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica\n";
      }
      ini += "\n";
    }
    Gravar(Dir() / "OrvikNFeServicos.ini", ini);
  }

  static TExecucao Emitir(const std::vector<std::string>& argumentos) {
    std::vector<std::string> args = {(Dir() / "emissor").string()};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    return test::ExecutarPrograma(args);
  }

  // The toolbox beside the emitter, with the same config.ini and database.
  static TExecucao Ferramenta(const std::vector<std::string>& argumentos) {
    std::vector<std::string> args = {(Dir() / "nfe-util").string()};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    return test::ExecutarPrograma(args);
  }

  static std::vector<TLinhaMovimento> Movimento(int idCupom) {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetSQL("select chave, status_nfe, protocolo_nfe, recibo_nfe, num_lote, nfe_tipoemiss, danfe_data "
             "from movimento where id_cupom = :id order by id_movimento");
    q.ParamByName("id").AsInteger(idCupom);
    std::vector<TLinhaMovimento> linhas;
    for (q.Open(); !q.Eof(); q.Next()) {
      TLinhaMovimento l;
      l.chave = q.Fields(0).AsString();
      l.status = q.Fields(1).AsString();
      l.protocolo = q.Fields(2).AsString();
      l.recibo = q.Fields(3).AsString();
      l.lote = q.Fields(4).AsString();
      l.tipoEmiss = q.Fields(5).IsNull() ? -1 : q.Fields(5).AsInteger();
      l.temData = !q.Fields(6).IsNull();
      linhas.push_back(l);
    }
    return linhas;
  }

  // Stored XML of a key ("" when no row).
  static std::string XmlGuardado(const std::string& chave, std::string* usuario = nullptr) {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetSQL("select arquivo, usuario from nfe_xml where chave = :chave");
    q.ParamByName("chave").AsString("NFe" + chave);
    q.Open();
    if (q.Eof()) return "";
    if (usuario) *usuario = q.Fields(1).AsString();
    return q.Fields(0).AsBlob();
  }

  static int ContarXmlGuardados() {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetSQL("select count(*) from nfe_xml");
    q.Open();
    return q.Fields(0).AsInteger();
  }

  // The file under the output directory named by the key and "-nfe.xml" ("" when none).
  static fs::path CaminhoNFe(const std::string& chave) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(PastaNFe(), ec))
      if (e.path().filename().string() == chave + "-nfe.xml") return e.path();
    return {};
  }
  static std::string ArquivoNFe(const std::string& chave) {
    const fs::path caminho = CaminhoNFe(chave);
    return caminho.empty() ? "" : Ler(caminho);
  }

  static std::string TextoPDF(const fs::path& pdf) {
    const test::TResultadoProcesso r = test::ExecutarPrograma({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}, {}, 60);
    return r.codigo == 0 ? r.saida : "";
  }

  // Key in groups of four separated by blanks.
  static std::string ChaveAgrupada(const std::string& chave) {
    std::string s;
    for (std::size_t i = 0; i < chave.size(); i += 4) s += (i ? " " : "") + chave.substr(i, 4);
    return s;
  }

  // Checks a whole authorised road; returns the key.
  static std::string VerificarAutorizada(int idCupom, const std::string& statusEsperado = "104") {
    const auto linhas = Movimento(idCupom);
    EXPECT_FALSE(linhas.empty());
    if (linhas.empty()) return "";
    const std::string chave = linhas[0].chave;
    const std::regex lote8(R"(\d{8})");
    for (const auto& l : linhas) {
      EXPECT_EQ(l.chave, chave);
      EXPECT_TRUE(std::regex_match(l.chave, std::regex(R"(\d{44})"))) << l.chave;
      EXPECT_EQ(l.status, statusEsperado);
      EXPECT_TRUE(std::regex_match(l.protocolo, std::regex(R"(\d{15})"))) << l.protocolo;
      EXPECT_FALSE(l.recibo.empty());
      EXPECT_TRUE(std::regex_match(l.lote, lote8)) << l.lote;
      EXPECT_EQ(l.tipoEmiss, 0);
      EXPECT_TRUE(l.temData);
    }
    std::string usuario;
    const std::string guardado = XmlGuardado(chave, &usuario);
    EXPECT_NE(guardado.find("<Signature"), std::string::npos);
    EXPECT_NE(guardado.find("Id=\"NFe" + chave + "\""), std::string::npos);
    EXPECT_EQ(usuario, "Usuario do sistema");
    const std::string proc = ArquivoNFe(chave);
    EXPECT_NE(proc.find("<nfeProc"), std::string::npos) << "nfeProc file of " << chave;
    EXPECT_NE(proc.find("<nProt>" + linhas[0].protocolo + "</nProt>"), std::string::npos);
    return chave;
  }

  // Text of the first element named tag at or after inicio ("" when absent).
  static std::string Elemento(const std::string& xml, const std::string& tag, std::size_t inicio = 0) {
    const std::size_t a = xml.find("<" + tag + ">", inicio);
    if (a == std::string::npos) return "";
    const std::size_t b = a + tag.size() + 2, f = xml.find("</" + tag + ">", b);
    return f == std::string::npos ? "" : xml.substr(b, f - b);
  }

  static std::string Hex(const std::string& bytes) {
    static const char* kDigitos = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) h += {kDigitos[c >> 4], kDigitos[c & 15]};
    return h;
  }

  // The NFC-e carries infNFeSupl/qrCode: the state's address, the parameters of the
  // document itself (key, environment, recipient, issue time, totals, digest, CSC
  // id) and cHashQRCode, the SHA-1 of those parameters followed by the company's CSC.
  static void VerificarQRCode(const std::string& xml, const std::string& chave) {
    std::string qr = Elemento(xml, "qrCode");
    ASSERT_FALSE(qr.empty()) << "infNFeSupl/qrCode ausente:\n" << xml;
    if (qr.starts_with("<![CDATA[") && qr.ends_with("]]>")) {
      qr = qr.substr(9, qr.size() - 12);
    } else {
      for (std::size_t p; (p = qr.find("&amp;")) != std::string::npos;) qr.replace(p, 5, "&");
    }
    const std::size_t total = xml.find("<ICMSTot>");
    ASSERT_NE(total, std::string::npos);
    std::string dest = Elemento(xml, "dest");
    dest = dest.empty() ? "" : Elemento(dest, "CPF") + Elemento(dest, "CNPJ");
    const std::string parametros = "chNFe=" + chave + "&nVersao=100&tpAmb=" + Elemento(xml, "tpAmb") +
                                   (dest.empty() ? "" : "&cDest=" + dest) + "&dhEmi=" + Hex(Elemento(xml, "dhEmi")) +
                                   "&vNF=" + Elemento(xml, "vNF", total) + "&vICMS=" + Elemento(xml, "vICMS", total) +
                                   "&digVal=" + Hex(Elemento(xml, "DigestValue")) + "&cIdToken=" + kIdCSC;
    const std::string semente = parametros + kCSC;
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    ASSERT_EQ(EVP_Digest(semente.data(), semente.size(), sha1, &n, EVP_sha1(), nullptr), 1);
    std::string hash = Hex(std::string(reinterpret_cast<char*>(sha1), n));
    for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(qr, std::string(kURLQRCode) + "?" + parametros + "&cHashQRCode=" + hash);
  }

  static inline TempDir* dir_ = nullptr;
};

// Sets TZ for the emitters this process starts; restores it at the end of the scope.
class TFusoDaMaquina {
 public:
  explicit TFusoDaMaquina(const char* tz) {
    if (const char* atual = std::getenv("TZ")) anterior_ = atual;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TFusoDaMaquina() {
    if (anterior_) setenv("TZ", anterior_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> anterior_;
};

// The instant of an XML date-time "YYYY-MM-DDTHH:MM:SS+hh:mm"; -1 when it has another form.
std::time_t InstanteDe(const std::string& texto) {
  std::smatch m;
  static const std::regex forma(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d))");
  if (!std::regex_match(texto, m, forma)) return -1;
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  const long deslocamento = (std::stoi(m[8]) * 3600L + std::stoi(m[9]) * 60L) * (m[7] == "-" ? -1 : 1);
  return timegm(&tm) - deslocamento;
}

TEST_F(EmissorE2ETest, NFCeAndNFeAreAuthorisedWrittenBackStoredAndPrintedToPDF) {
  TSimulador sim;
  ApontarServicos(sim);
  // A till whose clock is set to UTC still issues in the time of its state (SP).
  TFusoDaMaquina utc("UTC0");
  struct Caso {
    const char* modelo;
    int origem, venda, numero;
    const char* modeloChave;
    const char* total;
  };
  for (const Caso& c : {Caso{"1", 1001, 5001, 501, "65", "34,99"}, Caso{"0", 1003, 5003, 503, "55", "762,50"}}) {
    SCOPED_TRACE(c.modelo);
    ClonarVenda(c.origem, c.venda, c.numero);
    const std::time_t antes = std::time(nullptr);
    const TExecucao e = Emitir({c.modelo, std::to_string(c.venda)});
    const std::time_t depois = std::time(nullptr);
    ASSERT_EQ(e.codigo, csSucesso) << e.erro;
    const std::string chave = VerificarAutorizada(c.venda);
    ASSERT_EQ(chave.substr(20, 2), c.modeloChave);

    const std::string xml = Ler(CaminhoNFe(chave));
    const std::size_t inicio = xml.find("<dhEmi>") + 7;
    const std::string dhEmi = xml.substr(inicio, xml.find("</dhEmi>") - inicio);
    ASSERT_EQ(dhEmi.size(), 25u) << dhEmi;
    const std::string relogio = dhEmi.substr(0, 19);
    const DateTime local = DateTime::Encode(std::stoi(relogio.substr(0, 4)), std::stoi(relogio.substr(5, 2)),
                                            std::stoi(relogio.substr(8, 2)), std::stoi(relogio.substr(11, 2)),
                                            std::stoi(relogio.substr(14, 2)), std::stoi(relogio.substr(17, 2)));
    EXPECT_EQ(dhEmi.substr(19), StateUTCOffset("SP", local)) << dhEmi;
    const std::time_t emissao = InstanteDe(dhEmi);
    EXPECT_GE(emissao, antes) << dhEmi;
    EXPECT_LE(emissao, depois) << dhEmi;
    // What was sent (the stored XML) and what was authorised (the nfeProc) carry the QR code.
    if (std::string(c.modeloChave) == "65") {
      VerificarQRCode(XmlGuardado(chave), chave);
      VerificarQRCode(ArquivoNFe(chave), chave);
    } else {
      EXPECT_EQ(ArquivoNFe(chave).find("<infNFeSupl>"), std::string::npos);
    }
    // No printer "Laser" here: the PDF stands in and the run says where it is.
    const fs::path pdf = PastaNFe() / (chave + "-nfe.pdf");
    ASSERT_TRUE(fs::exists(pdf)) << e.erro;
    EXPECT_NE(e.erro.find(pdf.string()), std::string::npos) << e.erro;
    const std::string texto = TextoPDF(pdf);
    EXPECT_NE(texto.find(ChaveAgrupada(chave)), std::string::npos) << texto;
    EXPECT_NE(texto.find(c.total), std::string::npos) << texto;

    // The operator's second copy from the stored nfeProc: the same DANFE text.
    const fs::path proc = CaminhoNFe(chave);
    const fs::path segunda = Dir() / "segunda-via.pdf";
    TExecucao f = Ferramenta({"danfe", proc.string(), "--pdf", segunda.string()});
    ASSERT_EQ(f.codigo, cfSucesso) << f.erro;
    EXPECT_EQ(TextoPDF(segunda), texto);
    f = Ferramenta({"validar", proc.string()});
    EXPECT_EQ(f.codigo, cfSucesso) << f.saida;
    EXPECT_NE(f.saida.find(proc.string() + ": OK ("), std::string::npos) << f.saida;
  }
}

// The toolbox's status query: the emitter's settings from the database, or the
// options alone; a failing authority gives its own code.
TEST_F(EmissorE2ETest, ToolboxStatusUsesTheEmittersSettingsOrItsOptions) {
  {
    TSimulador sim;
    ApontarServicos(sim);
    TExecucao f = Ferramenta({"status"});
    EXPECT_EQ(f.codigo, cfSucesso) << f.erro;
    for (const char* linha : {"Serviço: status da SEFAZ SP, homologação, NF-e\n", "cStat: 107\n", "cUF: 35 (SP)\n",
                              "tpAmb: 2\n"})
      EXPECT_NE(f.saida.find(linha), std::string::npos) << linha << f.saida;

    f = Ferramenta({"status", "--modelo", "65"});
    EXPECT_EQ(f.codigo, cfSucesso) << f.erro;
    EXPECT_NE(f.saida.find("homologação, NFC-e\n"), std::string::npos) << f.saida;

    // Without the database: the certificate of the option, its password from the environment.
    ::setenv("NFE_UTIL_SENHA", test::TTestCertificates::kPfxPassword, 1);
    f = Ferramenta({"status", "--sem-banco", "--certificado", TestCertificates().company.pfxPath, "--uf", "SP",
                    "--ambiente", "2"});
    ::unsetenv("NFE_UTIL_SENHA");
    EXPECT_EQ(f.codigo, cfSucesso) << f.erro;
    EXPECT_NE(f.saida.find("cStat: 107\n"), std::string::npos) << f.saida;

    // Production asked of a homologation authority: its answer, not 107, is the failure.
    std::ofstream(Dir() / "OrvikNFeServicos.ini", std::ios::app)
        << "[NFe_SP_P]\nNfeStatusServico_3.10=" << sim.Url("NfeStatusServico2") << "\n";
    f = Ferramenta({"status", "--ambiente", "1"});
    EXPECT_EQ(f.codigo, cfServico) << f.erro;
    EXPECT_NE(f.saida.find("produção, NF-e\n"), std::string::npos) << f.saida;
    EXPECT_NE(f.saida.find("cStat: 252\n"), std::string::npos) << f.saida;

    f = Ferramenta({"status", "--sem-banco", "--uf", "SP"});
    EXPECT_EQ(f.codigo, cfConfiguracao);
    EXPECT_NE(f.erro.find("Nenhum certificado configurado"), std::string::npos) << f.erro;
  }
  TSimulador falha({"--cenario", "http500"});
  ApontarServicos(falha);
  const TExecucao f = Ferramenta({"status"});
  EXPECT_EQ(f.codigo, cfComunicacao) << f.saida;
  EXPECT_TRUE(f.erro.starts_with("Erro: ")) << f.erro;
}

TEST_F(EmissorE2ETest, FailuresBeforeSendingWriteNothingAndSayWhy) {
  TSimulador sim;
  ApontarServicos(sim);
  const int antes = ContarXmlGuardados();

  // Sale id not an integer: the start-up guard.
  TExecucao e = Emitir({"1", "12x"});
  EXPECT_EQ(e.codigo, csArgumentos);
  EXPECT_NE(e.erro.find("Erro: '12x' is not a valid integer value"), std::string::npos) << e.erro;
  e = Emitir({"x", "1001"});
  EXPECT_EQ(e.codigo, csArgumentos);
  EXPECT_NE(e.erro.find("Erro: 'x' is not a valid integer value"), std::string::npos) << e.erro;

  // Unknown sale: no document number.
  e = Emitir({"1", "987654"});
  EXPECT_EQ(e.codigo, csDocumento);
  EXPECT_NE(e.erro.find("É necessário ter o numero do Danfe para prosseguir!"), std::string::npos) << e.erro;
  EXPECT_EQ(ContarXmlGuardados(), antes);

  // Certificate that cannot be opened: the engine's message, nothing stored or written.
  ClonarVenda(1001, 9201, 921);
  Sql("update config_nfe set nfe_senha_certf = 'errada'");
  e = Emitir({"1", "9201"});
  Sql(std::string("update config_nfe set nfe_senha_certf = '") + test::TTestCertificates::kPfxPassword + "'");
  EXPECT_EQ(e.codigo, csDocumento) << e.erro;
  EXPECT_FALSE(e.erro.empty());
  EXPECT_EQ(ContarXmlGuardados(), antes);
  EXPECT_EQ(Movimento(9201)[0].chave, "");

  // Certificate out of its validity: refused before signing, with its dates; nothing reaches the authority.
  Sql("update config_nfe set nfe_path_certf = '" + TestCertificates().expired.pfxPath + "'");
  e = Emitir({"1", "9201"});
  Sql("update config_nfe set nfe_path_certf = '" + TestCertificates().company.pfxPath + "'");
  EXPECT_EQ(e.codigo, csDocumento) << e.erro;
  EXPECT_NE(e.erro.find("Data de Validade do Certificado já expirou: "), std::string::npos) << e.erro;
  EXPECT_EQ(ContarXmlGuardados(), antes);
  EXPECT_EQ(sim.Log().find("NfeAutorizacao"), std::string::npos) << sim.Log();

  // No arguments and no config.ini: the file is written with its defaults (the
  // database beside the executable), settings applied, output directory made, nothing emitted.
  const std::string ini = Ler(Dir() / "config.ini");
  fs::remove(Dir() / "config.ini");
  fs::remove_all(PastaNFe());
  e = Emitir({});
  EXPECT_EQ(e.codigo, csSucesso) << e.erro;
  EXPECT_NE(Ler(Dir() / "config.ini").find("PATH=" + Dir().string() + "/Dados/DADOS.FDB\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(PastaNFe()));
  EXPECT_EQ(ContarXmlGuardados(), antes);

  // Unreachable database: the client's message after "Erro: ".
  Gravar(Dir() / "config.ini", "[DADOS]\nPATH=" + (Dir() / "Dados" / "OUTRO.FDB").string() + "\n");
  e = Emitir({"1", "1001"});
  EXPECT_EQ(e.codigo, csConfiguracao);
  EXPECT_TRUE(e.erro.starts_with("Erro: ")) << e.erro;
  Gravar(Dir() / "config.ini", ini);
}

TEST_F(EmissorE2ETest, RejectionAndCommunicationFailureLeaveTheSaleUnwritten) {
  struct Caso {
    std::vector<std::string> opcoes;
    int venda, numero;
    TCodigoSaida codigo;
    const char* mensagem;
  };
  const Caso casos[] = {
      {{"--cenario", "rejeitar", "--codigo", "999", "--motivo", "Rejeicao: Erro nao catalogado"}, 6001, 601,
       csRejeicao, "Rejeicao: Erro nao catalogado"},
      {{"--cenario", "rejeitar-lote", "--codigo", "999", "--motivo", "Rejeicao: Lote recusado"}, 6002, 602,
       csRejeicao, "Rejeicao: Lote recusado"},
      // The lot is not processed and the key consultation says so: nothing reached the authority.
      {{"--cenario", "http500", "--servico", "NfeAutorizacao"}, 6003, 603, csComunicacao,
       "A SEFAZ não recebeu a NF-e"},
      // No service answers: the lot may have arrived, the outcome is unknown.
      {{"--cenario", "http500"}, 6004, 604, csResultadoIncerto, "Execute o emissor novamente"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.opcoes[1]);
    TSimulador sim(c.opcoes);
    ApontarServicos(sim);
    ClonarVenda(1001, c.venda, c.numero);
    const TExecucao e = Emitir({"1", std::to_string(c.venda)});
    EXPECT_EQ(e.codigo, c.codigo) << e.erro;
    EXPECT_NE(e.erro.find(c.mensagem), std::string::npos) << e.erro;
    for (const auto& l : Movimento(c.venda)) {
      EXPECT_EQ(l.chave, "");
      EXPECT_EQ(l.protocolo, "");
      EXPECT_FALSE(l.temData);
    }
  }
}

// Failures after signing: what was done stays, the sale is not written.
TEST_F(EmissorE2ETest, FailuresAfterSigningKeepWhatWasDoneAndLeaveTheSale) {
  TSimulador sim;
  ApontarServicos(sim);
  const std::string assinatura =
      "alter procedure nfe_xml_iu (chave varchar(47), data date, usuario varchar(60), "
      "arquivo blob sub_type text) as declare variable x integer; begin ";

  // The store procedure fails: the XML file stays, nothing is sent.
  ClonarVenda(1001, 9101, 911);
  Sql(assinatura + "x = 1 / 0; end");
  TExecucao e = Emitir({"1", "9101"});
  Sql(assinatura + "insert into nfe_xml (chave, data, usuario, arquivo) values (:chave, :data, :usuario, "
                   ":arquivo); end");
  EXPECT_EQ(e.codigo, csConfiguracao) << e.erro;
  EXPECT_NE(e.erro.find("divide by zero"), std::string::npos) << e.erro;
  EXPECT_EQ(Movimento(9101)[0].chave, "");

  // Schema validation fails (NCM of three digits): the file and the stored XML stay.
  Sql("insert into produtos (id_produto, descricao_produto, ncm_danfe, cfop_danfe, unidade_medida, "
      "csosn_danfe, cst_danfe, picmsst_danfe) values (99, 'PRODUTO COM NCM ERRADO', '123', '5102', 'UN', "
      "'102', '000', 18)");
  Sql("insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, "
      "valor_desconto, cst_danfe) values (9102, 912, 0, 99, 1, 10, 10, 0, '000')");
  Sql("insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (9102, 1, 10)");
  const int antes = ContarXmlGuardados();
  e = Emitir({"1", "9102"});
  EXPECT_EQ(e.codigo, csDocumento) << e.erro;
  EXPECT_NE(e.erro.find("Falha na validação dos dados da nota: "), std::string::npos) << e.erro;
  EXPECT_EQ(ContarXmlGuardados(), antes + 1);
  EXPECT_EQ(Movimento(9102)[0].chave, "");

  // The update of movimento fails after authorisation: its own code, the
  // authorised document and its stored XML stay.
  ClonarVenda(1001, 9103, 913);
  Sql("create trigger movimento_bu_teste for movimento active before update position 0 as "
      "declare variable x integer; begin x = 1 / 0; end");
  e = Emitir({"1", "9103"});
  Sql("drop trigger movimento_bu_teste");
  EXPECT_EQ(e.codigo, csGravacao) << e.erro;
  EXPECT_EQ(Movimento(9103)[0].chave, "");
  EXPECT_EQ(ContarXmlGuardados(), antes + 2);
}

TEST_F(EmissorE2ETest, PrintingFailureAfterAuthorisationStillWritesTheSale) {
  TSimulador sim;
  ApontarServicos(sim);
  ClonarVenda(1003, 7003, 703);
  const fs::path modelo = Dir() / "DANFeRetrato.fr3";
  fs::rename(modelo, Dir() / "guardado.fr3");
  const TExecucao e = Emitir({"0", "7003"});
  fs::rename(Dir() / "guardado.fr3", modelo);
  EXPECT_EQ(e.codigo, csImpressao) << e.erro;
  EXPECT_NE(e.erro.find("Caminho do arquivo de impressão do DANFE \"" + modelo.string() + "\" inválido."),
            std::string::npos)
      << e.erro;
  VerificarAutorizada(7003);
}

TEST_F(EmissorE2ETest, DeniedUseIsWrittenBackAndReportedByItsCode) {
  TSimulador sim({"--cenario", "denegar"});
  ApontarServicos(sim);
  ClonarVenda(1002, 8002, 802);
  const TExecucao e = Emitir({"1", "8002"});
  EXPECT_EQ(e.codigo, csDenegado) << e.erro;
  const std::string chave = VerificarAutorizada(8002);
  // Its DANFE says so instead of presenting an authorisation.
  const std::string texto = TextoPDF(PastaNFe() / (chave + "-nfe.pdf"));
  EXPECT_NE(texto.find("USO DENEGADO"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("Protocolo de autorização"), std::string::npos) << texto;
}

}  // namespace
}  // namespace orvik
