// Tests of the engine component: the NFC-e QR code, the contingency key, the
// lot checks of Enviar, owner checks, the DANFE link and printing through a
// recording DANFE, design-time values and the layout lookups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/danfe_class.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "model/errors.h"

namespace orvik {
namespace {

template <class E = EOrvikDFeException, class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(sem exceção)";
}

// Records the print calls it receives.
class TDANFEGravador : public TOrvikNFeDANFEClass {
 public:
  std::vector<std::pair<std::string, const TNFe*>> chamadas;
  void ImprimirDANFE(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFE", NFE); }
  void ImprimirDANFEResumido(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFEResumido", NFE); }
  void ImprimirDANFEPDF(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFEPDF", NFE); }
  void ImprimirDANFEResumidoPDF(TNFe* NFE) override {
    chamadas.emplace_back("ImprimirDANFEResumidoPDF", NFE);
  }
};

class OrvikNFeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    engine = std::make_unique<TOrvikNFe>();
    test::ConfigurarEngine(*engine, pasta, {}, false);  // nothing here signs
  }

  std::string pasta;
  std::unique_ptr<TOrvikNFe> engine;
};

// ---- QR code ------------------------------------------------------------------

TEST_F(OrvikNFeTest, QRCodeHexCaseFollowsTheStateAndTheHashCoversParametersAndToken) {
  const std::string digest = "HkP0S1uV1JgVbKvBHK9y7Pt2j8A=";
  const DateTime emissao = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  const struct {
    int cUF;
    TTipoAmbiente amb;
    std::string chave, destinatario;
    Currency vNF, vICMS;
    std::string esperado;
  } casos[] = {
      {35, taHomologacao, "NFe35160511222333000181650010000043211123456789", "", Currency(100.0),
       Currency(18.0),
       std::string(test::kURLQRCodeSP) +
           "?chNFe=35160511222333000181650010000043211123456789&nVersao=100&tpAmb=2"
           "&dhEmi=323031362d30352d31305431303a33303a30302d30333a3030&vNF=100.00&vICMS=18.00"
           "&digVal=486b503053317556314a6756624b7642484b3979375074326a38413d&cIdToken=000001"
           "&cHashQRCode=EE93C2E9F5FB453245A4DF04D7A7D8BCCFB77FE4"},
      {31, taProducao, "31160511222333000181650010000043211123456789", "  11144477735 ", Currency(1234.5),
       Currency(0.0),
       std::string(test::kURLQRCodeMG) +
           "&chNFe=31160511222333000181650010000043211123456789&nVersao=100&tpAmb=1&cDest=11144477735"
           "&dhEmi=323031362D30352D31305431303A33303A30302D30333A3030&vNF=1234.50&vICMS=0.00"
           "&digVal=486B503053317556314A6756624B7642484B3979375074326A38413D&cIdToken=000001"
           "&cHashQRCode=92183C204E0704D4347C60E619F0E6C0E5E0A92A"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(engine->GetURLQRCode(c.cUF, c.amb, c.chave, c.destinatario, emissao, c.vNF, c.vICMS, digest),
              c.esperado);
  }
}

TEST_F(OrvikNFeTest, QRCodeWithoutCSCIsRefused) {
  engine->Configuracoes().Geral().SetCSC("");
  EXPECT_EQ(MensagemDe([&] {
              engine->GetURLQRCode(35, taHomologacao, "1", "", DateTime::Encode(2016, 5, 10), Currency(1.0),
                                   Currency(0.0), "x");
            }),
            "CSC não informado. Impossível gerar o QR-Code da NFC-e");
}

TEST_F(OrvikNFeTest, ConsultationAddressComesFromTheEndpointTable) {
  EXPECT_EQ(engine->GetURLConsultaNFCe(35, taHomologacao),
            "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
}

// ---- Contingency key ------------------------------------------------------------

TEST_F(OrvikNFeTest, ContingencyKeyCarriesPlaceFormRecipientTotalFlagsDayAndCheckDigit) {
  TNFe domestica;
  test::PreencherNota(domestica, 55);
  domestica.Ide.tpNF = tnSaida;
  domestica.Ide.tpEmis = teContingencia;
  domestica.Total.ICMSTot.vNF = Currency(1234.565);  // half a cent: to even (down)
  domestica.Total.ICMSTot.vICMS = Currency(18.0);

  TNFe exterior;
  test::PreencherNota(exterior, 55);
  exterior.Dest.EnderDest.UF = "EX";
  exterior.Ide.tpEmis = teNormal;
  exterior.Ide.dEmi = DateTime::Encode(2016, 5, 5, 9, 0, 0);
  exterior.Total.ICMSTot.vNF = Currency(1234.575);  // half a cent: to even (up)
  exterior.Total.ICMSTot.vICMS = Currency(0.0);
  exterior.Total.ICMSTot.vST = Currency(3.0);

  EXPECT_EQ(engine->GerarChaveContingencia(domestica), "332114447770001610000000012345612104");
  EXPECT_EQ(engine->GerarChaveContingencia(exterior), "990000000000000000000000012345821056");

  // An incoming document takes the issuer's city.
  domestica.Ide.tpNF = tnEntrada;
  EXPECT_EQ(engine->GerarChaveContingencia(domestica).substr(0, 2), "35");
}

// ---- Enviar -------------------------------------------------------------------------

TEST_F(OrvikNFeTest, EnviarChecksTheLotSizeBeforeAnythingElse) {
  std::vector<std::string> log;
  bool tratar = false;
  engine->SetOnGerarLog([&](const std::string& msg, bool& tratado) {
    log.push_back(msg);
    tratado = tratar;
  });

  EXPECT_EQ(MensagemDe([&] { engine->Enviar("1"); }), "ERRO: Nenhuma NF-e adicionada ao Lote");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "ERRO: ERRO: Nenhuma NF-e adicionada ao Lote");

  for (int i = 0; i < 51; ++i) engine->NotasFiscais().Add();
  EXPECT_EQ(MensagemDe([&] { engine->Enviar(7); }),
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");

  tratar = true;  // the hook absorbs the error: false, nothing signed or sent
  EXPECT_FALSE(engine->Enviar("1"));
  EXPECT_TRUE(engine->NotasFiscais().Items(0).XMLOriginal().empty());
}

// ---- Owners and the DANFE link ----------------------------------------------------------

TEST_F(OrvikNFeTest, OwnersMustBeTheNFeEngine) {
  TOrvikDFe base;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { TNotasFiscais lista(&base); }),
            "AOwner deve ser do tipo TOrvikNFe");
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { TNotasFiscais lista(nullptr); }),
            "AOwner deve ser do tipo TOrvikNFe");
  TOrvikNFeDANFEClass danfe;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { danfe.SetOrvikNFe(&base); }),
            "OrvikDANFE.NFE deve ser do tipo TOrvikNFe");
  EXPECT_EQ(danfe.OrvikNFe(), nullptr);
}

TEST_F(OrvikNFeTest, DANFELinkIsKeptOnBothSidesAndClearedWhenEitherSideGoes) {
  TOrvikNFe outro;
  {
    TDANFEGravador danfe;
    engine->SetDANFE(&danfe);
    EXPECT_EQ(danfe.OrvikNFe(), engine.get());

    danfe.SetOrvikNFe(&outro);
    EXPECT_EQ(engine->DANFE(), nullptr);
    EXPECT_EQ(outro.DANFE(), &danfe);

    TDANFEGravador segundo;
    outro.SetDANFE(&segundo);
    EXPECT_EQ(danfe.OrvikNFe(), nullptr);
    EXPECT_EQ(segundo.OrvikNFe(), &outro);
    danfe.SetOrvikNFe(engine.get());
  }
  EXPECT_EQ(engine->DANFE(), nullptr);
  EXPECT_EQ(outro.DANFE(), nullptr);

  TDANFEGravador sobrevivente;
  {
    TOrvikNFe temporario;
    sobrevivente.SetOrvikNFe(&temporario);
  }
  EXPECT_EQ(sobrevivente.OrvikNFe(), nullptr);
}

TEST_F(OrvikNFeTest, PrintingGoesThroughTheDANFEOrFailsWithoutOne) {
  TNotasFiscais& notas = engine->NotasFiscais();
  NotaFiscal& nota = notas.Add();
  const std::string semDANFE = "Componente DANFE não associado.";
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.Imprimir(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.ImprimirPDF(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { notas.Imprimir(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { notas.ImprimirResumidoPDF(); }), semDANFE);

  TDANFEGravador danfe;
  engine->SetDANFE(&danfe);
  nota.Imprimir();
  nota.ImprimirPDF();
  notas.Imprimir();
  notas.ImprimirResumido();
  notas.ImprimirPDF();
  notas.ImprimirResumidoPDF();
  const std::vector<std::pair<std::string, const TNFe*>> esperado = {
      {"ImprimirDANFE", &nota.NFe()}, {"ImprimirDANFEPDF", &nota.NFe()},
      {"ImprimirDANFE", nullptr},     {"ImprimirDANFEResumido", nullptr},
      {"ImprimirDANFEPDF", nullptr},  {"ImprimirDANFEResumidoPDF", nullptr}};
  EXPECT_EQ(danfe.chamadas, esperado);
}

TEST(OrvikNFeDANFEClass, BaseOperationsRaiseAndSettingsKeepTheirRules) {
  TDANFEGravador gravador;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { gravador.ImprimirEVENTO(); }),
            "ImprimirEVENTO não implementado em: TDANFEGravador");
  TOrvikNFeDANFEClass base;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { base.ImprimirDANFE(); }),
            "ImprimirDANFE não implementado em: TOrvikNFeDANFEClass");

  base.SetPathPDF("/saida/pdf");
  base.SetPathPDF("   ");
  EXPECT_EQ(base.PathPDF(), "/saida/pdf/");
  base.CasasDecimais.Set_qCom(7);
  base.CasasDecimais.Set_vUnCom(10);
  EXPECT_EQ(base.CasasDecimais._qCom(), 2);
  EXPECT_EQ(base.CasasDecimais._vUnCom(), 10);

  EXPECT_EQ(base.ManterCodigo(" 789 ", " P1 "), "P1");
  base.UsaCodigoEanImpressao = true;
  EXPECT_EQ(base.ManterCodigo(" 789 ", " P1 "), "789");
  EXPECT_EQ(base.ManterCodigo("  ", " P1 "), "P1");
  base.ImprimeNomeFantasia = true;
  EXPECT_EQ(base.ManterNomeImpresso("RAZAO", "FANTASIA"), "FANTASIA");
  EXPECT_EQ(base.ManterNomeImpresso("RAZAO", ""), "RAZAO");
}

TEST(OrvikNFeDANFEClass, QuantitiesAndUnitPricesUseTheDecimalSettings) {
  TOrvikNFeDANFEClass danfe;
  const struct {
    TDetFormato formato;
    int qCom;
    std::string mascara;
    double valor;
    bool forcar;
    std::string quantidade;
  } casos[] = {
      {tdetInteger, 2, "", 1234.5, true, "1.234,50"},
      {tdetInteger, 2, "", 5.0, false, "5"},
      {tdetInteger, 2, "", 5.25, false, "5,25"},
      {tdetInteger, 2, "", 5.0, true, "5,00"},
      {tdetInteger, 3, "", -1234567.5, true, "-1.234.567,500"},
      {tdetInteger, 0, "", 2.6, true, "3"},
      {tdetMascara, 2, "###,###,##0.000", 1234567.1234, true, "1.234.567,123"},
      {tdetMascara, 2, "0.00", 1234.5, true, "1234,50"},
  };
  for (const auto& c : casos) {
    danfe.CasasDecimais.SetFormato(c.formato);
    danfe.CasasDecimais.Set_qCom(c.qCom);
    danfe.CasasDecimais.Set_vUnCom(c.qCom);
    if (!c.mascara.empty()) {
      danfe.CasasDecimais.Set_Mask_qCom(c.mascara);
      danfe.CasasDecimais.Set_Mask_vUnCom(c.mascara);
    }
    EXPECT_EQ(danfe.FormatQuantidade(c.valor, c.forcar), c.quantidade) << c.valor;
    if (c.forcar) {
      EXPECT_EQ(danfe.FormatValorUnitario(c.valor), c.quantidade) << c.valor;
    }
  }
}

// ---- Design-time values and lookups ------------------------------------------------------

TEST(OrvikNFe1, DesignTimeValuesOverrideTheClassDefaults) {
  const auto engine = CriarOrvikNFe1();
  const TConfiguracoesNFe& conf = engine->Configuracoes();
  EXPECT_EQ(conf.Geral().SSLLib(), libCapicomDelphiSoap);
  EXPECT_EQ(conf.Geral().FormaEmissao(), teContingencia);
  EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 2);
  EXPECT_FALSE(conf.Geral().ValidarDigest());
  EXPECT_FALSE(conf.Geral().IncluirQRCodeXMLNFCe());
  EXPECT_EQ(conf.WebServices().UF(), "SP");
  EXPECT_EQ(conf.WebServices().AguardarConsultaRet(), 15000u);
  EXPECT_TRUE(conf.WebServices().AjustaAguardaConsultaRet());
  EXPECT_EQ(conf.WebServices().ResourceName(), "OrvikNFeServicos");
  EXPECT_EQ(conf.WebServices().TimeZoneConf().ModoDeteccao(), tzTabela);
  EXPECT_EQ(engine->SSL().NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(engine->Status(), stIdle);
  EXPECT_EQ(engine->DANFE(), nullptr);
}

TEST_F(OrvikNFeTest, ModelNamesLayoutChoiceAndSchemaFiles) {
  EXPECT_EQ(engine->GetNomeModeloDFe(), "NFe");
  engine->Configuracoes().Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(engine->GetNomeModeloDFe(), "NFCe");

  EXPECT_FALSE(engine->EhAutorizacao(ve310, moNFCe, 13));
  EXPECT_TRUE(engine->EhAutorizacao(ve300, moNFCe, 35));
  EXPECT_FALSE(engine->EhAutorizacao(ve300, moNFe, 35));
  EXPECT_TRUE(engine->EhAutorizacao(ve310, moNFe, 13));

  const std::string dir = std::string(EMISSOR_SCHEMA_DIR) + "/";
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeAutorizacao, 3.10), dir + "nfe_v3.10.xsd");
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeRetAutorizacao, 3.10), dir + "retEnviNFe_v3.10.xsd");
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeStatusServico, 4.00), dir + "consStatServ_v3.10.xsd");
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeRecepcao, 2.00), "");
}

}  // namespace
}  // namespace orvik
