// The event and voiding records over the Firebird layer.
#include "driver/eventos_banco.h"

#include "driver/diario.h"
#include "model/datetime.h"

namespace orvik {

namespace {

// Same tables as db/schema.sql, for databases created before them.
constexpr const char* kCriarEvento =
    "create table nfe_evento (\n"
    "  chave          varchar(44) not null,\n"
    "  tp_evento      varchar(6) not null,\n"
    "  n_seq_evento   integer not null,\n"
    "  cstat          integer,\n"
    "  nprot          varchar(15),\n"
    "  dh_reg_evento  varchar(25),\n"
    "  texto          varchar(1000),\n"
    "  proc_evento    blob sub_type text,\n"
    "  criado_em      timestamp default current_timestamp,\n"
    "  constraint nfe_evento_pk primary key (chave, tp_evento, n_seq_evento)\n"
    ")";
// The key covers the whole range and its year, so storing the same range again through
// GravarInutilizacao's matching clause replaces that row rather than failing on a duplicate.
constexpr const char* kCriarInutilizacao =
    "create table nfe_inutilizacao (\n"
    "  modelo      integer not null,\n"
    "  serie       integer not null,\n"
    "  inicio      integer not null,\n"
    "  fim         integer not null,\n"
    "  ano         integer not null,\n"
    "  cstat       integer,\n"
    "  nprot       varchar(15),\n"
    "  proc_inut   blob sub_type text,\n"
    "  criado_em   timestamp default current_timestamp,\n"
    "  constraint nfe_inutilizacao_pk primary key (modelo, serie, inicio, fim, ano)\n"
    ")";

}  // namespace

bool GarantirTabelasEventos(TFbConnection& conexao) {
  // The names are in upper case because Firebird keeps unquoted identifiers that way in its
  // catalogue, the same form CancelamentoRegistrado looks up in rdb$relations.
  return GarantirTabelas(conexao, {{"NFE_EVENTO", kCriarEvento}, {"NFE_INUTILIZACAO", kCriarInutilizacao}});
}

void GravarEvento(TFbConnection& conexao, const TRegistroEvento& e) {
  TFbQuery q(conexao);
  // Update or insert matching the primary key means a repeated write for the same key, type and
  // sequence overwrites its status, protocol, text and XML instead of failing as a duplicate. The
  // query has no transaction of its own given, so ExecSQL commits it before returning.
  q.SetSQL({"update or insert into nfe_evento (chave, tp_evento, n_seq_evento, cstat, nprot, dh_reg_evento,",
            "texto, proc_evento, criado_em)",
            "values (:pChave, :pTipo, :pSeq, :pCStat, :pNProt, :pDh, :pTexto, :pProc, :pAgora)",
            "matching (chave, tp_evento, n_seq_evento)"});
  q.ParamByName("pChave").AsString(e.Chave);
  q.ParamByName("pTipo").AsString(e.TpEvento);
  q.ParamByName("pSeq").AsInteger(e.NSeqEvento);
  q.ParamByName("pCStat").AsInteger(e.CStat);
  q.ParamByName("pNProt").AsString(e.NProt);
  q.ParamByName("pDh").AsString(e.DhRegEvento);
  q.ParamByName("pTexto").AsString(e.Texto);
  q.ParamByName("pProc").AsString(e.ProcEvento);
  // The column default applies only on insert, so the time is bound explicitly to mark the latest
  // write on both the insert and the update path.
  q.ParamByName("pAgora").AsDateTime(DateTime::Now());
  q.ExecSQL();
}

// max() over no rows still returns one row holding null, and AsInteger of a null field is 0. So a
// key with no event of the type gives 0 through that null, not through the Eof branch.
int MaiorSeqEvento(TFbConnection& conexao, const std::string& chave, const std::string& tpEvento) {
  TFbQuery q(conexao);
  q.SetSQL("select max(e.n_seq_evento) from nfe_evento e where e.chave = :pChave and e.tp_evento = :pTipo");
  q.ParamByName("pChave").AsString(chave);
  q.ParamByName("pTipo").AsString(tpEvento);
  q.Open();
  return q.Eof() ? 0 : q.Fields(0).AsInteger();
}

bool CancelamentoRegistrado(TFbConnection& conexao, const std::string& chave) {
  // Read only: a database without the table has recorded no event.
  TFbQuery tabela(conexao);
  tabela.SetSQL("select 1 from rdb$relations r where r.rdb$relation_name = 'NFE_EVENTO'");
  tabela.Open();
  // Querying nfe_evento where it does not exist would fail at prepare; checking the catalogue
  // first lets this stay read-only without creating the table.
  if (tabela.Eof()) return false;
  TFbQuery q(conexao);
  // Any sequence number counts; one accepted cancellation row of either type is enough to return
  // true.
  q.SetSQL({"select 1 from nfe_evento e where e.chave = :pChave and e.tp_evento in ('110111', '110112')",
            "and e.cstat in (135, 155)"});
  q.ParamByName("pChave").AsString(chave);
  q.Open();
  return !q.Eof();
}

void MarcarVendaCancelada(TFbConnection& conexao, const std::string& chave) {
  TFbQuery q(conexao);
  // Every movimento row of the key is updated; an unknown key updates nothing and raises no error,
  // and the row count ExecSQL returns is dropped.
  q.SetSQL("update movimento m set m.status_nfe = :pStatus where m.chave = :pChave");
  q.ParamByName("pStatus").AsString(kStatusCancelada);
  q.ParamByName("pChave").AsString(chave);
  q.ExecSQL();
}

void GravarInutilizacao(TFbConnection& conexao, const TRegistroInutilizacao& f) {
  TFbQuery q(conexao);
  q.SetSQL({"update or insert into nfe_inutilizacao (modelo, serie, inicio, fim, ano, cstat, nprot, proc_inut,",
            "criado_em) values (:pModelo, :pSerie, :pInicio, :pFim, :pAno, :pCStat, :pNProt, :pProc, :pAgora)",
            "matching (modelo, serie, inicio, fim, ano)"});
  q.ParamByName("pModelo").AsInteger(f.Modelo);
  q.ParamByName("pSerie").AsInteger(f.Serie);
  q.ParamByName("pInicio").AsInteger(f.Inicio);
  q.ParamByName("pFim").AsInteger(f.Fim);
  q.ParamByName("pAno").AsInteger(f.Ano);
  q.ParamByName("pCStat").AsInteger(f.CStat);
  q.ParamByName("pNProt").AsString(f.NProt);
  q.ParamByName("pProc").AsString(f.ProcInut);
  q.ParamByName("pAgora").AsDateTime(DateTime::Now());
  q.ExecSQL();
}

std::vector<int> NumerosEmitidosNaFaixa(TFbConnection& conexao, int modelo, int serie, int inicio, int fim) {
  TFbQuery q(conexao);
  q.SetSQL({"select e.numero from nfe_emissao e where e.modelo = :pModelo and e.serie = :pSerie",
            "and e.numero between :pInicio and :pFim and e.estado in ('AUTORIZADA', 'DENEGADA')",
            "order by e.numero"});
  q.ParamByName("pModelo").AsInteger(modelo);
  q.ParamByName("pSerie").AsInteger(serie);
  q.ParamByName("pInicio").AsInteger(inicio);
  q.ParamByName("pFim").AsInteger(fim);
  q.Open();
  std::vector<int> numeros;
  for (; !q.Eof(); q.Next()) numeros.push_back(q.Fields(0).AsInteger());
  return numeros;
}

}  // namespace orvik
