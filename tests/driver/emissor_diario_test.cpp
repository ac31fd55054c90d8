// Fault matrix of the journaled emission run: the real "emissor" program, a real
// Firebird database file and the simulator over HTTPS keeping its state in a file.
// Each row breaks the first run of a sale in one place and runs the sale again;
// the authority, the journal, movimento and the files on disk must then agree.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <optional>
#include <vector>

#include "banco_teste.h"
#include "driver/aplicacao.h"
#include "driver/criar_banco.h"
#include "driver/diario.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "security/https_transport.h"
#include "support/processo.h"
#include "support/simulador_processo.h"
#include "support/test_certs.h"
#include "venda_clonada.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using test::EsperarPrograma;
using test::IniciarPrograma;
using test::TestCertificates;
using teste::SourceFile;
using teste::TempDir;

constexpr const char* kCNPJTeste = "11222333000181";

std::string Ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Gravar(const fs::path& arquivo, const std::string& texto) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << texto;
}

// Waits until a file of the folder ends with Sufixo (and holds Conteudo).
bool AguardarArquivo(const fs::path& pasta, const std::string& sufixo, const std::string& conteudo = "",
                     int limiteSegundos = 60) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(limiteSegundos);
  while (std::chrono::steady_clock::now() < limite) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pasta, ec)) {
      const std::string nome = e.path().filename().string();
      if (nome.ends_with(sufixo) && !nome.starts_with(".") &&
          (conteudo.empty() || Ler(e.path()).find(conteudo) != std::string::npos))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct TExecucao {
  int codigo = -1;
  std::string saida;  // the messages of the run (standard error, no terminal)
};

// A document the authority holds, from the simulator's state file.
struct TDocumentoSefaz {
  std::string chave, nProt, digVal;
  int cStat = 0;
};

struct TLinhaMovimento {
  std::string chave, status, protocolo, recibo;
};

class EmissorDiarioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto& certs = TestCertificates();
    dir_ = new TempDir;
    const fs::path d = dir_->Path();
    fs::copy_file(EMISSOR_EXECUTAVEL, d / "emissor");
    fs::permissions(d / "emissor", fs::perms::owner_all);
    fs::create_directory_symlink(EMISSOR_SCHEMA_DIR, d / "Schemas");
    fs::copy_file(SourceFile("src/danfe/DANFeRetrato.fr3"), d / "DANFeRetrato.fr3");

    TCriacaoBanco criacao;
    criacao.Conexao = teste::ParamsFor(Banco());
    criacao.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    // Short polling: the first query at once, two more a second apart; layout 3.10.
    criacao.ConfigNFe = {{"NFE_VERSAODF", "2"},
                         {"NFE_PATH_CERTF", certs.company.pfxPath},
                         {"NFE_SENHA_CERTF", test::TTestCertificates::kPfxPassword},
                         {"NFE_SERIE_CERTF", ""},
                         {"NFE_WS_AGUARDAR", "1"},
                         {"NFE_WS_TENTATIVAS", "2"},
                         {"NFE_WS_INTERVALO", "1000"}};
    CriarBancoDados(criacao);
    Sql("update empresa set cnpj = '" + std::string(kCNPJTeste) + "'");
    Sql("update config_nfe set cnpj = '" + std::string(kCNPJTeste) + "'");
    UsarBanco("");

    sim_ = new test::TSimuladorProcesso(SEFAZ_SIMULADOR, {"--estado", (d / "sefaz.estado").string()});
    std::string ini;
    for (const char* modelo : {"NFe", "NFCe"}) {
      ini += std::string("[") + modelo + "_SP_H]\n";
      ini += "NfeAutorizacao_3.10=" + sim_->Url("NfeAutorizacao") + "\n";
      ini += "NfeRetAutorizacao_3.10=" + sim_->Url("NfeRetAutorizacao") + "\n";
      ini += "NfeConsultaProtocolo_3.10=" + sim_->Url("NfeConsulta2") + "\n";
      ini += "URL-QRCode=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode\n";
      ini += "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/consulta\n\n";
    }
    Gravar(d / "OrvikNFeServicos.ini", ini);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path Dir() { return dir_->Path(); }
  static std::string Banco() { return (Dir() / "Dados" / "DADOS.FDB").string(); }
  // The database of config.ini: the file, or the same file through a server.
  static TFbConnectionParams Conexao() { return teste::ParamsFor(caminhoBanco_.empty() ? Banco() : caminhoBanco_); }
  static void UsarBanco(const std::string& caminho) {
    caminhoBanco_ = caminho;
    Gravar(Dir() / "config.ini", "[DADOS]\nPATH=" + (caminho.empty() ? Banco() : caminho) +
                                     "\nUSUARIO=SYSDBA\nSENHA=brindacol\n[NFE]\nARQUIVO_CA=" +
                                     TestCertificates().caCertPath + "\n");
  }

  static void Sql(const std::string& sql) {
    TFbConnection c;
    c.Open(Conexao());
    TFbQuery q(c);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecSQL();
  }

  static void Controlar(const std::string& linhas) { sim_->Controlar(linhas); }

  // A new sale copied from demo sale 1001 (an NFC-e) with its own number, and
  // its own output folder.
  static fs::path NovaVenda(int venda, int numero) {
    for (const std::string& sql : teste::SqlClonarVenda(1001, venda, numero)) Sql(sql);
    const fs::path pasta = Dir() / ("NFe-" + std::to_string(venda));
    Sql("update config_nfe set nfe_path_arquivo = '" + pasta.string() + "'");
    return pasta;
  }

  static pid_t IniciarEmissor(int venda, int dias = 0) {
    std::vector<std::string> ambiente;
    if (dias != 0) ambiente.push_back(std::string(kVariavelRelogio) + "=" + std::to_string(dias));
    return IniciarPrograma({(Dir() / "emissor").string(), "1", std::to_string(venda)}, (Dir() / "saida.txt").string(),
                           "", ambiente);
  }
  static TExecucao Emitir(int venda, int dias = 0) {
    TExecucao e;
    e.codigo = EsperarPrograma(IniciarEmissor(venda, dias));
    e.saida = Ler(Dir() / "saida.txt");
    return e;
  }

  static std::vector<TLinhaMovimento> Movimento(int venda) {
    TFbConnection c;
    c.Open(Conexao());
    TFbQuery q(c);
    q.SetSQL("select chave, status_nfe, protocolo_nfe, recibo_nfe from movimento where id_cupom = :id");
    q.ParamByName("id").AsInteger(venda);
    std::vector<TLinhaMovimento> linhas;
    for (q.Open(); !q.Eof(); q.Next())
      linhas.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                        q.Fields(3).AsString()});
    return linhas;
  }

  static std::optional<TEntradaDiario> Diario(int venda) {
    TFbConnection c;
    c.Open(Conexao());
    return LerEntrada(c, venda, 65);
  }

  static std::string XmlGuardado(const std::string& chave) {
    TFbConnection c;
    c.Open(Conexao());
    TFbQuery q(c);
    q.SetSQL("select arquivo from nfe_xml where chave = :chave");
    q.ParamByName("chave").AsString("NFe" + chave);
    q.Open();
    return q.Eof() ? "" : q.Fields(0).AsBlob();
  }

  // The documents with a protocol of use that the authority holds for an NFC-e
  // number of the test company, whatever their key.
  static std::vector<TDocumentoSefaz> DocumentosNaSefaz(int numero) {
    char sufixo[32];
    std::snprintf(sufixo, sizeof sufixo, "65001%09d", numero);
    const std::string alvo = std::string(kCNPJTeste) + sufixo;
    std::vector<TDocumentoSefaz> docs;
    std::istringstream linhas(Ler(Dir() / "sefaz.estado"));
    std::string linha;
    while (std::getline(linhas, linha)) {
      std::vector<std::string> c;
      std::stringstream campos(linha);
      for (std::string campo; std::getline(campos, campo, '\t');) c.push_back(campo);
      // doc, nRec, chNFe, cUF, cStat, nProt, digVal, dhRecbto, xMotivo
      if (c.size() < 7 || c[0] != "doc" || c[2].size() != 44 || c[2].substr(6, 28) != alvo) continue;
      const int cStat = std::stoi(c[4]);
      if (cStat == 100 || cStat == 150 || cStat == 110 || (cStat >= 301 && cStat <= 303))
        docs.push_back({c[2], c[5], c[6], cStat});
    }
    return docs;
  }

  // The three promises for one sale: one document at the authority, and the
  // journal, movimento, the stored XML and the nfeProc file all carry it.
  static void VerificarUmaAutorizacao(int venda, int numero, const fs::path& pasta) {
    const std::vector<TDocumentoSefaz> docs = DocumentosNaSefaz(numero);
    ASSERT_EQ(docs.size(), 1u) << "documentos na SEFAZ para o número " << numero;
    const TDocumentoSefaz& sefaz = docs[0];
    const std::optional<TEntradaDiario> e = Diario(venda);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Estado, kEstadoAutorizada);
    EXPECT_EQ(e->Chave, sefaz.chave);
    EXPECT_EQ(e->NProt, sefaz.nProt);
    EXPECT_EQ(e->Digest, sefaz.digVal);
    EXPECT_NE(e->XML.find("<DigestValue>" + sefaz.digVal + "</DigestValue>"), std::string::npos);
    EXPECT_NE(e->NFeProc.find("<digVal>" + sefaz.digVal + "</digVal>"), std::string::npos);
    EXPECT_NE(XmlGuardado(sefaz.chave).find("<DigestValue>" + sefaz.digVal + "</DigestValue>"), std::string::npos);
    for (const TLinhaMovimento& l : Movimento(venda)) {
      EXPECT_EQ(l.chave, sefaz.chave);
      EXPECT_EQ(l.protocolo, sefaz.nProt);
      EXPECT_EQ(l.recibo, e->Recibo);
    }
    const std::string proc = Ler(pasta / (sefaz.chave + "-nfe.xml"));
    EXPECT_EQ(proc, e->NFeProc);
    EXPECT_NE(proc.find("<DigestValue>" + sefaz.digVal + "</DigestValue>"), std::string::npos);
    EXPECT_NE(proc.find("<nProt>" + sefaz.nProt + "</nProt>"), std::string::npos);
  }

  static inline TempDir* dir_ = nullptr;
  static inline test::TSimuladorProcesso* sim_ = nullptr;
  static inline std::string caminhoBanco_;
};

// How the first run of a row is broken.
enum class TFalha { Nenhuma, MatarAoVerArquivo };

struct TLinhaMatriz {
  const char* nome;
  int venda, numero;
  const char* cenario;    // simulator control lines of the first run ("" = authorise)
  const char* sqlAntes;   // a fault in the database for the first run, undone before the second
  const char* sqlDepois;
  TFalha falha;
  const char* sinal;      // MatarAoVerArquivo: SIGKILL once a file ends with this...
  const char* conteudo;   // ...and holds this
  int codigo1;            // exit code of the first run (-1: killed)
  const char* estado1;    // journal state after the first run
  int dias2;              // clock advance of the second run
  int codigo2;
};

constexpr const char* kGatilhoMovimento =
    "create trigger movimento_bu_teste for movimento active before update position 0 as "
    "declare variable x integer; begin x = 1 / 0; end";
constexpr const char* kGatilhoPreso =
    "create trigger nfe_emissao_bu_teste for nfe_emissao active before update position 0 as "
    "declare variable i bigint = 0; begin if (new.estado = 'AUTORIZADA') then while (i >= 0) do i = i + 1; end";

TEST_F(EmissorDiarioTest, EveryFaultEndsWithOneDocumentRecordedEverywhere) {
  const TLinhaMatriz matriz[] = {
      {"lote processado, resposta perdida", 9301, 931, "cenario=http500-processado\nservico=NfeAutorizacao\nvezes=1",
       "", "", TFalha::Nenhuma, "", "", csSucesso, kEstadoAutorizada, 0, csSucesso},
      {"uma consulta do recibo perdida", 9302, 932, "cenario=interrompido\nservico=NfeRetAutorizacao\nvezes=1", "",
       "", TFalha::Nenhuma, "", "", csSucesso, kEstadoAutorizada, 0, csSucesso},
      {"todas as consultas do recibo perdidas", 9303, 933, "cenario=truncado\nservico=NfeRetAutorizacao", "", "",
       TFalha::Nenhuma, "", "", csResultadoIncerto, kEstadoIncerta, 0, csSucesso},
      {"SIGKILL à espera do recibo", 9304, 934, "cenario=lento\nservico=NfeRetAutorizacao\natraso=20000", "", "",
       TFalha::MatarAoVerArquivo, "-ped-rec.xml", "", -1, kEstadoEnviada, 0, csSucesso},
      {"SIGKILL logo após a autorização", 9305, 935, "", kGatilhoPreso, "drop trigger nfe_emissao_bu_teste",
       TFalha::MatarAoVerArquivo, "-nfe.xml", "<protNFe", -1, kEstadoEnviada, 0, csSucesso},
      {"banco indisponível na gravação", 9306, 936, "", kGatilhoMovimento, "drop trigger movimento_bu_teste",
       TFalha::Nenhuma, "", "", csGravacao, kEstadoEnviada, 0, csSucesso},
      {"SIGKILL enviando o lote, segunda execução um mês depois", 9307, 937,
       "cenario=lento\nservico=NfeAutorizacao\natraso=20000", "", "", TFalha::MatarAoVerArquivo, "-env-lot.xml", "",
       -1, kEstadoPreparada, 32, csSucesso},
  };
  for (const TLinhaMatriz& l : matriz) {
    SCOPED_TRACE(l.nome);
    const fs::path pasta = NovaVenda(l.venda, l.numero);
    Controlar(*l.cenario ? l.cenario : "cenario=autorizar");
    if (*l.sqlAntes) Sql(l.sqlAntes);
    TExecucao primeira;
    if (l.falha == TFalha::MatarAoVerArquivo) {
      const pid_t pid = IniciarEmissor(l.venda);
      EXPECT_TRUE(AguardarArquivo(pasta, l.sinal, l.conteudo)) << Ler(Dir() / "saida.txt");
      ::kill(pid, SIGKILL);
      primeira.codigo = EsperarPrograma(pid);
    } else {
      primeira = Emitir(l.venda);
    }
    Controlar("cenario=autorizar");
    if (*l.sqlDepois) Sql(l.sqlDepois);
    EXPECT_EQ(primeira.codigo, l.codigo1) << primeira.saida;
    const std::optional<TEntradaDiario> antes = Diario(l.venda);
    ASSERT_TRUE(antes.has_value());
    EXPECT_EQ(antes->Estado, l.estado1);

    const TExecucao segunda = Emitir(l.venda, l.dias2);
    EXPECT_EQ(segunda.codigo, l.codigo2) << segunda.saida;
    VerificarUmaAutorizacao(l.venda, l.numero, pasta);
    // The document of the first run, never a new one (same key and dhEmi, also a month later).
    const std::optional<TEntradaDiario> depois = Diario(l.venda);
    ASSERT_TRUE(depois.has_value());
    EXPECT_EQ(depois->Chave, antes->Chave);
    EXPECT_EQ(depois->DhEmi, antes->DhEmi);
    EXPECT_EQ(depois->XML, antes->XML);

    // A third run finds the sale done and touches nothing.
    const TExecucao terceira = Emitir(l.venda);
    EXPECT_EQ(terceira.codigo, csSucesso) << terceira.saida;
    EXPECT_NE(terceira.saida.find("A venda " + std::to_string(l.venda) + " já foi autorizada: chave " +
                                  depois->Chave + ", protocolo " + depois->NProt + "."),
              std::string::npos)
        << terceira.saida;
    VerificarUmaAutorizacao(l.venda, l.numero, pasta);
  }
}

// Another key already authorised for the number (539): the authority's document
// is not the journal's, which the run says with its own code, every time.
TEST_F(EmissorDiarioTest, SameNumberUnderAnotherKeyIsReportedNotIssued) {
  Controlar("cenario=autorizar");
  const fs::path pastaA = NovaVenda(9401, 941);
  ASSERT_EQ(Emitir(9401).codigo, csSucesso);
  const std::string chaveA = Diario(9401)->Chave;
  NovaVenda(9402, 941);
  for (int execucao = 0; execucao < 2; ++execucao) {
    const TExecucao e = Emitir(9402);
    EXPECT_EQ(e.codigo, csDigestDivergente) << e.saida;
    EXPECT_NE(e.saida.find("A SEFAZ autorizou a chave " + chaveA), std::string::npos) << e.saida;
    EXPECT_NE(e.saida.find("O documento autorizado não é o XML guardado no diário"), std::string::npos) << e.saida;
  }
  const std::vector<TDocumentoSefaz> docs = DocumentosNaSefaz(941);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].chave, chaveA);
  EXPECT_EQ(Diario(9402)->Estado, kEstadoIncerta);
  for (const TLinhaMovimento& l : Movimento(9402)) EXPECT_EQ(l.chave, "");
  VerificarUmaAutorizacao(9401, 941, pastaA);
}

// A private Firebird server (Debian's firebird3.0-server) on a free loopback
// port, serving the suite's database file under the alias "emissor", which is
// its own security database (user SYSDBA, password brindacol). Started and
// stopped by the test; Motivo says why it could not start.
class TServidorFirebird {
 public:
  explicit TServidorFirebird(const fs::path& raiz, const std::string& banco) : raiz_(raiz) {
    const char* servidor = "/usr/sbin/firebird";
    const char* isql = "/usr/bin/isql-fb";
    if (::access(servidor, X_OK) != 0 || ::access(isql, X_OK) != 0) {
      motivo_ = "firebird3.0-server (/usr/sbin/firebird) ou isql-fb ausente";
      return;
    }
    const fs::path sistema = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
    fs::create_directories(raiz / "lock");
    for (const char* item : {"plugins", "intl", "UDF", "lib", "firebird.msg", "plugins.conf"})
      if (fs::exists(sistema / item)) fs::create_symlink(sistema / item, raiz / item);
    porta_ = PortaLivre();
    Gravar(raiz / "firebird.conf", "RemoteServicePort = " + std::to_string(porta_) +
                                       "\nRemoteBindAddress = 127.0.0.1\nAuthServer = Srp\nUserManager = Srp\n"
                                       "WireCrypt = Enabled\nServerMode = Super\n");
    Gravar(raiz / "databases.conf",
           "emissor = " + banco + "\n{\n  SecurityDatabase = emissor\n}\nsecurity.db = " + banco + "\n");
    Gravar(raiz / "usuario.sql", "create or alter user SYSDBA password 'brindacol' using plugin Srp;\ncommit;\n");
    const std::vector<std::string> ambiente = {"FIREBIRD=" + raiz.string(), "FIREBIRD_LOCK=" + (raiz / "lock").string()};
    const int r = EsperarPrograma(
        IniciarPrograma({isql, "-q", "-user", "SYSDBA", "-i", (raiz / "usuario.sql").string(), "emissor"},
                        (raiz / "isql.txt").string(), "", ambiente),
        60);
    if (r != 0) {
      motivo_ = "isql-fb não criou o usuário: " + Ler(raiz / "isql.txt");
      return;
    }
    pid_ = IniciarPrograma({servidor}, (raiz / "servidor.txt").string(), "", ambiente);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
      try {
        TFbConnection c;
        c.Open(Params());
        motivo_.clear();
        return;
      } catch (const EDatabaseError& e) {
        motivo_ = e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    motivo_ = "servidor Firebird não respondeu: " + motivo_ + "\n" + Ler(raiz / "servidor.txt");
    Parar();
  }
  ~TServidorFirebird() { Parar(); }

  bool Ativo() const { return pid_ > 0 && motivo_.empty(); }
  const std::string& Motivo() const { return motivo_; }
  std::string Caminho() const { return "127.0.0.1/" + std::to_string(porta_) + ":emissor"; }
  TFbConnectionParams Params() const { return teste::ParamsFor(Caminho()); }

 private:
  static int PortaLivre() {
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
  void Parar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (EsperarPrograma(pid_, 10) == -1) ::kill(pid_, SIGKILL);
    pid_ = 0;
  }

  fs::path raiz_;
  int porta_ = 0;
  pid_t pid_ = 0;
  std::string motivo_;
};

// Two tills start the emitter for one sale against a Firebird server: the second
// finds the sale in flight and sends nothing; the sale ends with one document.
TEST_F(EmissorDiarioTest, SecondEmitterForASaleInFlightSendsNothing) {
  const fs::path pasta = NovaVenda(9501, 951);
  TServidorFirebird servidor(Dir() / "fbroot", Banco());
  if (!servidor.Ativo()) GTEST_SKIP() << "sem servidor Firebird: " << servidor.Motivo();
  struct TVoltarAoArquivo {
    ~TVoltarAoArquivo() { UsarBanco(""); }
  } voltar;
  UsarBanco(servidor.Caminho());
  Controlar("cenario=lento\nservico=NfeRetAutorizacao\natraso=3000");

  const pid_t primeiro = IniciarEmissor(9501);
  EXPECT_TRUE(AguardarArquivo(pasta, "-ped-rec.xml")) << Ler(Dir() / "saida.txt");
  const TExecucao segundo = [] {
    TExecucao e;
    const std::string saida = (Dir() / "saida-2.txt").string();
    e.codigo = EsperarPrograma(IniciarPrograma({(Dir() / "emissor").string(), "1", "9501"}, saida));
    e.saida = Ler(saida);
    return e;
  }();
  EXPECT_EQ(segundo.codigo, csEmAndamento) << segundo.saida;
  EXPECT_NE(segundo.saida.find("A venda 9501 já está sendo emitida por outro emissor. Nada foi enviado."),
            std::string::npos)
      << segundo.saida;
  EXPECT_EQ(EsperarPrograma(primeiro), csSucesso) << Ler(Dir() / "saida.txt");
  Controlar("cenario=autorizar");

  const TExecucao terceiro = Emitir(9501);
  EXPECT_EQ(terceiro.codigo, csSucesso) << terceiro.saida;
  VerificarUmaAutorizacao(9501, 951, pasta);
}

// nfe-util pendentes --resolver runs the sale under the emitter's lock: while a
// running emitter holds it (its lock row, uncommitted) the sale is left alone and
// nothing is sent; released, the same command finishes it.
TEST_F(EmissorDiarioTest, ToolboxLeavesASaleInFlightAlone) {
  const fs::path pasta = NovaVenda(9502, 952);
  TServidorFirebird servidor(Dir() / "fbroot-ferramentas", Banco());
  if (!servidor.Ativo()) GTEST_SKIP() << "sem servidor Firebird: " << servidor.Motivo();
  struct TVoltarAoArquivo {
    ~TVoltarAoArquivo() { UsarBanco(""); }
  } voltar;
  UsarBanco(servidor.Caminho());
  fs::copy_file(NFE_UTIL_EXECUTAVEL, Dir() / "nfe-util", fs::copy_options::overwrite_existing);
  const std::vector<std::string> resolver = {(Dir() / "nfe-util").string(), "pendentes", "--resolver"};

  Controlar("cenario=truncado\nservico=NfeRetAutorizacao");
  const TExecucao primeiro = Emitir(9502);
  Controlar("cenario=autorizar");
  ASSERT_EQ(primeiro.codigo, csResultadoIncerto) << primeiro.saida;
  {
    TFbConnection emissor;
    emissor.Open(Conexao());
    std::optional<TEntradaDiario> entrada = LerEntrada(emissor, 9502, 65);
    ASSERT_TRUE(entrada.has_value());
    TTravaVenda trava(emissor);
    ASSERT_TRUE(trava.Obter(9502));
    const std::string antes = sim_->Log();
    const test::TResultadoProcesso r = test::ExecutarPrograma(resolver);
    EXPECT_NE(r.codigo, 0) << r.saida;
    EXPECT_NE(r.erro.find("A venda 9502 já está sendo emitida por outro emissor. Nada foi enviado."),
              std::string::npos)
        << r.erro;
    EXPECT_NE(r.saida.find("Venda 9502: não concluída (INCERTA, código 11 do emissor)"), std::string::npos)
        << r.saida;
    // Neither the key nor the receipt was asked about.
    EXPECT_EQ(sim_->Log().find(entrada->Chave, antes.size()), std::string::npos) << sim_->Log();
    EXPECT_EQ(sim_->Log().find(entrada->Recibo, antes.size()), std::string::npos) << sim_->Log();
  }
  const test::TResultadoProcesso r = test::ExecutarPrograma(resolver);
  EXPECT_NE(r.saida.find("Venda 9502: concluída, AUTORIZADA"), std::string::npos) << r.saida << r.erro;
  VerificarUmaAutorizacao(9502, 952, pasta);
}

// The output folder fills up while the answer is on its way: the logs that
// cannot be written are warnings, the authorisation is recorded in the database
// and the run says the recording is incomplete; the next run writes the nfeProc.
TEST_F(EmissorDiarioTest, FullOutputDiskLosesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "disco cheio: montar um tmpfs pequeno exige root";
  const fs::path pasta = NovaVenda(9601, 961);
  fs::create_directories(pasta);
  if (::mount("tmpfs", pasta.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "disco cheio: tmpfs não montado: " << std::strerror(errno);
  struct TDesmontar {
    fs::path pasta;
    ~TDesmontar() { ::umount2(pasta.c_str(), MNT_DETACH); }
  } desmontar{pasta};
  Controlar("cenario=lento\nservico=NfeRetAutorizacao\natraso=2000");
  const pid_t pid = IniciarEmissor(9601);
  EXPECT_TRUE(AguardarArquivo(pasta, "-ped-rec.xml")) << Ler(Dir() / "saida.txt");
  {
    std::ofstream enche(pasta / "enche", std::ios::binary);
    const std::string bloco(4096, 'x');
    while (enche.write(bloco.data(), static_cast<std::streamsize>(bloco.size()))) {
    }
  }
  const int codigo = EsperarPrograma(pid);
  const std::string saida = Ler(Dir() / "saida.txt");
  Controlar("cenario=autorizar");
  EXPECT_EQ(codigo, csGravacao) << saida;
  EXPECT_NE(saida.find("-pro-rec.xml não gravado: "), std::string::npos) << saida;
  EXPECT_NE(saida.find("NF-e autorizada e guardada no banco, mas o arquivo não foi gravado"), std::string::npos)
      << saida;
  const std::optional<TEntradaDiario> e = Diario(9601);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Estado, kEstadoAutorizada);
  EXPECT_EQ(Movimento(9601)[0].protocolo, e->NProt);
  // Nothing half-written was left behind.
  for (const auto& f : fs::directory_iterator(pasta)) {
    const std::string nome = f.path().filename().string();
    EXPECT_FALSE(nome.starts_with(".")) << nome;
    EXPECT_FALSE(nome.ends_with("-nfe.xml") && Ler(f.path()).find("</NFe>") == std::string::npos) << nome;
  }

  fs::remove(pasta / "enche");
  const TExecucao segunda = Emitir(9601);
  EXPECT_EQ(segunda.codigo, csSucesso) << segunda.saida;
  VerificarUmaAutorizacao(9601, 961, pasta);
}

// A database created before the journal gets it on the emitter's first run,
// with the same columns as db/schema.sql.
TEST_F(EmissorDiarioTest, JournalIsCreatedInAnOlderDatabase) {
  const auto colunas = [] {
    TFbConnection c;
    c.Open(Conexao());
    TFbQuery q(c);
    q.SetSQL("select trim(r.rdb$relation_name) || '.' || trim(r.rdb$field_name) || ' ' || f.rdb$field_type || ' ' "
             "|| coalesce(f.rdb$character_length, 0) || ' ' || coalesce(r.rdb$null_flag, 0) "
             "from rdb$relation_fields r join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
             "where r.rdb$relation_name in ('NFE_EMISSAO', 'NFE_EMISSAO_TRAVA', 'NFE_SUBSTITUIDA') "
             "order by r.rdb$relation_name, r.rdb$field_position");
    std::string texto;
    for (q.Open(); !q.Eof(); q.Next()) texto += q.Fields(0).AsString() + "\n";
    return texto;
  };
  const std::string doSchema = colunas();
  ASSERT_NE(doSchema.find("NFE_EMISSAO.XML"), std::string::npos);
  Sql("drop table nfe_emissao");
  Sql("drop table nfe_emissao_trava");
  Sql("drop table nfe_substituida");

  TExecucao e;
  e.codigo = EsperarPrograma(IniciarPrograma({(Dir() / "emissor").string()}, (Dir() / "saida.txt").string()));
  e.saida = Ler(Dir() / "saida.txt");
  EXPECT_EQ(e.codigo, csSucesso) << e.saida;
  EXPECT_NE(e.saida.find("Diário de emissão criado no banco de dados"), std::string::npos) << e.saida;
  EXPECT_EQ(colunas(), doSchema);

  e.codigo = EsperarPrograma(IniciarPrograma({(Dir() / "emissor").string()}, (Dir() / "saida.txt").string()));
  EXPECT_EQ(Ler(Dir() / "saida.txt").find("Diário de emissão"), std::string::npos);
}

}  // namespace
}  // namespace orvik
