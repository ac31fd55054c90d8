// Tests of the project's database scripts and of the creation routine: the
// statements the emitter runs against the demonstration database, the XML
// store procedure, the write-back, and the validity of the demo values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "driver/criar_banco.h"
#include "driver/fb_client.h"
#include "driver/fb_script.h"
#include "fiscal/checks.h"
#include "fiscal/inscricao_estadual.h"
#include "fiscal/states.h"

namespace orvik {
namespace {

using teste::ParamsFor;
using teste::SourceFile;
using teste::TempDir;

// Builds the creation request for one database file. The schema script runs first, then a data
// script. The default is the first demo store. The second store passes its own script.
TCriacaoBanco Demo(const std::string& file, const char* dados = "db/demo.sql") {
  TCriacaoBanco c;
  c.Conexao = ParamsFor(file);
  c.Scripts = {SourceFile("db/schema.sql"), SourceFile(dados)};
  return c;
}

// The demo database is created once per suite and shared by every test in it. Each test opens its
// own connection in SetUp, and the fixture object drops it afterwards.
class BancoDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory, and with it the database, lives until TearDownTestSuite deletes it. The
    // ASSERT inside this static function only returns from it.
    dir = new TempDir;
    ASSERT_EQ(CriarBancoDados(Demo(dir->File("Dados/DADOS.FDB"))), TResultadoCriacao::rcCriado);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { conexao.Open(ParamsFor(dir->File("Dados/DADOS.FDB"))); }

  static TempDir* dir;
  TFbConnection conexao;
};

TempDir* BancoDemoTest::dir = nullptr;

// An empty code passes, meaning a product without a barcode. Otherwise the length must be 8, 12,
// 13 or 14, and the last digit must match the check digit. For example, "4006381333931" has a
// weighted sum of 89, so the check digit is (10 - 9) % 10 = 1, which matches.
bool ValidGTIN(const std::string& gtin) {
  if (gtin.empty()) return true;
  if (gtin.size() != 8 && gtin.size() != 12 && gtin.size() != 13 && gtin.size() != 14) return false;
  int sum = 0;
  for (std::size_t i = 0; i + 1 < gtin.size(); ++i) {
    // Weights run from the right, excluding the check digit. The digit next to the check digit
    // gets 3, then 1, 3 and so on.
    const int weight = ((gtin.size() - 1 - i) % 2) ? 3 : 1;
    sum += (gtin[i] - '0') * weight;
  }
  // The outer % 10 turns a sum ending in 0 into check digit 0 instead of 10.
  return (10 - sum % 10) % 10 == gtin.back() - '0';
}

TEST_F(BancoDemoTest, CompanyAndSettingsReadByTheLoaders) {
  TFbQuery empresa(conexao);
  empresa.SetSQL("select * from empresa");
  empresa.Open();
  ASSERT_FALSE(empresa.Eof());
  EXPECT_EQ(empresa.FieldByName("LOJA").AsInteger(), 1);
  for (const char* column : {"NOME_EMPRESA", "END_EMPRESA", "ENDERECO_NUMERO", "COMPLEMENTO",
                             "BAIRRO_EMPRESA", "MUNICIPIO", "FAX_EMPRESA"})
    EXPECT_FALSE(empresa.FieldByName(column).AsString().empty()) << column;
  const std::string uf = empresa.FieldByName("UF").AsString();
  const std::string cnpj = empresa.FieldByName("CNPJ").AsString();
  EXPECT_EQ(uf, "SP");
  EXPECT_TRUE(IsValidCNPJ(cnpj));
  EXPECT_TRUE(IsValidIE(empresa.FieldByName("INSC_ESTADUAL").AsString(), uf));
  const int municipio = empresa.FieldByName("COD_MUNICIPIO").AsInteger();
  EXPECT_TRUE(IsValidMunicipalityCode(municipio));
  // A 7-digit IBGE municipality code starts with the 2-digit state code. Dividing by 100000 keeps
  // just those digits.
  EXPECT_EQ(municipio / 100000, UFSiglaToCode(uf));
  // The postal code is stored as an integer, so a leading zero is lost and this one has seven
  // digits.
  EXPECT_EQ(empresa.FieldByName("CEP_EMPRESA").AsInteger(), 1310200);
  // Only the first character is compared, so text after the regime code is allowed.
  EXPECT_EQ(empresa.FieldByName("REGIME_TRIBUTARIO").AsString().substr(0, 1), "3");
  EXPECT_EQ(empresa.FieldByName("MUNICIPIO").AsString(), "SÃO PAULO");

  TFbQuery config(conexao);
  // The settings row is found by the CNPJ just read from the company, so the two tables must
  // agree.
  config.SetSQL({"select * from config_nfe n", "where n.cnpj = :pCNPJ"});
  config.ParamByName("pCNPJ").AsString(cnpj);
  config.Open();
  ASSERT_FALSE(config.Eof());
  EXPECT_EQ(config.FieldByName("NFE_WS_AMBIENTE").AsInteger(), 1);  // homologation
  EXPECT_EQ(config.FieldByName("NFE_VERSAODF").AsInteger(), 3);  // layout 4.00
  EXPECT_EQ(config.FieldByName("NFE_FORMA_EMISS").AsInteger(), 0);
  EXPECT_EQ(config.FieldByName("NFE_WS_UF").AsString(), "SP");
  EXPECT_EQ(config.FieldByName("NFE_SALVAR_ARQ").AsString(), "S");
  EXPECT_FALSE(config.FieldByName("NFE_TOKEN").AsString().empty());
  EXPECT_FALSE(config.FieldByName("NFE_IDTOKEN").AsString().empty());
  // These columns only have to exist. FindField gives nullptr for a missing one, and their values
  // are not checked.
  for (const char* column :
       {"NFE_PATH_CERTF", "NFE_SENHA_CERTF", "NFE_SERIE_CERTF", "NFE_PATH_ARQUIVO", "NFE_WS_UF_AUX",
        "NFE_USAR_AUX_NFCE", "NFE_WS_VISUALIZAR", "NFE_WS_HOST", "NFE_WS_PORTA", "NFE_WS_USUARIO",
        "NFE_WS_SENHA", "NFE_EMAIL_HOST", "NFE_EMAIL_PORTA", "NFE_EMAIL_USUARIO", "NFE_EMAIL_SENHA",
        "NFE_DANFE_PREVIEW", "NFE_PATH_LOGOMARCA", "VERSAO_SISTEMA"})
    EXPECT_NE(config.FindField(column), nullptr) << column;
}

// The expected values of one sale, checked against what the mapping statements read.
struct TVenda {
  int idCupom;
  int idCe;
  int idCliente;
  std::string uf;            // customer state, "" for the anonymous consumer
  char primeiroDigitoCfop;   // 5 inside the state, 6 to another state
};

// Each sale as the mapping reads it: header, customer, lines, products and payments
// adding up to the lines' net total.
void ConferirVendas(TFbConnection& conexao, const std::vector<TVenda>& vendas) {
  // The five statements are set once and reused for every sale by setting a new parameter and
  // reopening. Each is closed before its next Open.
  TFbQuery movimento(conexao), itens(conexao), cliente(conexao), produto(conexao),
      pagamentos(conexao);
  // max() over all lines of the sale folds them into a single header row. An unknown sale still
  // returns one row, as the next test shows.
  movimento.SetSQL({"select max(m.id_ce) as id_ce,", "       max(m.id_cupom) as id_cupom,",
                    "       max(m.id_cliente) as id_cliente", "from movimento m",
                    "where m.id_cupom = :pID"});
  itens.SetSQL({"select * from movimento i", "where i.id_cupom = :pID"});
  cliente.SetSQL({"select c.cnpj,", "       c.insc_estadual,", "       c.insc_estadual as insc,",
                  "       c.razao,", "       c.endereco,", "       c.numero,",
                  "       c.complemento,", "       c.bairro,", "       c.municipio,",
                  "       c.cod_municipio,", "       c.cidade,", "       c.uf,", "       c.cep,",
                  "       c.telefones", "from clientes c", "where c.id_cliente = :pID"});
  produto.SetSQL({"select * from produtos p", "where p.id_produto = :pID"});
  pagamentos.SetSQL({"select t.nome_forma_pg,p.valor from pagamento_movimento p",
                     "inner join tipo_de_pagamento t on p.id_tipo_pagamento = t.id_forma_pagamento",
                     "where p.id_cupom = :pID"});
  for (const TVenda& venda : vendas) {
    SCOPED_TRACE(venda.idCupom);
    movimento.ParamByName("pID").AsInteger(venda.idCupom);
    movimento.Open();
    EXPECT_EQ(movimento.FieldByName("ID_CE").AsInteger(), venda.idCe);
    // Read as text and parsed, so the column's text form must be the plain number.
    EXPECT_EQ(std::stoi(movimento.FieldByName("id_cupom").AsString()), venda.idCupom);
    EXPECT_EQ(movimento.FieldByName("ID_CLIENTE").AsInteger(), venda.idCliente);

    cliente.ParamByName("pID").AsInteger(movimento.FieldByName("ID_CLIENTE").AsInteger());
    cliente.Open();
    // The anonymous consumer only needs the "CONSUMIDOR FINAL" name. Its document fields are not
    // checked.
    if (venda.uf.empty()) {
      EXPECT_EQ(cliente.FieldByName("RAZAO").AsString(), "CONSUMIDOR FINAL");
    } else {
      ASSERT_FALSE(cliente.Eof());
      const std::string doc = cliente.FieldByName("CNPJ").AsString();
      // An 11-digit document is checked as a CPF; any other length as a CNPJ.
      EXPECT_TRUE(doc.size() == 11 ? IsValidCPF(doc) : IsValidCNPJ(doc)) << doc;
      EXPECT_EQ(cliente.FieldByName("UF").AsString(), venda.uf);
      // INSC is the alias of insc_estadual. An empty state registration is allowed and skipped.
      const std::string ie = cliente.FieldByName("INSC").AsString();
      if (!ie.empty()) {
        EXPECT_TRUE(IsValidIE(ie, venda.uf)) << ie;
      }
      const int municipio = cliente.FieldByName("COD_MUNICIPIO").AsInteger();
      EXPECT_TRUE(IsValidMunicipalityCode(municipio));
      EXPECT_EQ(municipio / 100000, UFSiglaToCode(venda.uf));
      EXPECT_GT(cliente.FieldByName("CEP").AsInteger(), 0);
      EXPECT_FALSE(cliente.FieldByName("TELEFONES").AsString().empty());
    }
    cliente.Close();

    Currency liquido;
    int linhas = 0;
    itens.ParamByName("pID").AsInteger(venda.idCupom);
    for (itens.Open(); !itens.Eof(); itens.Next()) {
      ++linhas;
      const Currency total = itens.FieldByName("VALOR_TOTAL").AsCurrency();
      // quantity x unit price is the line total, to the cent
      const double calculado = itens.FieldByName("QTDE").AsDouble() *
                               itens.FieldByName("VALOR_UNIT").AsDouble();
      // A tolerance of half a cent. For example, 3 × 1.333 = 3.999 is accepted against a total of
      // 4.00.
      EXPECT_NEAR(calculado, total.ToDouble(), 0.005);
      // The net amount of the sale is the sum of the line totals less their discounts.
      liquido += total - itens.FieldByName("VALOR_DESCONTO").AsCurrency();

      produto.ParamByName("pID").AsInteger(itens.FieldByName("ID_PRODUTO").AsInteger());
      produto.Open();
      ASSERT_FALSE(produto.Eof());
      EXPECT_TRUE(ValidGTIN(produto.FieldByName("CODIGO_BARRA_PRODUTO").AsString()));
      EXPECT_EQ(produto.FieldByName("NCM_DANFE").AsString().size(), 8u);
      // 5 for a sale inside the state, 6 for one to another state, as set per sale in TVenda.
      EXPECT_EQ(produto.FieldByName("CFOP_DANFE").AsString()[0], venda.primeiroDigitoCfop);
      EXPECT_EQ(produto.FieldByName("CSOSN_DANFE").AsString().size(), 3u);
      // The product's CST must equal the CST stored on the sale line.
      EXPECT_EQ(produto.FieldByName("CST_DANFE").AsString(), itens.FieldByName("CST_DANFE").AsString());
      EXPECT_GE(produto.FieldByName("PICMSST_DANFE").AsDouble(), 0.0);
      produto.Close();
    }
    itens.Close();
    EXPECT_GT(linhas, 0);

    Currency pago;
    pagamentos.ParamByName("pID").AsInteger(venda.idCupom);
    for (pagamentos.Open(); !pagamentos.Eof(); pagamentos.Next()) {
      EXPECT_FALSE(pagamentos.FieldByName("nome_forma_pg").AsString().empty());
      pago += pagamentos.FieldByName("valor").AsCurrency();
    }
    pagamentos.Close();
    // Compared exactly, with no tolerance: the payments must add up to the net total.
    EXPECT_EQ(pago, liquido);
    movimento.Close();
  }
}

TEST_F(BancoDemoTest, SalesReadByTheMappingStatements) {
  // Sale 1001 goes to the anonymous consumer (customer 0). 1002 is a customer in SP. 1003 is a
  // customer in RJ, so it is interstate.
  ConferirVendas(conexao, {{1001, 1, 0, "", '5'}, {1002, 2, 1, "SP", '5'}, {1003, 3, 2, "RJ", '6'}});

  TFbQuery movimento(conexao);
  movimento.SetSQL({"select max(m.id_ce) as id_ce,", "       max(m.id_cupom) as id_cupom,",
                    "       max(m.id_cliente) as id_cliente", "from movimento m",
                    "where m.id_cupom = :pID"});
  // An unknown sale still yields one header row, with a null document number.
  movimento.ParamByName("pID").AsInteger(999999);
  // max() over no rows still yields one row. ID_CE is null there, and AsInteger reads it as 0.
  movimento.Open();
  ASSERT_FALSE(movimento.Eof());
  EXPECT_TRUE(movimento.FieldByName("ID_CE").IsNull());
  EXPECT_EQ(movimento.FieldByName("ID_CE").AsInteger(), 0);
}

// The second demonstration store: another valid company, still on layout 3.10,
// whose sales read as the first store's do.
TEST(BancoDemoLoja2Test, AnotherCompanyOnLayout310WithConsistentSales) {
  // A database of its own, separate from the suite's, so the second store's data does not mix with
  // the first's.
  TempDir dir;
  ASSERT_EQ(CriarBancoDados(Demo(dir.File("Dados/DADOS.FDB"), "db/demo-loja2.sql")), TResultadoCriacao::rcCriado);
  TFbConnection conexao;
  conexao.Open(ParamsFor(dir.File("Dados/DADOS.FDB")));
  TFbQuery empresa(conexao);
  empresa.SetSQL("select * from empresa");
  empresa.Open();
  ASSERT_FALSE(empresa.Eof());
  const std::string cnpj = empresa.FieldByName("CNPJ").AsString();
  EXPECT_TRUE(IsValidCNPJ(cnpj));
  // The CNPJ must differ from the fixed one in the check, so this is a different company.
  EXPECT_NE(cnpj, "27489136000163");
  EXPECT_TRUE(IsValidIE(empresa.FieldByName("INSC_ESTADUAL").AsString(), empresa.FieldByName("UF").AsString()));
  EXPECT_TRUE(IsValidMunicipalityCode(empresa.FieldByName("COD_MUNICIPIO").AsInteger()));
  TFbQuery config(conexao);
  config.SetSQL({"select * from config_nfe n", "where n.cnpj = :pCNPJ"});
  config.ParamByName("pCNPJ").AsString(cnpj);
  config.Open();
  ASSERT_FALSE(config.Eof());
  // 2 here against 3 in the first store: this store is on the older layout.
  EXPECT_EQ(config.FieldByName("NFE_VERSAODF").AsInteger(), 2);
  EXPECT_EQ(config.FieldByName("NFE_WS_AMBIENTE").AsInteger(), 1);
  ConferirVendas(conexao, {{2001, 1, 1, "SP", '5'}, {2002, 2, 2, "SP", '5'}});
}

// The same key is stored twice. The first call inserts the row, and the second replaces it in
// place and sets ALTERADO_EM.
TEST_F(BancoDemoTest, XmlStoreInsertsThenReplaces) {
  const std::string chave = "NFe35160527489136000163650010000000011000010017";
  TFbQuery proc(conexao);
  proc.SetSQL({"execute procedure nfe_xml_iu(:Chave,", "                             :Data,",
               "                             :Usuario,", "                             :Arquivo)"});
  // Accented letters, a bare & and over 70000 bytes in all. The text must come back byte for byte.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><xNome>AÇÚCAR & CAFÉ</xNome>";
  xml += std::string(70000, 'x') + "</NFe>";
  proc.ParamByName("Chave").AsString(chave);
  // A date with a time of day is passed. DATA reads back as the date alone.
  proc.ParamByName("Data").AsDate(DateTime::Encode(2016, 5, 12, 14, 37, 9));
  proc.ParamByName("Usuario").AsString("Usuario do sistema");
  proc.ParamByName("Arquivo").AsString(xml);
  proc.ExecSQL();

  TFbQuery sel(conexao);
  sel.SetSQL("select * from nfe_xml where chave = :c");
  sel.ParamByName("c").AsString(chave);
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.FieldByName("ARQUIVO").AsString(), xml);
  EXPECT_EQ(sel.FieldByName("USUARIO").AsString(), "Usuario do sistema");
  EXPECT_EQ(sel.FieldByName("DATA").AsDateTime(), DateTime::Encode(2016, 5, 12));
  // A fresh insert leaves ALTERADO_EM null.
  EXPECT_TRUE(sel.FieldByName("ALTERADO_EM").IsNull());
  sel.Close();

  const std::string assinado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><Signature/></NFe>";
  // Only the user and the file are set again. The key and date set for the first call are reused.
  proc.ParamByName("Usuario").AsString("");  // no settings row: empty user
  proc.ParamByName("Arquivo").AsString(assinado);
  proc.ExecSQL();
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.FieldByName("ARQUIVO").AsString(), assinado);
  EXPECT_EQ(sel.FieldByName("USUARIO").AsString(), "");
  EXPECT_FALSE(sel.FieldByName("ALTERADO_EM").IsNull());
  // One row only: the second call updated the existing row instead of adding another.
  sel.Next();
  EXPECT_TRUE(sel.Eof());  // still one row for the key
}

// The NF-e result is written to every line of the sale, not just one.
TEST_F(BancoDemoTest, WriteBackUpdatesEveryLineOfTheSale) {
  TFbQuery upd(conexao);
  upd.SetSQL({"update movimento p set", "p.chave = :pChave,", "p.status_nfe = :pStatus,",
              "p.protocolo_nfe = :pProtocolo,", "p.recibo_nfe = :pRecibo,",
              "p.nfe_tipoemiss = :pTipoEmiss,", "p.num_lote = :pnumlote,", "p.danfe_data = :pData",
              "where p.id_cupom = :pIDPed"});
  const std::string chave = "35160527489136000163550010000000031000000030";
  upd.ParamByName("pChave").AsString(chave);
  upd.ParamByName("pStatus").AsString("104");
  upd.ParamByName("pProtocolo").AsString("135160000000123");
  upd.ParamByName("pRecibo").AsString("351000000012345");
  upd.ParamByName("pTipoEmiss").AsInteger(0);
  upd.ParamByName("pnumlote").AsString("16051409");
  upd.ParamByName("pData").AsDate(DateTime::Encode(2016, 5, 12));
  upd.ParamByName("pIDPed").AsInteger(1003);
  // ExecSQL returns the affected row count; sale 1003 has two lines.
  EXPECT_EQ(upd.ExecSQL(), 2);

  TFbQuery sel(conexao);
  sel.SetSQL("select * from movimento where id_cupom = :pID");
  sel.ParamByName("pID").AsInteger(1003);
  int linhas = 0;
  for (sel.Open(); !sel.Eof(); sel.Next()) {
    ++linhas;
    EXPECT_EQ(sel.FieldByName("chave").AsString(), chave);
    EXPECT_EQ(sel.FieldByName("status_nfe").AsString(), "104");
    EXPECT_EQ(sel.FieldByName("num_lote").AsString(), "16051409");
    EXPECT_EQ(sel.FieldByName("nfe_tipoemiss").AsInteger(), 0);
    EXPECT_EQ(sel.FieldByName("danfe_data").AsDateTime(), DateTime::Encode(2016, 5, 12));
  }
  EXPECT_EQ(linhas, 2);
  sel.ParamByName("pID").AsInteger(1001);
  sel.Open();
  // Another sale keeps a null key, so the update's where clause matched sale 1003 only.
  EXPECT_TRUE(sel.FieldByName("chave").IsNull());  // other sales untouched
}

// The first run creates the database. A second run on the existing file returns rcExistente, keeps
// its data and applies ConfigNFe. With Recriar set, the database is rebuilt from the scripts.
TEST(CriarBancoTest, CreatesOnceRecreatesOnDemandAndAdjustsSettings) {
  TempDir dir;
  const std::string file = dir.File("Dados/DADOS.FDB");
  TCriacaoBanco criacao = Demo(file);
  ASSERT_EQ(CriarBancoDados(criacao), TResultadoCriacao::rcCriado);
  {
    TFbConnection c;
    c.Open(ParamsFor(file));
    TFbQuery q(c);
    // A marker row. Counting it later shows whether the database was kept (1) or rebuilt (0).
    q.SetSQL("insert into tipo_de_pagamento (id_forma_pagamento, nome_forma_pg) values (99, 'MARCA')");
    q.ExecSQL();
  }
  // Each call opens a fresh connection and counts the marker rows.
  const auto marcas = [&] {
    TFbConnection c;
    c.Open(ParamsFor(file));
    TFbQuery q(c);
    q.SetSQL("select count(*) as n from tipo_de_pagamento where id_forma_pagamento = 99");
    q.Open();
    return q.FieldByName("n").AsInteger();
  };
  // A quote and a semicolon in the value must be stored verbatim and not run as SQL. The keys are
  // given in lower and upper case.
  criacao.ConfigNFe = {{"nfe_path_arquivo", "/srv/nfe/it's; drop table empresa"},
                       {"NFE_SERIE_CERTF", "4E2A"}};
  EXPECT_EQ(CriarBancoDados(criacao), TResultadoCriacao::rcExistente);
  EXPECT_EQ(marcas(), 1);  // existing database kept
  {
    TFbConnection c;
    c.Open(ParamsFor(file));
    TFbQuery q(c);
    q.SetSQL("select nfe_path_arquivo, nfe_serie_certf, (select count(*) from empresa) as n from config_nfe");
    q.Open();
    EXPECT_EQ(q.FieldByName("nfe_path_arquivo").AsString(), "/srv/nfe/it's; drop table empresa");
    EXPECT_EQ(q.FieldByName("nfe_serie_certf").AsString(), "4E2A");
    // The company table still has its one row, so the value's text did not run as a statement.
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 1);
    q.Close();
    q.SetSQL("select mon$forced_writes as fw from mon$database");
    q.Open();
    // Forced writes read back as 1 from the monitoring table.
    EXPECT_EQ(q.FieldByName("fw").AsInteger(), 1);  // synchronous writes on after creation
    q.Close();
    // A key carrying quotes to reach another column, and a column that does not exist, both throw
    // EDatabaseError.
    EXPECT_THROW(AjustarConfigNFe(c, {{"NFE_PATH_ARQUIVO\" = 'x', \"CNPJ", "1"}}), EDatabaseError);
    EXPECT_THROW(AjustarConfigNFe(c, {{"NAO_EXISTE", "1"}}), EDatabaseError);
  }
  criacao.ConfigNFe.clear();
  criacao.Recriar = true;
  // Rebuilt even though the file exists; the marker row is gone.
  EXPECT_EQ(CriarBancoDados(criacao), TResultadoCriacao::rcCriado);
  EXPECT_EQ(marcas(), 0);
}

TEST(CriarBancoTest, FailingScriptLeavesNoDatabase) {
  TempDir dir;
  const std::string ruim = dir.File("ruim.sql");
  std::ofstream(ruim) << "create table a (id integer);\n\ninsert into nao_existe values (1);\n";
  TCriacaoBanco criacao;
  criacao.Conexao = ParamsFor(dir.File("x.fdb"));
  criacao.Scripts = {ruim};
  try {
    CriarBancoDados(criacao);
    FAIL();
  } catch (const EDatabaseError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("ruim.sql, Linha 3:"), std::string::npos) << text;
    EXPECT_NE(text.find("NAO_EXISTE"), std::string::npos) << text;
  }
  // A failed script leaves no database file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.fdb")));
  criacao.Scripts = {dir.File("falta.sql")};
  // A script file that cannot be read fails the same way and also leaves no file.
  EXPECT_THROW(CriarBancoDados(criacao), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.fdb")));
}

// Semicolons inside comments, string literals (including a doubled quote) and quoted identifiers
// do not end a statement. SET TERM switches the terminator and is not returned. The same goes for
// set names. commit is returned. A final statement without a terminator is still returned.
TEST(FbScriptTest, SplitsLikeIsql) {
  const std::string script =
      "-- comment; not a statement\n"
      "create table t (a varchar(10) default 'x;y');\n"
      "/* block ; */ insert into t values ('it''s;');\n"
      "SET TERM ^ ;\n"
      "create procedure p as\n"
      "begin\n"
      "  insert into t values (';');\n"
      "end^\n"
      "set term ;^\n"
      "set names utf8;\n"
      "commit;\n"
      "select \"A;B\" from t";
  const auto statements = FbSplitScript(script);
  // Five statements: create table, insert, create procedure, commit and select.
  ASSERT_EQ(statements.size(), 5u);
  EXPECT_EQ(statements[0].Line, 2);
  EXPECT_NE(statements[1].Text.find("'it''s;'"), std::string::npos);
  EXPECT_EQ(statements[1].Line, 3);
  EXPECT_NE(statements[2].Text.find("insert into t values (';');\nend"), std::string::npos);
  EXPECT_EQ(statements[2].Line, 5);
  EXPECT_EQ(statements[3].Text, "\ncommit");
  EXPECT_EQ(statements[4].Text, "\nselect \"A;B\" from t");
  EXPECT_EQ(statements[4].Line, 12);
}

}  // namespace
}  // namespace orvik
