// The NF-e web services of the emission flow: TNFeWebService, the status service,
// the lot (TNFeRecepcao), the receipt polling (TNFeRetRecepcao), the receipt query
// (TNFeRecibo), the key consultation (TNFeConsulta) and the set TWebServices owned
// by the NF-e engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"
#include "webservices/lote_documentos.h"
#include "webservices/retornos.h"
#include "webservices/webservice.h"
#include "xml/leitor.h"

namespace orvik {

// An answer that carries no status (empty, truncated or not XML) must not end
// the run with an empty message.
inline constexpr const char* kMsgRespostaSemStatus =
    "Resposta do WebService sem status (cStat): vazia, incompleta ou inválida.";

class TConfiguracoesNFe;
class TWebServicesConf;
class TNFeEnvEvento;
class TNFeInutilizacao;

// Answer of the status service.
class TRetConsStatServ : public TPersistent {
 public:
  TLeitor Leitor;
  std::string versao;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::int32_t cUF = 0;
  DateTime dhRecbto;
  std::int32_t TMed = 0;
  DateTime dhRetorno;
  std::string xObs;

  // Reads Leitor.Arquivo; true when the root element was found and read.
  bool LerXml();
};

// What every NF-e call shares: the header with cUF and versaoDados, the engine
// status while the call runs and the layout of the service.
class TNFeWebService : public TDFeWebService {
 public:
  explicit TNFeWebService(TOrvikDFe& AOwner);

  // Also the status back to stIdle and the client certificate on for the post.
  void Clear() override;

  TStatusOrvikNFe Status() const { return status_; }
  TLayOut Layout() const { return layout_; }
  TConfiguracoesNFe& ConfiguracoesNFe() const;

 protected:
  void PrepararServico() override;
  void DefinirURL() override;
  std::string GerarVersaoDadosSoap() override;
  void EncerrarServico() override;

  // URL and VersaoServico of the documents' endpoint: the section comes from the
  // first document (or the configuration for an empty list); Layout becomes the
  // authorisation or the older reception layout (consulta: the query layouts).
  void DefinirURLDosDocumentos(TListaDocumentosLote& lista, bool consulta);
  // URL and VersaoServico of layout_ at the place serving the state for the model and
  // layout given; these are kept for the 4.00 operation names (DefinirServico400).
  void LerEndpoint(TModeloDF modelo, int cUF, TVersaoDF leiaute);
  // Layout 4.00 (and up) of the call's endpoint: no SOAP header, the answer is the Body's child.
  bool Leiaute400() const { return leiaute_ >= ve400; }
  // Layout 4.00: the body namespace is the operation's WSDL and the action adds the
  // method; a place whose WSDL names them otherwise says so in the endpoint table.
  void DefinirServico400(const std::string& operacao, const std::string& metodo);
  // The answer's document: the Body's first child in 4.00, else the element Nome.
  std::string ExtrairRetorno(const std::string& Nome);

  TStatusOrvikNFe status_ = stIdle;
  TLayOut layout_ = LayNfeStatusServico;
  TVersaoDF leiaute_ = ve310;
  std::string prefixoEndpoint_;
  std::string lugarEndpoint_;
};

class TNFeStatusServico : public TNFeWebService {
 public:
  explicit TNFeStatusServico(TOrvikDFe& AOwner);
  void Clear() override;

  const TRetConsStatServ& RetConsStatServ() const { return *ret_; }
  std::int32_t cStat() const { return ret_->cStat; }
  const std::string& xMotivo() const { return ret_->xMotivo; }
  std::int32_t TMed() const { return ret_->TMed; }

 protected:
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string MontarMsgErro(const std::exception& E) override;

 private:
  std::unique_ptr<TRetConsStatServ> ret_;
};

// Sends the lot enviNFe (asynchronous or synchronous).
class TNFeRecepcao : public TNFeWebService {
 public:
  TNFeRecepcao(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais);
  void Clear() override;

  // Read trimmed; the data message carries it as stored.
  std::string Lote() const;
  void SetLote(const std::string& value) { lote_ = value; }
  bool Sincrono() const { return sincrono_; }
  void SetSincrono(bool value) { sincrono_ = value; }
  // True when the last answer was read as synchronous: Sincrono and a layout that
  // offers it, or (layout 4.00) an answer that carries the protocol although the lot
  // was sent asynchronously, as authorities may answer a one-document lot.
  bool RespostaSincrona() const;

  const std::string& Recibo() const { return recibo_; }
  const std::string& versao() const { return versao_; }
  TTipoAmbiente TpAmb() const { return tpAmb_; }
  const std::string& verAplic() const { return verAplic_; }
  std::int32_t cStat() const { return cStat_; }
  std::int32_t cUF() const { return cUF_; }
  const std::string& xMotivo() const { return xMotivo_; }
  DateTime dhRecbto() const { return dhRecbto_; }
  std::int32_t TMed() const { return tMed_; }

  const TretEnvNFe& NFeRetorno() const { return *retorno_; }
  const TRetConsSitNFe& NFeRetornoSincrono() const { return *retornoSincrono_; }

  // More characters than this in the data message are refused.
  static constexpr std::size_t kTamanhoMaximoDados = 512000;

 protected:
  // Sincrono and a layout that offers the synchronous answer.
  bool PedidoSincrono() const;
  // Geral.CompactarLote and the layout 4.00 authorisation: the Body carries nfeDadosMsgZip.
  bool LoteCompactado() const;
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  // nfeDadosMsgZip with the gzip and Base64 of DadosMsg when LoteCompactado; DadosMsg
  // itself (and its request file) stays the plain lot.
  std::string MontarCorpoSoap() override;
  bool TratarResposta() override;
  void GravarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;

 private:
  // An answer whose values fail their format (an nRec that is not 15 digits):
  // no status (cStat 0), motivo as the message; returns false.
  bool RespostaInvalida(const std::string& motivo);

  TListaDocumentosLote& notasFiscais_;
  std::string lote_;
  bool sincrono_ = false;
  bool respostaSincrona_ = false;
  std::string recibo_;
  std::string versao_;
  TTipoAmbiente tpAmb_ = taProducao;
  std::string verAplic_;
  std::int32_t cStat_ = 0;
  std::int32_t cUF_ = 0;
  std::string xMotivo_;
  DateTime dhRecbto_;
  std::int32_t tMed_ = 0;
  std::unique_ptr<TretEnvNFe> retorno_;
  std::unique_ptr<TRetConsSitNFe> retornoSincrono_;
};

// Polls the receipt until the lot is processed and attaches the protocols.
class TNFeRetRecepcao : public TNFeWebService {
 public:
  TNFeRetRecepcao(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais);
  // Also wipes the protocol data the previous answer left on the documents.
  void Clear() override;
  // Waits EsperaAntesDaConsulta, queries up to Tentativas + 1 times while the lot
  // is in processing (105) or a query got no answer (its error is raised when the
  // last one fails), then attaches the protocols of a 104 answer.
  bool Executar() override;

  const std::string& Recibo() const { return recibo_; }
  // A new receipt: its lot's average time is unknown until SetTempoMedio.
  void SetRecibo(const std::string& value) {
    recibo_ = value;
    tempoMedio_ = 0;
  }
  // The authority's average time (tMed, seconds) announced with the lot; 0: unknown.
  void SetTempoMedio(std::int32_t segundos) { tempoMedio_ = segundos; }
  const std::string& Protocolo() const { return protocolo_; }
  const std::string& ChaveNFe() const { return chaveNFe_; }
  const std::string& versao() const { return versao_; }
  TTipoAmbiente TpAmb() const { return tpAmb_; }
  const std::string& verAplic() const { return verAplic_; }
  std::int32_t cStat() const { return cStat_; }
  std::int32_t cUF() const { return cUF_; }
  const std::string& xMotivo() const { return xMotivo_; }
  std::int32_t cMsg() const { return cMsg_; }
  const std::string& xMsg() const { return xMsg_; }
  const TRetConsReciNFe& NFeRetorno() const { return *retorno_; }
  // Queries made by the last Executar.
  int Consultas() const { return consultas_; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;
  // The engine status stays stNFeRetRecepcao between the queries.
  void EncerrarServico() override {}

 private:
  bool ExecutarConsulta();
  bool AnexarProtocolos();

  TListaDocumentosLote& notasFiscais_;
  std::string recibo_, protocolo_, chaveNFe_;
  std::string versao_;
  TTipoAmbiente tpAmb_ = taProducao;
  std::string verAplic_;
  std::int32_t cStat_ = 0;
  std::int32_t cUF_ = 0;
  std::string xMotivo_;
  std::int32_t cMsg_ = 0;
  std::string xMsg_;
  int consultas_ = 0;
  std::int32_t tempoMedio_ = 0;
  std::unique_ptr<TRetConsReciNFe> retorno_;
};

// Milliseconds before the first receipt query: with AjustaAguardaConsultaRet the
// lot's average time tMed (seconds; 0 or less: unknown), never more than
// AguardarConsultaRet; otherwise AguardarConsultaRet.
std::uint32_t EsperaAntesDaConsulta(const TWebServicesConf& ws, std::int32_t tMed);

// One receipt query, no waiting, no attachment; success = lot processed (104).
class TNFeRecibo : public TNFeWebService {
 public:
  TNFeRecibo(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais);
  void Clear() override;

  const std::string& Recibo() const { return recibo_; }
  void SetRecibo(const std::string& value) { recibo_ = value; }
  const std::string& versao() const { return versao_; }
  TTipoAmbiente TpAmb() const { return tpAmb_; }
  const std::string& verAplic() const { return verAplic_; }
  std::int32_t cStat() const { return cStat_; }
  const std::string& xMotivo() const { return xMotivo_; }
  std::int32_t cUF() const { return cUF_; }
  const std::string& xMsg() const { return xMsg_; }
  std::int32_t cMsg() const { return cMsg_; }
  const TRetConsReciNFe& NFeRetorno() const { return *retorno_; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;

 private:
  TListaDocumentosLote& notasFiscais_;
  std::string recibo_;
  std::string versao_;
  TTipoAmbiente tpAmb_ = taProducao;
  std::string verAplic_;
  std::int32_t cStat_ = 0;
  std::string xMotivo_;
  std::int32_t cUF_ = 0;
  std::string xMsg_;
  std::int32_t cMsg_ = 0;
  std::unique_ptr<TRetConsReciNFe> retorno_;
};

// Consultation of one access key (NfeConsulta2): the authority's status of the
// document and, when it holds one, its protocol. Success = the authority knows
// the document (a protocol of use: 100, 110, 150, 301-303, or a cancellation).
class TNFeConsulta : public TNFeWebService {
 public:
  explicit TNFeConsulta(TOrvikDFe& AOwner);
  void Clear() override;

  // The 44 digits asked for (an "NFe" prefix is dropped).
  const std::string& NFeChave() const { return chave_; }
  void SetNFeChave(const std::string& value);

  std::int32_t cStat() const { return retorno_->cStat; }
  const std::string& xMotivo() const { return retorno_->xMotivo; }
  // The answer; its protNFe holds the protocol (XMLprotNFe: the element as received),
  // procEventoNFe the events the authority holds for the document.
  const TRetConsSitNFe& RetConsSitNFe() const { return *retorno_; }

 protected:
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMsgLog() override;
  std::string PrefixoArquivo() override;

 private:
  std::string chave_;
  std::unique_ptr<TRetConsSitNFe> retorno_;
};

// The NF-e web-service objects of one engine.
class TWebServices {
 public:
  TWebServices(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais);
  ~TWebServices();

  TNFeStatusServico& StatusServico() { return statusServico_; }
  TNFeRecepcao& Enviar() { return enviar_; }
  TNFeRetRecepcao& Retorno() { return retorno_; }
  TNFeRecibo& Recibo() { return recibo_; }
  TNFeConsulta& Consulta() { return consulta_; }
  // Events (cancellation, correction letter) and voiding: webservices/nfe_eventos.h.
  TNFeEnvEvento& EnvEvento() { return *envEvento_; }
  TNFeInutilizacao& Inutilizacao() { return *inutilizacao_; }

  // Sends the lot and, unless it was processed synchronously, polls its
  // receipt. True on success; raises (false when the log hook absorbs it).
  bool Envia(const std::string& ALote, bool ASincrono = false);
  bool Envia(std::int64_t ALote, bool ASincrono = false);

 private:
  TNFeStatusServico statusServico_;
  TNFeRecepcao enviar_;
  TNFeRetRecepcao retorno_;
  TNFeRecibo recibo_;
  TNFeConsulta consulta_;
  std::unique_ptr<TNFeEnvEvento> envEvento_;
  std::unique_ptr<TNFeInutilizacao> inutilizacao_;
};

}  // namespace orvik
