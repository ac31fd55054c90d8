// Tests of the Firebird client layer on a real embedded database file: typed
// round trips, parameters as data, transactions, shared reads and connection errors.
#include <gtest/gtest.h>

#include <string>

#include "banco_teste.h"
#include "driver/fb_client.h"
#include "driver/fb_script.h"

namespace orvik {
namespace {

using teste::ParamsFor;
using teste::TempDir;

// One database for the suite (creating a file costs most of a second); each
// test starts from an empty table.
class FbClientTest : public ::testing::Test {
 protected:
  // Builds the database file once for the whole suite inside the static TempDir, with table tipos
  // holding one column per type the client handles and id as primary key. The local connection c
  // goes out of scope when setup returns, so each test reaches the same file through its own
  // connection, opened in SetUp.
  static void SetUpTestSuite() {
    dir = new TempDir;
    TFbConnection c;
    c.Create(ParamsFor(dir->File("teste.fdb")));
    FbExecuteScript(c, R"(
      create table tipos (
        id integer not null primary key,
        texto varchar(100), fixo char(5), inteiro integer, grande bigint,
        valor numeric(15,2), quatro numeric(18,4), seis numeric(18,6),
        real_ double precision, data date, hora time, momento timestamp,
        logico boolean, memo blob sub_type text, binario blob sub_type binary);
    )");
  }
  // Deletes the TempDir once every test has run. The pointer is reset so nothing reaches a deleted
  // object, and a later SetUpTestSuite starts over with a new directory.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Each test gets a fresh fixture, so conexao is opened here every time. Deleting every row lets
  // tests reuse ids such as 1 without a primary key violation from an earlier test's rows.
  void SetUp() override {
    conexao.Open(ParamsFor(dir->File("teste.fdb")));
    TFbQuery limpar(conexao);
    limpar.SetSQL("delete from tipos");
    limpar.ExecSQL();
  }

  // Counts the rows of tipos; where is appended after a space, so the empty default counts all
  // rows. The alias n is read as "N", and the other tests look up fields in either case.
  std::int64_t Count(const std::string& where = "") {
    TFbQuery q(conexao);
    q.SetSQL("select count(*) as n from tipos " + where);
    q.Open();
    return q.FieldByName("N").AsLargeInt();
  }

  // Shared by every test and set only in SetUpTestSuite; conexao, by contrast, is per test.
  static TempDir* dir;
  TFbConnection conexao;
};

TempDir* FbClientTest::dir = nullptr;

TEST_F(FbClientTest, EveryColumnTypeRoundTrips) {
  const std::string texto = "Ação em São Paulo: pão, café, ü, ç, 日本";
  std::string memo;
  // Builds a text blob of about 185 KB: 5000 lines of roughly 37 bytes each, every line carrying
  // multibyte accented characters.
  for (int i = 0; i < 5000; ++i) memo += "Linha " + std::to_string(i) + " com acentuação çãõé\n";
  // The explicit length 7 keeps the embedded NUL bytes, one of them the very first byte. Without
  // it the constructor would stop at the first NUL and the string would be empty.
  const std::string binario("\x00\x01\xff'\";\x00", 7);
  const DateTime data = DateTime::Encode(2016, 5, 12);
  const DateTime momento = DateTime::Encode(2016, 5, 12, 14, 37, 9, 250);

  TFbQuery ins(conexao);
  // The list of pieces forms one statement. The parameter is :real although the column is real_,
  // so parameter names are independent of column names.
  ins.SetSQL({"insert into tipos (id, texto, fixo, inteiro, grande, valor, quatro, seis, real_,",
              "  data, hora, momento, logico, memo, binario)",
              "values (:id, :texto, :fixo, :inteiro, :grande, :valor, :quatro, :seis, :real,",
              "  :data, :hora, :momento, :logico, :memo, :binario)"});
  ins.ParamByName("id").AsInteger(1);
  ins.ParamByName("texto").AsString(texto);
  ins.ParamByName("fixo").AsString("ab");
  ins.ParamByName("inteiro").AsInteger(-123);
  // 9007199254740993 is 2^53 + 1; a double would hold 9007199254740992, so an equal read proves
  // the value never went through a double.
  ins.ParamByName("grande").AsInteger(9007199254740993LL);  // not representable as double
  ins.ParamByName("valor").AsCurrency(Currency::FromRaw(123456789100));  // 12345678.91
  ins.ParamByName("quatro").AsCurrency(Currency::FromRaw(-12345678912345678LL));
  // Given as text, so the text is converted into the numeric(18,6) column rather than passed as a
  // number.
  ins.ParamByName("seis").AsString("0.123456");
  ins.ParamByName("real").AsDouble(0.1);
  ins.ParamByName("data").AsDate(momento);  // the time part is dropped
  ins.ParamByName("hora").AsDateTime(momento);
  ins.ParamByName("momento").AsDateTime(momento);
  ins.ParamByName("logico").AsBoolean(true);
  ins.ParamByName("memo").AsString(memo);
  ins.ParamByName("binario").AsBlob(binario);
  // ExecSQL returns the number of rows affected: one insert, one row.
  EXPECT_EQ(ins.ExecSQL(), 1);

  TFbQuery sel(conexao);
  sel.SetSQL("select * from tipos where id = :id");
  sel.ParamByName("id").AsInteger(1);
  sel.Open();
  // ASSERT stops the test here, so the field reads below never run on an empty result.
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.FieldByName("texto").AsString(), texto);
  EXPECT_EQ(sel.FieldByName("FIXO").AsString(), "ab");  // CHAR padding removed
  EXPECT_EQ(sel.FieldByName("inteiro").AsInteger(), -123);
  EXPECT_EQ(sel.FieldByName("grande").AsLargeInt(), 9007199254740993LL);
  EXPECT_EQ(sel.FieldByName("valor").AsCurrency().Raw(), 123456789100);
  EXPECT_EQ(sel.FieldByName("valor").AsString(), "12345678.91");
  EXPECT_EQ(sel.FieldByName("quatro").AsCurrency().Raw(), -12345678912345678LL);
  EXPECT_EQ(sel.FieldByName("quatro").AsString(), "-1234567891234.5678");
  EXPECT_EQ(sel.FieldByName("seis").AsCurrency().Raw(), 1235);  // 0.123456 rounded to 4 places
  EXPECT_DOUBLE_EQ(sel.FieldByName("seis").AsDouble(), 0.123456);
  // An exact comparison: the double precision column gives back the same double 0.1 that was
  // written.
  EXPECT_EQ(sel.FieldByName("real_").AsDouble(), 0.1);
  EXPECT_EQ(sel.FieldByName("data").AsDateTime(), data);
  EXPECT_EQ(sel.FieldByName("data").AsString(), "2016-05-12");
  EXPECT_EQ(sel.FieldByName("hora").AsString(), "14:37:09");
  EXPECT_EQ(sel.FieldByName("momento").AsDateTime().Decode(), momento.Decode());
  EXPECT_TRUE(sel.FieldByName("logico").AsBoolean());
  EXPECT_EQ(sel.FieldByName("memo").AsString(), memo);
  EXPECT_EQ(sel.FieldByName("binario").AsBlob(), binario);
  // id is the primary key and only id 1 was inserted, so one Next reaches Eof.
  sel.Next();
  EXPECT_TRUE(sel.Eof());
}

TEST_F(FbClientTest, NullsReadAsEmptyAndZero) {
  TFbQuery ins(conexao);
  ins.SetSQL("insert into tipos (id, texto, valor, data, memo) values (:id, :t, :v, :d, :m)");
  // :t, :v, :d and :m are never given a value, so they are sent as null. fixo, inteiro, real_ and
  // logico are not in the insert, so they are null as well.
  ins.ParamByName("id").AsInteger(2);  // the others stay null
  ins.ExecSQL();
  TFbQuery sel(conexao);
  sel.SetSQL("select * from tipos");
  sel.Open();
  for (const char* name : {"texto", "fixo", "inteiro", "valor", "real_", "data", "memo", "logico"}) {
    SCOPED_TRACE(name);
    const TFbField& f = sel.FieldByName(name);
    EXPECT_TRUE(f.IsNull());
    // A null reads as the empty string, whatever the column type.
    EXPECT_EQ(f.AsString(), "");
  }
  // Typed reads of a null give the zero of their type rather than throwing.
  EXPECT_EQ(sel.FieldByName("inteiro").AsInteger(), 0);
  EXPECT_TRUE(sel.FieldByName("valor").AsCurrency().IsZero());
  EXPECT_EQ(sel.FieldByName("real_").AsDouble(), 0.0);
  EXPECT_TRUE(sel.FieldByName("data").AsDateTime().IsZero());
}

TEST_F(FbClientTest, ConversionsBetweenReadsAndColumns) {
  TFbQuery q(conexao);
  // Numbers stored as text and read as numbers, and the other way round.
  q.SetSQL({"select cast('  42 ' as varchar(10)) as t_int, cast('19.995' as varchar(10)) as t_dec,",
            "  cast('12,5' as varchar(10)) as t_virgula, cast('x1' as varchar(10)) as t_ruim,",
            "  cast(2.5 as numeric(9,1)) as n_meio, cast(-2.5 as numeric(9,1)) as n_menos,",
            "  cast(1.23456789 as numeric(18,8)) as n_oito from rdb$database"});
  q.Open();
  // The spaces around 42 are ignored when text is read as an integer.
  EXPECT_EQ(q.FieldByName("t_int").AsInteger(), 42);
  // 19.995 fits in four decimals, so no rounding takes place: raw 199950.
  EXPECT_EQ(q.FieldByName("t_dec").AsCurrency().Raw(), 199950);
  // A comma is accepted as the decimal separator: 12,5 is 12.5, raw 125000.
  EXPECT_EQ(q.FieldByName("t_virgula").AsCurrency().Raw(), 125000);
  // "x1" is no number in either form, so both the integer read and the currency read throw
  // EConvertError.
  EXPECT_THROW(q.FieldByName("t_ruim").AsInteger(), EConvertError);
  EXPECT_THROW(q.FieldByName("t_ruim").AsCurrency(), EConvertError);
  EXPECT_EQ(q.FieldByName("n_meio").AsInteger(), 3);    // halves away from zero
  EXPECT_EQ(q.FieldByName("n_menos").AsInteger(), -3);
  EXPECT_EQ(q.FieldByName("n_oito").AsCurrency().Raw(), 12346);
  EXPECT_EQ(q.FieldByName("n_oito").AsString(), "1.23456789");

  // Currency with more decimals than the column: the server rounds.
  TFbQuery ins(conexao);
  ins.SetSQL("insert into tipos (id, valor) values (:id, :v)");
  ins.ParamByName("id").AsInteger(3);
  ins.ParamByName("v").AsCurrency(Currency::FromRaw(10050));  // 1.005
  ins.ExecSQL();
  TFbQuery sel(conexao);
  sel.SetSQL("select valor from tipos where id = 3");
  sel.Open();
  // valor is numeric(15,2), so 1.005 is stored as 1.01.
  EXPECT_EQ(sel.FieldByName("valor").AsString(), "1.01");
}

TEST_F(FbClientTest, ParameterTextStaysData) {
  // Each text holds a quote, a statement separator, a comment marker or a parameter-like token
  // that would change the statement if it were read as SQL.
  const std::string ataques[] = {
      "O'Brien",
      "x'); delete from tipos; --",
      "' or '1'='1",
      "1; drop table tipos",
      ":pID ? \" /* -- ",
  };
  TFbQuery ins(conexao);
  ins.SetSQL("insert into tipos (id, texto) values (:id, :texto)");
  // ids 10 to 14, one distinct key per text.
  int id = 10;
  for (const std::string& texto : ataques) {
    ins.ParamByName("id").AsInteger(id++);
    ins.ParamByName("texto").AsString(texto);
    ins.ExecSQL();
  }
  // Five rows and a table still present show that no text ran as a statement of its own.
  EXPECT_EQ(Count(), 5);

  TFbQuery sel(conexao);
  sel.SetSQL("select id from tipos where texto = :texto");
  for (const std::string& texto : ataques) {
    SCOPED_TRACE(texto);
    sel.ParamByName("texto").AsString(texto);
    sel.Open();
    ASSERT_FALSE(sel.Eof());
    sel.Next();
    EXPECT_TRUE(sel.Eof());  // exactly the one row holding that text
    sel.Close();
  }
  sel.ParamByName("texto").AsString("' or '1'='1' --");
  sel.Open();
  // Compared as a plain string, this text matches no stored row, so the result is empty.
  EXPECT_TRUE(sel.IsEmpty());
}

TEST_F(FbClientTest, NamedParametersAreParsedOutsideLiteralsAndComments) {
  TFbQuery q(conexao);
  q.SetSQL({"select ':naoParam' as lit, cast(:pID as integer) as a, cast(:pid as integer) + 1 as b -- :comentario",
            "from rdb$database /* :outro */ where cast(:PID as integer) = :pID"});
  ASSERT_EQ(q.ParamCount(), 1u);  // one name, case-insensitive, used four times
  // Lookup is case-insensitive too: "Pid" finds the parameter.
  q.ParamByName("Pid").AsInteger(7);
  q.Open();
  // The name inside the quotes comes back unchanged as text.
  EXPECT_EQ(q.FieldByName("lit").AsString(), ":naoParam");
  EXPECT_EQ(q.FieldByName("a").AsInteger(), 7);
  // b is the value 7 plus 1.
  EXPECT_EQ(q.FieldByName("b").AsInteger(), 8);
  // ParamByName throws EDatabaseError for a name that exists only inside a comment.
  EXPECT_THROW(q.ParamByName("comentario"), EDatabaseError);
  // Checks the exact wording of the missing-field error, which quotes the name as it was asked
  // for.
  try {
    q.FieldByName("NAO_EXISTE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NAO_EXISTE' not found");
  }
}

// A query per item sets the same text again while open: it must read with the
// value bound now, and switching the parameter check still re-parses the text.
TEST_F(FbClientTest, TheSameSqlAgainReadsWithTheValueBoundNow) {
  TFbQuery q(conexao);
  // Sets the same two-line text each time, so the query keeps its open state and its prepared
  // statement.
  const auto definir = [&q] { q.SetSQL({"select cast(:pID as integer) + 1 as b", "from rdb$database"}); };
  // 41 appears twice, so the same text with the same value must again read 42.
  for (const int valor : {7, 41, 41, -3}) {
    definir();
    q.ParamByName("pID").AsInteger(valor);
    q.Open();
    EXPECT_EQ(q.FieldByName("b").AsInteger(), valor + 1);
  }
  definir();  // the value bound before stays
  q.Open();
  // The value kept from the last round, -3, plus 1.
  EXPECT_EQ(q.FieldByName("b").AsInteger(), -2);
  // Turning the check off re-parses the text without looking for parameters, so :pID is no longer
  // counted.
  q.SetParamCheck(false);
  EXPECT_EQ(q.ParamCount(), 0u);
}

TEST_F(FbClientTest, RollbackKeepsWhatWasCommitted) {
  {
    // An explicit transaction given to the query; Commit makes row 1 with 'commit' durable.
    TFbTransaction t(conexao);
    TFbQuery q(conexao, t);
    q.SetSQL("insert into tipos (id, texto) values (:id, 'commit')");
    q.ParamByName("id").AsInteger(1);
    q.ExecSQL();
    t.Commit();
  }
  {
    TFbTransaction t(conexao);
    TFbQuery q(conexao, t);
    q.SetSQL("insert into tipos (id, texto) values (:id, 'rollback')");
    q.ParamByName("id").AsInteger(2);
    q.ExecSQL();
    q.SetSQL("update tipos set texto = 'alterado' where id = 1");
    EXPECT_EQ(q.ExecSQL(), 1);
    t.Rollback();
  }
  {
    TFbTransaction t(conexao);  // released while active: rolled back
    TFbQuery q(conexao, t);
    q.SetSQL("delete from tipos");
    // This delete is undone when t is destroyed without a Commit.
    q.ExecSQL();
  }
  // A failing auto-commit statement loses nothing either.
  TFbQuery dup(conexao);
  // id 1 already exists, so the server's primary key error must surface in the EDatabaseError
  // message.
  dup.SetSQL("insert into tipos (id) values (1)");
  try {
    dup.ExecSQL();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
  }

  // Seen from a second connection: only the committed row.
  TFbConnection outra;
  // A second connection with the same parameters sees only what was committed: row 1 with its
  // original text.
  outra.Open(conexao.Params());
  TFbQuery q(outra);
  q.SetSQL("select id, texto from tipos");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("id").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("texto").AsString(), "commit");
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_F(FbClientTest, AutoCommitIsVisibleToOtherConnectionsAtOnce) {
  TFbConnection outra;
  outra.Open(conexao.Params());
  TFbQuery leitura(outra);
  leitura.SetSQL("select count(*) as n from tipos");
  TFbQuery ins(conexao);
  ins.SetSQL("insert into tipos (id) values (:id)");
  // After each auto-committed insert, the other connection counts exactly id rows: 1, 2 and 3.
  for (int id = 1; id <= 3; ++id) {
    ins.ParamByName("id").AsInteger(id);
    ins.ExecSQL();
    leitura.Open();
    EXPECT_EQ(leitura.FieldByName("n").AsInteger(), id);
    // Closing lets the next Open run the count again.
    leitura.Close();
  }
}

TEST_F(FbClientTest, SharedReadsUseOneReadOnlyTransactionAndSeeEveryCommit) {
  conexao.SetSharedReads(true);
  // The transaction a select ran in, and whether it was read-only.
  const auto transacao = [this] {
    TFbQuery q(conexao);
    q.SetSQL({"select t.mon$transaction_id as id, t.mon$read_only as so_leitura",
              "from mon$transactions t where t.mon$transaction_id = current_transaction"});
    q.Open();
    // Both fields are read into the pair before q is destroyed.
    return std::make_pair(q.FieldByName("id").AsLargeInt(), q.FieldByName("so_leitura").AsInteger());
  };
  const auto [id, soLeitura] = transacao();
  // mon$read_only of 1 means the select ran in a read-only transaction.
  EXPECT_EQ(soLeitura, 1);

  // Writes keep committing on their own, through ExecSQL or through Open; the
  // shared reads and another connection see them at once, and those of the
  // other connection are seen as well.
  TFbConnection outra;
  outra.Open(conexao.Params());
  TFbQuery ins(conexao);
  ins.SetSQL("insert into tipos (id) values (1)");
  ins.ExecSQL();
  // A write run through Open; it must still commit on its own while shared reads are on.
  ins.SetSQL("insert into tipos (id) values (2) returning id");
  ins.Open();
  EXPECT_EQ(ins.FieldByName("id").AsInteger(), 2);
  ins.Close();
  TFbQuery deFora(outra);
  deFora.SetSQL("insert into tipos (id) values (3)");
  deFora.ExecSQL();
  deFora.SetSQL("select count(*) as n from tipos");
  deFora.Open();
  // The other connection sees rows 1 and 2 from conexao and its own row 3.
  EXPECT_EQ(deFora.FieldByName("n").AsInteger(), 3);
  // The shared read on conexao sees the other connection's row 3 as well.
  EXPECT_EQ(Count(), 3);
  // Still the first transaction's id: every select has been reusing one transaction.
  EXPECT_EQ(transacao().first, id);

  // A query that read in the shared transaction writes in its own.
  TFbQuery q(conexao);
  q.SetSQL("select id from tipos where id = 1");
  q.Open();
  EXPECT_FALSE(q.Eof());
  q.SetSQL("delete from tipos where id = 1");
  // The same query object, after reading in the shared read-only transaction, deletes one row.
  EXPECT_EQ(q.ExecSQL(), 1);
  EXPECT_EQ(Count(), 2);

  // Off again: each select in a transaction of its own.
  conexao.SetSharedReads(false);
  // With shared reads off, the select runs in a new transaction with a different id.
  EXPECT_NE(transacao().first, id);
}

TEST_F(FbClientTest, ClosingTheConnectionReleasesOpenStatements) {
  TFbQuery q(conexao);
  q.SetSQL("select id from tipos");
  q.Open();
  // Closing the connection deactivates the open query.
  conexao.Close();
  EXPECT_FALSE(q.Active());
  // Open on a closed connection throws instead of using the released statement.
  EXPECT_THROW(q.Open(), EDatabaseError);
  conexao.Open(ParamsFor(dir->File("teste.fdb")));
  q.Open();  // prepared again on the reopened connection
  // SetUp emptied the table, so the reprepared select is at Eof at once.
  EXPECT_TRUE(q.Eof());
}

TEST(FbConnectionTest, BadPathsGiveTheClientMessage) {
  TempDir dir;
  TFbConnection c;
  // A file under folders that do not exist.
  const std::string missing = dir.File("nao/existe/DADOS.FDB");
  try {
    c.Open(ParamsFor(missing));
    FAIL();
  } catch (const EDatabaseError& e) {
    const std::string text = e.what();
    // The message carries the path and the system's error text, and ErrorCode is nonzero.
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_NE(e.ErrorCode(), 0);
  }
  // A failed Open leaves the connection unconnected.
  EXPECT_FALSE(c.Connected());

  // A file that is not a database.
  const std::string lixo = dir.File("lixo.fdb");
  FILE* f = fopen(lixo.c_str(), "w");
  fputs("isto nao e um banco Firebird\n", f);
  fclose(f);
  // A file of plain text is refused with EDatabaseError.
  EXPECT_THROW(c.Open(ParamsFor(lixo)), EDatabaseError);

  // A server path goes to the network: nothing listens on port 1.
  try {
    c.Open(ParamsFor("127.0.0.1/1:" + missing));
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("network"), std::string::npos) << e.what();
  }
  // An empty database string is refused as well.
  EXPECT_THROW(c.Open(ParamsFor("")), EDatabaseError);
}

TEST(FbConnectionTest, RemoteOrLocalDatabaseStrings) {
  const struct {
    const char* database;
    bool remote;
  } cases[] = {
      {"Dados/DADOS.FDB", false},       {"/opt/pdv/Dados/DADOS.FDB", false},
      {"C:\\PDV\\DADOS.FDB", false},    {"./a:b.fdb", false},
      {"servidor:/dados/pdv.fdb", true}, {"192.168.0.10/3051:C:\\PDV\\DADOS.FDB", true},
      {"localhost:pdv", true},          {"inet://servidor/dados/pdv.fdb", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FbIsRemoteDatabase(c.database), c.remote) << c.database;
}

}  // namespace
}  // namespace orvik
