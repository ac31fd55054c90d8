// Tests of the endpoint table: the INI text, the built-in table, the lookup
// with version fallback and "Usar", schema-version adjustment, contingency
// places and the replacement file.
#include "webservices/servicos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "fiscal/states.h"
#include "model/conversao.h"
#include "webservices/ini_texto.h"
#include "webservices/orvik_dfe.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Makes a uniquely named folder under the system temp directory and deletes it with everything in
// it when the object goes out of scope, so each test gets its own files.
class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::random_device rd;
    // A random number in the name keeps separate instances, including two in one test, from
    // sharing a folder.
    path_ = fs::temp_directory_path() / ("servicos_test_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~PastaTemporaria() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  // Writes the content in binary mode so line ends such as "\r\n" reach the file exactly as given.
  // It replaces any file of that name and returns the full path. The stream is a temporary, so the
  // file is closed before the function returns.
  std::string Criar(const std::string& nome, const std::string& conteudo = "") const {
    const std::string caminho = (path_ / nome).string();
    std::ofstream(caminho, std::ios::binary) << conteudo;
    return caminho;
  }

 private:
  fs::path path_;
};

// NF-e engine as far as the table is concerned: NF-e configuration and the
// NF-e service-to-schema names.
class EngineNFe : public TOrvikDFe {
 public:
  // Initialization is deferred past the base constructor and run here, where virtual calls reach
  // this class's overrides such as CriarConfiguracoes.
  EngineNFe() : TOrvikDFe(nullptr, AdiarInicializacao{}) { Inicializar(); }
  // The downcast relies on CriarConfiguracoes below having made a TConfiguracoesNFe.
  TConfiguracoesNFe& Conf() { return static_cast<TConfiguracoesNFe&>(Configuracoes()); }
  // Supplies the NF-e schema names. A plain TOrvikDFe has none, which is why the tests that use it
  // see no version adjustment.
  std::string NomeServicoToNomeSchema(const std::string& NomeServico) override {
    return NomeServicoToNomeSchemaNFe(NomeServico);
  }

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override {
    return std::make_unique<TConfiguracoesNFe>(this);
  }
};

// Runs f and returns the text of a thrown std::exception, or a fixed marker when nothing was
// thrown, so tests can compare exact error messages. Exceptions of other types pass through.
std::string Mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nenhuma exceção)";
}

// Expected rules: lines before any section and lines without '=' are dropped, and ';' starts a
// comment. CR, LF and CRLF all end a line. Names, keys and values are trimmed, and a value is
// split only at its first '='.
TEST(IniTexto, SectionsKeysCommentsAndCase) {
  TIniTexto ini;
  ini.SetTexto(
      "solta=antes de qualquer seção\r\n"
      "; comentário\r\n"
      "  [Secao A]  \r\n"
      "  Chave = valor com = sinal  \r\n"
      "chave=repetida\n"
      "sem sinal de igual\n"
      "\n"
      "[OUTRA]\rx=1\r"
      "[secao a]\n"
      "Extra=2");
  // "[secao a]" is the same section as "Secao A", so it merges into it and the first spelling is
  // kept. "solta" never becomes a section.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Secao A", "OUTRA"}));
  EXPECT_TRUE(ini.SectionExists("SECAO A"));
  // Key lookup ignores case, and the first of the keys "Chave" and "chave" wins. The value keeps
  // the '=' inside it.
  EXPECT_EQ(ini.ReadString("secao a", "CHAVE"), "valor com = sinal");
  EXPECT_EQ(ini.ReadString("Secao A", "extra"), "2");
  // ReadSection lists keys as written, so both case variants appear, plus "Extra" from the
  // repeated section.
  EXPECT_EQ(ini.ReadSection("Secao A"), (std::vector<std::string>{"Chave", "chave", "Extra"}));
  EXPECT_EQ(ini.ReadString("outra", "x"), "1");
  EXPECT_EQ(ini.ReadInteger("outra", "x", -1), 1);
  // A value that is not a whole number gives the default, not a partial parse.
  EXPECT_EQ(ini.ReadInteger("Secao A", "Chave", -1), -1);
  EXPECT_EQ(ini.ReadString("Outra", "falta", "padrão"), "padrão");
  EXPECT_FALSE(ini.ValueExists("nenhuma", "x"));
  EXPECT_FALSE(ini.SectionExists("solta"));
}

TEST(Servicos, VersionTextsAndSchemaNames) {
  // Versions are always written with two decimals. Parsing accepts a comma and surrounding spaces,
  // and anything else, including empty text, gives 0.
  EXPECT_EQ(VersaoToStr(3.1), "3.10");
  EXPECT_EQ(VersaoToStr(1.01), "1.01");
  EXPECT_EQ(VersaoToStr(0), "0.00");
  EXPECT_DOUBLE_EQ(StrToVersao("3,10"), 3.10);
  EXPECT_DOUBLE_EQ(StrToVersao(" 2.0 "), 2.0);
  EXPECT_DOUBLE_EQ(StrToVersao("v3.10"), 0);
  EXPECT_DOUBLE_EQ(StrToVersao(""), 0);
  EXPECT_EQ(NomeServicoToNomeSchemaNFe("NfeRetAutorizacao"), "retEnviNFe");
  EXPECT_EQ(NomeServicoToNomeSchemaNFe("NfeStatusServico"), "consStatServ");
  EXPECT_EQ(NomeServicoToNomeSchemaNFe("RecepcaoEvento"), "envEvento");
  // Services with no schema map to an empty name.
  EXPECT_EQ(NomeServicoToNomeSchemaNFe("URL-QRCode"), "");
}

// Section names follow "<model>_<place>_<P|H>", with P for production and H for homologation. Keys
// follow "<service>_<version>", and "Usar" names the section to read when a key is missing. The
// table's odd entries (lowercase section, one-decimal version, empty value, empty sections) feed
// the cases below.
const std::vector<std::string> kTabela = DividirLinhas(R"(; test table
[NFe_SVRS_P]
NfeAutorizacao_3.10=https://svrs/aut
Usar=NFe_SVAN_P
[NFe_SVAN_P]
NfeConsultaProtocolo_3.10=https://svan/cons
[NFe_AC_P]
Usar=NFe_SVRS_P
[NFe_ES_P]
NfeConsultaCadastro_2.00=https://es/cad
Usar=NFe_SVRS_P
[NFe_MA_H]
NfeConsultaCadastro_2.0=https://ma/cad
[nfe_rs_h]
  NFeRetAutorizacao_3.10 = https://rs/retaut
NfeStatusServico_1.00=https://rs/sta100
NfeStatusServico_2.00=https://rs/sta200
NfeStatusServico_3.10=
[NFCe_CE_P]
[NFCe_SP_P]
URL-QRCode=https://sp/qr?
[NFe_SVC-AN_H]
NfeAutorizacao_3.10=https://svcan/aut
)");

// Order the cases show: the exact key "<service>_<version>" first, then a scan for the highest
// version not above the wanted one, then one jump through "Usar". The returned version is the one
// of the row used. ES example: NfeConsultaCadastro is found in ES itself at 2.00, while
// NfeAutorizacao is missing there and comes from NFe_SVRS_P at 3.10.
TEST(Servicos, LookupWithFallbackAndOneStepRedirection) {
  const struct {
    const char *modelo, *uf;
    TTipoAmbiente amb;
    const char* servico;
    double pedida;
    const char* url;
    double versao;
  } casos[] = {
      {"NFe", "AC", taProducao, "NfeAutorizacao", 3.10, "https://svrs/aut", 3.10},
      {"NFe", "ES", taProducao, "NfeConsultaCadastro", 3.10, "https://es/cad", 2.00},
      {"NFe", "ES", taProducao, "NfeAutorizacao", 3.10, "https://svrs/aut", 3.10},
      // The redirected section's own Usar is not followed.
      {"NFe", "AC", taProducao, "NfeConsultaProtocolo", 3.10, "", 0},
      {"NFe", "SVRS", taProducao, "NfeConsultaProtocolo", 3.10, "https://svan/cons", 3.10},
      // One decimal: only the version scan finds it.
      {"NFe", "MA", taHomologacao, "NfeConsultaCadastro", 2.00, "https://ma/cad", 2.00},
      {"NFe", "MA", taHomologacao, "NfeConsultaCadastro", 3.10, "https://ma/cad", 2.00},
      {"NFe", "MA", taHomologacao, "NfeConsultaCadastro", 1.00, "", 0},
      // Direct read ignores case, the scan prefix does not.
      {"NFe", "RS", taHomologacao, "NfeRetAutorizacao", 3.10, "https://rs/retaut", 3.10},
      {"NFe", "RS", taHomologacao, "NfeRetAutorizacao", 4.00, "", 0},
      // A missing exact key falls back to the highest version not above the wanted one;
      // a present but empty one is chosen by the scan and gives no address.
      {"NFe", "RS", taHomologacao, "NfeStatusServico", 3.00, "https://rs/sta200", 2.00},
      {"NFe", "RS", taHomologacao, "NfeStatusServico", 3.10, "", 3.10},
      {"NFe", "RS", taHomologacao, "NfeStatusServico", 1.50, "https://rs/sta100", 1.00},
      {"NFCe", "CE", taProducao, "NfeAutorizacao", 3.10, "", 0},
      {"NFCe", "SP", taProducao, "URL-QRCode", 0, "https://sp/qr?", 0},
      {"NFe", "SVC-AN", taHomologacao, "NfeAutorizacao", 3.10, "https://svcan/aut", 3.10},
  };
  // Reuses one engine for every case, so the table given to SetParams is the only source.
  TOrvikDFe engine;  // no schema names: no version adjustment
  engine.Configuracoes().WebServices().SetParams(kTabela);
  for (const auto& c : casos) {
    double versao = c.pedida;
    // Seeded with junk so a miss is seen to clear the address; the expected version 0 shows a miss
    // resets it too.
    std::string url = "lixo";
    engine.LerServicoDeParams(c.modelo, c.uf, c.amb, c.servico, versao, url);
    EXPECT_EQ(url, c.url) << c.modelo << " " << c.uf << " " << c.servico << " " << c.pedida;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.modelo << " " << c.uf << " " << c.servico << " " << c.pedida;
  }
  // The single-value forms give the same address and version as the full lookup above.
  EXPECT_EQ(engine.LerURLDeParams("NFe", "AC", taProducao, "NfeAutorizacao", 3.10), "https://svrs/aut");
  EXPECT_DOUBLE_EQ(engine.LerVersaoDeParams("NFe", "ES", taProducao, "NfeConsultaCadastro", 3.10), 2.00);
}

// A missing section is an error, not an empty address. The base engine names its table
// "OrvikServicos", while the NF-e engine uses "OrvikNFeServicos".
TEST(Servicos, LookupErrors) {
  TOrvikDFe engine;
  engine.Configuracoes().WebServices().SetParams(kTabela);
  double v = 3.10;
  std::string url;
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams("NFe", "XX", taProducao, "NfeAutorizacao", v, url); }),
            "Sessão \"NFe_XX_P\", não encontrada no arquivo \"OrvikServicos\"");
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams("", "SP", taProducao, "NfeAutorizacao", v, url); }),
            "ModeloDFe não pode ser vazio");
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams("NFe", "", taProducao, "NfeAutorizacao", v, url); }),
            "UF não pode ser vazia");
  EXPECT_THROW(engine.LerServicoDeParams("NFe", "XX", taProducao, "NfeAutorizacao", v, url),
               EOrvikDFeException);
}

// Schema files are "<schema>_v<version>.xsd" in the schemas folder. Names match without regard to
// case, and the highest version not above the wanted one is chosen, with versao set to it. Version
// 0 picks the unversioned file. Other files are ignored.
TEST(Servicos, SchemaFileSearch) {
  PastaTemporaria tmp;
  for (const char* nome : {"consStatServ_v2.00.xsd", "consStatServ_v3.10.xsd", "CONSCAD_V2.00.XSD",
                           "retEnviNFe_v3.00.xsd", "envEvento.xsd", "LEIAME.txt"}) {
    tmp.Criar(nome);
  }
  EngineNFe engine;
  engine.Conf().Arquivos().SetPathSchemas(tmp.str());
  // Results are the folder, a '/', and the file name as spelled on disk.
  const std::string dir = tmp.str() + "/";
  const struct {
    const char* schema;
    double pedida;
    std::string arquivo;
    double versao;
  } casos[] = {
      {"consStatServ", 3.10, dir + "consStatServ_v3.10.xsd", 3.10},
      {"consStatServ", 3.00, dir + "consStatServ_v2.00.xsd", 2.00},
      {"consStatServ", 1.00, "", 0},
      {"consCad", 2.00, dir + "CONSCAD_V2.00.XSD", 2.00},
      {"retEnviNFe", 3.10, dir + "retEnviNFe_v3.00.xsd", 3.00},
      {"envEvento", 0, dir + "envEvento.xsd", 0},
      {"consReciNFe", 3.10, "", 0},
  };
  for (const auto& c : casos) {
    double versao = c.pedida;
    EXPECT_EQ(engine.AchaArquivoSchema(c.schema, versao), c.arquivo) << c.schema << " " << c.pedida;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.schema << " " << c.pedida;
  }

  // A folder holding no schema at all is an error, unlike a folder where only the wanted one is
  // missing.
  PastaTemporaria vazia;
  EngineNFe semSchemas;
  semSchemas.Conf().Arquivos().SetPathSchemas(vazia.str());
  double versao = 3.10;
  EXPECT_EQ(Mensagem([&] { semSchemas.AchaArquivoSchema("consStatServ", versao); }),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia.str() + "/");
}

// Over the official packages, one folder per layout: a layout version picks its package, an
// event or distribution version the configured layout's; a folder that is itself one package
// serves every version from it.
TEST(Servicos, SchemaFolderPerLayout) {
  // The root holds one subfolder per layout package.
  const std::string raiz = EMISSOR_SCHEMAS_ROOT;
  const std::string pl310 = raiz + "/PL_008i2/";
  const std::string pl400 = raiz + "/PL_010_V1.30/";
  const struct {
    const char* pasta;
    TVersaoDF configurada;
    const char* schema;
    double pedida;
    std::string arquivo;
    double versao;
  } casos[] = {
      {EMISSOR_SCHEMAS_ROOT, ve310, "nfe", 4.00, pl400 + "nfe_v4.00.xsd", 4.00},
      {EMISSOR_SCHEMAS_ROOT, ve400, "nfe", 3.10, pl310 + "nfe_v3.10.xsd", 3.10},
      {EMISSOR_SCHEMAS_ROOT, ve310, "procNFe", 4.00, pl400 + "procNFe_v4.00.xsd", 4.00},
      {EMISSOR_SCHEMAS_ROOT, ve310, "consStatServ", 3.10, pl310 + "consStatServ_v3.10.xsd", 3.10},
      {EMISSOR_SCHEMAS_ROOT, ve400, "envEvento", 1.00, pl400 + "envEvento_v1.00.xsd", 1.00},
      {EMISSOR_SCHEMAS_ROOT, ve310, "envEvento", 1.00, "", 0},
      {EMISSOR_SCHEMA_DIR, ve400, "nfe", 4.00, pl310 + "nfe_v3.10.xsd", 3.10},
  };
  for (const auto& c : casos) {
    // A fresh engine per case keeps the folder and layout settings from carrying over.
    EngineNFe engine;
    engine.Conf().Arquivos().SetPathSchemas(c.pasta);
    engine.Conf().Geral().SetVersaoDF(c.configurada);
    double versao = c.pedida;
    EXPECT_EQ(engine.AchaArquivoSchema(c.schema, versao), c.arquivo) << c.schema << " " << c.pedida;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.schema << " " << c.pedida;
  }
  bool ok = false;
  // Given the root, PastaSchemasDoLeiaute returns the layout's package with a trailing '/'. Given
  // a package folder, it returns that folder whatever the layout.
  EXPECT_EQ(PastaSchemasDoLeiaute(raiz, NumberToVersaoDF(4.00, ok)), pl400);
  EXPECT_EQ(PastaSchemasDoLeiaute(pl400, ve310), pl400);
}

// With schema names available, the version reported is that of the schema file, while the address
// still comes from the table row. StatusServico reads the 2.00 row but declares 3.10.
TEST(Servicos, SchemaFilesSetTheDeclaredVersion) {
  PastaTemporaria tmp;
  tmp.Criar("consStatServ_v3.10.xsd");
  tmp.Criar("consCad_v2.00.xsd");
  EngineNFe engine;
  engine.Conf().Arquivos().SetPathSchemas(tmp.str());
  engine.Conf().WebServices().SetParams({"[NFe_SP_H]", "NfeStatusServico_2.00=https://sp/sta",
                                         "NfeConsultaCadastro_3.10=https://sp/cad",
                                         "NfeInutilizacao_3.10=https://sp/inu"});
  const struct {
    const char* servico;
    const char* url;
    double versao;
  } casos[] = {
      {"NfeStatusServico", "https://sp/sta", 3.10},     // the schema file's version wins
      {"NfeConsultaCadastro", "https://sp/cad", 2.00},  // also downwards
      {"NfeInutilizacao", "https://sp/inu", 3.10},      // no schema file: table version
  };
  for (const auto& c : casos) {
    double versao = 3.10;
    std::string url;
    engine.LerServicoDeParams("NFe", "SP", taHomologacao, c.servico, versao, url);
    EXPECT_EQ(url, c.url) << c.servico;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.servico;
  }
}

// The built-in table must equal the project's INI file byte for byte. The ASSERT stops an unread
// file from matching an empty table.
TEST(Servicos, BuiltInTableIsTheProjectFile) {
  std::ifstream in(std::string(EMISSOR_SOURCE_DIR) + "/src/webservices/OrvikNFeServicos.ini",
                   std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  ASSERT_FALSE(ss.str().empty());
  EXPECT_EQ(TabelaServicosPadrao(), ss.str());
  // Resource lookup by name ignores case in this example, and an unknown name gives empty text.
  EXPECT_EQ(LerRecursoServicos("ORVIKNFESERVICOS"), ss.str());
  EXPECT_EQ(LerRecursoServicos("OrvikServicos"), "");
}

// The services file points at a path that does not exist, so the built-in table is used. tmp is
// declared before engine, so it is built first and removed last.
class TabelaPadrao : public ::testing::Test {
 protected:
  TabelaPadrao() {
    engine.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
    engine.Conf().Arquivos().SetIniServicos(tmp.str() + "/nao-existe.ini");
  }
  PastaTemporaria tmp;
  EngineNFe engine;
};

// Loops over codes 11 to 53 and skips those without a state abbreviation. Every state needs NFe
// and NFCe sections for both environments. CarregarParamsIni must run before ParamsIni is read.
TEST_F(TabelaPadrao, EveryStateHasItsFourSections) {
  engine.CarregarParamsIni();
  for (int codigo = 11; codigo <= 53; ++codigo) {
    const std::string uf = UFCodeToSigla(codigo);
    if (uf.empty()) continue;
    for (const char* modelo : {"NFe", "NFCe"}) {
      for (TTipoAmbiente amb : {taProducao, taHomologacao}) {
        EXPECT_TRUE(engine.ParamsIni().SectionExists(NomeSessaoServicos(modelo, uf, amb)))
            << modelo << " " << uf;
      }
    }
  }
}

// An empty expected address means the built-in table has no usable row for that service.
TEST_F(TabelaPadrao, AddressesOfTheBuiltInTable) {
  const struct {
    const char *modelo, *uf;
    TTipoAmbiente amb;
    const char* servico;
    double pedida;
    const char* url;
  } casos[] = {
      {"NFe", "SP", taHomologacao, "NfeAutorizacao", 3.10,
       "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao.asmx"},
      {"NFe", "AC", taProducao, "NfeAutorizacao", 3.10,
       "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao.asmx"},
      {"NFe", "MA", taProducao, "NfeAutorizacao", 3.10,
       "https://www.sefazvirtual.fazenda.gov.br/NfeAutorizacao/NfeAutorizacao.asmx"},
      {"NFe", "SVC-RS", taProducao, "NfeAutorizacao", 3.10,
       "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao.asmx"},
      {"NFCe", "BA", taHomologacao, "NfeAutorizacao", 3.10,
       "https://nfce-homologacao.svrs.rs.gov.br/ws/NfeAutorizacao/NfeAutorizacao.asmx"},
      {"NFCe", "AM", taProducao, "NfeRecepcao", 3.10,
       "https://nfce.sefaz.am.gov.br/nfce-services/services/NfeAutorizacao"},
      {"NFCe", "SP", taProducao, "URL-QRCode", 0,
       "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx"},
      {"NFCe", "RJ", taProducao, "URL-QRCode", 0, "http://www4.fazenda.rj.gov.br/consultaNFCe/QRCode?"},
      {"NFCe", "SP", taHomologacao, "URL-ConsultaNFCe", 0,
       "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"},
      {"NFCe", "MG", taProducao, "NfeAutorizacao", 3.10, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(engine.LerURLDeParams(c.modelo, c.uf, c.amb, c.servico, c.pedida), c.url)
        << c.modelo << " " << c.uf << " " << c.servico;
  }
}

// The layout overload takes model, state, environment and emission form from the configuration.
// The defaults here resolve to NFe, SP and homologation.
TEST_F(TabelaPadrao, ContingencyPlacesFromTheConfiguration) {
  auto& conf = engine.Conf();
  double versao = 0;
  std::string url;
  conf.Geral().SetFormaEmissao(teSVCAN);
  // versao goes in as 0 and comes back 3.10, so the returned version does not depend on the value
  // passed.
  engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
  EXPECT_EQ(url, engine.LerURLDeParams("NFe", "SVC-AN", taHomologacao, "NfeAutorizacao", 3.10));
  EXPECT_FALSE(url.empty());
  EXPECT_DOUBLE_EQ(versao, 3.10);

  // Every emission form other than the SVC ones stays on the state's own section.
  for (TTipoEmissao forma : {teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCSP, teOffLine}) {
    conf.Geral().SetFormaEmissao(forma);
    engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
    EXPECT_EQ(url, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao.asmx") << forma;
  }

  // The SVC-RS place has no NFCe section, so switching the model to NFCe turns the lookup into an
  // error naming that section.
  conf.Geral().SetFormaEmissao(teSVCRS);
  conf.Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams(LayNfeAutorizacao, versao, url); }),
            "Sessão \"NFCe_SVC-RS_H\", não encontrada no arquivo \"OrvikNFeServicos\"");
  // The version query keeps the state.
  EXPECT_EQ(engine.LerVersaoDeParams(LayNfeRetAutorizacao), "3.10");
}

// ---- Layout 4.00 --------------------------------------------------------------

class TabelaPadrao400 : public TabelaPadrao {
 protected:
  // Both schema packages: the 4.00 versions come from PL_010_V1.30.
  TabelaPadrao400() { engine.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT); }
};

// The 4.00 sections use the "NFe4" and "NFCe4" prefixes. With both packages available, the
// declared version follows the schema file, such as 1.00 for events or 2.00 for the cadastro
// query, not the 4.00 asked for.
TEST_F(TabelaPadrao400, AddressesVirtualAuthoritiesAndVersionFallback) {
  const struct {
    const char *modelo, *uf;
    TTipoAmbiente amb;
    const char* servico;
    double pedida;
    const char* url;
    double versao;  // version to declare
  } casos[] = {
      {"NFe4", "SP", taHomologacao, "NfeAutorizacao", 4.00,
       "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx", 4.00},
      // Events keep message version 1.00 in the 4.00 services.
      {"NFe4", "SP", taProducao, "RecepcaoEvento", 4.00, "https://nfe.fazenda.sp.gov.br/ws/nferecepcaoevento4.asmx",
       1.00},
      {"NFe4", "BA", taHomologacao, "NfeConsultaCadastro", 4.00,
       "https://hnfe.sefaz.ba.gov.br/webservices/CadConsultaCadastro4/CadConsultaCadastro4.asmx", 2.00},
      // Served by SVRS / SVAN.
      {"NFe4", "AC", taProducao, "NfeAutorizacao", 4.00,
       "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx", 4.00},
      {"NFe4", "MA", taHomologacao, "NfeStatusServico", 4.00,
       "https://hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx", 4.00},
      // PE and BA had NFC-e services of their own in 3.10; in 4.00 SVRS serves them.
      {"NFCe4", "PE", taProducao, "NfeAutorizacao", 4.00,
       "https://nfce.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx", 4.00},
      {"NFCe4", "BA", taHomologacao, "NfeRetAutorizacao", 4.00,
       "https://nfce-homologacao.svrs.rs.gov.br/ws/NfeRetAutorizacao/NFeRetAutorizacao4.asmx", 4.00},
      {"NFCe4", "AM", taProducao, "NfeAutorizacao", 4.00,
       "https://nfce.sefaz.am.gov.br/nfce-services/services/NfeAutorizacao4", 4.00},
      // Contingency authorities and the national environment.
      {"NFe4", "SVC-AN", taHomologacao, "NfeAutorizacao", 4.00,
       "https://hom.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx", 4.00},
      {"NFe4", "SVC-RS", taProducao, "NfeRetAutorizacao", 4.00,
       "https://nfe.svrs.rs.gov.br/ws/NfeRetAutorizacao/NFeRetAutorizacao4.asmx", 4.00},
      {"NFe4", "AN", taProducao, "RecepcaoEvento", 4.00,
       "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx", 1.00},
      // An empty row is no address: never the 3.10 one.
      {"NFe4", "MA", taProducao, "NfeConsultaCadastro", 4.00, "", 2.00},
      // NFC-e pages, read without version: the state's own even when SVRS serves it.
      {"NFCe4", "SP", taHomologacao, "URL-QRCode", 0, "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode", 0},
      {"NFCe4", "AC", taHomologacao, "URL-QRCode", 0, "http://www.hml.sefaznet.ac.gov.br/nfce/qrcode", 0},
      {"NFCe4", "RJ", taProducao, "URL-ConsultaNFCe", 0, "www.fazenda.rj.gov.br/nfce/consulta", 0},
      {"NFCe4", "SP", taProducao, "URL-ConsultaNFCe", 0, "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica",
       0},
  };
  for (const auto& c : casos) {
    double versao = c.pedida;
    std::string url;
    engine.LerServicoDeParams(c.modelo, c.uf, c.amb, c.servico, versao, url);
    EXPECT_EQ(url, c.url) << c.modelo << " " << c.uf << " " << c.servico;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.modelo << " " << c.uf << " " << c.servico;
  }
}

// Checks key suffixes in every section. 4.00 sections must hold no "_3.10" key, and the others no
// "_4.00" key.
TEST_F(TabelaPadrao400, LayoutSectionsKeepTheirOwnVersions) {
  // Every state has its four 4.00 sections; no 3.10 address leaks into them, no 4.00 one into the 3.10 sections.
  engine.CarregarParamsIni();
  const TIniTexto& ini = engine.ParamsIni();
  int secoes400 = 0;
  for (const std::string& secao : ini.ReadSections()) {
    const bool de400 = secao.starts_with("NFe4_") || secao.starts_with("NFCe4_");
    secoes400 += de400;
    for (const std::string& chave : ini.ReadSection(secao)) {
      EXPECT_FALSE(chave.ends_with(de400 ? "_3.10" : "_4.00")) << secao << " " << chave;
    }
  }
  for (int codigo = 11; codigo <= 53; ++codigo) {
    const std::string uf = UFCodeToSigla(codigo);
    if (uf.empty()) continue;
    for (TModeloDF modelo : {moNFe, moNFCe}) {
      for (TTipoAmbiente amb : {taProducao, taHomologacao}) {
        // ModeloDFePrefixo builds the 4.00 model prefix used in the section name.
        EXPECT_TRUE(ini.SectionExists(NomeSessaoServicos(ModeloDFePrefixo(modelo, ve400), uf, amb))) << uf;
        EXPECT_FALSE(engine.LerURLDeParams(ModeloDFePrefixo(modelo, ve400), uf, amb, "NfeAutorizacao", 4.00).empty())
            << modelo << " " << uf << " " << amb;
      }
    }
  }
  // 27 states times four sections. A larger count shows that other places, such as the SVC
  // authorities and AN, also have 4.00 sections.
  EXPECT_GT(secoes400, 27 * 4);
}

// With layout 4.00 configured, lookups use the 4.00 sections and declare 4.00.
TEST_F(TabelaPadrao400, ConfigurationOf400UsesItsSectionsAndTheStatesContingencyAuthority) {
  auto& conf = engine.Conf();
  conf.Geral().SetVersaoDF(ve400);
  double versao = 0;
  std::string url;
  engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
  EXPECT_EQ(url, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx");
  EXPECT_DOUBLE_EQ(versao, 4.00);
  EXPECT_EQ(engine.LerVersaoDeParams(LayNfeStatusServico), "4.00");

  // ContingenciaSVC gives the SVC authority assigned to a state and environment.
  EXPECT_EQ(engine.ContingenciaSVC("SP", taHomologacao), "SVC-AN");
  EXPECT_EQ(engine.ContingenciaSVC("PR", taProducao), "SVC-RS");
  conf.Geral().SetFormaEmissao(teSVCAN);
  engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
  EXPECT_EQ(url, "https://hom.sefazvirtual.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx");

  // Changing the state alone makes the configured SVC-AN form invalid: under 4.00 the lookup
  // checks the form against the state's own SVC authority and throws.
  conf.WebServices().SetUF("AM");
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams(LayNfeAutorizacao, versao, url); }),
            "A contingência SVC-AN não atende a UF AM: a UF usa SVC-RS");
  conf.Geral().SetFormaEmissao(teSVCRS);
  engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
  EXPECT_EQ(url, "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx");

  // Layout 3.10 keeps its sections and knows no such rule.
  conf.Geral().SetVersaoDF(ve310);
  conf.Geral().SetFormaEmissao(teSVCAN);
  engine.LerServicoDeParams(LayNfeAutorizacao, versao, url);
  EXPECT_EQ(url, "https://hom.svc.fazenda.gov.br/NfeAutorizacao/NfeAutorizacao.asmx");
  EXPECT_DOUBLE_EQ(versao, 3.10);
}

// With replacement params, a 4.00 configuration looks only for the 4.00 section. The 3.10 row for
// SP is never used, and the error names "NFe4_SP_H".
TEST(Servicos, ReplacementFileWithout400SectionsSaysWhichSectionIsMissing) {
  EngineNFe engine;
  engine.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);
  engine.Conf().WebServices().SetParams({"[NFe_SP_H]", "NfeAutorizacao_3.10=https://127.0.0.1/aut"});
  engine.Conf().WebServices().SetUF("SP");
  engine.Conf().WebServices().SetAmbiente(taHomologacao);
  engine.Conf().Geral().SetVersaoDF(ve400);
  double versao = 0;
  std::string url;
  EXPECT_EQ(Mensagem([&] { engine.LerServicoDeParams(LayNfeAutorizacao, versao, url); }),
            "Sessão \"NFe4_SP_H\", não encontrada no arquivo \"OrvikNFeServicos\"");
}

// Runs the Python generator on the two endpoint lists and requires its output to equal the
// embedded table. std::system returning 0 means the script succeeded.
TEST(Servicos, GeneratorOutputIsTheCommittedTable) {
  // The generator is deterministic and its output is what the build embeds.
  PastaTemporaria tmp;
  const std::string fonte = EMISSOR_SOURCE_DIR;
  const std::string gerado = tmp.str() + "/gerado.ini";
  const std::string comando = "python3 '" + fonte + "/tools/gerar_servicos_ini.py' '" + fonte +
                              "/../shared/endpoints-3.10.md' '" + fonte + "/../shared/endpoints-4.00.md' '" +
                              gerado + "'";
  ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
  std::ifstream in(gerado, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // EXPECT_TRUE on == keeps the failure message to the command instead of printing both tables.
  EXPECT_TRUE(ss.str() == TabelaServicosPadrao()) << "run: " << comando;
}

// A replacement file replaces the built-in table entirely: SP homologation is absent from it, so
// that lookup fails instead of using the built-in rows.
TEST(Servicos, ReplacementFileTakesThePlaceOfTheBuiltInTable) {
  PastaTemporaria tmp;
  const std::string arquivo =
      tmp.Criar("OrvikNFeServicos.ini", "[NFe_SP_P]\r\nNfeStatusServico_3.10=https://127.0.0.1/sta\r\n");
  EngineNFe engine;
  engine.Conf().Arquivos().SetIniServicos(arquivo);
  engine.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  EXPECT_EQ(engine.LerURLDeParams("NFe", "SP", taProducao, "NfeStatusServico", 3.10),
            "https://127.0.0.1/sta");
  EXPECT_EQ(Mensagem([&] { engine.LerURLDeParams("NFe", "SP", taHomologacao, "NfeStatusServico", 3.10); }),
            "Sessão \"NFe_SP_H\", não encontrada no arquivo \"OrvikNFeServicos\"");

  // Loaded once: later changes of the file are not seen.
  tmp.Criar("OrvikNFeServicos.ini", "[NFe_SP_P]\nNfeStatusServico_3.10=https://outro/sta\n");
  EXPECT_EQ(engine.LerURLDeParams("NFe", "SP", taProducao, "NfeStatusServico", 3.10),
            "https://127.0.0.1/sta");

  // Params given before the first lookup win over both.
  EngineNFe comParams;
  comParams.Conf().Arquivos().SetIniServicos(arquivo);
  comParams.Conf().Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  comParams.Conf().WebServices().SetParams({"[NFe_SP_P]", "NfeStatusServico_3.10=https://params/sta"});
  EXPECT_EQ(comParams.LerURLDeParams("NFe", "SP", taProducao, "NfeStatusServico", 3.10),
            "https://params/sta");
}

}  // namespace
}  // namespace orvik
