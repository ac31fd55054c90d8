// The emission journal of the sales (table nfe_emissao) and the per-sale lock
// (table nfe_emissao_trava): reading and writing a sale's entry, creating both
// tables in a database that lacks them. Used by the emission run and the start-up.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/fb_client.h"
#include "model/datetime.h"

namespace orvik {

// States of an entry (column ESTADO).
inline constexpr const char* kEstadoPreparada = "PREPARADA";    // stored before the post; maybe posted
inline constexpr const char* kEstadoEnviada = "ENVIADA";        // lot received (103), receipt known
inline constexpr const char* kEstadoAutorizada = "AUTORIZADA";  // protocol 100/150, nfeProc kept
inline constexpr const char* kEstadoDenegada = "DENEGADA";      // protocol 110/301-303, nfeProc kept
inline constexpr const char* kEstadoRejeitada = "REJEITADA";    // refused: the next run builds anew
inline constexpr const char* kEstadoIncerta = "INCERTA";        // outcome unknown: the next run finds out
inline constexpr const char* kEstadoOffline = "OFFLINE";        // NFC-e issued in offline contingency, not sent yet
inline constexpr const char* kEstadoRecusada = "RECUSADA";      // contingency NFC-e refused: for the operator,
                                                                // never rebuilt (its DANFE is with the customer)

struct TEntradaDiario {
  int IdCupom = 0;
  int Modelo = 55;
  std::string Chave;   // 44 digits
  int Serie = 0;
  int Numero = 0;
  std::string DhEmi;
  std::string XML;     // the signed document, exactly as sent
  std::string Digest;  // its DigestValue
  std::string Lote;
  std::string Recibo;
  std::string Estado;
  int CStat = 0;
  std::string NProt;
  std::string XMotivo;
  std::string NFeProc;

  bool Concluida() const { return Estado == kEstadoAutorizada || Estado == kEstadoDenegada; }
};

// A table of the product and its create statement (the same as db/schema.sql).
struct TTabelaNova {
  const char* Nome;  // upper case, as in rdb$relations
  const char* Criar;
};
// Creates the tables the database lacks, in one transaction that touches nothing
// else. True when any was created.
bool GarantirTabelas(TFbConnection& conexao, std::initializer_list<TTabelaNova> tabelas);

// Creates nfe_emissao, nfe_emissao_trava and nfe_substituida when the database
// lacks them, in one transaction that touches nothing else. True when any was created.
bool GarantirDiario(TFbConnection& conexao);

// The sale's entry for the model, if any.
std::optional<TEntradaDiario> LerEntrada(TFbConnection& conexao, int idCupom, int modelo);

// The entry of the key, if any (the latest when a key was journaled twice).
std::optional<TEntradaDiario> LerEntradaPorChave(TFbConnection& conexao, const std::string& chave);

// Stores a prepared entry (insert, or replace the row of a rejected attempt):
// key, document, digest, lot, state PREPARADA. Committed on return.
void GravarPreparada(TFbConnection& conexao, const TEntradaDiario& entrada);
// The sale's document replaced by its offline contingency twin (new key, document
// and digest; no lot), state OFFLINE. Committed on return.
void GravarOffline(TFbConnection& conexao, const TEntradaDiario& entrada);
// Sales with an NFC-e issued in offline contingency and not concluded (authorised,
// denied or refused), oldest first: (sale, when its journal entry was created).
std::vector<std::pair<int, DateTime>> PendentesOffline(TFbConnection& conexao);
// True for the key of a document issued in offline contingency (tpEmis 9).
bool ChaveOffline(const std::string& chave);
// A new lot number before the stored document is posted again (PREPARADA).
void GravarNovoLote(TFbConnection& conexao, const TEntradaDiario& entrada);
// The receipt of the lot, state ENVIADA. Committed on return.
void GravarRecibo(TFbConnection& conexao, const TEntradaDiario& entrada);
// A state without protocol (INCERTA, REJEITADA) with the authority's code and reason.
void GravarEstado(TFbConnection& conexao, const TEntradaDiario& entrada);
// The final state with its protocol and nfeProc, inside the caller's transaction
// (the one of the write-back to movimento).
void GravarConclusao(TFbConnection& conexao, TFbTransaction& transacao, const TEntradaDiario& entrada);

// A reason for an xmotivo column: at most 255 characters, cut on a character boundary.
std::string MotivoDaColuna(const std::string& texto);

// The DigestValue of a signed document ("" when none).
std::string DigestDoXML(const std::string& xml);

// One emitter per sale: a row of nfe_emissao_trava inserted in a transaction
// that never waits and stays open until this object goes (rolled back, also
// when the process dies and the server drops its connection).
class TTravaVenda {
 public:
  explicit TTravaVenda(TFbConnection& conexao) : transacao_(conexao, 0) {}
  // False when another emitter holds the sale.
  bool Obter(int idCupom);

 private:
  TFbTransaction transacao_;
};

}  // namespace orvik
