// The emission journal and the per-sale lock over the Firebird layer.
#include "driver/diario.h"

#include <initializer_list>

#include "driver/substituicao.h"
#include "model/datetime.h"

namespace orvik {

namespace {

// Same tables as db/schema.sql, for databases created before the journal.
constexpr const char* kCriarEmissao =
    "create table nfe_emissao (\n"
    "  id_cupom      integer not null,\n"
    "  modelo        integer not null,\n"
    "  chave         varchar(44) not null,\n"
    "  serie         integer,\n"
    "  numero        integer,\n"
    "  dh_emi        varchar(25),\n"
    "  xml           blob sub_type text not null,\n"
    "  digest        varchar(28),\n"
    "  lote          varchar(15),\n"
    "  recibo        varchar(15),\n"
    "  estado        varchar(10) not null,\n"
    "  cstat         integer,\n"
    "  nprot         varchar(15),\n"
    "  xmotivo       varchar(255),\n"
    "  nfeproc       blob sub_type text,\n"
    "  criado_em     timestamp default current_timestamp,\n"
    "  enviado_em    timestamp,\n"
    "  concluido_em  timestamp,\n"
    "  alterado_em   timestamp,\n"
    "  constraint nfe_emissao_pk primary key (id_cupom, modelo)\n"
    ")";
constexpr const char* kCriarTrava =
    "create table nfe_emissao_trava (\n"
    "  id_cupom  integer not null primary key,\n"
    "  desde     timestamp\n"
    ")";

// One query for every table looked up: the same text keeps its statement prepared.
bool TabelaExiste(TFbQuery& q, const char* nome) {
  // The text is identical on every call, so the same statement can stay prepared.
  // rdb$relation_name is compared with the name exactly as given, so callers pass upper case.
  q.SetSQL("select 1 from rdb$relations r where r.rdb$relation_name = :pNome");
  q.ParamByName("pNome").AsString(nome);
  q.Open();
  return !q.Eof();
}

// Each parameter of the statement is bound by its name from the entry, and names not listed here
// are left unbound. Without a caller's transaction, the query runs in the connection's own
// transaction.
void Executar(TFbConnection& conexao, std::initializer_list<std::string_view> sql,
              const TEntradaDiario& e, TFbTransaction* transacao = nullptr) {
  std::unique_ptr<TFbQuery> q = transacao ? std::make_unique<TFbQuery>(conexao, *transacao)
                                          : std::make_unique<TFbQuery>(conexao);
  q->SetSQL(sql);
  for (std::size_t i = 0; i < q->ParamCount(); ++i) {
    TFbParam& p = q->Params(i);
    const std::string& n = p.Name();
    if (n == "pIdCupom") p.AsInteger(e.IdCupom);
    else if (n == "pModelo") p.AsInteger(e.Modelo);
    else if (n == "pChave") p.AsString(e.Chave);
    else if (n == "pSerie") p.AsInteger(e.Serie);
    else if (n == "pNumero") p.AsInteger(e.Numero);
    else if (n == "pDhEmi") p.AsString(e.DhEmi);
    else if (n == "pXml") p.AsString(e.XML);
    else if (n == "pDigest") p.AsString(e.Digest);
    else if (n == "pLote") p.AsString(e.Lote);
    else if (n == "pRecibo") p.AsString(e.Recibo);
    else if (n == "pEstado") p.AsString(e.Estado);
    else if (n == "pCStat") p.AsInteger(e.CStat);
    else if (n == "pNProt") p.AsString(e.NProt);
    else if (n == "pXMotivo") p.AsString(MotivoDaColuna(e.XMotivo));
    else if (n == "pNFeProc") p.AsString(e.NFeProc);
    else if (n == "pAgora") p.AsDateTime(DateTime::Now());
  }
  q->ExecSQL();
}

}  // namespace

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx) and cuts at the lead byte of
// the 256th. For example, 254 ASCII bytes, then "é" (2 bytes), then "x": "é" is character 255, "x"
// at index 256 is character 256, so substr(0, 256) keeps "é" whole. Plain ASCII of 300 bytes keeps
// 255.
std::string MotivoDaColuna(const std::string& texto) {
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80 && ++caracteres > 255) return texto.substr(0, i);
  }
  return texto;
}

bool GarantirTabelas(TFbConnection& conexao, std::initializer_list<TTabelaNova> tabelas) {
  // Looked up with the run's reads; a write transaction only when one is missing.
  std::vector<const char*> faltam;
  {
    // The lookups use the run's read query. A write transaction is started only when at least one
    // table is missing.
    TFbQuery consulta(conexao);
    for (const TTabelaNova& t : tabelas)
      if (!TabelaExiste(consulta, t.Nome)) faltam.push_back(t.Criar);
  }
  if (faltam.empty()) return false;
  TFbTransaction transacao(conexao);
  transacao.Start();
  TFbQuery q(conexao, transacao);
  for (const char* criar : faltam) {
    q.SetSQL(criar);
    q.ExecSQL();
  }
  // The query is closed before the commit.
  q.Close();
  transacao.Commit();
  return true;
}

bool GarantirDiario(TFbConnection& conexao) {
  return GarantirTabelas(conexao,
                         {{"NFE_EMISSAO", kCriarEmissao}, {"NFE_EMISSAO_TRAVA", kCriarTrava}, kTabelaSubstituida});
}

std::optional<TEntradaDiario> LerEntrada(TFbConnection& conexao, int idCupom, int modelo) {
  TFbQuery q(conexao);
  q.SetSQL({"select e.chave, e.serie, e.numero, e.dh_emi, e.xml, e.digest, e.lote, e.recibo, e.estado,",
            "e.cstat, e.nprot, e.xmotivo, e.nfeproc from nfe_emissao e",
            "where e.id_cupom = :pIdCupom and e.modelo = :pModelo"});
  q.ParamByName("pIdCupom").AsInteger(idCupom);
  q.ParamByName("pModelo").AsInteger(modelo);
  q.Open();
  if (q.Eof()) return std::nullopt;
  TEntradaDiario e;
  e.IdCupom = idCupom;
  e.Modelo = modelo;
  // The field indexes follow the order of the select list.
  e.Chave = q.Fields(0).AsString();
  e.Serie = q.Fields(1).AsInteger();
  e.Numero = q.Fields(2).AsInteger();
  e.DhEmi = q.Fields(3).AsString();
  e.XML = q.Fields(4).AsBlob();
  e.Digest = q.Fields(5).AsString();
  e.Lote = q.Fields(6).AsString();
  e.Recibo = q.Fields(7).AsString();
  e.Estado = q.Fields(8).AsString();
  e.CStat = q.Fields(9).AsInteger();
  e.NProt = q.Fields(10).AsString();
  e.XMotivo = q.Fields(11).AsString();
  e.NFeProc = q.Fields(12).AsBlob();
  return e;
}

std::optional<TEntradaDiario> LerEntradaPorChave(TFbConnection& conexao, const std::string& chave) {
  TFbQuery q(conexao);
  // When a key was journaled twice, the newest row by criado_em wins.
  q.SetSQL({"select e.id_cupom, e.modelo from nfe_emissao e where e.chave = :pChave",
            "order by e.criado_em desc rows 1"});
  q.ParamByName("pChave").AsString(chave);
  q.Open();
  if (q.Eof()) return std::nullopt;
  const int idCupom = q.Fields(0).AsInteger(), modelo = q.Fields(1).AsInteger();
  // Closed before the second lookup, which reads the full entry by its primary key.
  q.Close();
  return LerEntrada(conexao, idCupom, modelo);
}

// Matching on (id_cupom, modelo) means a retry overwrites the same row. Recibo, cstat, nprot,
// xmotivo, nfeproc and the later timestamps are cleared, criado_em is restarted at now, and the
// state is always PREPARADA, whatever entrada.Estado holds.
void GravarPreparada(TFbConnection& conexao, const TEntradaDiario& entrada) {
  Executar(conexao,
           {"update or insert into nfe_emissao (id_cupom, modelo, chave, serie, numero, dh_emi, xml, digest,",
            "lote, recibo, estado, cstat, nprot, xmotivo, nfeproc, criado_em, enviado_em, concluido_em,",
            "alterado_em)",
            "values (:pIdCupom, :pModelo, :pChave, :pSerie, :pNumero, :pDhEmi, :pXml, :pDigest, :pLote, null,",
            "'PREPARADA', null, null, null, null, :pAgora, null, null, null)", "matching (id_cupom, modelo)"},
           entrada);
}

// Update only: with no row for the sale and model, nothing changes. Numero is not rewritten.
void GravarOffline(TFbConnection& conexao, const TEntradaDiario& entrada) {
  Executar(conexao,
           {"update nfe_emissao set chave = :pChave, serie = :pSerie, dh_emi = :pDhEmi, xml = :pXml,",
            "digest = :pDigest,",
            "lote = null, recibo = null, estado = 'OFFLINE', cstat = null, nprot = null, xmotivo = null,",
            "alterado_em = :pAgora where id_cupom = :pIdCupom and modelo = :pModelo"},
           entrada);
}

std::vector<std::pair<int, DateTime>> PendentesOffline(TFbConnection& conexao) {
  TFbQuery q(conexao);
  q.SetSQL({"select e.id_cupom, e.criado_em from nfe_emissao e",
            "where e.modelo = 65 and substring(e.chave from 35 for 1) = '9'",
            "and e.estado not in ('AUTORIZADA', 'DENEGADA', 'RECUSADA')", "order by e.criado_em, e.id_cupom"});
  q.Open();
  std::vector<std::pair<int, DateTime>> vendas;
  for (; !q.Eof(); q.Next()) vendas.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsDateTime());
  return vendas;
}

// Index 34 is the 35th character, the same position as the 1-based substring in PendentesOffline.
bool ChaveOffline(const std::string& chave) { return chave.size() == 44 && chave[34] == '9'; }

void GravarNovoLote(TFbConnection& conexao, const TEntradaDiario& entrada) {
  // The old receipt is cleared and the state goes back to PREPARADA, so the resend starts from
  // scratch.
  Executar(conexao,
           {"update nfe_emissao set lote = :pLote, recibo = null, estado = 'PREPARADA', alterado_em = :pAgora",
            "where id_cupom = :pIdCupom and modelo = :pModelo"},
           entrada);
}

void GravarRecibo(TFbConnection& conexao, const TEntradaDiario& entrada) {
  Executar(conexao,
           {"update nfe_emissao set recibo = :pRecibo, estado = 'ENVIADA', enviado_em = :pAgora,",
            "alterado_em = :pAgora where id_cupom = :pIdCupom and modelo = :pModelo"},
           entrada);
}

void GravarEstado(TFbConnection& conexao, const TEntradaDiario& entrada) {
  // Unlike the other writers, the state comes from the entry.
  Executar(conexao,
           {"update nfe_emissao set estado = :pEstado, cstat = :pCStat, xmotivo = :pXMotivo,",
            "alterado_em = :pAgora where id_cupom = :pIdCupom and modelo = :pModelo"},
           entrada);
}

void GravarConclusao(TFbConnection& conexao, TFbTransaction& transacao, const TEntradaDiario& entrada) {
  // Runs in the caller's transaction, so the conclusion is committed or undone together with the
  // caller's writes.
  Executar(conexao,
           {"update nfe_emissao set estado = :pEstado, cstat = :pCStat, nprot = :pNProt,",
            "xmotivo = :pXMotivo, nfeproc = :pNFeProc, recibo = :pRecibo, concluido_em = :pAgora,",
            "alterado_em = :pAgora where id_cupom = :pIdCupom and modelo = :pModelo"},
           entrada, &transacao);
}

std::string DigestDoXML(const std::string& xml) {
  const auto inicio = xml.find("<DigestValue>");
  if (inicio == std::string::npos) return "";
  // 13 is the length of "<DigestValue>". Only the first element is read, and a missing closing tag
  // gives "".
  const auto de = inicio + 13;
  const auto fim = xml.find("</DigestValue>", de);
  return fim == std::string::npos ? "" : xml.substr(de, fim - de);
}

bool TTravaVenda::Obter(int idCupom) {
  // The row stays uncommitted in transacao_ while this object lives. A second emitter's insert on
  // the same id_cupom meets it as a lock conflict and gets false, and any other database error is
  // rethrown.
  transacao_.Start();
  TFbQuery q(transacao_.Connection(), transacao_);
  q.SetSQL({"update or insert into nfe_emissao_trava (id_cupom, desde)",
            "values (:pIdCupom, current_timestamp) matching (id_cupom)"});
  q.ParamByName("pIdCupom").AsInteger(idCupom);
  try {
    q.ExecSQL();
  } catch (const EDatabaseError& e) {
    if (e.LockConflict()) return false;
    throw;
  }
  return true;
}

}  // namespace orvik
