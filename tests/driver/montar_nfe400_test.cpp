// Tests of the sale mapping in layout 4.00 against a real database file: sales of
// every kind signed and valid against PL_010_V1.30, the reform's IBS/CBS values and
// totals from the optional columns, FCP, payments with change and card, the QR
// code with the settings' CSC, and the refusal of an NFC-e to a CNPJ buyer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <optional>
#include <string>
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

constexpr const char* kCNPJCertificado = "11222333000181";

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// The text of the first element named tag, tags included ("" when absent).
std::string Grupo(const std::string& xml, const std::string& tag, std::size_t de = 0) {
  const std::size_t inicio = xml.find("<" + tag + ">", de);
  if (inicio == std::string::npos) return "";
  const std::string fim = "</" + tag + ">";
  return xml.substr(inicio, xml.find(fim, inicio) + fim.size() - inicio);
}

// A product of the 4.00 tests: ICMS CST and rate, optional FCP rate, IBS/CBS
// situation and class, and the product's own reform rates.
struct TProduto400 {
  int id;
  std::string cst = "000";
  double icms = 0;
  std::optional<double> fcp;
  std::string cstIBSCBS, cClassTrib;
  std::optional<double> cbs, ibsUF, ibsMun;
};

// Sales and products of its own on the demo database, mapped with the engine in
// layout 4.00 as the run configures it (NFE_VERSAODF 3).
class MontarNFe400Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    TCriacaoBanco c;
    c.Conexao = ParamsFor(dir->File("DADOS.FDB"));
    c.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    ASSERT_EQ(CriarBancoDados(c), TResultadoCriacao::rcCriado);
    TFbConnection conexao;
    conexao.Open(c.Conexao);
    // The demo products lose their reform columns: they are the sales without the reform.
    for (const char* sql : {"update empresa set cnpj = '11222333000181'",
                            "update config_nfe set cnpj = '11222333000181', nfe_versaodf = 3",
                            "update produtos set cst_ibscbs = null, cclasstrib = null"}) {
      TFbQuery q(conexao);
      q.SetSQL(sql);
      q.ExecSQL();
    }
    // Products: see the table of sales below.
    constexpr auto nada = std::nullopt;
    const std::vector<TProduto400> produtos = {
        {401, "000", 18, nada, "000", "000001", nada, nada, nada},  // ICMS 18 %, company rates
        {402, "000", 0, nada, "000", "000001", nada, nada, nada},   // half cents of the rates
        {403, "000", 0, nada, "000", "000001", 0.9, 0.05, 0.05},    // own rates (the 2027 split)
        {404, "040", 0, nada, "410", "410001", nada, nada, nada},   // immune: no rate group
        {405, "000", 18, 2.0, "000", "000001", nada, nada, nada},   // FCP 2 % and the reform
        {406, "060", 0, 2.0, "", "", nada, nada, nada},             // FCP on a CST without it, no reform
    };
    for (const TProduto400& p : produtos) GravarProduto(conexao, p);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  static void GravarProduto(TFbConnection& conexao, const TProduto400& p) {
    TFbQuery q(conexao);
    q.SetSQL(
        "insert into produtos (id_produto, descricao_produto, ncm_danfe, cfop_danfe, unidade_medida, csosn_danfe, "
        "cst_danfe, picmsst_danfe, pfcp_danfe, cst_ibscbs, cclasstrib, pcbs, pibs_uf, pibs_mun) values (:id, "
        "'PRODUTO 4.00', '19053100', '5102', 'UN', '102', :cst, :icms, :fcp, :cstibs, :classe, :cbs, :uf, :mun)");
    q.ParamByName("id").AsInteger(p.id);
    q.ParamByName("cst").AsString(p.cst);
    q.ParamByName("icms").AsDouble(p.icms);
    const auto opcional = [&q](const char* nome, const std::optional<double>& v) {
      if (v) q.ParamByName(nome).AsDouble(*v);
      else q.ParamByName(nome).Clear();
    };
    opcional("fcp", p.fcp);
    opcional("cbs", p.cbs);
    opcional("uf", p.ibsUF);
    opcional("mun", p.ibsMun);
    if (p.cstIBSCBS.empty()) q.ParamByName("cstibs").Clear();
    else q.ParamByName("cstibs").AsString(p.cstIBSCBS);
    if (p.cClassTrib.empty()) q.ParamByName("classe").Clear();
    else q.ParamByName("classe").AsString(p.cClassTrib);
    q.ExecSQL();
  }

  void SetUp() override {
    conexao.Open(ParamsFor(dir->File("DADOS.FDB")));
    CarregarDadosEmpresa(conexao, empresa);
    CarregarConfigNFe(conexao, empresa.CNPJ, config);

    TConfiguracoesNFe& conf = engine.Configuracoes();
    const test::TTestCertificates& certs = test::TestCertificates();
    conf.Geral().SetSSLLib(libOpenSSL);
    conf.Certificados().SetArquivoPFX(certs.company.pfxPath);
    conf.Certificados().SetSenha(test::TTestCertificates::kPfxPassword);
    conf.Arquivos().SetPathSchemas(EMISSOR_SCHEMAS_ROOT);  // each layout takes its package below
    conf.Arquivos().SetPathSalvar(dir->File("NFe"));
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(taHomologacao);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
    conf.Geral().SetIdCSC(config.Token);  // the settings' crossed columns, as ConfigurarNFe sets them
    conf.Geral().SetCSC(config.IdToken);
    conf.Geral().SetIncluirQRCodeXMLNFCe(true);  // the data module's value
    conf.Geral().SetVersaoDF(config.VersaoDF == 3 ? ve400 : ve310);
  }

  bool Montar(int idCupom, bool nfce) {
    engine.Configuracoes().Geral().SetModeloDF(nfce ? moNFCe : moNFe);
    mensagens.clear();
    return MontarNFe(engine, conexao, idCupom, nfce, empresa, config,
                     [this](const std::string& texto, TTipoMensagem) { mensagens.push_back(texto); });
  }

  TNFe& Nota() { return engine.NotasFiscais().Items(0).NFe(); }

  std::string AssinarEValidar() {
    NotaFiscal& nota = engine.NotasFiscais().Items(0);
    nota.Assinar();
    EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacaoCompleto();
    return nota.XMLAssinado();
  }

  // A sale: lines of (product, total, discount) and payments of (type, value).
  void GravarVenda(int idCupom, int idCliente, const std::vector<std::tuple<int, double, double>>& linhas,
                   const std::vector<std::pair<int, double>>& pagamentos) {
    for (const auto& [produto, total, desconto] : linhas) {
      TFbQuery q(conexao);
      q.SetSQL(
          "insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, "
          "valor_desconto, cst_danfe) values (:cupom, :ce, :cliente, :produto, 1, :total, :total, :desconto, '000')");
      q.ParamByName("cupom").AsInteger(idCupom);
      q.ParamByName("ce").AsInteger(idCupom - 4000);
      q.ParamByName("cliente").AsInteger(idCliente);
      q.ParamByName("produto").AsInteger(produto);
      q.ParamByName("total").AsDouble(total);
      q.ParamByName("desconto").AsDouble(desconto);
      q.ExecSQL();
    }
    for (const auto& [tipo, valor] : pagamentos) {
      TFbQuery q(conexao);
      q.SetSQL("insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) values (:cupom, :tipo, :valor)");
      q.ParamByName("cupom").AsInteger(idCupom);
      q.ParamByName("tipo").AsInteger(tipo);
      q.ParamByName("valor").AsDouble(valor);
      q.ExecSQL();
    }
  }

  static TempDir* dir;
  TFbConnection conexao;
  TDadosEmpresa empresa;
  TConfigNFe config;
  TOrvikNFe engine;
  std::vector<std::string> mensagens;
};

TempDir* MontarNFe400Test::dir = nullptr;

TEST_F(MontarNFe400Test, VersionThreeOfTheSettingsSelectsLayout400) {
  EXPECT_EQ(config.VersaoDF, 3);
  EXPECT_EQ(empresa.AliquotaCBS, Currency(0.9));  // the columns' defaults
  EXPECT_EQ(empresa.AliquotaIBSUF, Currency(0.1));
  EXPECT_EQ(empresa.AliquotaIBSMun, Currency(0.0));
  ASSERT_TRUE(Montar(1003, false));
  EXPECT_EQ(engine.NotasFiscais().Items(0).NFe().infNFe.Versao(), 4.00);
}

// Each kind of sale: the signed document is valid against nfe_v4.00.xsd and carries
// the 4.00 groups of the mapping; none has indPag in ide or the import-tax group.
TEST_F(MontarNFe400Test, SalesBecomeSchemaValid400Documents) {
  {
    TFbQuery q(conexao);
    q.SetSQL("insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (6, 'PIX')");
    q.ExecSQL();
  }
  GravarVenda(4001, 2, {{401, 33.33, 0}, {402, 5.00, 0}, {403, 10.00, 0}, {404, 4.00, 0}}, {{5, 52.33}});
  GravarVenda(4002, 0, {{402, 14.00, 0}}, {{1, 20.00}});                // cash paid over: change
  GravarVenda(4003, 0, {{405, 10.00, 0}, {406, 5.00, 0}}, {{1, 15.00}});  // FCP
  GravarVenda(4004, 0, {{402, 7.00, 0}}, {{6, 7.00}});                  // a means named "99"
  struct TCaso {
    const char* nome;
    int idCupom;
    bool nfce;
    std::vector<std::string> tem;
    std::vector<std::string> naoTem;
  };
  const std::vector<TCaso> casos = {
      {"NF-e com reforma",
       4001,
       false,
       {"<indPres>1</indPres><indIntermed>0</indIntermed>", "<CST>410</CST><cClassTrib>410001</cClassTrib></IBSCBS>",
        "<IBSCBSTot><vBCIBSCBS>42.33</vBCIBSCBS>", "<vNF>52.33</vNF>",
        "<pag><detPag><tPag>15</tPag><vPag>52.33</vPag></detPag></pag>", "<dup><nDup>001</nDup>"},
       {"<indPag>", "<II>", "<vTroco>"}},
      {"NF-e sem reforma", 1003, false,
       {"<pag><detPag><tPag>15</tPag><vPag>762.50</vPag></detPag></pag>", "<vFCP>0.00</vFCP>"},
       {"<IBSCBS>", "<IBSCBSTot>", "<vNFTot>", "<indPag>"}},
      {"NFC-e troco", 4002, true,
       {"<detPag><tPag>01</tPag><vPag>20.00</vPag></detPag><vTroco>6.00</vTroco></pag>", "<infNFeSupl><qrCode>"},
       {"<indPag>"}},
      {"NFC-e dinheiro e cartão de débito", 1001, true,
       {"<detPag><tPag>01</tPag><vPag>20.00</vPag></detPag><detPag><tPag>04</tPag><vPag>14.99</vPag>"
        "<card><tpIntegra>2</tpIntegra></card></detPag></pag>"},
       {"<vTroco>", "<IBSCBS>"}},
      {"NFC-e cartão de crédito e CPF", 1002, true,
       {"<dest><CPF>52998224725</CPF>", "<tPag>03</tPag><vPag>35.40</vPag><card><tpIntegra>2</tpIntegra></card>"},
       {"<vTroco>"}},
      {"NFC-e FCP", 4003, true,
       {"<pICMS>18.0000</pICMS><vICMS>1.80</vICMS><pFCP>2.0000</pFCP><vFCP>0.20</vFCP></ICMS00>",
        "<vICMS>1.80</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.20</vFCP>",
        // base 10.00 - 1.80 - 0.20; CBS 0.072 and IBS-UF 0.008
        "<gIBSCBS><vBC>8.00</vBC><gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.01</vIBSUF>",
        "<gCBS><pCBS>0.9000</pCBS><vCBS>0.07</vCBS></gCBS>", "<vNFTot>15.08</vNFTot>"},
       {"<vTroco>"}},
      {"NFC-e outro meio", 4004, true, {"<tPag>99</tPag><xPag>PIX</xPag><vPag>7.00</vPag>"}, {}},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nome);
    ASSERT_TRUE(Montar(c.idCupom, c.nfce)) << (mensagens.empty() ? "" : mensagens[0]);
    const std::string xml = AssinarEValidar();
    EXPECT_TRUE(Contem(xml, "versao=\"4.00\"")) << xml;
    for (const std::string& t : c.tem) EXPECT_TRUE(Contem(xml, t)) << t << "\n" << xml;
    for (const std::string& t : c.naoTem) EXPECT_FALSE(Contem(xml, t)) << t << "\n" << xml;
  }
}

// IBS and CBS per item on vProd - vDesc - vICMS - vFCP, each value rounded to the
// cent with halves away from zero, and the totals as the sums of the item values.
TEST_F(MontarNFe400Test, ReformValuesAndTotalsOfEachItem) {
  GravarVenda(4011, 2, {{401, 33.33, 0}, {402, 5.00, 0}, {403, 10.50, 0.50}, {404, 4.00, 0}, {406, 1.00, 0}},
              {{5, 53.33}});
  ASSERT_TRUE(Montar(4011, false));
  TNFe& nfe = Nota();
  ASSERT_EQ(nfe.Det.Count(), 5);
  struct TEsperado {
    const char* vBC;
    const char* pIBSUF;
    const char* vIBSUF;
    const char* pIBSMun;
    const char* vIBSMun;
    const char* vCBS;
  };
  const TEsperado esperados[] = {
      {"27.33", "0.1", "0.03", "0", "0.00", "0.25"},   // 33.33 - ICMS 6.00; 0.02733, 0.24597
      {"5.00", "0.1", "0.01", "0", "0.00", "0.05"},    // 0.005 and 0.045: halves up
      {"10.00", "0.05", "0.01", "0.05", "0.01", "0.09"},  // the product's own rates, net of the discount
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& ib = nfe.Det.Items(i).Imposto.IBSCBS;
    ASSERT_TRUE(ib && ib->gIBSCBS);
    EXPECT_EQ(ib->CST, "000");
    EXPECT_EQ(ib->cClassTrib, "000001");
    const TgIBSCBS& g = *ib->gIBSCBS;
    const TEsperado& e = esperados[i];
    EXPECT_EQ(g.vBC, Currency(std::stod(e.vBC)));
    EXPECT_EQ(g.gIBSUF.pIBSUF, Currency(std::stod(e.pIBSUF)));
    EXPECT_EQ(g.gIBSUF.vIBSUF, Currency(std::stod(e.vIBSUF)));
    EXPECT_EQ(g.gIBSMun.pIBSMun, Currency(std::stod(e.pIBSMun)));
    EXPECT_EQ(g.gIBSMun.vIBSMun, Currency(std::stod(e.vIBSMun)));
    EXPECT_EQ(g.vIBS, g.gIBSUF.vIBSUF + g.gIBSMun.vIBSMun);
    EXPECT_EQ(g.gCBS.pCBS, Currency(0.9));
    EXPECT_EQ(g.gCBS.vCBS, Currency(std::stod(e.vCBS)));
  }
  // Immune item: situation and class only; product without the columns: no group.
  ASSERT_TRUE(nfe.Det.Items(3).Imposto.IBSCBS.has_value());
  EXPECT_FALSE(nfe.Det.Items(3).Imposto.IBSCBS->gIBSCBS.has_value());
  EXPECT_FALSE(nfe.Det.Items(4).Imposto.IBSCBS.has_value());

  ASSERT_TRUE(nfe.Total.IBSCBSTot.has_value());
  const TIBSCBSTot& t = *nfe.Total.IBSCBSTot;
  EXPECT_EQ(t.vBCIBSCBS, Currency(42.33));
  ASSERT_TRUE(t.gIBS && t.gCBS);
  EXPECT_EQ(t.gIBS->gIBSUF.vIBSUF, Currency(0.05));
  EXPECT_EQ(t.gIBS->gIBSMun.vIBSMun, Currency(0.01));
  EXPECT_EQ(t.gIBS->vIBS, Currency(0.06));
  EXPECT_EQ(t.gCBS->vCBS, Currency(0.39));
  EXPECT_EQ(nfe.Total.ICMSTot.vNF, Currency(53.33));
  ASSERT_TRUE(nfe.Total.vNFTot.has_value());
  EXPECT_EQ(*nfe.Total.vNFTot, Currency(53.78));  // vNF + IBS + CBS

  const std::string xml = AssinarEValidar();
  EXPECT_TRUE(Contem(xml, "<gIBSUF><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSUF>0.05</vIBSUF></gIBSUF>")) << xml;
  EXPECT_TRUE(Contem(Grupo(xml, "IBSCBSTot"), "<vCBS>0.39</vCBS>")) << xml;

  // A company with its own rates (null columns keep the 2026 ones).
  empresa.AliquotaCBS = Currency(1.0);
  ASSERT_TRUE(Montar(4011, false));
  EXPECT_EQ(Nota().Det.Items(1).Imposto.IBSCBS->gIBSCBS->gCBS.vCBS, Currency(0.05));
  EXPECT_EQ(Nota().Det.Items(0).Imposto.IBSCBS->gIBSCBS->gCBS.vCBS, Currency(0.27));  // 0.2733
  EXPECT_EQ(Nota().Det.Items(2).Imposto.IBSCBS->gIBSCBS->gCBS.pCBS, Currency(0.9));  // the product's own
}

// Payments of 4.00: the recorded ones when they pay at least vNF, the rest as change;
// less than vNF still falls back to cash for vNF. Layout 3.10 keeps the exact rule.
TEST_F(MontarNFe400Test, RecordedPaymentsWithChangeOnlyIn400) {
  GravarVenda(4021, 0, {{402, 10.00, 0}}, {{1, 5.00}, {4, 10.00}});  // over by 5.00
  GravarVenda(4022, 0, {{402, 10.00, 0}}, {{1, 9.99}});              // short
  struct TCaso {
    int idCupom;
    TVersaoDF versao;
    int pagamentos;
    TFormaPagamento primeira;
    std::optional<Currency> troco;
  };
  for (const TCaso& c : {TCaso{4021, ve400, 2, fpDinheiro, Currency(5.0)}, TCaso{4022, ve400, 1, fpDinheiro, {}},
                         TCaso{4021, ve310, 1, fpDinheiro, {}}}) {
    SCOPED_TRACE(std::to_string(c.idCupom) + (c.versao == ve400 ? " 4.00" : " 3.10"));
    engine.Configuracoes().Geral().SetVersaoDF(c.versao);
    ASSERT_TRUE(Montar(c.idCupom, true));
    ASSERT_EQ(Nota().pag.Count(), c.pagamentos);
    EXPECT_EQ(Nota().pag.Items(0).tPag, c.primeira);
    EXPECT_EQ(Nota().vTroco, c.troco);
    if (c.pagamentos == 1) {
      EXPECT_EQ(Nota().pag.Items(0).vPag, Currency(10.0));
    }
  }
}

std::string Sha1Hex(const std::string& texto) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(texto.data(), texto.size(), md, &n, EVP_sha1(), nullptr);
  std::string hex;
  char b[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", md[i]);
    hex += b;
  }
  return hex;
}

// The QR code of a 4.00 NFC-e (version 2 by default) is hashed with the CSC of the
// settings, whose identifier is NFE_TOKEN.
TEST_F(MontarNFe400Test, NFCeQRCodeCarriesTheSettingsCSC) {
  ASSERT_TRUE(Montar(1001, true));
  const std::string xml = AssinarEValidar();
  const std::string chave = engine.NotasFiscais().Items(0).NumID();
  const std::string qr = Grupo(xml, "qrCode");
  const std::string parametros = chave + "|2|2|1";
  EXPECT_TRUE(Contem(qr, "?p=" + parametros + "|" + Sha1Hex(parametros + config.IdToken))) << qr;
  EXPECT_TRUE(Contem(xml, "<urlChave>")) << xml;
}

// Since 2025-11-03 an NFC-e cannot go to a buyer identified by CNPJ: the mapping
// refuses before the document list is touched. Layout 3.10 is not judged by it.
TEST_F(MontarNFe400Test, NFCeToCNPJBuyerIsRefused) {
  engine.NotasFiscais().Clear();
  engine.NotasFiscais().Add().NFe().Ide.nNF = 77;
  GravarVenda(4031, 2, {{402, 10.00, 0}}, {{1, 10.00}});
  EXPECT_FALSE(Montar(4031, true));
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_EQ(mensagens[0],
            "A venda 4031 tem comprador identificado por CNPJ (08.513.742/0001-22): desde 03/11/2025 a NFC-e não "
            "pode ser emitida para CNPJ. Emita uma NF-e (modelo 55). Nada foi assinado nem enviado.");
  ASSERT_EQ(engine.NotasFiscais().Count(), 1);
  EXPECT_EQ(Nota().Ide.nNF, 77);

  EXPECT_TRUE(Montar(4031, false)) << "an NF-e for the same buyer";
  engine.Configuracoes().Geral().SetVersaoDF(ve310);
  EXPECT_TRUE(Montar(4031, true)) << "layout 3.10";
}

}  // namespace
}  // namespace orvik
