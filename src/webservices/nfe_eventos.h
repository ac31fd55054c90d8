// The services after the sale: event reception (TNFeEnvEvento: cancellation,
// cancellation by substitution, correction letter) and the voiding of numbers
// (TNFeInutilizacao), each keeping its proof document; and the one-call functions
// (CancelarNFe, EnviarCartaCorrecao, InutilizarNumeracao...) the engine and the
// toolbox build on. Owned by TWebServices.
#pragma once

#include <cstdint>
#include <string>

#include "model/datetime.h"
#include "model/nfe_evento.h"
#include "webservices/nfe_webservices.h"
#include "webservices/retornos_eventos.h"

namespace orvik {

// Sends a lot of 1 to 20 events (envEvento 1.00, each infEvento signed): RecepcaoEvento
// with its SOAP header for layout 3.10, NFeRecepcaoEvento4 for 4.00, at the authority of
// the documents' state and model. What the caller leaves empty in an infEvento is filled
// in before sending: cOrgao and the author's CNPJ from the key, tpAmb from the settings,
// dhEvento now, the substitution's cOrgaoAutor and verAplic. Each event the authority
// registers (135, 136, 155) gets its procEventoNFe, kept in the event and saved as
// <chave>-<tpEvento>-<nSeqEvento, 2 digits>-procEventoNFe.xml in the event folder (a
// file of an earlier run is never overwritten: the new one gets "-2", "-3"... before ".xml").
// Success = lot processed (128) with every event registered.
class TNFeEnvEvento : public TNFeWebService {
 public:
  explicit TNFeEnvEvento(TOrvikDFe& AOwner);
  // Clears the answers of the events (not the events themselves).
  void Clear() override;

  TEventoNFeCollection& Eventos() { return eventos_; }
  const TEventoNFeCollection& Eventos() const { return eventos_; }
  const std::string& IdLote() const { return idLote_; }
  void SetIdLote(const std::string& value) { idLote_ = value; }

  // The lot's answer.
  const TRetEnvEvento& RetEnvEvento() const { return *retorno_; }
  std::int32_t cStat() const { return retorno_->cStat; }
  const std::string& xMotivo() const { return retorno_->xMotivo; }

  static constexpr int kMaxEventos = 20;

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  std::string MontarUFSoap() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;

 private:
  // Fills the values the caller left empty and refuses, before anything is signed,
  // an event the authority would reject for its form.
  void CompletarEConferir(TInfEvento& inf);
  // Saves the proof document of a registered event; a failure is logged and leaves the file name empty.
  void GravarProcEvento(TEventoNFe& evento);

  TEventoNFeCollection eventos_;
  std::string idLote_;
  int cUF_ = 0;
  std::unique_ptr<TRetEnvEvento> retorno_;
};

// Voids a range of numbers of one series (inutNFe signed on infInut): NfeInutilizacao2
// with its SOAP header for layout 3.10, NFeInutilizacao4 for 4.00. The caller fills
// InfInut (CNPJ, modelo, serie, nNFIni, nNFFin, xJust; cUF, ano and tpAmb default to
// the settings and the current year). Success = 102, with the ProcInutNFe kept and
// saved as <Id>-procInutNFe.xml in the voiding folder (never overwritten, as above).
class TNFeInutilizacao : public TNFeWebService {
 public:
  explicit TNFeInutilizacao(TOrvikDFe& AOwner);
  void Clear() override;

  TInfInut& InfInut() { return infInut_; }
  const TInfInut& InfInut() const { return infInut_; }

  const TRetInutNFe& RetInutNFe() const { return retorno_; }
  std::int32_t cStat() const { return retorno_.cStat; }
  const std::string& xMotivo() const { return retorno_.xMotivo; }
  const std::string& Protocolo() const { return retorno_.nProt; }
  // The signed inutNFe as sent (no declaration), the proof document and its file.
  const std::string& XMLAssinado() const { return xmlAssinado_; }
  const std::string& XMLProcInut() const { return xmlProc_; }
  const std::string& ArquivoProcInut() const { return arquivoProc_; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;

 private:
  std::string VersaoInut() const { return Leiaute400() ? "4.00" : "3.10"; }

  TInfInut infInut_;
  std::string xmlAssinado_, xmlProc_, arquivoProc_;
  TRetInutNFe retorno_;
};

// ---- One call per operation ------------------------------------------------------

// The outcome of one event: Registrado when the authority registered it (135, 136,
// 155); cStat/xMotivo are the event's answer, or the lot's when the lot itself was
// refused; the proof text (procEventoNFe) and its file when registered.
struct TResultadoEvento {
  bool Registrado = false;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::string nProt;
  DateTime dhRegEvento;
  std::int32_t nSeqEvento = 0;
  std::string XMLProcEvento;
  std::string ArquivoProcEvento;
};

// The outcome of a voiding: Homologada for 102; the proof text (ProcInutNFe) and its file.
struct TResultadoInutilizacao {
  bool Homologada = false;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::string nProt;
  DateTime dhRecbto;
  std::string Id;
  std::string XMLProcInut;
  std::string ArquivoProcInut;
};

// Each builds, checks, signs, validates and sends one event or voiding with the
// engine's settings and returns its outcome. A check that fails before sending, a
// signing or schema failure and a transport failure raise EOrvikDFeException with the
// reason (through the engine's GerarException); an authority's refusal does not raise.
TResultadoEvento CancelarNFe(TWebServices& ws, const std::string& chave, const std::string& nProt,
                             const std::string& xJust, const std::string& idLote = "1");
TResultadoEvento CancelarNFCePorSubstituicao(TWebServices& ws, const std::string& chave, const std::string& nProt,
                                             const std::string& xJust, const std::string& chaveSubstituta,
                                             const std::string& idLote = "1");
TResultadoEvento EnviarCartaCorrecao(TWebServices& ws, const std::string& chave, int nSeqEvento,
                                     const std::string& xCorrecao, const std::string& idLote = "1");
// Sends one event already filled by the caller.
TResultadoEvento EnviarEvento(TWebServices& ws, const TInfEvento& evento, const std::string& idLote = "1");
TResultadoInutilizacao InutilizarNumeracao(TWebServices& ws, const std::string& CNPJ, int modelo, int serie,
                                           int nNFIni, int nNFFin, const std::string& xJust, int ano = 0);

}  // namespace orvik
