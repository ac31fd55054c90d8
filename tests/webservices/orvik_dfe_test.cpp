// Tests of the engine base: the log hook and GerarException, Gravar, status
// changes and the authorisation and status-code rules.
#include "webservices/orvik_dfe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Owns a directory under the system temp path, named with a random number so that two runs are
// unlikely to share it, and removes it with all its contents when the object goes out of scope.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::random_device rd;
    // create_directories throws if it fails, so a test cannot continue without its directory.
    path_ = fs::temp_directory_path() / ("orvik_dfe_test_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~PastaTemporaria() {
    // The error_code overload of remove_all keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Reads the file as raw bytes, so the comparison sees exactly what Gravar wrote, declaration and
// encoding included; a missing file gives an empty string.
std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records each message the engine passes to its log hook; tratar is the value the hook reports
// back as handled, and flipping it switches GerarException between throwing and returning.
struct Log {
  std::vector<std::string> linhas;
  bool tratar = false;
  void Ligar(TOrvikDFe& engine) {
    // The lambda captures this, so the Log must outlive any call the engine makes to the hook.
    engine.SetOnGerarLog([this](const std::string& msg, bool& tratado) {
      linhas.push_back(msg);
      tratado = tratar;
    });
  }
};

TEST(OrvikDFe, GerarExceptionRaisesUnlessTheLogHandlesIt) {
  TOrvikDFe engine;
  Log log;
  log.Ligar(engine);

  // With tratar false the hook records the message with an "ERRO: " prefix and the exception still
  // propagates; a cause's text is appended after CRLF.
  try {
    engine.GerarException("Falhou");
    FAIL() << "expected an exception";
  } catch (const EOrvikDFeException& e) {
    EXPECT_STREQ(e.what(), "Falhou");
  }
  const std::runtime_error causa("causa");
  try {
    engine.GerarException("Falhou", &causa);
    FAIL() << "expected an exception";
  } catch (const EOrvikDFeException& e) {
    EXPECT_STREQ(e.what(), "Falhou\r\ncausa");
  }
  EXPECT_EQ(log.linhas, (std::vector<std::string>{"ERRO: Falhou", "ERRO: Falhou\r\ncausa"}));

  // Once the hook reports the message as handled, GerarException returns normally.
  log.tratar = true;
  EXPECT_NO_THROW(engine.GerarException("Tratada"));
  EXPECT_EQ(log.linhas.back(), "ERRO: Tratada");

  // An engine with no log hook set throws as well.
  TOrvikDFe semLog;
  EXPECT_THROW(semLog.GerarException("x"), EOrvikDFeException);
}

TEST(OrvikDFe, FazerLogSkipsEmptyMessages) {
  TOrvikDFe engine;
  Log log;
  log.tratar = true;
  log.Ligar(engine);
  // tratado starts true to show that an empty message sets it to false without the hook being
  // called.
  bool tratado = true;
  engine.FazerLog("", tratado);
  EXPECT_FALSE(tratado);
  EXPECT_TRUE(log.linhas.empty());
  engine.FazerLog("info", tratado);
  EXPECT_TRUE(tratado);
  EXPECT_EQ(log.linhas, (std::vector<std::string>{"info"}));
}

TEST(OrvikDFe, GravarWritesUtf8WithOneDeclaration) {
  PastaTemporaria tmp;
  TOrvikDFe engine;
  engine.Configuracoes().Arquivos().SetPathSalvar(tmp.str() + "/salvar");
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Each case gives the input, the utf8 flag and the exact file content. The first drops the "<->"
  // markers, the third keeps an existing UTF-8 declaration as written, and the fourth replaces an
  // ISO-8859-1 declaration.
  const struct {
    const char* conteudo;
    bool utf8;
    std::string esperado;
  } casos[] = {
      {"<a>ç<-><->x</a>", true, decl + "<a>çx</a>"},
      {"<a>ç</a>", false, decl + "<a>ç</a>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true, "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", true, decl + "<a/>"},
  };
  // Every case writes the same name, so each write overwrites the last; the directory comes from
  // PathSalvar because the name has none.
  for (const auto& c : casos) {
    ASSERT_TRUE(engine.Gravar("doc.xml", c.conteudo, "", c.utf8));
    EXPECT_EQ(Ler(tmp.str() + "/salvar/doc.xml"), c.esperado) << c.conteudo;
  }

  // aPath when the name has no directory; the name's own directory first.
  ASSERT_TRUE(engine.Gravar("b.xml", "<b/>", tmp.str() + "/outra/sub"));
  EXPECT_EQ(Ler(tmp.str() + "/outra/sub/b.xml"), decl + "<b/>");
  ASSERT_TRUE(engine.Gravar(tmp.str() + "/propria/c.xml", "<c/>", tmp.str() + "/ignorada"));
  EXPECT_TRUE(fs::exists(tmp.str() + "/propria/c.xml"));
  // The unused aPath directory is never created.
  EXPECT_FALSE(fs::exists(tmp.str() + "/ignorada"));
}

TEST(OrvikDFe, GravarErrorsGoThroughGerarException) {
  PastaTemporaria tmp;
  TOrvikDFe engine;
  engine.Configuracoes().Arquivos().SetPathSalvar(tmp.str());
  Log log;
  log.Ligar(engine);
  try {
    // A path ending in "/" has no file name; the message is "Erro ao salvar." joined by CRLF to
    // the cause.
    engine.Gravar(tmp.str() + "/", "<a/>");
    FAIL() << "expected an exception";
  } catch (const EOrvikDFeException& e) {
    EXPECT_STREQ(e.what(), "Erro ao salvar.\r\nNome de arquivo não informado");
  }
  { std::ofstream(tmp.str() + "/arquivo") << "x"; }
  EXPECT_THROW(engine.Gravar("a.xml", "<a/>", tmp.str() + "/arquivo/sub"), EOrvikDFeException);

  log.tratar = true;
  // When the hook handles the error, Gravar returns false instead of throwing.
  EXPECT_FALSE(engine.Gravar("", "<a/>"));
  EXPECT_EQ(log.linhas.back(), "ERRO: Erro ao salvar.\r\nNome de arquivo não informado");
}

TEST(OrvikDFe, StatusChangesNotifyOnce) {
  TOrvikDFe engine;
  std::vector<TStatusOrvikNFe> vistos;
  engine.SetOnStatusChange([&](TOrvikDFe& sender) { vistos.push_back(sender.Status()); });
  EXPECT_EQ(engine.Status(), stIdle);
  // Setting the current status again sends no second notification.
  engine.SetStatus(stNFeRecepcao);
  engine.SetStatus(stNFeRecepcao);
  engine.SetStatus(stIdle);
  EXPECT_EQ(vistos, (std::vector<TStatusOrvikNFe>{stNFeRecepcao, stIdle}));
}

TEST(OrvikDFe, AuthorisationLayoutAndStatusCodes) {
  TOrvikDFe engine;
  // The layout depends on version, model and cUF: ve200 NFC-e counts for 35, while ve310 NFC-e
  // does not count for 13.
  EXPECT_TRUE(engine.EhAutorizacao(ve310, moNFe, 35));
  EXPECT_TRUE(engine.EhAutorizacao(ve400, moNFe, 35));
  EXPECT_FALSE(engine.EhAutorizacao(ve300, moNFe, 35));
  EXPECT_FALSE(engine.EhAutorizacao(ve200, moNFe, 13));
  EXPECT_TRUE(engine.EhAutorizacao(ve200, moNFCe, 35));
  EXPECT_FALSE(engine.EhAutorizacao(ve310, moNFCe, 13));
  EXPECT_TRUE(engine.EhAutorizacao(ve400, moNFCe, 13));  // AM authorises NFC-e 4.00 like every state

  // Every code accepted as confirmed is also accepted as processed.
  for (int c : {100, 110, 150, 301, 302, 303}) {
    EXPECT_TRUE(TOrvikDFe::CstatConfirmada(c)) << c;
    EXPECT_TRUE(TOrvikDFe::CstatProcessado(c)) << c;
  }
  for (int c : {0, 101, 103, 104, 105, 539}) EXPECT_FALSE(TOrvikDFe::CstatConfirmada(c)) << c;
  for (int c : {101, 151, 155}) EXPECT_TRUE(TOrvikDFe::CstatCancelada(c)) << c;
  EXPECT_FALSE(TOrvikDFe::CstatCancelada(100));
}

TEST(OrvikDFe, AntesDeAssinarLivesInTheFacade) {
  TOrvikDFe engine;
  engine.SetOnAntesDeAssinar([](std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&) {});
  // A hook set on the facade is visible through the SSL component, so both accessors report a set
  // callback.
  EXPECT_TRUE(static_cast<bool>(engine.SSL().AntesDeAssinar()));
  EXPECT_TRUE(static_cast<bool>(engine.OnAntesDeAssinar()));
}

}  // namespace
}  // namespace orvik
