// The replaced normal NFC-e of a sale over the Firebird layer.
#include "driver/substituicao.h"

#include "model/datetime.h"

namespace orvik {

// Same table as db/schema.sql.
const TTabelaNova kTabelaSubstituida = {
    "NFE_SUBSTITUIDA",
    "create table nfe_substituida (\n"
    "  id_cupom            integer not null,\n"
    "  modelo              integer not null,\n"
    "  chave               varchar(44) not null,\n"
    "  chave_contingencia  varchar(44) not null,\n"
    "  serie               integer,\n"
    "  numero              integer,\n"
    "  xml                 blob sub_type text not null,\n"
    "  digest              varchar(28),\n"
    "  estado              varchar(12) not null,\n"
    "  cstat               integer,\n"
    "  nprot               varchar(15),\n"
    "  xmotivo             varchar(255),\n"
    "  nfeproc             blob sub_type text,\n"
    "  prova               blob sub_type text,\n"
    "  criado_em           timestamp default current_timestamp,\n"
    "  alterado_em         timestamp,\n"
    "  constraint nfe_substituida_pk primary key (id_cupom, modelo)\n"
    ")"};

namespace {

// Ler reads these columns by position, so their order here must match its indexes. The alias s is
// what SubstituidasPendentes joins on.
constexpr const char* kColunas =
    "select s.id_cupom, s.modelo, s.chave, s.chave_contingencia, s.serie, s.numero, s.xml, s.digest, s.estado, "
    "s.cstat, s.nprot, s.xmotivo, s.nfeproc, s.prova from nfe_substituida s";

// Reads the query's current row. The caller must already have checked Eof.
TSubstituida Ler(TFbQuery& q) {
  TSubstituida s;
  s.IdCupom = q.Fields(0).AsInteger();
  s.Modelo = q.Fields(1).AsInteger();
  s.Chave = q.Fields(2).AsString();
  s.ChaveContingencia = q.Fields(3).AsString();
  s.Serie = q.Fields(4).AsInteger();
  s.Numero = q.Fields(5).AsInteger();
  s.XML = q.Fields(6).AsBlob();
  s.Digest = q.Fields(7).AsString();
  s.Estado = q.Fields(8).AsString();
  s.CStat = q.Fields(9).AsInteger();
  s.NProt = q.Fields(10).AsString();
  s.XMotivo = q.Fields(11).AsString();
  s.NFeProc = q.Fields(12).AsBlob();
  s.Prova = q.Fields(13).AsBlob();
  return s;
}

}  // namespace

void GravarSubstituida(TFbConnection& conexao, const TSubstituida& s) {
  // Only the write path creates the table when it is missing. The read and update functions assume
  // it already exists.
  GarantirTabelas(conexao, {kTabelaSubstituida});
  TFbQuery q(conexao);
  // The upsert matches the primary key (id_cupom, modelo). Storing the same sale and model again
  // replaces the row, resets it to PENDENTE, nulls the outcome columns and stamps criado_em anew.
  // Both timestamps receive the same pAgora.
  q.SetSQL({"update or insert into nfe_substituida (id_cupom, modelo, chave, chave_contingencia, serie, numero,",
            "xml, digest, estado, cstat, nprot, xmotivo, nfeproc, prova, criado_em, alterado_em)",
            "values (:pIdCupom, :pModelo, :pChave, :pChaveCont, :pSerie, :pNumero, :pXml, :pDigest, 'PENDENTE',",
            "null, null, null, null, null, :pAgora, :pAgora) matching (id_cupom, modelo)"});
  q.ParamByName("pIdCupom").AsInteger(s.IdCupom);
  q.ParamByName("pModelo").AsInteger(s.Modelo);
  q.ParamByName("pChave").AsString(s.Chave);
  q.ParamByName("pChaveCont").AsString(s.ChaveContingencia);
  q.ParamByName("pSerie").AsInteger(s.Serie);
  q.ParamByName("pNumero").AsInteger(s.Numero);
  q.ParamByName("pXml").AsString(s.XML);
  q.ParamByName("pDigest").AsString(s.Digest);
  q.ParamByName("pAgora").AsDateTime(DateTime::Now());
  q.ExecSQL();
}

std::optional<TSubstituida> LerSubstituida(TFbConnection& conexao, int idCupom, int modelo) {
  TFbQuery q(conexao);
  q.SetSQL({kColunas, "where s.id_cupom = :pIdCupom and s.modelo = :pModelo"});
  q.ParamByName("pIdCupom").AsInteger(idCupom);
  q.ParamByName("pModelo").AsInteger(modelo);
  q.Open();
  // The key is the primary key, so there is at most one row.
  if (q.Eof()) return std::nullopt;
  return Ler(q);
}

void AtualizarSubstituida(TFbConnection& conexao, const TSubstituida& s) {
  TFbQuery q(conexao);
  // Only outcome columns change; key, number, XML and digest stay as stored. When no row matches,
  // the update changes nothing.
  q.SetSQL({"update nfe_substituida set estado = :pEstado, cstat = :pCStat, nprot = :pNProt,",
            "xmotivo = :pXMotivo, nfeproc = :pNFeProc, prova = :pProva, alterado_em = :pAgora",
            "where id_cupom = :pIdCupom and modelo = :pModelo"});
  q.ParamByName("pEstado").AsString(s.Estado);
  // A CStat of 0 is stored as 0, not as null.
  q.ParamByName("pCStat").AsInteger(s.CStat);
  q.ParamByName("pNProt").AsString(s.NProt);
  // The reason passes through MotivoDaColuna before binding; the column is varchar(255).
  q.ParamByName("pXMotivo").AsString(MotivoDaColuna(s.XMotivo));
  q.ParamByName("pNFeProc").AsString(s.NFeProc);
  q.ParamByName("pProva").AsString(s.Prova);
  q.ParamByName("pAgora").AsDateTime(DateTime::Now());
  q.ParamByName("pIdCupom").AsInteger(s.IdCupom);
  q.ParamByName("pModelo").AsInteger(s.Modelo);
  q.ExecSQL();
}

std::vector<TSubstituida> SubstituidasPendentes(TFbConnection& conexao) {
  TFbQuery q(conexao);
  // Only those whose twin is the sale's document in the journal.
  q.SetSQL({kColunas, "join nfe_emissao e on e.id_cupom = s.id_cupom and e.modelo = s.modelo",
            "and e.chave = s.chave_contingencia",
            "where s.estado in ('PENDENTE', 'AUTORIZADA') order by s.criado_em, s.id_cupom"});
  q.Open();
  std::vector<TSubstituida> lista;
  // Collects every matching row in query order.
  for (; !q.Eof(); q.Next()) lista.push_back(Ler(q));
  return lista;
}

}  // namespace orvik
