// Tests of the engine configuration tree: class defaults, setter side effects
// (codes, normalisation, the security facade), copying and the directory rule.
#include "webservices/configuracoes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "model/conversao.h"
#include "webservices/orvik_dfe.h"
#include "webservices/servicos.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Test engine whose configuration tree is a TConfiguracoesNFe. The base is built with
// AdiarInicializacao and Inicializar runs in the constructor body, when the object already has
// this type, so virtual calls made from it reach the overrides below; virtual calls made from
// inside the base constructor would not.
class EngineNFeConf : public TOrvikDFe {
 public:
  EngineNFeConf() : TOrvikDFe(nullptr, AdiarInicializacao{}) { Inicializar(); }
  // The downcast is valid only because CriarConfiguracoes below produces a TConfiguracoesNFe.
  TConfiguracoesNFe& Conf() { return static_cast<TConfiguracoesNFe&>(Configuracoes()); }
  // The model folder name follows the configured model: "NFCe" for moNFCe, "NFe" for every other
  // model. GetPathNFe uses it when SepararPorModelo is on, as the NFe/NFCe and NFCe paths in the
  // path test show.
  std::string GetNomeModeloDFe() override {
    return Conf().Geral().ModeloDF() == moNFCe ? "NFCe" : "NFe";
  }

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override {
    return std::make_unique<TConfiguracoesNFe>(this);
  }
};

// Unique folder under the system temporary directory, named after a random number. It is removed
// with everything in it when the object goes out of scope.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("conf_test_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~PastaTemporaria() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the test program.
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// A null owner and an owner that is not an engine are both refused with the same message. FAIL is
// reached only if the constructor returns.
TEST(Configuracoes, OwnerMustBeAnEngine) {
  TPersistent naoEngine;
  for (TPersistent* owner : {static_cast<TPersistent*>(nullptr), &naoEngine}) {
    try {
      TConfiguracoes conf(owner);
      FAIL() << "expected an exception";
    } catch (const EOrvikDFeException& e) {
      EXPECT_STREQ(e.what(), "Owner de TConfiguracoes deve ser do tipo TOrvikDFe");
    }
  }
}

// Defaults of the NFe engine. The derived codes follow their enumerations: teNormal gives 1, the
// default model gives 55, SP gives 35 and homologation gives 2. SSLLib and TimeOut are also
// visible through the engine's SSL facade.
TEST(Configuracoes, ClassDefaults) {
  EngineNFeConf engine;
  auto& conf = engine.Conf();
  EXPECT_EQ(conf.Geral().SSLLib(), libCapicomDelphiSoap);
  EXPECT_EQ(engine.SSL().SSLLib(), libCapicomDelphiSoap);
  EXPECT_EQ(conf.Geral().FormaEmissao(), teNormal);
  EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 1);
  EXPECT_TRUE(conf.Geral().Salvar());
  EXPECT_TRUE(conf.Geral().ValidarDigest());
  EXPECT_EQ(conf.Geral().ModeloDFCodigo(), 55);
  EXPECT_EQ(conf.Geral().VersaoDF(), ve310);
  EXPECT_TRUE(conf.Geral().IncluirQRCodeXMLNFCe());
  EXPECT_EQ(conf.Geral().VersaoQRCode(), 2);
  EXPECT_FALSE(conf.Geral().CompactarLote());
  EXPECT_EQ(conf.WebServices().UF(), "SP");
  EXPECT_EQ(conf.WebServices().UFCodigo(), 35);
  EXPECT_EQ(conf.WebServices().Ambiente(), taHomologacao);
  EXPECT_EQ(conf.WebServices().AmbienteCodigo(), 2);
  EXPECT_EQ(conf.WebServices().TimeOut(), 5000);
  EXPECT_EQ(engine.SSL().TimeOut(), 5000);
  EXPECT_EQ(conf.WebServices().Tentativas(), 5);
  EXPECT_EQ(conf.WebServices().IntervaloTentativas(), 1000u);
  EXPECT_EQ(conf.WebServices().AguardarConsultaRet(), 0u);
  EXPECT_FALSE(conf.WebServices().Salvar());
  EXPECT_EQ(conf.WebServices().QuebradeLinha(), "|");
  EXPECT_EQ(conf.WebServices().ResourceName(), "OrvikNFeServicos");
  EXPECT_TRUE(conf.Certificados().VerificarValidade());
  EXPECT_TRUE(conf.Arquivos().Salvar());
  EXPECT_FALSE(conf.Arquivos().SalvarApenasNFeProcessadas());

  // A plain engine has no NFe override, so it gets the generic resource name and a Geral section
  // that is not TGeralConfNFe. The class of the tree depends on CriarConfiguracoes.
  TOrvikDFe base;
  EXPECT_EQ(base.Configuracoes().WebServices().ResourceName(), "OrvikServicos");
  EXPECT_EQ(dynamic_cast<TGeralConfNFe*>(&base.Configuracoes().Geral()), nullptr);
}

// Each setter also updates the numeric code. SVCAN gives 6, OffLine gives 9, NFC-e gives 65 and
// production gives 1.
TEST(Configuracoes, CodesFollowTheirEnumerations) {
  EngineNFeConf engine;
  auto& conf = engine.Conf();
  conf.Geral().SetFormaEmissao(teSVCAN);
  EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 6);
  conf.Geral().SetFormaEmissao(teOffLine);
  EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 9);
  conf.Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(conf.Geral().ModeloDFCodigo(), 65);
  conf.WebServices().SetAmbiente(taProducao);
  EXPECT_EQ(conf.WebServices().AmbienteCodigo(), 1);
}

// Only an exact upper-case abbreviation is accepted. Lower case, an empty string, an unknown pair,
// "EX" and a leading space are all ignored, and the previous UF "MG" with its code 31 stays.
TEST(Configuracoes, UFAcceptsOnlyExactAbbreviations) {
  EngineNFeConf engine;
  auto& ws = engine.Conf().WebServices();
  ws.SetUF("MG");
  EXPECT_EQ(ws.UF(), "MG");
  EXPECT_EQ(ws.UFCodigo(), 31);
  for (const char* invalida : {"sp", "", "XX", "EX", " SP"}) {
    ws.SetUF(invalida);
    EXPECT_EQ(ws.UF(), "MG") << invalida;
    EXPECT_EQ(ws.UFCodigo(), 31) << invalida;
  }
}

TEST(Configuracoes, TextNormalisation) {
  EngineNFeConf engine;
  auto& geral = engine.Conf().Geral();
  const struct {
    const char* entrada;
    const char* esperado;
  } casos[] = {{"1", "000001"}, {"ABC", "000000"}, {"1234567", "123456"}, {"000123", "000123"},
               {"", "000000"}, {"99999999999", "000000"}, {" 12", "000012"}, {"12 \t", "000012"}};
  // Each case first sets "sentinela", so every input starts from the same prior value and no
  // result carries over from the case before. The table fixes the rule: blanks are trimmed, digits
  // are left-padded to six ("1" becomes "000001"), seven digits keep the first six, and text or
  // the eleven-digit input gives "000000".
  for (const auto& caso : casos) {
    geral.SetIdCSC("sentinela");
    geral.SetIdCSC(caso.entrada);
    EXPECT_EQ(geral.IdCSC(), caso.esperado) << caso.entrada;
  }
  // The CSC is trimmed on both sides.
  geral.SetCSC("  ABC  ");
  EXPECT_EQ(geral.CSC(), "ABC");

  auto& cert = engine.Conf().Certificados();
  // The serial loses its spaces and is upper-cased ("3b 4f" becomes "3B4F"). The normalised value
  // also reaches the SSL facade.
  cert.SetNumeroSerie(" 3b 4f ");
  EXPECT_EQ(cert.NumeroSerie(), "3B4F");
  EXPECT_EQ(engine.SSL().NumeroSerie(), "3B4F");

  auto& ws = engine.Conf().WebServices();
  // An interval of 500 reads back as 1000 while 1500 is taken as given. A count of attempts of
  // zero or less leaves 5, while 2 is taken.
  ws.SetIntervaloTentativas(500);
  EXPECT_EQ(ws.IntervaloTentativas(), 1000u);
  ws.SetIntervaloTentativas(1500);
  EXPECT_EQ(ws.IntervaloTentativas(), 1500u);
  ws.SetTentativas(0);
  EXPECT_EQ(ws.Tentativas(), 5);
  ws.SetTentativas(-3);
  EXPECT_EQ(ws.Tentativas(), 5);
  ws.SetTentativas(2);
  EXPECT_EQ(ws.Tentativas(), 2);
}

// Each setter forwards its value to TDFeSSL at once, with no separate apply step. The password
// reads the same from both sides, even after it changes.
TEST(Configuracoes, SettersReachTheSecurityFacade) {
  EngineNFeConf engine;
  auto& conf = engine.Conf();
  TDFeSSL& ssl = engine.SSL();
  conf.WebServices().SetTimeOut(1234);
  conf.WebServices().SetProxyHost("proxy.local");
  conf.WebServices().SetProxyPort("3128");
  conf.WebServices().SetProxyUser("usuario");
  conf.WebServices().SetProxyPass("segredo");
  conf.Certificados().SetArquivoPFX("/tmp/certificado.pfx");
  conf.Certificados().SetSenha("senha-do-pfx");
  conf.Geral().SetSSLLib(libOpenSSL);
  EXPECT_EQ(ssl.TimeOut(), 1234);
  EXPECT_EQ(ssl.ProxyHost(), "proxy.local");
  EXPECT_EQ(ssl.ProxyPort(), "3128");
  EXPECT_EQ(ssl.ProxyUser(), "usuario");
  EXPECT_EQ(ssl.ProxyPass(), "segredo");
  EXPECT_EQ(ssl.ArquivoPFX(), "/tmp/certificado.pfx");
  EXPECT_EQ(ssl.Senha(), "senha-do-pfx");
  EXPECT_EQ(conf.Certificados().Senha(), "senha-do-pfx");
  EXPECT_EQ(ssl.SSLLib(), libOpenSSL);

  conf.Certificados().SetSenha("outra");
  EXPECT_EQ(conf.Certificados().Senha(), "outra");
  EXPECT_EQ(ssl.Senha(), "outra");
}

// A format is kept only when it holds at least one upper-case placeholder; "%DESCRICAO%" alone is
// enough. Lower-case "%tag%" and the empty string both bring back the default.
TEST(Configuracoes, FormatoAlertaNeedsAPlaceholder) {
  EngineNFeConf engine;
  auto& geral = engine.Conf().Geral();
  const std::string padrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  EXPECT_EQ(geral.FormatoAlerta(), padrao);
  geral.SetFormatoAlerta("Campo %TAG%: %MSG%");
  EXPECT_EQ(geral.FormatoAlerta(), "Campo %TAG%: %MSG%");
  geral.SetFormatoAlerta("%DESCRICAO%");
  EXPECT_EQ(geral.FormatoAlerta(), "%DESCRICAO%");
  geral.SetFormatoAlerta("sem marcas %tag%");
  EXPECT_EQ(geral.FormatoAlerta(), padrao);
  geral.SetFormatoAlerta("");
  EXPECT_EQ(geral.FormatoAlerta(), padrao);
}

// Assign through the base interface copies the settings and normalises them on the way. "7"
// becomes "000007", "ab" becomes "AB", the path gains a trailing slash, SVCRS gives 7 and RS gives
// 43. The copied values reach the destination's SSL facade. AtualizarXMLCancelado, TimeOut,
// QuebradeLinha and VerificarValidade keep the destination's defaults.
TEST(Configuracoes, AssignCopiesSettingsButNotTheExcludedOnes) {
  EngineNFeConf origem, destino;
  auto& o = origem.Conf();
  o.Geral().SetModeloDF(moNFCe);
  o.Geral().SetFormaEmissao(teSVCRS);
  o.Geral().SetIdCSC("7");
  o.Geral().SetAtualizarXMLCancelado(true);
  o.Geral().SetVersaoQRCode(3);
  o.Geral().SetCompactarLote(true);
  o.WebServices().SetUF("RS");
  o.WebServices().SetTimeOut(9999);
  o.WebServices().SetQuebradeLinha(";");
  o.WebServices().SetProxyHost("p");
  o.WebServices().SetParams({"[NFe_RS_H]", "X_1.00=a"});
  o.Certificados().SetNumeroSerie("ab");
  o.Certificados().SetSenha("pw");
  o.Certificados().SetVerificarValidade(false);
  o.Arquivos().SetPathSalvar("/tmp/x");
  o.Arquivos().SetSepararPorMes(true);
  o.Arquivos().DownloadNFe().SetSepararPorNome(true);

  destino.Configuracoes().Assign(origem.Configuracoes());
  auto& d = destino.Conf();
  EXPECT_EQ(d.Geral().ModeloDFCodigo(), 65);
  EXPECT_EQ(d.Geral().FormaEmissaoCodigo(), 7);
  EXPECT_EQ(d.Geral().IdCSC(), "000007");
  EXPECT_EQ(d.Geral().VersaoQRCode(), 3);
  EXPECT_TRUE(d.Geral().CompactarLote());
  EXPECT_EQ(d.WebServices().UFCodigo(), 43);
  EXPECT_EQ(d.WebServices().Params().size(), 2u);
  EXPECT_EQ(destino.SSL().ProxyHost(), "p");
  EXPECT_EQ(destino.SSL().NumeroSerie(), "AB");
  EXPECT_EQ(destino.SSL().Senha(), "pw");
  EXPECT_EQ(d.Arquivos().PathSalvar(), "/tmp/x/");
  EXPECT_TRUE(d.Arquivos().SepararPorMes());
  EXPECT_TRUE(d.Arquivos().DownloadNFe().SepararPorNome());
  // Not copied.
  EXPECT_FALSE(d.Geral().AtualizarXMLCancelado());
  EXPECT_EQ(d.WebServices().TimeOut(), 5000);
  EXPECT_EQ(d.WebServices().QuebradeLinha(), "|");
  EXPECT_TRUE(d.Certificados().VerificarValidade());

  // Assigning an object of another class raises EAssignError instead of copying any part of it.
  TDownloadConfNFe outraClasse;
  EXPECT_THROW(d.Geral().Assign(outraClasse), EAssignError);
}

// 0, 1 and 4 raise an error whose message names the value. The version stays 2 after each refusal.
TEST(Configuracoes, QRCodeVersionIs2Or3) {
  EngineNFeConf engine;
  auto& geral = engine.Conf().Geral();
  for (int invalida : {0, 1, 4}) {
    try {
      geral.SetVersaoQRCode(invalida);
      ADD_FAILURE() << invalida;
    } catch (const EOrvikDFeException& e) {
      EXPECT_EQ(e.Message(), "Versão do QR-Code da NFC-e inválida: " + std::to_string(invalida) + " (use 2 ou 3)");
    }
    EXPECT_EQ(geral.VersaoQRCode(), 2);
  }
}

// The default folders sit under PathAplicacao with a trailing slash. SetPathSalvar trims the
// blanks and adds the slash.
TEST(Configuracoes, DefaultDirectoriesBesideTheProgram) {
  EngineNFeConf engine;
  auto& arq = engine.Conf().Arquivos();
  EXPECT_EQ(arq.PathSalvar(), PathAplicacao() + "Docs/");
  EXPECT_EQ(arq.PathSchemas(), PathAplicacao() + "Schemas/");
  EXPECT_EQ(arq.IniServicos(), PathAplicacao() + "OrvikNFeServicos.ini");
  arq.SetPathSalvar("  /dados/saida  ");
  EXPECT_EQ(arq.PathSalvar(), "/dados/saida/");
}

// GetPath* builds the folder and creates it on disk as it goes. With CNPJ and month separation on,
// "12.345.678/0001-95" loses its punctuation and May 2016 becomes "201605", so the path ends in
// base/12345678000195/201605.
TEST(Configuracoes, GetPathSeparatesByCnpjMonthModelAndKind) {
  PastaTemporaria tmp;
  EngineNFeConf engine;
  auto& arq = engine.Conf().Arquivos();
  arq.SetPathSalvar(tmp.str() + "/out");
  const std::string base = tmp.str() + "/out/";
  const DateTime maio2016 = DateTime::Encode(2016, 5, 17);

  EXPECT_EQ(arq.GetPathNFe("", 55, maio2016), base);
  EXPECT_TRUE(fs::is_directory(base));

  arq.SetSepararPorCNPJ(true);
  arq.SetSepararPorMes(true);
  const std::string esperado = base + "12345678000195/201605";
  EXPECT_EQ(arq.GetPathNFe("12.345.678/0001-95", 55, maio2016), esperado);
  EXPECT_TRUE(fs::is_directory(esperado));

  // The month folder is not repeated when the path already holds it.
  EXPECT_EQ(arq.GetPath(tmp.str() + "/201605/x", "", "1", maio2016), tmp.str() + "/201605/x/1");

  arq.SetSepararPorCNPJ(false);
  arq.SetSepararPorMes(false);
  arq.SetSepararPorModelo(true);
  arq.SetAdicionarLiteral(true);
  // With model separation and the literal on, the model folder comes first and the literal second.
  // While ModeloDF is still the default, kind 65 gives NFe/NFCe. After switching to moNFCe the
  // folder already ends in NFCe, so nothing is added. Kind 1 gets no literal, and the voiding path
  // appends "Inu".
  EXPECT_EQ(arq.GetPathNFe("", 65), base + "NFe/NFCe");
  engine.Conf().Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(arq.GetPathNFe("", 65), base + "NFCe");  // already ends with the kind
  EXPECT_EQ(arq.GetPathNFe("", 1), base + "NFCe");   // no kind for other models
  EXPECT_EQ(arq.GetPathInu(), base + "NFCe/Inu");

  arq.SetSepararPorModelo(false);
  // Events use their own root, then an "Evento" folder and the event's short name, all created on
  // disk.
  arq.SetPathEvento(tmp.str() + "/ev");
  const std::string evento = arq.GetPathEvento(teCCe);
  EXPECT_EQ(evento, tmp.str() + "/ev/Evento/" + TpEventoToShortName(teCCe));
  EXPECT_TRUE(fs::is_directory(evento));

  // With SepararPorNome on, "/" and ":" in the name become spaces before "Down" is added. Names
  // that trim to nothing, "." or "..", and a lone slash add no folder. With no download path of
  // its own, the download root reports the save path.
  arq.DownloadNFe().SetSepararPorNome(true);
  EXPECT_EQ(arq.GetPathDownload("Loja A/B:C"), base + "Loja A B C/Down");
  // A name cannot lead out of the download folder.
  for (const char* nome : {"..", " .. ", ".", "/", ""})
    EXPECT_EQ(arq.GetPathDownload(nome), base + "Down") << nome;
  EXPECT_EQ(arq.DownloadNFe().PathDownload(), base);
}

// A regular file stands where a parent folder should be. The creation error reaches the caller as
// fs::filesystem_error.
TEST(Configuracoes, GetPathReportsADirectoryThatCannotBeCreated) {
  PastaTemporaria tmp;
  EngineNFeConf engine;
  const std::string arquivo = tmp.str() + "/arquivo";
  { std::ofstream(arquivo) << "x"; }
  engine.Conf().Arquivos().SetPathSalvar(arquivo + "/sub");
  EXPECT_THROW(engine.Conf().Arquivos().GetPathNFe(), fs::filesystem_error);
}

}  // namespace
}  // namespace orvik
