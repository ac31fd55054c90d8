// The steps of one web-service call (TDFeWebService): envelope, request and
// response files, posting with the transmit-error hook, answer extraction.
#include "webservices/webservice.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "fiscal/text.h"
#include "model/datetime.h"
#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "webservices/configuracoes.h"
#include "webservices/orvik_dfe.h"
#include "xml/documento_xml.h"

namespace orvik {
namespace {

// Thrown after an error the log hook absorbed: the call stops and returns false.
struct TChamadaInterrompida {};

// Content of the first element NOME (already upper-cased) of the text.
std::string ConteudoDoElemento(const std::string& texto, const std::string& maiusculo,
                               const std::string& nome) {
  // Positions are found in the upper-cased copy, so tag names match regardless of case, and are
  // then cut from the original text; both texts must have the same length.
  const auto pos = maiusculo.find("<" + nome);
  if (pos == std::string::npos) return "";
  const auto maior = maiusculo.find('>', pos);
  if (maior == std::string::npos) return "";
  const auto inicio = maior + 1;
  // The end tag is searched from the start of the text. For "<a><b>x</b></a>" with nome "B":
  // inicio = 6, fim = 8, result "x". An empty element gives length 0, and a fim before that gives
  // "".
  const auto fim = maiusculo.find("/" + nome);
  // The content ends before the "<" of the end tag.
  if (fim == std::string::npos || fim < inicio + 1) return "";
  return texto.substr(inicio, fim - 1 - inicio);
}

}  // namespace

// An answer the parser refuses has no status either; the reason goes with it.
constexpr std::string_view kMsgRespostaRecusada = "Resposta do WebService sem status (cStat): não é um XML aceito (";

namespace {

// The answer is read in its canonical form only, like every document.
std::string CanonicaDaResposta(const std::string& Resposta) {
  try {
    // A parser refusal becomes an EOrvikDFeException with the parser's reason appended, so callers
    // only see the engine's exception type.
    return FormaCanonica(Resposta, kLimitesRetorno);
  } catch (const EDocumentoXml& e) {
    throw EOrvikDFeException(std::string(kMsgRespostaRecusada) + e.Message() + ")");
  }
}

// Name (as written) of the element whose start tag begins at inicio ('<'), "" for an end tag.
std::string NomeDaTag(const std::string& texto, std::size_t inicio) {
  // A name ends at a space, '/' or '>'. "<s:Body xmlns=..." gives "s:Body", and a '<' as the last
  // character gives "".
  if (inicio + 1 >= texto.size() || texto[inicio + 1] == '/') return "";
  const auto fim = texto.find_first_of(" />", inicio + 1);
  return fim == std::string::npos ? "" : texto.substr(inicio + 1, fim - inicio - 1);
}

// Name of the first element child of the SOAP Body (any prefix) of a canonical text.
std::string PrimeiroFilhoDoCorpo(const std::string& canonica) {
  // Each '<' is examined. The prefix is dropped and the rest compared upper-cased, so "soap:Body",
  // "env:Body" and "Body" all match. If the next tag after Body is its end tag, the result is "".
  for (auto pos = canonica.find('<'); pos != std::string::npos; pos = canonica.find('<', pos + 1)) {
    const std::string nome = NomeDaTag(canonica, pos);
    const auto doisPontos = nome.find(':');
    if (AsciiUpper(doisPontos == std::string::npos ? nome : nome.substr(doisPontos + 1)) != "BODY") continue;
    const auto filho = canonica.find('<', pos + 1);
    return filho == std::string::npos ? "" : NomeDaTag(canonica, filho);
  }
  return "";
}

// Only an answer sent as escaped text is decoded (once), then read as a
// document of its own; a plain XML answer keeps its own escapes ("&amp;" in
// an xMotivo must stay "&amp;" in the nfeProc).
std::string DecodificarConteudo(const std::string& conteudo) {
  // Escaped content such as "&lt;retEnviNFe..." is unescaped, canonicalised and stripped of its
  // declaration. Anything else is returned untouched.
  if (!TrimText(conteudo).starts_with("&lt;")) return conteudo;
  try {
    return RemoveXmlDeclaration(FormaCanonica(DecodificarTextoXml(conteudo), kLimitesRetorno));
  } catch (const EDocumentoXml& e) {
    throw EOrvikDFeException(std::string(kMsgRespostaRecusada) + e.Message() + ")");
  }
}

}  // namespace

std::string ExtrairRetornoCorpo(const std::string& Resposta) {
  // A blank answer returns "" before any parsing. Otherwise a refused answer throws from
  // CanonicaDaResposta.
  if (TrimText(Resposta).empty()) return "";
  const std::string canonica = CanonicaDaResposta(Resposta);
  const std::string maiusculo = AsciiUpper(canonica);
  const std::string filho = PrimeiroFilhoDoCorpo(canonica);
  if (filho.empty()) return "";
  return DecodificarConteudo(ConteudoDoElemento(canonica, maiusculo, AsciiUpper(filho)));
}

std::string ExtrairRetornoWS(const std::string& Resposta, const std::string& Nome) {
  if (TrimText(Resposta).empty()) return "";
  const std::string canonica = CanonicaDaResposta(Resposta);
  const std::string maiusculo = AsciiUpper(canonica);
  const std::string nome = AsciiUpper(Nome);
  std::string conteudo = ConteudoDoElemento(canonica, maiusculo, nome);
  // An answer that prefixes its element with ns2 (for example "<ns2:nfeResultMsg>") is not found
  // by the plain name, so the prefixed form is tried second.
  if (conteudo.empty()) conteudo = ConteudoDoElemento(canonica, maiusculo, "NS2:" + nome);
  return DecodificarConteudo(conteudo);
}


// Defaults are a SOAP 1.2 envelope with the soap12 prefix, a nfeCabecMsg header and a nfeDadosMsg
// body. The qualified call runs the base Clear, the one a constructor reaches anyway.
TDFeWebService::TDFeWebService(TOrvikDFe& AOwner)
    : owner_(AOwner),
      soapVersion_("soap12"),
      soapEnvelopeAtributtes_(
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""),
      headerElement_("nfeCabecMsg"),
      bodyElement_("nfeDadosMsg") {
  TDFeWebService::Clear();
}

TConfiguracoes& TDFeWebService::Configuracoes() const { return owner_.Configuracoes(); }

std::string TDFeWebService::NomeClasse() const {
  // The dynamic type is named, so messages name the derived service. __cxa_demangle allocates with
  // malloc, hence std::free in the unique_ptr. On failure the mangled name is used. Text after the
  // last "::" is kept, so "a::b::C" gives "C".
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> nome(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  std::string texto = status == 0 && nome ? nome.get() : mangled;
  const auto pos = texto.rfind("::");
  return pos == std::string::npos ? texto : texto.substr(pos + 2);
}

void TDFeWebService::Clear() {
  dadosMsg_.clear();
  retornoWS_.clear();
  retWS_.clear();
  msg_.clear();
}

bool TDFeWebService::Executar() {
  bool ok = false;
  nadaEnviado_ = false;
  // The steps before transmission are outside the inner handler, so their std::exceptions reach
  // catch(...), which closes the service and rethrows. From transmission on, failures go to the
  // owner through GerarException, and no log or response file is written.
  try {
    PrepararServico();
    DefinirDadosMsg();
    MontarEnvelopeSoap();
    GravarEnvio();
    try {
      TransmitirEnvelope();
      ok = TratarResposta();
      RegistrarLog(MontarMsgLog(), true);
      GravarResposta();
    } catch (const std::exception& E) {
      ok = false;
      // Records whether the failure was an ENadaEnviado, for callers that need to know the request
      // never left.
      nadaEnviado_ = dynamic_cast<const ENadaEnviado*>(&E) != nullptr;
      // Without a prefix the message is the error's own (no leading line break).
      const std::string prefixo = MontarMsgErro(E);
      if (prefixo.empty()) {
        GerarException(E.what());
      } else {
        GerarException(prefixo, &E);
      }
    }
  } catch (const TChamadaInterrompida&) {
    ok = false;
  } catch (...) {
    EncerrarServico();
    throw;
  }
  EncerrarServico();
  return ok;
}

void TDFeWebService::GerarException(const std::string& Msg, const std::exception* E) {
  owner_.GerarException(Msg, E);
}

void TDFeWebService::Interromper(const std::string& Msg) {
  // Reports through the owner first, then unwinds to Executar. If the owner's GerarException
  // throws, that exception leaves instead.
  GerarException(Msg);
  throw TChamadaInterrompida{};
}

void TDFeWebService::RegistrarLog(const std::string& Msg, bool Exibir) {
  if (Msg.empty()) return;
  // The owner's log hook can mark the message handled. Only otherwise, and when Exibir and
  // Visualizar are both set, does it go to std::clog.
  bool tratado = false;
  owner_.FazerLog(Msg, tratado);
  if (!tratado && Exibir && Configuracoes().WebServices().Visualizar()) ExibirMensagem(Msg);
}

void TDFeWebService::ExibirMensagem(const std::string& Msg) { std::clog << Msg << std::endl; }

void TDFeWebService::PrepararServico() {
  Clear();
  // The URL is resolved first, then the service and action. Each empty value stops the call, with
  // a message naming the derived class.
  DefinirURL();
  if (url_.empty()) Interromper("URL não definida para: " + NomeClasse());
  DefinirServicoEAction();
  if (servico_.empty()) Interromper("Servico não definido para: " + NomeClasse());
  if (soapAction_.empty()) Interromper("SoapAction não definido para: " + NomeClasse());
  // "*" passes the non-empty check and is then cleared, so a service can deliberately send no
  // SOAPAction.
  if (soapAction_ == "*") soapAction_.clear();
}

void TDFeWebService::DefinirServicoEAction() {
  servico_.clear();
  soapAction_.clear();
  // Base versions of the definition steps always interrupt, so a service that does not override
  // one cannot reach transmission.
  Interromper("DefinirServicoEAction não implementado para: " + NomeClasse());
}

void TDFeWebService::DefinirURL() { Interromper("DefinirURL não implementado para: " + NomeClasse()); }

void TDFeWebService::DefinirDadosMsg() {
  dadosMsg_.clear();
  Interromper("DefinirDadosMsg não implementado para: " + NomeClasse());
}

void TDFeWebService::MontarEnvelopeSoap() {
  const std::string& p = soapVersion_;
  std::string texto = "<" + p + ":Envelope " + soapEnvelopeAtributtes_ + ">";
  // The header is written only when comCabecalho_ is set and a header element is named. Header and
  // body both declare servico_ as the default namespace. cabMsg_ keeps the header content.
  if (comCabecalho_ && !headerElement_.empty()) {
    cabMsg_ = MontarCabecalhoSoap();
    texto += "<" + p + ":Header>";
    texto += "<" + headerElement_ + " xmlns=\"" + servico_ + "\">";
    texto += cabMsg_;
    texto += "</" + headerElement_ + ">";
    texto += "</" + p + ":Header>";
  }
  texto += "<" + p + ":Body>";
  texto += MontarCorpoSoap();
  texto += "</" + p + ":Body>";
  texto += "</" + p + ":Envelope>";
  envelopeSoap_ = std::move(texto);
}

std::string TDFeWebService::PrefixoLivre(const std::string& prefixo) {
  // Within one engine (one run) the calls of a prefix share it and overwrite
  // each other's files; an earlier run's files are never touched.
  const auto conhecido = prefixosLivres_.find(prefixo);
  if (conhecido != prefixosLivres_.end()) return conhecido->second;
  const std::string pasta = WithTrailingBackslash(Configuracoes().Arquivos().PathSalvar());
  std::error_code ec;
  const auto ocupado = [&](const std::string& p) {
    for (const std::string& parte : {arqEnv_, arqResp_}) {
      if (parte.empty()) continue;
      for (const char* fim : {".xml", "-soap.xml"})
        if (std::filesystem::exists(pasta + p + "-" + parte + fim, ec)) return true;
    }
    return false;
  };
  std::string livre = prefixo;
  // If a request or response file of prefix P exists in either form, P-2 is tried, then P-3, and
  // so on. An exists error reports false and so counts as free.
  for (int n = 2; ocupado(livre); ++n) livre = prefixo + "-" + std::to_string(n);
  prefixosLivres_[prefixo] = livre;
  return livre;
}

void TDFeWebService::GravarDiagnostico(const std::string& nome, const std::string& conteudo, bool utf8) {
  // A failed diagnostic save only logs a warning and lets the call go on. Exceptions that are not
  // std::exception still propagate.
  try {
    owner_.Gravar(nome, conteudo, "", utf8);
  } catch (const std::exception& e) {
    RegistrarLog("AVISO: Arquivo de registro " + nome + " não gravado: " + e.what());
  }
}

void TDFeWebService::GravarEnvio() {
  if (arqEnv_.empty()) return;
  const std::string prefixo = PrefixoLivre(PrefixoArquivo());
  // The two switches are independent: the general one saves the message, and the web-service one
  // saves the whole envelope. A signed text is written flagged as UTF-8.
  if (Configuracoes().Geral().Salvar())
    GravarDiagnostico(prefixo + "-" + arqEnv_ + ".xml", dadosMsg_, XmlEstaAssinado(dadosMsg_));
  if (Configuracoes().WebServices().Salvar())
    GravarDiagnostico(prefixo + "-" + arqEnv_ + "-soap.xml", envelopeSoap_, XmlEstaAssinado(envelopeSoap_));
}

void TDFeWebService::VerificarValidadeCertificado() {
  const TCertificadosConf& cert = Configuracoes().Certificados();
  // Checked only when a serial number is configured and validation is enabled. It runs before
  // every send, retries included, and its exception takes Executar's error path.
  if (cert.NumeroSerie().empty() || !cert.VerificarValidade()) return;
  const DateTime vencimento = owner_.SSL().CertDataVenc();
  if (DateTime::Now() > vencimento)
    throw EOrvikDFeException("Data de Validade do Certificado já expirou: " +
                             DateTimeText(vencimento, "dd/mm/yyyy"));
}

void TDFeWebService::TransmitirEnvelope() {
  retWS_.clear();
  retornoWS_.clear();
  // A signed envelope is already in its UTF-8 form and goes without declaration.
  if (!XmlEstaAssinado(envelopeSoap_)) envelopeSoap_ = ConvertXmlToUTF8(envelopeSoap_);

  TDFeSSL& ssl = owner_.SSL();
  bool retentar = false;
  do {
    retentar = false;
    VerificarValidadeCertificado();
    try {
      retornoWS_ = ssl.Enviar(envelopeSoap_, url_, soapAction_, mimeType_);
    } catch (const std::exception&) {
      // The hook gets the HTTP and internal codes, the URL, envelope and action. Setting retentar
      // sends again. Setting tratado alone swallows the error, leaving retornoWS_ empty. With no
      // hook the error propagates.
      const TOrvikDFeOnTransmitError& aoFalhar = owner_.OnTransmitError();
      if (!aoFalhar) throw;
      bool tratado = false;
      aoFalhar(ssl.HTTPResultCode(), ssl.InternalErrorCode(), url_, envelopeSoap_, soapAction_, retentar,
               tratado);
      if (!retentar && !tratado) throw;
      retornoWS_.clear();
    }
  } while (retentar);
}

bool TDFeWebService::TratarResposta() {
  // Subclasses must read the answer themselves. Interromper never returns normally here.
  Interromper("TratarResposta não implementado para: " + NomeClasse());
}

void TDFeWebService::GravarResposta() {
  if (arqResp_.empty()) return;
  const std::string prefixo = PrefixoLivre(PrefixoArquivo());
  // Both files are written as UTF-8: retWS_ to the .xml file and the raw retornoWS_ to the
  // -soap.xml file.
  if (Configuracoes().Geral().Salvar()) GravarDiagnostico(prefixo + "-" + arqResp_ + ".xml", retWS_, true);
  if (Configuracoes().WebServices().Salvar())
    GravarDiagnostico(prefixo + "-" + arqResp_ + "-soap.xml", retornoWS_, true);
}

// Empty hook that Executar calls on every exit, including after exceptions it rethrows.
void TDFeWebService::EncerrarServico() {}

std::string TDFeWebService::UrlWsdl() { return owner_.GetNameSpaceURI() + "/wsdl/"; }

void TDFeWebService::AssinarDados(const std::string& ConteudoXML, const std::string& docElement,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces, const std::string& IdSignature,
                                  const std::string& MsgErro) {
  try {
    // On success the signed text replaces dadosMsg_.
    dadosMsg_ = owner_.SSL().Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                     IdSignature);
  } catch (const std::exception& E) {
    // The signer's message follows MsgErro after a CRLF. If MsgErro is empty, no CRLF is added.
    Interromper(MsgErro + (MsgErro.empty() ? "" : "\r\n") + E.what());
  }
}

// An empty log text makes RegistrarLog skip logging. An empty error prefix makes Executar pass the
// raw message.
std::string TDFeWebService::MontarMsgLog() { return ""; }

std::string TDFeWebService::MontarMsgErro(const std::exception& /*E*/) { return ""; }

std::string TDFeWebService::MontarCorpoSoap() {
  // Wraps dadosMsg_ in the body element, for example <nfeDadosMsg
  // xmlns="servico_">...</nfeDadosMsg>.
  return "<" + bodyElement_ + " xmlns=\"" + servico_ + "\">" + dadosMsg_ + "</" + bodyElement_ + ">";
}

// The base GerarVersaoDadosSoap interrupts, so any service that sends a header must override it.
std::string TDFeWebService::MontarCabecalhoSoap() { return MontarUFSoap() + GerarVersaoDadosSoap(); }

std::string TDFeWebService::GerarVersaoDadosSoap() {
  Interromper("GerarVersaoDadosSoap não implementado para: " + NomeClasse());
}

std::string TDFeWebService::MontarUFSoap() {
  // The state code comes from the web-service configuration and is written by std::to_string,
  // without padding.
  return "<cUF>" + std::to_string(Configuracoes().WebServices().UFCodigo()) + "</cUF>";
}

// The stamp has one-second resolution, so calls in the same second ask PrefixoLivre for the same
// prefix.
std::string TDFeWebService::PrefixoArquivo() { return DateTimeText(DateTime::Now(), "yyyymmddhhnnss"); }

}  // namespace orvik
