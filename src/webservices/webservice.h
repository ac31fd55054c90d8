// TDFeWebService: one SOAP 1.2 call to a tax authority's web service in a fixed
// order of steps (endpoint, data message, envelope, files, post, answer, log).
// The NF-e services derive from it; the engine's TWebServices owns them.
#pragma once

#include <exception>
#include <map>
#include <string>

namespace orvik {

class TOrvikDFe;
class TConfiguracoes;

// Content of the first element NAME of the canonical form of a SOAP response
// (names compared ignoring case), else of "ns2:" + NAME; content sent as escaped
// text is decoded once and given in canonical form too. "" when neither element
// is present or the response is empty; EOrvikDFeException "Resposta do
// WebService sem status (cStat): não é um XML aceito (reason)" when the response
// is not a well-formed XML document within the limits of an answer.
std::string ExtrairRetornoWS(const std::string& Resposta, const std::string& Nome);

// Content of the first element child of the SOAP Body of a response, whatever its
// name (layout 4.00 answers: "nfeResultMsg", or "<method>Result" in older WSDLs),
// with the decoding and errors of ExtrairRetornoWS; "" without a Body or child.
std::string ExtrairRetornoCorpo(const std::string& Resposta);

// Declaration put in front of envelopes and saved files.
inline constexpr const char* kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class TDFeWebService {
 public:
  // Takes the engine (and through it the configuration and the facade); the
  // defaults are set and Clear is called.
  explicit TDFeWebService(TOrvikDFe& AOwner);
  virtual ~TDFeWebService() = default;
  TDFeWebService(const TDFeWebService&) = delete;
  TDFeWebService& operator=(const TDFeWebService&) = delete;

  // Runs one call; true when TratarResposta judged the answer successful.
  // Raises through the engine's GerarException unless its log hook absorbs the error.
  virtual bool Executar();
  // Empties DadosMsg, RetornoWS, RetWS and Msg.
  virtual void Clear();

  // Name of the concrete class ("TNFeRecepcao"), used in the messages.
  std::string NomeClasse() const;

  const std::string& SoapVersion() const { return soapVersion_; }
  void SetSoapVersion(const std::string& value) { soapVersion_ = value; }
  const std::string& SoapEnvelopeAtributtes() const { return soapEnvelopeAtributtes_; }
  void SetSoapEnvelopeAtributtes(const std::string& value) { soapEnvelopeAtributtes_ = value; }
  const std::string& HeaderElement() const { return headerElement_; }
  void SetHeaderElement(const std::string& value) { headerElement_ = value; }
  const std::string& BodyElement() const { return bodyElement_; }
  void SetBodyElement(const std::string& value) { bodyElement_ = value; }
  const std::string& MimeType() const { return mimeType_; }
  void SetMimeType(const std::string& value) { mimeType_ = value; }

  const std::string& Servico() const { return servico_; }
  const std::string& SoapAction() const { return soapAction_; }
  const std::string& URL() const { return url_; }
  const std::string& VersaoServico() const { return versaoServico_; }
  const std::string& CabMsg() const { return cabMsg_; }
  void SetCabMsg(const std::string& value) { cabMsg_ = value; }
  const std::string& DadosMsg() const { return dadosMsg_; }
  const std::string& EnvelopeSoap() const { return envelopeSoap_; }
  const std::string& RetornoWS() const { return retornoWS_; }
  const std::string& RetWS() const { return retWS_; }
  const std::string& Msg() const { return msg_; }
  // The last Executar failed before one byte of the request left (the authority
  // cannot have received it): refused connection, address not found, time-out
  // before sending.
  bool NadaEnviado() const { return nadaEnviado_; }
  const std::string& ArqEnv() const { return arqEnv_; }
  void SetArqEnv(const std::string& value) { arqEnv_ = value; }
  const std::string& ArqResp() const { return arqResp_; }
  void SetArqResp(const std::string& value) { arqResp_ = value; }

  TOrvikDFe& Owner() const { return owner_; }
  TConfiguracoes& Configuracoes() const;

  // Delegates to the engine's GerarException (Msg, line break, E's message).
  virtual void GerarException(const std::string& Msg, const std::exception* E = nullptr);

 protected:
  // The text goes to the engine's log; when not handled, Exibir is on and
  // WebServices.Visualizar is on, it is also shown (ExibirMensagem).
  virtual void RegistrarLog(const std::string& Msg, bool Exibir = false);
  // No user interface here: the text goes to the standard log stream.
  virtual void ExibirMensagem(const std::string& Msg);

  // Steps of the call, in their order.
  virtual void PrepararServico();
  virtual void DefinirServicoEAction();
  virtual void DefinirURL();
  virtual void DefinirDadosMsg();
  virtual void MontarEnvelopeSoap();
  virtual void GravarEnvio();
  virtual void TransmitirEnvelope();
  virtual bool TratarResposta();
  virtual void GravarResposta();
  virtual void EncerrarServico();

  virtual std::string UrlWsdl();
  // Signs with the facade into DadosMsg; failures raise MsgErro + the cause.
  virtual void AssinarDados(const std::string& ConteudoXML, const std::string& docElement,
                            const std::string& infElement, const std::string& SignatureNode,
                            const std::string& SelectionNamespaces, const std::string& IdSignature,
                            const std::string& MsgErro);
  virtual std::string MontarMsgLog();
  virtual std::string MontarMsgErro(const std::exception& E);
  virtual std::string MontarCabecalhoSoap();
  // The Body's element: BodyElement in the service's namespace holding DadosMsg.
  virtual std::string MontarCorpoSoap();
  virtual std::string GerarVersaoDadosSoap();
  virtual std::string MontarUFSoap();
  // Prefix of the request and response files; here the date and time "yyyymmddhhnnss".
  virtual std::string PrefixoArquivo();

  // Saves a request or answer file; a failure is logged as "AVISO: ..." and
  // never stops the call (the files are diagnostics).
  void GravarDiagnostico(const std::string& nome, const std::string& conteudo, bool utf8);
  // Prefixo, or Prefixo + "-2", "-3"... when files of an earlier run carry it,
  // so that no run overwrites the logs of another.
  std::string PrefixoLivre(const std::string& prefixo);

  // GerarException for a step that must not go on: when the log hook absorbs
  // the error, the call is abandoned and Executar returns false.
  [[noreturn]] void Interromper(const std::string& Msg);

  // Raises EOrvikDFeException when the certificate chosen by serial number has expired.
  void VerificarValidadeCertificado();

  TOrvikDFe& owner_;
  std::string soapVersion_;
  std::string soapEnvelopeAtributtes_;
  std::string headerElement_;
  bool comCabecalho_ = true;  // false: the envelope goes without its header (layout 4.00)
  std::string bodyElement_;
  std::string servico_;
  std::string soapAction_;
  std::string mimeType_;
  std::string url_;
  std::string versaoServico_;
  std::string cabMsg_;
  std::string dadosMsg_;
  std::string envelopeSoap_;
  std::string retornoWS_;
  std::string retWS_;
  std::string msg_;
  bool nadaEnviado_ = false;
  std::string arqEnv_;
  std::string arqResp_;
  std::map<std::string, std::string> prefixosLivres_;  // PrefixoArquivo -> free prefix of this run
};

}  // namespace orvik
