// The records of what happens after the sale: the events of a document (table
// nfe_evento) and the voided ranges (table nfe_inutilizacao), created on first use
// in a database that lacks them. Used by the toolbox's cancelar, cce, inutilizar.
#pragma once

#include <string>
#include <vector>

#include "driver/fb_client.h"

namespace orvik {

// Code a cancelled sale's movimento.status_nfe takes (the consultation's code of a
// cancelled document); protocolo_nfe keeps the authorisation protocol.
inline constexpr const char* kStatusCancelada = "101";

struct TRegistroEvento {
  std::string Chave;
  std::string TpEvento;  // 110110, 110111, 110112
  int NSeqEvento = 1;
  int CStat = 0;
  std::string NProt;
  std::string DhRegEvento;  // as the authority wrote it
  std::string Texto;        // xJust or xCorrecao
  std::string ProcEvento;   // procEventoNFe
};

struct TRegistroInutilizacao {
  int Modelo = 55;
  int Serie = 0;
  int Inicio = 0;
  int Fim = 0;
  int Ano = 0;
  int CStat = 0;
  std::string NProt;
  std::string ProcInut;  // procInutNFe
};

// Creates nfe_evento and nfe_inutilizacao when the database lacks them, in one
// transaction that touches nothing else. True when one was created.
bool GarantirTabelasEventos(TFbConnection& conexao);

// Stores a registered event; committed on return.
void GravarEvento(TFbConnection& conexao, const TRegistroEvento& evento);
// The highest nSeqEvento recorded for the key and type (0 when none).
int MaiorSeqEvento(TFbConnection& conexao, const std::string& chave, const std::string& tpEvento);
// True when a registered cancellation (110111 or 110112, cStat 135 or 155) of the key
// is recorded; false in a database without nfe_evento, which is not created here.
bool CancelamentoRegistrado(TFbConnection& conexao, const std::string& chave);
// The sale's movimento rows of the key show the document cancelled; committed on return.
void MarcarVendaCancelada(TFbConnection& conexao, const std::string& chave);

// Stores a voided range; committed on return.
void GravarInutilizacao(TFbConnection& conexao, const TRegistroInutilizacao& faixa);
// The numbers of the range the journal holds as authorised or denied, in order.
std::vector<int> NumerosEmitidosNaFaixa(TFbConnection& conexao, int modelo, int serie, int inicio, int fim);

}  // namespace orvik
