// nfe-util pendentes: lists the unfinished entries of the emission journal and
// finishes them through the emitter's run of the sale (ProcessarVenda, under its
// per-sale lock), without printing. Used by ferramentas.cpp.
#include "driver/ferramentas_pendentes.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "driver/aplicacao.h"
#include "driver/configuracao.h"
#include "driver/diario.h"
#include "driver/dm_orvik.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "driver/ferramentas.h"
#include "driver/mensagens.h"
#include "driver/substituicao.h"
#include "engine/orvik_nfe.h"
#include "fiscal/text.h"
#include "model/datetime.h"

namespace orvik {

namespace {

// Program name passed to ConfigurarNFe for each run of a sale and shown in the usage message.
constexpr const char* kPrograma = "nfe-util";

// One line of the listing: either a journal entry read from nfe_emissao, or a replaced NFC-e built
// from SubstituidasPendentes, where Chave then holds the contingency twin's key and Substituida
// the key of the replaced one.
struct TPendente {
  int Venda = 0;
  int Modelo = 55;
  int Numero = 0;
  int Serie = 0;
  std::string Chave;
  // Journal state as stored, compared with the kEstado constants and printed as it is.
  std::string Estado;
  // Last change, or creation when alterado_em is null; stays zero when both are null, and Linha
  // then leaves out the "desde" part.
  DateTime Desde;
  std::string Recibo;
  // Zero when no code is stored; Motivo then writes no "code - " prefix.
  int CStat = 0;
  std::string XMotivo;
  std::string NProt;
  // A normal NFC-e replaced by its contingency twin (Chave), still to cancel or void.
  std::string Substituida;
};

// movimento rows of the sale that do not carry the entry's key and protocol.
constexpr const char* kSemGravacao =
    "exists (select 1 from movimento p where p.id_cupom = e.id_cupom and "
    "(p.chave is distinct from e.chave or p.protocolo_nfe is distinct from e.nprot))";

// Not when movimento holds the sale's document of the other model: a sale with an
// NF-e and an NFC-e keeps one key, and the other is no write-back to complete.
constexpr const char* kOutroModeloGravado =
    "not exists (select 1 from nfe_emissao o join movimento p on p.id_cupom = o.id_cupom and p.chave = o.chave "
    "where o.id_cupom = e.id_cupom and o.modelo <> e.modelo)";

// Lists two kinds of row. The first are entries still open, plus AUTORIZADA or DENEGADA entries
// whose key or protocol is missing from some movimento row of the sale, unless the other model's
// document of the same sale is the one written there. The second are replaced NFC-e from the
// substitution table. Rows are ordered by creation, sale and model, so older sales are resolved
// first.
std::vector<TPendente> ListarPendentes(TFbConnection& conexao) {
  TFbQuery q(conexao);
  q.SetSQL({"select e.id_cupom, e.modelo, e.numero, e.serie, e.chave, e.estado,",
            "coalesce(e.alterado_em, e.criado_em), e.recibo, e.cstat, e.xmotivo, e.nprot from nfe_emissao e",
            "where e.estado in ('PREPARADA', 'ENVIADA', 'INCERTA', 'OFFLINE', 'RECUSADA')",
            "or (e.estado in ('AUTORIZADA', 'DENEGADA') and", kSemGravacao, "and", kOutroModeloGravado, ")",
            "order by e.criado_em, e.id_cupom, e.modelo"});
  q.Open();
  std::vector<TPendente> lista;
  for (; !q.Eof(); q.Next()) {
    TPendente p;
    p.Venda = q.Fields(0).AsInteger();
    p.Modelo = q.Fields(1).AsInteger();
    p.Numero = q.Fields(2).AsInteger();
    p.Serie = q.Fields(3).AsInteger();
    p.Chave = q.Fields(4).AsString();
    p.Estado = q.Fields(5).AsString();
    // A null timestamp leaves Desde zero.
    if (!q.Fields(6).IsNull()) p.Desde = q.Fields(6).AsDateTime();
    p.Recibo = q.Fields(7).AsString();
    p.CStat = q.Fields(8).AsInteger();
    // The reason is flattened to one line, so each document keeps one line in the listing.
    p.XMotivo = TrimText(ReplaceLineBreaks(q.Fields(9).AsString(), " "));
    p.NProt = q.Fields(10).AsString();
    lista.push_back(p);
  }
  // Normal NFC-e whose twin is concluded; a twin still pending settles them itself.
  for (const TSubstituida& s : SubstituidasPendentes(conexao)) {
    // A sale and model that already has an open journal row is listed only once; resolving that
    // row settles the replacement too.
    const auto mesma = [&](const TPendente& p) { return p.Venda == s.IdCupom && p.Modelo == s.Modelo; };
    if (std::any_of(lista.begin(), lista.end(), mesma)) continue;
    TPendente p;
    p.Venda = s.IdCupom;
    p.Modelo = s.Modelo;
    p.Numero = s.Numero;
    p.Serie = s.Serie;
    // The key shown is the contingency twin's; the replaced key goes to Substituida, and Linha
    // prints both.
    p.Chave = s.ChaveContingencia;
    p.Estado = s.Estado;
    p.XMotivo = TrimText(ReplaceLineBreaks(s.XMotivo, " "));
    p.NProt = s.NProt;
    p.Substituida = s.Chave;
    lista.push_back(p);
  }
  return lista;
}

// True when the sale's concluded entry is written back to every movimento row.
bool Gravada(TFbConnection& conexao, const TEntradaDiario& e) {
  // Counts the entry's rows that still have a movimento row with a different key or protocol. If
  // there is no entry row for that sale and model, the count is also 0 and the result is true.
  TFbQuery q(conexao);
  q.SetSQL({"select count(*) from nfe_emissao e where e.id_cupom = :pIdCupom and e.modelo = :pModelo and",
            kSemGravacao});
  q.ParamByName("pIdCupom").AsInteger(e.IdCupom);
  q.ParamByName("pModelo").AsInteger(e.Modelo);
  q.Open();
  return q.Fields(0).AsInteger() == 0;
}

// Any model other than 65 is reported as NF-e.
std::string Documento(int modelo) { return modelo == 65 ? "NFC-e" : "NF-e"; }

std::string Motivo(const TPendente& p) {
  // The prefix appears only for a positive status. For example, CStat 539 gives "539 - " before
  // the reason.
  const std::string codigo = p.CStat > 0 ? std::to_string(p.CStat) + " - " : "";
  // A contingency NFC-e whose transmission failed is PREPARADA again, with its offline key.
  if (ChaveOffline(p.Chave) && (p.Estado == kEstadoOffline || p.Estado == kEstadoPreparada))
    return "emitida em contingência offline, aguardando transmissão";
  // The offline-key test above comes first, so a contingency NFC-e that went back to PREPARADA is
  // not reported as possibly received.
  if (p.Estado == kEstadoPreparada) return "guardada antes do envio; a SEFAZ pode tê-la recebido";
  if (p.Estado == kEstadoEnviada) return "lote recebido (recibo " + p.Recibo + "), resultado não consultado";
  if (p.Estado == kEstadoIncerta) return p.XMotivo.empty() ? "resultado desconhecido" : codigo + p.XMotivo;
  if (p.Estado == kEstadoOffline) return "emitida em contingência offline, aguardando transmissão";
  if (p.Estado == kEstadoRecusada) return "recusada pela SEFAZ: " + codigo + p.XMotivo + "; precisa do operador";
  // Reached for AUTORIZADA and DENEGADA, which are listed only when the write-back to movimento is
  // incomplete.
  return "MOVIMENTO sem a chave ou o protocolo " + p.NProt;
}

// Replaced NFC-e get their own wording with both keys; the text depends on whether the twin's
// state is kSubstituidaAutorizada.
std::string Linha(const TPendente& p) {
  if (!p.Substituida.empty())
    return "Venda " + std::to_string(p.Venda) + ": NFC-e " + std::to_string(p.Numero) + " série " +
           std::to_string(p.Serie) + ", chave " + p.Substituida + ", substituída pela NFC-e " + p.Chave +
           " emitida em contingência, " + p.Estado + ": " +
           (p.Estado == kSubstituidaAutorizada ? "autorizada (protocolo " + p.NProt + "), a cancelar por substituição"
                                               : "a SEFAZ pode tê-la recebido; a cancelar ou inutilizar") +
           (p.XMotivo.empty() ? "" : " (" + p.XMotivo + ")");
  return "Venda " + std::to_string(p.Venda) + ": " + Documento(p.Modelo) + " " + std::to_string(p.Numero) +
         " série " + std::to_string(p.Serie) + ", chave " + p.Chave + ", " + p.Estado +
         (p.Desde.IsZero() ? "" : " desde " + DateTimeText(p.Desde, "dd/mm/yyyy hh:nn:ss")) + ": " + Motivo(p);
}

// What is left of a document after an attempt, most serious first.
enum class TResto { Nada, Comunicacao, Recusado, Documento, Banco };

// Maps what is left of a document to the toolbox's exit codes; a database failure is reported as a
// settings problem.
int CodigoDoResto(TResto r) {
  switch (r) {
    case TResto::Nada: return cfSucesso;
    case TResto::Comunicacao: return cfComunicacao;
    case TResto::Recusado: return cfRecusado;
    case TResto::Documento: return cfDocumento;
    case TResto::Banco: return cfConfiguracao;
  }
  // Reached only for a value outside the enumerators.
  return cfComunicacao;
}

// Messages of the emission run go to standard error, without waiting for Enter.
struct TDesvioMensagens {
  // The redirection lasts as long as the object. The destructor resets it with nullptr, and
  // copying is deleted so the reset runs only once.
  explicit TDesvioMensagens(std::ostream& destino) { DesviarMensagens(&destino); }
  ~TDesvioMensagens() { DesviarMensagens(nullptr); }
  TDesvioMensagens(const TDesvioMensagens&) = delete;
  TDesvioMensagens& operator=(const TDesvioMensagens&) = delete;
};

// Finishes one pending row. It holds references to the caller's connection, settings, company
// data, directory and output, so all of them must outlive it.
class TResolucao {
 public:
  TResolucao(TFbConnection& conexao, const TConfigIni& ini, const TDadosEmpresa& empresa, const TConfigNFe& config,
             const std::string& dir, std::ostream& out)
      : conexao_(conexao), ini_(ini), empresa_(empresa), config_(config), dir_(dir), out_(out) {}

  TResto Resolver(const TPendente& p);

 private:
  TCodigoSaida Emitir(const TPendente& p);

  TFbConnection& conexao_;
  const TConfigIni& ini_;
  const TDadosEmpresa& empresa_;
  const TConfigNFe& config_;
  const std::string& dir_;
  std::ostream& out_;
};

// The emitter's run of the sale on an engine of its model, with no DANFE attached.
TCodigoSaida TResolucao::Emitir(const TPendente& p) {
  // ConfigurarNFe and ProcessarVenda take 1 for NFC-e (model 65) and 0 for NF-e.
  const int modeloDocumento = p.Modelo == 65 ? 1 : 0;
  // Each sale gets a new engine, so nothing carries over from the previous sale's run.
  TDmOrvik dm;
  dm.ArquivoChaveEAD = ini_.ChaveEAD;
  const TConfigLocal local{ini_.ArquivoCA, ini_.ChaveEAD, ini_.VersaoQRCode, ini_.CompactarLote};
  ConfigurarNFe(dm.OrvikNFe1(), {}, empresa_, config_, local, modeloDocumento, dir_, kPrograma);
  // No DANFE and no display, so the run never prints or opens anything.
  dm.OrvikNFe1().SetDANFE(nullptr);
  dm.OrvikNFe1().Configuracoes().WebServices().SetVisualizar(false);
  return ProcessarVenda(dm, conexao_, empresa_, config_, modeloDocumento, std::to_string(p.Venda));
}

// Reads the journal entry before the run, so it stops on entries that changed since the listing.
// After the run it reads the journal and movimento again and decides the outcome from them; the
// emitter's return code is used only to classify a run that did not conclude. Every exception from
// the database or the run becomes Banco.
TResto TResolucao::Resolver(const TPendente& p) {
  const std::string venda = "Venda " + std::to_string(p.Venda) + ": ";
  // The run of an earlier NFC-e transmits the other contingency ones: the state is read again.
  std::optional<TEntradaDiario> antes;
  try {
    antes = LerEntrada(conexao_, p.Venda, p.Modelo);
  } catch (const std::exception& erro) {
    out_ << venda << "não concluída: " << TrimText(ReplaceLineBreaks(erro.what(), " ")) << "\n";
    return TResto::Banco;
  }
  // Without an entry to finish the run would build a new document: that is the emitter's job.
  if (!antes || antes->Estado == kEstadoRejeitada) {
    out_ << venda << "a entrada do diário mudou (" << (antes ? antes->Estado : "removida")
         << "); nada foi feito.\n";
    return TResto::Comunicacao;
  }
  // A refused contingency NFC-e is never sent again here; it is left to the operator.
  if (antes->Estado == kEstadoRecusada) {
    out_ << venda << Documento(p.Modelo) << " " << antes->Chave << " emitida em contingência e recusada pela SEFAZ ("
         << antes->CStat << " - " << TrimText(ReplaceLineBreaks(antes->XMotivo, " ")) << "); fica para o operador.\n";
    return TResto::Recusado;
  }
  TCodigoSaida codigo = csConfiguracao;
  try {
    codigo = Emitir(p);
  } catch (const std::exception& e) {
    out_ << venda << "não concluída: " << TrimText(ReplaceLineBreaks(e.what(), " ")) << "\n";
    return TResto::Banco;
  }
  // The outcome is what the journal and movimento now hold, whatever the run returned.
  std::optional<TEntradaDiario> e;
  bool gravada = false;
  try {
    e = LerEntrada(conexao_, p.Venda, p.Modelo);
    // Short-circuit: the movimento check runs only for an existing, concluded entry.
    gravada = e && e->Concluida() && Gravada(conexao_, *e);
  } catch (const std::exception& erro) {
    out_ << venda << "não concluída: " << TrimText(ReplaceLineBreaks(erro.what(), " ")) << "\n";
    return TResto::Banco;
  }
  // For a replaced NFC-e, only the substitution record counts; the journal's write-back is not
  // considered.
  if (!p.Substituida.empty()) {
    std::optional<TSubstituida> s;
    try {
      s = LerSubstituida(conexao_, p.Venda, p.Modelo);
    } catch (const std::exception& erro) {
      out_ << venda << "não concluída: " << TrimText(ReplaceLineBreaks(erro.what(), " ")) << "\n";
      return TResto::Banco;
    }
    if (s && s->Resolvida()) {
      out_ << venda << "NFC-e " << s->Chave << " " << s->Estado << ".\n";
      return TResto::Nada;
    }
    out_ << venda << "NFC-e " << p.Substituida << " ainda não acertada"
         << (s && !s->XMotivo.empty() ? ": " + TrimText(ReplaceLineBreaks(s->XMotivo, " ")) : std::string()) << ".\n";
    return TResto::Comunicacao;
  }
  if (gravada) {
    out_ << venda << "concluída, " << e->Estado << ", chave " << e->Chave << ", protocolo " << e->NProt << ".\n";
    return TResto::Nada;
  }
  const std::string estado = e ? e->Estado : "sem entrada no diário";
  const std::string motivo = e && !e->XMotivo.empty() ? ": " + TrimText(ReplaceLineBreaks(e->XMotivo, " ")) : "";
  // The stored document was rejected during this run: it counts as refused, and the emitter builds
  // a new document on its next run of the sale.
  if (e && e->Estado == kEstadoRejeitada) {
    out_ << venda << "a SEFAZ rejeitou o documento guardado (" << e->CStat << motivo
         << "); o emissor emitirá um novo na próxima execução da venda.\n";
    return TResto::Recusado;
  }
  out_ << venda << "não concluída (" << estado << ", código " << static_cast<int>(codigo) << " do emissor)"
       << motivo << ".\n";
  // Only reached when the database shows the sale unfinished. Rejection maps to Recusado, document
  // and digest problems to Documento, settings and write failures to Banco, and anything else to
  // Comunicacao.
  switch (codigo) {
    case csRejeicao: return TResto::Recusado;
    case csDocumento:
    case csDigestDivergente: return TResto::Documento;
    case csConfiguracao:
    case csGravacao: return TResto::Banco;
    default: return TResto::Comunicacao;
  }
}

}  // namespace

// Checks the arguments, then opens the database named in config.ini and creates the journal tables
// if they are missing. It lists the rows and, with resolver, runs each one in the list's order.
// Any failure before the listing is printed returns cfConfiguracao.
int Pendentes(const std::vector<std::string>& posicionais, bool resolver, const std::string& dir,
              std::ostream& out, std::ostream& err) {
  if (!posicionais.empty()) {
    err << "Erro: Argumento inesperado: " << posicionais[0] << "\nUso: " << kPrograma << " pendentes [--resolver]\n";
    return cfUso;
  }
  TConfigIni ini;
  TDadosEmpresa empresa;
  TConfigNFe config;
  TFbConnection conexao;
  std::vector<TPendente> lista;
  try {
    ini = LerConfigIni(dir);
    TFbConnectionParams params;
    params.Database = ini.Path;
    params.UserName = ini.Usuario;
    params.Password = ini.Senha;
    conexao.Open(params);
    // GarantirDiario returns true only when it had to create the tables, and only then is the
    // notice shown.
    if (GarantirDiario(conexao))
      err << "Aviso: diário de emissão criado no banco de dados (tabelas NFE_EMISSAO, NFE_EMISSAO_TRAVA e "
             "NFE_SUBSTITUIDA).\n";
    lista = ListarPendentes(conexao);
    // Company data and NF-e settings are loaded only when there is something to resolve.
    if (resolver && !lista.empty()) {
      CarregarDadosEmpresa(conexao, empresa);
      CarregarConfigNFe(conexao, empresa.CNPJ, config);
      // The emitter's settings, except that nothing is issued anew in contingency
      // here: a sale that cannot reach the authority stays pending.
      config.ContingenciaOffline = false;
      // The contingency settings come from config.ini and replace those read from the database.
      config.ContingenciaSVC = ini.ContingenciaSVC;
      config.JustificativaContingencia = ini.JustificativaContingencia;
      config.PrazoContingenciaHoras = ini.PrazoContingenciaHoras;
    }
  } catch (const std::exception& e) {
    err << "Erro: " << e.what() << "\n";
    return cfConfiguracao;
  }
  // Nothing pending is the only case where listing alone returns cfSucesso.
  if (lista.empty()) {
    out << "Nenhum documento pendente no diário de emissão.\n";
    return cfSucesso;
  }
  bool recusada = false;
  for (const TPendente& p : lista) {
    out << Linha(p) << "\n";
    // Remembers whether any row needs the operator; this decides the exit code of a plain listing.
    recusada = recusada || p.Estado == kEstadoRecusada;
  }
  const std::size_t n = lista.size();
  if (!resolver) {
    out << n << (n == 1 ? " documento pendente" : " documentos pendentes")
        << "; \"nfe-util pendentes --resolver\" conclui os que não precisam do operador.\n";
    // Any pending row gives a non-zero code: cfRecusado if one is RECUSADA, otherwise
    // cfComunicacao.
    return recusada ? cfRecusado : cfComunicacao;
  }

  // Flushed before the emitter's messages are redirected to err, so the header appears before them
  // on a shared terminal.
  out << "\nResolvendo...\n" << std::flush;
  // Redirection stays on for the whole loop and ends when Pendentes returns.
  TDesvioMensagens desvio(err);
  TResolucao resolucao(conexao, ini, empresa, config, dir, out);
  TResto pior = TResto::Nada;
  std::size_t concluidos = 0;
  for (const TPendente& p : lista) {
    const TResto resto = resolucao.Resolver(p);
    // Flushed after each sale, so its outcome line is not held back behind later emitter messages
    // on err.
    out << std::flush;
    if (resto == TResto::Nada) ++concluidos;
    // pior keeps the enumerator with the highest value in declaration order. For example,
    // Comunicacao followed by Recusado leaves Recusado, and one Banco outweighs everything.
    if (static_cast<int>(resto) > static_cast<int>(pior)) pior = resto;
  }
  // Every row not ending in Nada counts as still pending.
  out << "Resumo: " << n << (n == 1 ? " documento pendente, " : " documentos pendentes, ") << concluidos
      << (concluidos == 1 ? " concluído, " : " concluídos, ") << n - concluidos
      << (n - concluidos == 1 ? " continua pendente.\n" : " continuam pendentes.\n");
  // Exit code of the worst outcome; cfSucesso only when every row was concluded.
  return CodigoDoResto(pior);
}

}  // namespace orvik
