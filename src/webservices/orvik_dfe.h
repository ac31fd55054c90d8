// TOrvikDFe: the base of every fiscal-document engine. Owns the configuration
// tree, the security facade and the endpoint table with its lookup; saves files,
// logs and raises. The NF-e engine derives from it; the web-service calls use it.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/enums.h"
#include "model/persistent.h"
#include "security/dfe_ssl.h"
#include "webservices/configuracoes.h"
#include "webservices/ini_texto.h"

namespace orvik {

class TOrvikDFe;

// Log hook: may set Tratado to absorb an error offered by GerarException.
using TOrvikGravarLog = std::function<void(const std::string& Msg, bool& Tratado)>;
// Transmission-error hook of the web-service calls: Retentar repeats the post,
// Tratado (without Retentar) swallows the error.
using TOrvikDFeOnTransmitError =
    std::function<void(int HttpError, int InternalError, const std::string& URL,
                       const std::string& DadosEnviados, const std::string& SoapAction,
                       bool& Retentar, bool& Tratado)>;
using TOrvikNotifyEvent = std::function<void(TOrvikDFe& Sender)>;

class TOrvikDFe : public TPersistent {
 public:
  // Complete construction with the base configuration TConfiguracoes.
  explicit TOrvikDFe(TPersistent* AOwner = nullptr);
  ~TOrvikDFe() override;

  TPersistent* Owner() const { return owner_; }
  virtual std::string GetAbout() const;

  TConfiguracoes& Configuracoes() const { return *configuracoes_; }
  TDFeSSL& SSL() const { return *ssl_; }

  // Hooks
  const TOrvikGravarLog& OnGerarLog() const { return onGerarLog_; }
  void SetOnGerarLog(TOrvikGravarLog value) { onGerarLog_ = std::move(value); }
  const TOrvikDFeOnTransmitError& OnTransmitError() const { return onTransmitError_; }
  void SetOnTransmitError(TOrvikDFeOnTransmitError value) { onTransmitError_ = std::move(value); }
  const TOrvikNotifyEvent& OnStatusChange() const { return onStatusChange_; }
  void SetOnStatusChange(TOrvikNotifyEvent value) { onStatusChange_ = std::move(value); }
  // Kept in the facade's AntesDeAssinar hook.
  const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return ssl_->AntesDeAssinar(); }
  void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar value) { ssl_->SetAntesDeAssinar(std::move(value)); }

  // Current activity; SetStatus calls OnStatusChange when the value changes.
  TStatusOrvikNFe Status() const { return status_; }
  void SetStatus(TStatusOrvikNFe stNewStatus);

  // Saves a text file (UTF-8 with declaration). Errors go to GerarException with
  // "Erro ao salvar."; false when the log hook absorbs them.
  bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
              const std::string& aPath = "", bool ConteudoEhUTF8 = true);
  // Tratado := false, then the log hook when Msg is not empty.
  void FazerLog(const std::string& Msg, bool& Tratado);
  // Msg (+ line break + E's message) is offered to the log as "ERRO: " + text;
  // raises EOrvikDFeException with the text unless the hook sets Tratado.
  void GerarException(const std::string& Msg, const std::exception* E = nullptr);

  // Names of the concrete engine ("NFe"/"NFCe" and the XML namespace); empty here.
  virtual std::string GetNomeModeloDFe();
  virtual std::string GetNameSpaceURI();

  // ---- Endpoint table ------------------------------------------------------
  // Fills Params (file IniServicos, else the built-in resource) when empty and
  // loads the in-memory INI; done once, on the first lookup.
  virtual void CarregarParamsIni();
  const TIniTexto& ParamsIni() const { return paramsIni_; }
  bool ParamsCarregados() const { return paramsCarregados_; }

  // Full lookup in section ModeloDFe_UF_(P|H) with version fallback, one-step
  // "Usar" redirection and schema-version adjustment. Versao in: wanted version;
  // out: version to declare.
  void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                          TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                          double& Versao, std::string& URL);
  // Lookup in one section; Versao in/out as above (unchanged when the section is missing).
  std::string LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                      double& Versao);
  virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                   double VersaoBase);
  virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);
  // Schema name of a service; empty in the base (no version adjustment).
  virtual std::string NomeServicoToNomeSchema(const std::string& NomeServico);
  // Full path of the best schema file and its version; "" and 0 when none fits. The
  // folder is the layout's under Arquivos.PathSchemas (PastaSchemasDoLeiaute): the layout
  // of Versao from 2.00 up, the configured one below (events, distribution). Raises when
  // the folder has no .xsd file.
  std::string AchaArquivoSchema(const std::string& NomeSchema, double& Versao);

  // ---- Lookups from the configuration (NF-e configuration required) ---------
  // Place: "SVC-AN"/"SVC-RS" for teSVCAN/teSVCRS, else WebServices.UF (LugarServico); model
  // prefix from Geral.ModeloDF and Geral.VersaoDF (the 4.00 sections from 4.00 on), wanted
  // version from Geral.VersaoDF, environment from WebServices.Ambiente.
  virtual void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL);
  // Resolved version "0.00" for WebServices.UF (no contingency place).
  virtual std::string LerVersaoDeParams(TLayOut LayOutServico);
  // Place of the endpoint section for a state and emission form.
  static std::string UFServico(const std::string& UF, TTipoEmissao FormaEmissao);
  // Contingency authority of a state's NF-e from layout 4.00 ("SVC-AN" or "SVC-RS", the key
  // Contingencia of its NFe4 section); "" when the table does not name one.
  std::string ContingenciaSVC(const std::string& UF, TTipoAmbiente TipoAmbiente);
  // A name of the SOAP call that the place's WSDL gives otherwise than the standard one
  // (keys "Operacao-<service>" / "Metodo-<service>", in the section or the one it uses);
  // "" when the standard name holds.
  std::string LerNomeSoapDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TTipoAmbiente TipoAmbiente, const std::string& Chave);
  // UFServico, for layout 4.00 refusing an SVC form that is not the state's contingency authority.
  std::string LugarServico(const std::string& UF, TTipoEmissao FormaEmissao, TVersaoDF Leiaute,
                           TTipoAmbiente TipoAmbiente);

  // Authorisation layout (NfeAutorizacao) or the older reception layout:
  // NFC-e unless state 13 before 4.00; NF-e from ve310 on.
  virtual bool EhAutorizacao(TVersaoDF AVersao, TModeloDF AModelo, int AUFCodigo);

  static bool CstatConfirmada(int AValue);  // 100, 110, 150, 301, 302, 303
  static bool CstatProcessado(int AValue);  // same set
  static bool CstatCancelada(int AValue);   // 101, 151, 155

 protected:
  struct AdiarInicializacao {};
  // For engines that derive: their constructor ends with Inicializar() so that
  // their CriarConfiguracoes is used.
  TOrvikDFe(TPersistent* AOwner, AdiarInicializacao);
  void Inicializar();
  virtual std::unique_ptr<TConfiguracoes> CriarConfiguracoes();

 private:
  TPersistent* owner_;
  std::unique_ptr<TDFeSSL> ssl_;
  std::unique_ptr<TConfiguracoes> configuracoes_;
  TIniTexto paramsIni_;
  bool paramsCarregados_ = false;
  std::map<std::string, std::vector<std::string>> schemas_;  // .xsd names by folder, sorted
  TStatusOrvikNFe status_ = stIdle;
  TOrvikGravarLog onGerarLog_;
  TOrvikDFeOnTransmitError onTransmitError_;
  TOrvikNotifyEvent onStatusChange_;
};

}  // namespace orvik
