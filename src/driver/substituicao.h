// The normal NFC-e a sale replaced by an offline contingency twin after the lot
// left and no answer came (table nfe_substituida): stored before the twin is
// issued, then settled once the twin is authorised: cancelled by substitution when
// the authority had authorised it, its number voided when it never arrived.
// Used by the emission run and the toolbox's pendentes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/diario.h"
#include "driver/fb_client.h"

namespace orvik {

// States of a replaced document (column ESTADO).
inline constexpr const char* kSubstituidaPendente = "PENDENTE";        // outcome still unknown
inline constexpr const char* kSubstituidaAutorizada = "AUTORIZADA";    // authorised, cancellation not yet registered
inline constexpr const char* kSubstituidaCancelada = "CANCELADA";      // cancelled by substitution (110112)
inline constexpr const char* kSubstituidaInutilizada = "INUTILIZADA";  // never arrived: its number voided
inline constexpr const char* kSubstituidaDenegada = "DENEGADA";        // denied: the number is spent, nothing to undo

struct TSubstituida {
  int IdCupom = 0;
  int Modelo = 65;
  std::string Chave;             // the normal document
  std::string ChaveContingencia; // its twin
  int Serie = 0;
  int Numero = 0;
  std::string XML;     // the signed normal document, as sent
  std::string Digest;
  std::string Estado = kSubstituidaPendente;
  int CStat = 0;
  std::string NProt;
  std::string XMotivo;
  std::string NFeProc;  // when the authority had authorised it
  std::string Prova;    // procEventoNFe of the cancellation or procInutNFe of the voiding

  bool Resolvida() const { return Estado != kSubstituidaPendente && Estado != kSubstituidaAutorizada; }
};

// Its table, for the journal's creation in databases that lack it.
extern const TTabelaNova kTabelaSubstituida;

// Stores the normal document of the sale (state PENDENTE); committed on return.
void GravarSubstituida(TFbConnection& conexao, const TSubstituida& s);
// The sale's replaced document for the model, if any.
std::optional<TSubstituida> LerSubstituida(TFbConnection& conexao, int idCupom, int modelo);
// State, code, reason, protocol, nfeProc and proof; committed on return.
void AtualizarSubstituida(TFbConnection& conexao, const TSubstituida& s);
// Every replaced document not settled yet whose twin is the sale's journal entry, oldest first.
std::vector<TSubstituida> SubstituidasPendentes(TFbConnection& conexao);

}  // namespace orvik
