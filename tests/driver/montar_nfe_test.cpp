// Tests of the sale mapping against a real demonstration database: each demo
// sale becomes a signed, schema-valid document; recipient rules, tax groups,
// totals, payment and billing; the failures shown to the operator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "banco_teste.h"
#include "driver/configuracao.h"
#include "driver/criar_banco.h"
#include "driver/fb_client.h"
#include "driver/montar_nfe.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "fiscal/timezone.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

using teste::ParamsFor;
using teste::SourceFile;
using teste::TempDir;

// Written into both the empresa and config_nfe rows when the suite starts, and expected back as
// Emit.CNPJCPF in every demo sale.
constexpr const char* kCNPJCertificado = "11222333000181";

// One message that MontarNFe hands to its callback; the fixture keeps them in arrival order in
// mensagens so tests can check both text and kind.
struct TMensagem {
  std::string texto;
  TTipoMensagem tipo;
};

// Substring check used on the signed XML; an empty trecho always matches because find returns 0
// for it.
bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// One database is created per suite and shared by every test, while gtest builds a new fixture per
// test, so the engine, empresa, config and mensagens start fresh each time. Rows written with
// GravarVenda and GravarProduto stay in the database for later tests, which is why each test uses
// its own sale, ce and product ids.
class MontarNFeTest : public ::testing::Test {
 protected:
  // Runs once before the first test; if creation does not report rcCriado, the ASSERT ends this
  // set-up before the CNPJ updates.
  static void SetUpTestSuite() {
    dir = new TempDir;
    TCriacaoBanco c;
    c.Conexao = ParamsFor(dir->File("DADOS.FDB"));
    c.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    c.ConfigNFe = {{"NFE_VERSAODF", "2"}};  // the layout 3.10 mapping; 4.00 has its own suite
    ASSERT_EQ(CriarBancoDados(c), TResultadoCriacao::rcCriado);
    // The issuer must be the test certificate's company for signing.
    TFbConnection conexao;
    // A static method cannot reach the member conexao, so the updates go through this local
    // connection.
    conexao.Open(c.Conexao);
    Executar(conexao, "update empresa set cnpj = :p", kCNPJCertificado);
    Executar(conexao, "update config_nfe set cnpj = :p", kCNPJCertificado);
  }
  // Runs once after the last test; dir is reset so no later code sees a freed pointer.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // Binds the single :p parameter as text and executes; used only for the two CNPJ updates.
  static void Executar(TFbConnection& conexao, const std::string& sql, const std::string& valor) {
    TFbQuery q(conexao);
    q.SetSQL(sql);
    q.ParamByName("p").AsString(valor);
    q.ExecSQL();
  }

  // Order matters: empresa must be loaded first because CarregarConfigNFe is keyed by
  // empresa.CNPJ, and config must be loaded before the CSC settings at the end read its token
  // fields.
  void SetUp() override {
    conexao.Open(ParamsFor(dir->File("DADOS.FDB")));
    CarregarDadosEmpresa(conexao, empresa);
    CarregarConfigNFe(conexao, empresa.CNPJ, config);

    TConfiguracoesNFe& conf = engine.Configuracoes();
    const test::TTestCertificates& certs = test::TestCertificates();
    conf.Geral().SetSSLLib(libOpenSSL);
    conf.Certificados().SetArquivoPFX(certs.company.pfxPath);
    conf.Certificados().SetSenha(test::TTestCertificates::kPfxPassword);
    conf.Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
    conf.Arquivos().SetPathSalvar(dir->File("NFe"));
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(taHomologacao);
    // Manual time zone at -03:00 keeps the emission offset independent of the machine that runs
    // the tests.
    conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
    conf.Geral().SetIdCSC(config.Token);  // the settings' crossed columns
    conf.Geral().SetCSC(config.IdToken);
  }

  // Maps the sale with the engine's model set to the form, as the run does.
  bool Montar(int idCupom, bool nfce) {
    // The engine's model must agree with the form flag given to MontarNFe, so it is set on every
    // call; one test switches between 65 and 55 on the same engine.
    engine.Configuracoes().Geral().SetModeloDF(nfce ? moNFCe : moNFe);
    // Every message reported during mapping is appended to mensagens, which is never cleared here;
    // tests that count messages clear it themselves.
    return MontarNFe(engine, conexao, idCupom, nfce, empresa, config,
                     [this](const std::string& texto, TTipoMensagem tipo) { mensagens.push_back({texto, tipo}); });
  }

  // Always the first document of the list; only meaningful after a successful Montar or an
  // explicit Add.
  TNFe& Nota() { return engine.NotasFiscais().Items(0).NFe(); }

  // Signs and validates the only document; returns its signed XML.
  std::string AssinarEValidar() {
    // Signing comes before validation so the schema check sees the signature; a validation failure
    // prints the full error but the XML is still returned and the test goes on.
    NotaFiscal& nota = engine.NotasFiscais().Items(0);
    nota.Assinar();
    EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacaoCompleto();
    return nota.XMLAssinado();
  }

  // A sale of its own: lines of (product, total, discount, line CST) for a customer.
  void GravarVenda(int idCupom, int idCe, int idCliente,
                   const std::vector<std::tuple<int, double, double, std::string>>& linhas) {
    // One insert per line with quantity 1 and unit value equal to the line total; every line
    // shares the same cupom, ce and client ids.
    for (const auto& [produto, total, desconto, cst] : linhas) {
      TFbQuery q(conexao);
      q.SetSQL(
          "insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, "
          "valor_desconto, cst_danfe) values (:cupom, :ce, :cliente, :produto, 1, :total, :total, :desconto, :cst)");
      q.ParamByName("cupom").AsInteger(idCupom);
      q.ParamByName("ce").AsInteger(idCe);
      q.ParamByName("cliente").AsInteger(idCliente);
      q.ParamByName("produto").AsInteger(produto);
      q.ParamByName("total").AsDouble(total);
      q.ParamByName("desconto").AsDouble(desconto);
      q.ParamByName("cst").AsString(cst);
      q.ExecSQL();
    }
  }

  // Inserts a product whose description, NCM, CFOP and unit are fixed; only CST, CSOSN and the
  // rate stored in picmsst_danfe vary between tests.
  void GravarProduto(int id, const std::string& cst, const std::string& csosn, double aliquota) {
    TFbQuery q(conexao);
    q.SetSQL(
        "insert into produtos (id_produto, descricao_produto, ncm_danfe, cfop_danfe, unidade_medida, csosn_danfe, "
        "cst_danfe, picmsst_danfe) values (:id, 'PRODUTO DE TESTE', '19053100', '5102', 'UN', :csosn, :cst, :aliq)");
    q.ParamByName("id").AsInteger(id);
    q.ParamByName("csosn").AsString(csosn);
    q.ParamByName("cst").AsString(cst);
    q.ParamByName("aliq").AsDouble(aliquota);
    q.ExecSQL();
  }

  static TempDir* dir;
  TFbConnection conexao;
  TDadosEmpresa empresa;
  TConfigNFe config;
  TOrvikNFe engine;
  std::vector<TMensagem> mensagens;
};

TempDir* MontarNFeTest::dir = nullptr;

// Every demo sale gives one signed document valid against the official schema,
// whose totals are the sums of its items.
TEST_F(MontarNFeTest, DemoSalesBecomeSchemaValidDocumentsWithConsistentTotals) {
  // nNF is the expected document number and vNFTexto the exact total text expected in the signed
  // XML.
  struct TCaso {
    int idCupom;
    bool nfce;
    int nNF;
    double vNF;
    std::string vNFTexto;
  };
  // The three demo sales: two on the consumer form and one on the invoice form, numbered 1 to 3 by
  // the demo data.
  for (const TCaso& caso : {TCaso{1001, true, 1, 34.99, "34.99"}, TCaso{1002, true, 2, 35.40, "35.40"},
                            TCaso{1003, false, 3, 762.50, "762.50"}}) {
    SCOPED_TRACE(caso.idCupom);
    engine.NotasFiscais().Clear();
    engine.NotasFiscais().Add();  // a left-over document must go
    ASSERT_TRUE(Montar(caso.idCupom, caso.nfce));
    EXPECT_TRUE(mensagens.empty());
    // Count must be exactly 1 after mapping, so MontarNFe replaces the pre-filled list instead of
    // appending to it.
    ASSERT_EQ(engine.NotasFiscais().Count(), 1);
    TNFe& nfe = Nota();
    EXPECT_EQ(nfe.Ide.modelo, caso.nfce ? 65 : 55);
    EXPECT_EQ(nfe.Ide.nNF, caso.nNF);
    // The document's cNF is the sale id itself, e.g. 1001.
    EXPECT_EQ(nfe.Ide.cNF, caso.idCupom);
    EXPECT_EQ(nfe.Ide.cUF, 35);
    EXPECT_EQ(nfe.Ide.cMunFG, 3550308);
    EXPECT_EQ(nfe.Ide.tpAmb, taHomologacao);
    EXPECT_EQ(nfe.Ide.verProc, "1.0.0");
    EXPECT_EQ(nfe.Emit.CNPJCPF, kCNPJCertificado);
    EXPECT_EQ(nfe.Emit.EnderEmit.CEP, 1310200);
    EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);

    Currency vProd, vDesc;
    // Items must be numbered 1, 2, 3 in order while their product values and discounts are summed.
    for (int i = 0; i < nfe.Det.Count(); ++i) {
      EXPECT_EQ(nfe.Det.Items(i).Prod.nItem, i + 1);
      vProd += nfe.Det.Items(i).Prod.vProd;
      vDesc += nfe.Det.Items(i).Prod.vDesc;
    }
    const TICMSTot& tot = nfe.Total.ICMSTot;
    EXPECT_EQ(tot.vProd, vProd);
    EXPECT_EQ(tot.vDesc, vDesc);
    // The note's total is products minus discounts, e.g. 34.99 for sale 1001.
    EXPECT_EQ(tot.vNF, vProd - vDesc);
    EXPECT_EQ(tot.vNF, Currency(caso.vNF));

    const std::string xml = AssinarEValidar();
    // The XML writes two decimals, as in 35.40 rather than 35.4.
    EXPECT_TRUE(Contem(xml, "<vNF>" + caso.vNFTexto + "</vNF>"));
  }
}

TEST_F(MontarNFeTest, AnonymousConsumerNFCeHasNoRecipientAndItsRecordedPayments) {
  ASSERT_TRUE(Montar(1001, true));
  TNFe& nfe = Nota();
  EXPECT_EQ(nfe.Dest.xNome, "CONSUMIDOR FINAL");
  EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
  EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(nfe.Ide.idDest, doInterna);
  EXPECT_EQ(nfe.Ide.tpImp, tiNFCe);
  EXPECT_EQ(nfe.Ide.indFinal, cfConsumidorFinal);
  EXPECT_EQ(nfe.Ide.indPres, pcPresencial);
  EXPECT_EQ(nfe.Transp.modFrete, mfSemFrete);
  // Regime 3: CST from characters 2-3 of the product's CST_DANFE; the 18% line.
  ASSERT_EQ(nfe.Det.Count(), 3);
  EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.CST, cst00);
  EXPECT_EQ(nfe.Det.Items(1).Imposto.ICMS.CST, cst60);
  EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.vICMS, Currency(1.26));
  EXPECT_EQ(nfe.Det.Items(0).Prod.cEAN, "7891234000019");
  // Only taxed lines enter the base: 26.50 at 18% gives the 4.77 total, of which item 0
  // contributes 1.26.
  EXPECT_EQ(nfe.Total.ICMSTot.vBC, Currency(26.50));
  EXPECT_EQ(nfe.Total.ICMSTot.vICMS, Currency(4.77));
  EXPECT_EQ(nfe.Cobr.Dup.Count(), 0);
  // Cash 20.00 and debit card 14.99, as recorded.
  ASSERT_EQ(nfe.pag.Count(), 2);
  // Payments keep the order in which they were recorded.
  EXPECT_EQ(nfe.pag.Items(0).tPag, fpDinheiro);
  EXPECT_EQ(nfe.pag.Items(0).vPag, Currency(20.00));
  EXPECT_EQ(nfe.pag.Items(1).tPag, fpCartaoDebito);
  EXPECT_EQ(nfe.pag.Items(1).vPag, Currency(14.99));

  const std::string xml = AssinarEValidar();
  // The recipient fields are set in memory, but neither the recipient nor the delivery group
  // reaches the XML for the anonymous consumer.
  EXPECT_FALSE(Contem(xml, "<dest>"));
  EXPECT_FALSE(Contem(xml, "<entrega>"));
  // The debit card is written as type 04 and immediately followed by its value.
  EXPECT_TRUE(Contem(xml, "<tPag>04</tPag><vPag>14.99</vPag>"));
}

TEST_F(MontarNFeTest, CPFCustomerNFCeGivesRecipientWithCPFAndNoIE) {
  ASSERT_TRUE(Montar(1002, true));
  TNFe& nfe = Nota();
  EXPECT_EQ(nfe.Dest.CNPJCPF, "52998224725");
  EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
  EXPECT_EQ(nfe.Dest.EnderDest.CEP, 1304001);
  EXPECT_EQ(nfe.Dest.EnderDest.cMun, 3550308);
  EXPECT_EQ(nfe.Dest.EnderDest.fone, "11987654321");
  // The delivery place repeats the customer's CPF and street.
  EXPECT_EQ(nfe.Entrega.CNPJCPF, "52998224725");
  EXPECT_EQ(nfe.Entrega.xLgr, "RUA AUGUSTA");
  // Line CST 040 builds no import-tax group on the consumer form.
  EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.CST, cst40);
  // Currency() is zero, so the import-tax value stays empty.
  EXPECT_EQ(nfe.Det.Items(0).Imposto.II.vII, Currency());
  ASSERT_EQ(nfe.pag.Count(), 1);
  EXPECT_EQ(nfe.pag.Items(0).tPag, fpCartaoCredito);

  const std::string xml = AssinarEValidar();
  EXPECT_TRUE(Contem(xml, "<dest><CPF>52998224725</CPF>"));
  EXPECT_TRUE(Contem(xml, "<indIEDest>9</indIEDest>"));
  // The slice runs from <dest> to </dest> so that an <IE> elsewhere, such as the issuer's, is not
  // counted.
  const std::size_t inicio = xml.find("<dest>");
  EXPECT_FALSE(Contem(xml.substr(inicio, xml.find("</dest>") - inicio), "<IE>"));
}

TEST_F(MontarNFeTest, CompanyInAnotherStateGivesInterstateInvoiceWithItsIEAndBilling) {
  ASSERT_TRUE(Montar(1003, false));
  TNFe& nfe = Nota();
  EXPECT_EQ(nfe.Ide.idDest, doInterestadual);
  EXPECT_EQ(nfe.Ide.tpImp, tiRetrato);
  EXPECT_EQ(nfe.Ide.indFinal, cfNao);
  EXPECT_EQ(nfe.Ide.indPres, pcNao);
  EXPECT_TRUE(nfe.Ide.hSaiEnt.IsZero());  // layout 3.10
  EXPECT_FALSE(nfe.Ide.dSaiEnt.IsZero());
  EXPECT_EQ(nfe.Dest.indIEDest, inContribuinte);
  EXPECT_EQ(nfe.Dest.IE, "86523140");
  EXPECT_EQ(nfe.Dest.EnderDest.UF, "RJ");
  EXPECT_EQ(nfe.Transp.modFrete, mfContaEmitente);
  // The invoice form carries billing instead of payments: one invoice and one duplicate for the
  // whole 762.50, both numbered like the document.
  EXPECT_EQ(nfe.pag.Count(), 0);
  EXPECT_EQ(nfe.Cobr.Fat.nFat, "3");
  EXPECT_EQ(nfe.Cobr.Fat.vLiq, Currency(762.50));
  ASSERT_EQ(nfe.Cobr.Dup.Count(), 1);
  EXPECT_EQ(nfe.Cobr.Dup.Items(0).nDup, "3");
  EXPECT_EQ(nfe.Cobr.Dup.Items(0).vDup, Currency(762.50));
  EXPECT_EQ(nfe.Det.Items(0).Prod.qCom, Currency(10.0));
  // vUnCom is a double, hence a floating-point comparison rather than a Currency one.
  EXPECT_DOUBLE_EQ(nfe.Det.Items(0).Prod.vUnCom, 45.0);

  const std::string xml = AssinarEValidar();
  EXPECT_TRUE(Contem(xml, "<idDest>2</idDest>"));
  EXPECT_TRUE(Contem(xml, "<dest><CNPJ>08513742000122</CNPJ>"));
  EXPECT_TRUE(Contem(xml, "<indIEDest>1</indIEDest><IE>86523140</IE>"));
  EXPECT_TRUE(Contem(xml, "<nDup>3</nDup>"));
}

TEST_F(MontarNFeTest, SimplesNacionalProductsGiveCSOSNGroups) {
  // The regime lives only in the loaded empresa, so this change is seen by every Montar in this
  // test but never reaches the database.
  empresa.RegimeTributario = 1;
  // The same engine maps both sales; Montar switches the model each time.
  for (const auto& [idCupom, nfce] : {std::pair{1001, true}, std::pair{1003, false}}) {
    SCOPED_TRACE(idCupom);
    ASSERT_TRUE(Montar(idCupom, nfce));
    TNFe& nfe = Nota();
    EXPECT_EQ(nfe.Emit.CRT, crtSimplesNacional);
    const std::string xml = AssinarEValidar();
    EXPECT_TRUE(Contem(xml, "<CRT>1</CRT>"));
    if (nfce) {
      EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.CSOSN, csosn102);
      EXPECT_EQ(nfe.Det.Items(1).Imposto.ICMS.CSOSN, csosn500);
      EXPECT_TRUE(Contem(xml, "<ICMSSN102>"));
      EXPECT_TRUE(Contem(xml, "<ICMSSN500>"));
    } else {
      EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.CSOSN, csosn101);
      EXPECT_TRUE(Contem(xml, "<ICMSSN101>"));
    }
    // No regular-regime ICMS group appears once the company is in Simples Nacional.
    EXPECT_FALSE(Contem(xml, "<ICMS00>"));
  }
}

TEST_F(MontarNFeTest, TaxSituationTablesByRegime) {
  struct TCaso {
    int produto;
    std::string cst;
    std::string csosn;
    TCSTIcms esperadoCST;
    TCSOSNIcms esperadoCSOSN;
  };
  const std::vector<TCaso> casos = {
      {101, "060", "102 ", cst60, csosnVazio},  // trailing blank: no CSOSN
      {102, "0060", "900", cst00, csosn900},    // characters 2-3 "06"
      {103, "41", "203", cst00, csosn203},      // characters 2-3 "1"
      {104, "080", "", cst00, csosnVazio},      // 80 is not in the table
      {105, "051", "400", cst51, csosn400},
  };
  std::vector<std::tuple<int, double, double, std::string>> linhas;
  for (const TCaso& c : casos) {
    GravarProduto(c.produto, c.cst, c.csosn, 0);
    linhas.push_back({c.produto, 1.00, 0, "000"});
  }
  // All five products go into one consumer sale whose ids belong to this test only; every line
  // carries CST 000.
  GravarVenda(3001, 301, 0, linhas);

  // Regimes 2 and 3 take the product's CST, regime 1 takes its CSOSN, and regime 4 falls back to
  // CST 00 with no CSOSN.
  for (int regime : {1, 2, 3, 4}) {
    SCOPED_TRACE(regime);
    empresa.RegimeTributario = regime;
    ASSERT_TRUE(Montar(3001, true));
    ASSERT_EQ(Nota().Det.Count(), static_cast<int>(casos.size()));
    for (std::size_t i = 0; i < casos.size(); ++i) {
      const TICMS& icms = Nota().Det.Items(static_cast<int>(i)).Imposto.ICMS;
      // The stream output names the raw CST, so a failing check shows which product it came from.
      EXPECT_EQ(icms.CST, regime == 2 || regime == 3 ? casos[i].esperadoCST : cst00) << casos[i].cst;
      EXPECT_EQ(icms.CSOSN, regime == 1 ? casos[i].esperadoCSOSN : csosnVazio) << casos[i].csosn;
    }
    // CRT is the regime minus one for regimes 1 to 3, and regime 4 maps to the normal regime.
    EXPECT_EQ(Nota().Emit.CRT, regime == 4 ? crtRegimeNormal : static_cast<TCRT>(regime - 1));
  }
}

// Line ICMS is the exact base times the rate rounded half away from zero; the
// total is the sum of the rounded lines, as the authority checks it.
TEST_F(MontarNFeTest, LineICMSRoundsHalfCentsAwayFromZeroAndTheTotalSumsTheLines) {
  // Rates 18%, 0% and 7%, all with CST 000.
  GravarProduto(201, "000", "102", 18);
  GravarProduto(202, "000", "102", 0);
  GravarProduto(203, "000", "102", 7);
  // 10.00 at 18%, 5.00 at 0% with 1.00 discount, 0.35 at 7%, and a line whose
  // product does not exist; line CST 041 on the invoice form.
  GravarVenda(3002, 302, 2, {{201, 10.00, 0, "000"}, {202, 5.00, 1.00, "041"}, {203, 0.35, 0, "000"},
                             {999, 2.00, 0, "000"}});
  // Invoice form for customer 2.
  ASSERT_TRUE(Montar(3002, false));
  TNFe& nfe = Nota();
  ASSERT_EQ(nfe.Det.Count(), 4);
  // 10.00 at 18% is exactly 1.80.
  EXPECT_EQ(nfe.Det.Items(0).Imposto.ICMS.vICMS, Currency(1.80));
  EXPECT_EQ(nfe.Det.Items(1).Imposto.ICMS.vICMS, Currency(0.0));
  // 0.35 at 7% is 0.0245, rounded to 0.02.
  EXPECT_EQ(nfe.Det.Items(2).Imposto.ICMS.vICMS, Currency(0.02));
  EXPECT_EQ(nfe.Det.Items(2).Imposto.ICMS.pICMS, Currency(7.0));
  // With line CST 041 the import group takes 5.00 as both base and value, the line total before
  // its 1.00 discount.
  EXPECT_EQ(nfe.Det.Items(1).Imposto.II.vBc, Currency(5.00));
  EXPECT_EQ(nfe.Det.Items(1).Imposto.II.vII, Currency(5.00));
  EXPECT_EQ(nfe.Det.Items(0).Imposto.II.vII, Currency());
  // A missing product still maps: the item keeps the id as its code and gets an empty description.
  EXPECT_EQ(nfe.Det.Items(3).Prod.cProd, "999");
  EXPECT_EQ(nfe.Det.Items(3).Prod.xProd, "");

  const TICMSTot& tot = nfe.Total.ICMSTot;
  // The base sums the taxed lines only, 10.00 + 0.35; neither the 5.00 line nor the
  // missing-product line adds to it.
  EXPECT_EQ(tot.vBC, Currency(10.35));
  EXPECT_EQ(tot.vICMS, Currency(1.82));  // 1.80 + 0.02, not 1.80 + 0.0245
  // 10.00 + 5.00 + 0.35 + 2.00 = 17.35; less the 1.00 discount, vNF is 16.35, which billing
  // repeats.
  EXPECT_EQ(tot.vProd, Currency(17.35));
  EXPECT_EQ(tot.vDesc, Currency(1.00));
  EXPECT_EQ(tot.vNF, Currency(16.35));
  EXPECT_EQ(nfe.Cobr.Fat.vOrig, Currency(16.35));
  EXPECT_EQ(nfe.Cobr.Dup.Items(0).vDup, Currency(16.35));

  // Half cents that a double product would round down (5.75 * 18 / 100 is
  // 1.0349999... in binary): one-line sales, line and total written alike.
  struct TCaso {
    double total, aliquota;
    const char* icms;
  };
  // 5.75 at 18% is 1.035, giving 1.04; 14.50 at 7% is 1.015, giving 1.02; 0.25 at 18% is 0.045,
  // giving 0.05; 0.05 at 10% is 0.005, giving 0.01, while 0.04 gives 0.004, rounded to 0.00.
  const TCaso casos[] = {{5.75, 18, "1.04"}, {14.50, 7, "1.02"}, {0.25, 18, "0.05"}, {1.15, 12, "0.14"},
                         {0.05, 10, "0.01"}, {0.04, 10, "0.00"}, {0.35, 7, "0.02"}};
  // Offsets product 210, sale 3100 and ce 310 by the case index, so each case gets rows of its
  // own.
  int id = 0;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(std::to_string(c.total) + " a " + std::to_string(c.aliquota));
    GravarProduto(210 + id, "000", "102", c.aliquota);
    GravarVenda(3100 + id, 310 + id, 0, {{210 + id, c.total, 0, "000"}});
    ASSERT_TRUE(Montar(3100 + id, true));
    ++id;
    const std::string xml = AssinarEValidar();
    const std::size_t icms00 = xml.find("<ICMS00>");
    ASSERT_NE(icms00, std::string::npos) << xml;
    // Searching for the closing tag from the opening one keeps the slice within this single group.
    const std::size_t fim = xml.find("</ICMS00>", icms00);
    EXPECT_TRUE(Contem(xml.substr(icms00, fim - icms00), std::string("<vICMS>") + c.icms + "</vICMS>")) << xml;
    const std::size_t total = xml.find("<ICMSTot>");
    ASSERT_NE(total, std::string::npos);
    // From <ICMSTot> onward, the first vICMS is the total's, which must equal the single line's.
    EXPECT_TRUE(Contem(xml.substr(total), std::string("<vICMS>") + c.icms + "</vICMS>")) << xml;
  }
}

TEST_F(MontarNFeTest, NFCeWithoutUsablePaymentsIsPaidInCashForTheWholeValue) {
  GravarProduto(301, "000", "102", 0);
  // 15.00 less 1.00 discount makes a 14.00 sale.
  GravarVenda(3003, 303, 0, {{301, 15.00, 1.00, "000"}});  // no recorded payment
  GravarVenda(3004, 304, 0, {{301, 15.00, 1.00, "000"}});
  TFbQuery q(conexao);
  q.SetSQL("insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (3004, 1, :v)");
  q.ParamByName("v").AsDouble(10.00);  // pays less than the sale
  q.ExecSQL();
  // Both the unpaid sale and the underpaid one map to a single cash payment of 14.00, the whole
  // value, instead of the recorded 10.00.
  for (int idCupom : {3003, 3004}) {
    ASSERT_TRUE(Montar(idCupom, true));
    ASSERT_EQ(Nota().pag.Count(), 1) << idCupom;
    EXPECT_EQ(Nota().pag.Items(0).tPag, fpDinheiro);
    EXPECT_EQ(Nota().pag.Items(0).vPag, Currency(14.00));
  }
}

TEST_F(MontarNFeTest, DestinationComparesTrimmedStatesExactly) {
  struct TCaso {
    std::string ufEmpresa;
    TDestinoOperacao esperado;
  };
  // Customer 2 is in "RJ".
  for (const TCaso& c : {TCaso{" RJ ", doInterna}, TCaso{"rj", doInterestadual}, TCaso{"SP", doInterestadual}}) {
    // " RJ " matches once trimmed, while "rj" differs in case and counts as interstate.
    empresa.UF = c.ufEmpresa;
    ASSERT_TRUE(Montar(1003, false));
    EXPECT_EQ(Nota().Ide.idDest, c.esperado) << c.ufEmpresa;
  }
  // Anonymous consumer on the invoice form: empty UF, internal.
  empresa.UF = "SP";
  // Client id 0 gives an empty recipient document with the consumer-final name, and without a
  // recipient state the operation stays internal.
  GravarVenda(3005, 305, 0, {{1, 1.00, 0, "000"}});
  ASSERT_TRUE(Montar(3005, false));
  EXPECT_EQ(Nota().Ide.idDest, doInterna);
  EXPECT_EQ(Nota().Dest.CNPJCPF, "");
  EXPECT_EQ(Nota().Dest.xNome, "CONSUMIDOR FINAL");
}

TEST_F(MontarNFeTest, IdentificationFollowsTheSettings) {
  struct TCaso {
    int formaEmissao;
    TTipoEmissao esperado;
  };
  // The engine's own emission form is set to another value first, so the loop shows tpEmis comes
  // from config.FormaEmissao.
  engine.Configuracoes().Geral().SetFormaEmissao(teSVCRS);
  for (const TCaso& c : {TCaso{0, teNormal}, TCaso{1, teDPEC}, TCaso{2, teContingencia}, TCaso{3, teSCAN},
                         TCaso{4, teFSDA}, TCaso{7, teSVCRS}}) {
    config.FormaEmissao = c.formaEmissao;
    ASSERT_TRUE(Montar(1001, true));
    EXPECT_EQ(Nota().Ide.tpEmis, c.esperado) << c.formaEmissao;
  }
  // Ambiente 0 maps to production.
  config.Ambiente = 0;
  // With layout ve200 the exit time is filled, unlike the 3.10 mapping checked earlier.
  engine.Configuracoes().Geral().SetVersaoDF(ve200);
  ASSERT_TRUE(Montar(1001, true));
  EXPECT_EQ(Nota().Ide.tpAmb, taProducao);
  EXPECT_FALSE(Nota().Ide.hSaiEnt.IsZero());
}

TEST_F(MontarNFeTest, FailuresAreShownAndReturnFalse) {
  // No document number: warning, list untouched.
  engine.NotasFiscais().Clear();
  engine.NotasFiscais().Add().NFe().Ide.nNF = 77;
  // This sale has ce 0, and sale 9999 has no rows; both lack a document number.
  GravarVenda(3006, 0, 0, {{1, 1.00, 0, "000"}});
  for (int idCupom : {3006, 9999}) {
    mensagens.clear();
    EXPECT_FALSE(Montar(idCupom, true));
    ASSERT_EQ(mensagens.size(), 1u);
    // Exact operator-facing text, sent as a warning.
    EXPECT_EQ(mensagens[0].texto, "É necessário ter o numero do Danfe para prosseguir!");
    EXPECT_EQ(mensagens[0].tipo, TTipoMensagem::tmAviso);
    ASSERT_EQ(engine.NotasFiscais().Count(), 1);
    EXPECT_EQ(Nota().Ide.nNF, 77);
  }

  // A company city code that is not an integer: the conversion error is shown.
  mensagens.clear();
  // A city code with a letter makes the integer conversion fail inside the mapping.
  empresa.CodigoCidade = "35A0308";
  EXPECT_FALSE(Montar(1001, true));
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_EQ(mensagens[0].texto, "'35A0308' is not a valid integer value");
  // The conversion error is passed on verbatim, as information rather than as a warning.
  EXPECT_EQ(mensagens[0].tipo, TTipoMensagem::tmInformacao);
}

}  // namespace
}  // namespace orvik
