// The NF-e services of the emission flow: status, lot, receipt polling with the
// attachment of the protocols and the nfeProc, stand-alone receipt query, and
// TWebServices.Envia that chains the lot and the polling.
#include "webservices/nfe_webservices.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <thread>

#include "fiscal/access_key.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "model/nfe.h"
#include "security/dfe_ssl.h"
#include "webservices/configuracoes.h"
#include "webservices/lote_compactado.h"
#include "webservices/nfe_eventos.h"
#include "webservices/orvik_dfe.h"
#include "webservices/servicos.h"
#include "xml/nfe_writer.h"

namespace orvik {

namespace {

// Replaces each "%s" of the pattern by the next argument.
std::string Formatar(std::string_view padrao, std::initializer_list<std::string> args) {
  std::string out;
  auto it = args.begin();
  // Each "%s" consumes the next argument. A "%s" with no argument left is dropped, surplus
  // arguments are ignored, and a lone '%' is copied as is. Example: Formatar("a%sb%s", {"X"})
  // gives "aXb".
  for (std::size_t i = 0; i < padrao.size(); ++i) {
    if (padrao[i] == '%' && i + 1 < padrao.size() && padrao[i + 1] == 's') {
      if (it != args.end()) out += *it++;
      ++i;
    } else {
      out += padrao[i];
    }
  }
  return out;
}

// A zero date becomes an empty text, so the log line is left blank instead of showing the zero
// date's text.
std::string DataHoraOuVazio(DateTime d) { return d.IsZero() ? std::string() : DateTimeText(d); }

std::string AmbienteTexto(TTipoAmbiente tpAmb) { return EnumToCode(tpAmb); }

// Characters, not bytes, of a UTF-8 text.
std::size_t Caracteres(const std::string& texto) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). Example: "ção" is 5 bytes
  // (C3 A7, C3 A3, 6F) but counts 3.
  std::size_t n = 0;
  for (unsigned char c : texto)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Esperar(std::uint32_t milissegundos) {
  // A zero wait returns at once; otherwise the calling thread blocks for the whole time.
  if (milissegundos > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milissegundos));
}

// First document of the list whose access key is the key characters of chNFe.
TDocumentoLote* DocumentoDaChave(TListaDocumentosLote& lista, const std::string& chNFe) {
  // The protocol's chNFe is passed through KeyCharacters before it is compared with each
  // document's NumID.
  const std::string chave = KeyCharacters(chNFe);
  // Linear search where the first match wins, so if the lot holds two documents with the same key,
  // only the first gets the protocol. Callers skip protocols for which this returns nullptr.
  for (int i = 0; i < lista.Count(); ++i) {
    TDocumentoLote& doc = lista.Documento(i);
    if (doc.NumID() == chave) return &doc;
  }
  return nullptr;
}

// Stores a protocol on its document; for a processed one the document's XML
// becomes the nfeProc, which is saved when the configuration asks for it.
void AnexarProtocolo(TOrvikDFe& owner, TConfiguracoesNFe& conf, TDocumentoLote& doc,
                     const TProtNFeCollectionItem& prot, TTipoAmbiente tpAmb, const std::string& verAplic,
                     const std::string& versao) {
  TNFe& nfe = doc.NFe();
  // The digest is checked only when the configuration asks for it and the protocol carries a
  // digVal. A mismatch throws before any procNFe field is written, so the document keeps its
  // earlier protocol data.
  if (conf.Geral().ValidarDigest() && !prot.digVal.empty() && prot.digVal != nfe.signature.DigestValue)
    throw EOrvikNFeException("DigestValue do documento " + doc.NumID() + " não confere.");

  // The protocol is copied whatever its status, so a rejected document also carries its cStat and
  // xMotivo. Only a processed status goes on to build and save the nfeProc.
  TProcNFe& p = nfe.procNFe;
  p.tpAmb = tpAmb;
  p.verAplic = verAplic;
  p.chNFe = prot.chNFe;
  p.dhRecbto = prot.dhRecbto;
  p.nProt = prot.nProt;
  p.digVal = prot.digVal;
  p.cStat = prot.cStat;
  p.xMotivo = prot.xMotivo;
  if (!TOrvikDFe::CstatProcessado(prot.cStat)) return;

  // The nfeProc wraps the signed XML, without its declaration, together with the protocol's
  // protNFe text. An empty result leaves the document's XML unchanged and saves nothing.
  const std::string xml = MontarNFeProc(RemoveXmlDeclaration(doc.XMLAssinado()), prot.XMLprotNFe, versao);
  if (xml.empty()) return;
  doc.SetXMLOriginal(xml);

  TArquivosConfNFe& arquivos = conf.Arquivos();
  // Nothing is saved when saving is off, or when only processed documents are to be saved and this
  // one is not Processada.
  if (!arquivos.Salvar() || (arquivos.SalvarApenasNFeProcessadas() && !doc.Processada())) return;
  std::string gravado;
  const std::string nomeArq = doc.NomeArq();
  std::error_code erro;
  // If the document already names a file that exists on disk, that file is overwritten with the
  // nfeProc. Errors from exists go to erro and count as "not there".
  if (!nomeArq.empty() && std::filesystem::exists(nomeArq, erro)) {
    owner.Gravar(nomeArq, xml);
    gravado = nomeArq;
  }
  // When the computed full name differs from the file just written, or nothing was written,
  // GravarXML saves there too. So an existing file under another name leaves two copies.
  if (doc.CalcularNomeArquivoCompleto() != gravado) doc.GravarXML();
}

// Clears every protocol field except tpAmb.
void LimparProtocolo(TProcNFe& p) {
  p.verAplic.clear();
  p.chNFe.clear();
  p.dhRecbto = DateTime();
  p.nProt.clear();
  p.digVal.clear();
  p.cStat = 0;
  p.xMotivo.clear();
}

// Builds the consReciNFe message for one receipt in the given environment and service version.
std::string DadosConsReciNFe(TTipoAmbiente tpAmb, const std::string& recibo, const std::string& versao) {
  TConsReciNFe cons;
  cons.tpAmb = tpAmb;
  cons.nRec = recibo;
  cons.Versao = versao;
  cons.GerarXML();
  return cons.Gerador.ArquivoFormatoXML;
}

std::string RetornoDaConsultaRecibo(TLayOut layout, const std::string& resposta) {
  // Used only for layouts other than 4.00. The receipt query of the older Recepcao service answers
  // in nfeRetRecepcao2Result. The Autorizacao service is tried under two result names, the second
  // only when the first is missing.
  if (layout != LayNfeRetAutorizacao) return ExtrairRetornoWS(resposta, "nfeRetRecepcao2Result");
  std::string ret = ExtrairRetornoWS(resposta, "nfeRetAutorizacaoResult");
  if (ret.empty()) ret = ExtrairRetornoWS(resposta, "nfeRetAutorizacaoLoteResult");
  return ret;
}

// The receipt number and the lot number become file-name prefixes: only their
// formats (15 digits; 1 to 15 digits) are accepted.
bool ReciboValido(const std::string& nRec) { return nRec.size() == 15 && IsNumber(nRec); }
bool LoteValido(const std::string& lote) { return !lote.empty() && lote.size() <= 15 && IsNumber(lote); }

std::string MsgReciboInvalido(const std::string& nRec) {
  return "Resposta inválida do WebService: o número do recibo (nRec) " + Citado(nRec) +
         " não tem 15 dígitos.";
}

// Seven placeholders: version, environment, application, receipt, status code, reason and state.
// TNFeRetRecepcao appends cMsg and xMsg to this pattern.
constexpr std::string_view kLogConsultaRecibo =
    "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nRecibo: %s \r\n"
    "Status Código: %s \r\nStatus Descrição: %s \r\nUF: %s \r\n";

}  // namespace

// ---- TRetConsStatServ ---------------------------------------------------------

bool TRetConsStatServ::LerXml() {
  try {
    // Reads from the whole answer. If no retConsStatServ group is found, the result is false and
    // no field is touched.
    Leitor.Grupo = Leitor.Arquivo;
    if (Leitor.rExtrai(1, "retConsStatServ").empty()) return false;
    versao = Leitor.rAtributo("versao");
    bool ok = false;
    tpAmb = CodeToEnum<TTipoAmbiente>(Leitor.rCampoStr("tpAmb"), ok);
    verAplic = Leitor.rCampoStr("verAplic");
    cStat = Leitor.rCampoInt("cStat");
    xMotivo = Leitor.rCampoStr("xMotivo");
    cUF = Leitor.rCampoInt("cUF");
    dhRecbto = Leitor.rCampo(tcDatHor, "dhRecbto").AsDateTime();
    TMed = Leitor.rCampoInt("tMed");
    dhRetorno = Leitor.rCampo(tcDatHor, "dhRetorno").AsDateTime();
    xObs = Leitor.rCampoStr("xObs");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- TNFeWebService -------------------------------------------------------------

TNFeWebService::TNFeWebService(TOrvikDFe& AOwner) : TDFeWebService(AOwner) { TNFeWebService::Clear(); }

TConfiguracoesNFe& TNFeWebService::ConfiguracoesNFe() const {
  // Throws when the owner's settings are not the NF-e kind, naming the class that asked.
  auto* conf = dynamic_cast<TConfiguracoesNFe*>(&owner_.Configuracoes());
  if (conf == nullptr) throw EOrvikDFeException("Configurações de NF-e não disponíveis para: " + NomeClasse());
  return *conf;
}

void TNFeWebService::Clear() {
  TDFeWebService::Clear();
  status_ = stIdle;
  // Each Clear switches certificate use on for HTTP again, so a setting left by another service
  // does not carry over.
  owner_.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::PrepararServico() {
  TDFeWebService::PrepararServico();
  // The SOAP header is used for every layout except 4.00.
  comCabecalho_ = !Leiaute400();
  owner_.SetStatus(status_);
}

void TNFeWebService::DefinirURL() {
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  // Default endpoint, taken from the configured model, state and version. Services that take these
  // from documents or a key override this.
  LerEndpoint(conf.Geral().ModeloDF(), conf.WebServices().UFCodigo(), conf.Geral().VersaoDF());
}

void TNFeWebService::LerEndpoint(TModeloDF modelo, int cUF, TVersaoDF leiaute) {
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  const TTipoAmbiente ambiente = conf.WebServices().Ambiente();
  // Records the layout and the endpoint prefix and place that DefinirServico400 later uses for its
  // lookups.
  leiaute_ = leiaute;
  prefixoEndpoint_ = ModeloDFePrefixo(modelo, leiaute);
  lugarEndpoint_ = owner_.LugarServico(UFCodeToSigla(cUF), conf.Geral().FormaEmissao(), leiaute, ambiente);
  // Cleared before the lookup, so a lookup that finds nothing does not leave the previous
  // service's URL or version behind.
  versaoServico_.clear();
  url_.clear();
  double versao = VersaoDFToNumber(leiaute);
  // versao starts as the layout's number. The value it holds after this call is what becomes
  // versaoServico_ and, later, the versaoDados and the message's versao.
  owner_.LerServicoDeParams(prefixoEndpoint_, lugarEndpoint_, ambiente, LayOutToServiceName(layout_), versao, url_);
  versaoServico_ = VersaoToStr(versao);
}

void TNFeWebService::DefinirServico400(const std::string& operacao, const std::string& metodo) {
  const TTipoAmbiente ambiente = ConfiguracoesNFe().WebServices().Ambiente();
  const std::string servico = LayOutToServiceName(layout_);
  // The parameters may rename the operation and the method for this endpoint. Empty answers keep
  // the defaults. Example: with no override, ("NFeStatusServico4", "nfeStatusServicoNF") gives
  // servico_ = UrlWsdl()+"NFeStatusServico4" and the action
  // ".../NFeStatusServico4/nfeStatusServicoNF".
  std::string op = owner_.LerNomeSoapDeParams(prefixoEndpoint_, lugarEndpoint_, ambiente, "Operacao-" + servico);
  std::string me = owner_.LerNomeSoapDeParams(prefixoEndpoint_, lugarEndpoint_, ambiente, "Metodo-" + servico);
  servico_ = UrlWsdl() + (op.empty() ? operacao : op);
  soapAction_ = servico_ + "/" + (me.empty() ? metodo : me);
}

std::string TNFeWebService::ExtrairRetorno(const std::string& Nome) {
  // Layout 4.00 answers directly in the SOAP body; older layouts wrap the answer in a named result
  // element.
  return Leiaute400() ? ExtrairRetornoCorpo(retornoWS_) : ExtrairRetornoWS(retornoWS_, Nome);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
  // Falls back to the parameters' version for the layout when no endpoint lookup has set one.
  if (versaoServico_.empty()) versaoServico_ = owner_.LerVersaoDeParams(layout_);
  return "<versaoDados>" + versaoServico_ + "</versaoDados>";
}

void TNFeWebService::EncerrarServico() { owner_.SetStatus(stIdle); }

void TNFeWebService::DefinirURLDosDocumentos(TListaDocumentosLote& lista, bool consulta) {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  TModeloDF modelo = conf.Geral().ModeloDF();
  int cUF = conf.WebServices().UFCodigo();
  TVersaoDF versao = conf.Geral().VersaoDF();
  // Model, state and version come from the first document, not from the settings. Example: a first
  // document with modelo 65 selects the NFC-e endpoints of that document's cUF. An empty list
  // keeps the configured values.
  if (lista.Count() > 0) {
    const TNFe& nfe = lista.Documento(0).NFe();
    modelo = nfe.Ide.modelo == 65 ? moNFCe : moNFe;
    cUF = nfe.Ide.cUF;
    bool ok = false;
    versao = NumberToVersaoDF(nfe.infNFe.Versao(), ok);
    // A document made for another environment is refused before anything is sent.
    if (nfe.Ide.tpAmb != conf.WebServices().Ambiente())
      throw EOrvikNFeException(
          "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
          "(Configuracoes.WebServices.Ambiente)");
  }

  // EhAutorizacao chooses between the Autorizacao and Recepcao families. consulta picks the
  // matching receipt-query layout, so the lot and its polling use the same family.
  const bool autorizacao = owner_.EhAutorizacao(versao, modelo, cUF);
  if (consulta) {
    layout_ = autorizacao ? LayNfeRetAutorizacao : LayNfeRetRecepcao;
  } else {
    layout_ = autorizacao ? LayNfeAutorizacao : LayNfeRecepcao;
  }
  LerEndpoint(modelo, cUF, versao);
}

// ---- TNFeStatusServico ----------------------------------------------------------

TNFeStatusServico::TNFeStatusServico(TOrvikDFe& AOwner) : TNFeWebService(AOwner) {
  TNFeStatusServico::Clear();
}

void TNFeStatusServico::Clear() {
  TNFeWebService::Clear();
  // Each service sets its own status, layout and the suffixes of the request and answer files
  // ("ped-sta"/"sta"). A fresh answer object drops the previous one.
  status_ = stNFeStatusServico;
  layout_ = LayNfeStatusServico;
  arqEnv_ = "ped-sta";
  arqResp_ = "sta";
  ret_ = std::make_unique<TRetConsStatServ>();
}

void TNFeStatusServico::DefinirServicoEAction() {
  // For layout 4.00, the names come from the parameters or these defaults. The older layouts use
  // fixed names.
  if (Leiaute400()) return DefinirServico400("NFeStatusServico4", "nfeStatusServicoNF");
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  // Only state code 29, with NF-e 3.10 in normal emission, uses NfeStatusServico with a separate
  // method action. Every other older case uses NfeStatusServico2, with the action equal to the
  // service.
  if (conf.WebServices().UFCodigo() == 29 && conf.Geral().ModeloDF() == moNFe &&
      conf.Geral().VersaoDF() == ve310 && conf.Geral().FormaEmissao() == teNormal) {
    servico_ = UrlWsdl() + "NfeStatusServico";
    soapAction_ = servico_ + "/NfeStatusServicoNF";
  } else {
    servico_ = UrlWsdl() + "NfeStatusServico2";
    soapAction_ = servico_;
  }
}

void TNFeStatusServico::DefinirDadosMsg() {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  TConsStatServ cons;
  cons.tpAmb = conf.WebServices().Ambiente();
  cons.cUF = conf.WebServices().UFCodigo();
  cons.Versao = versaoServico_;
  cons.GerarXML();
  dadosMsg_ = cons.Gerador.ArquivoFormatoXML;
}

bool TNFeStatusServico::TratarResposta() {
  retWS_ = ExtrairRetorno("nfeStatusServicoNF2Result");
  // For older layouts, a second element name is tried when the first is missing.
  if (retWS_.empty() && !Leiaute400()) retWS_ = ExtrairRetornoWS(retornoWS_, "NfeStatusServicoNFResult");
  ret_->Leitor.Arquivo = retWS_;
  // If reading fails, cStat stays 0 and the check below returns false.
  ret_->LerXml();
  msg_ = ret_->xMotivo + "\r\n" + ret_->xObs;
  TWebServicesConf& ws = ConfiguracoesNFe().WebServices();
  // When automatic adjustment is on, the authority's average time (tMed, in seconds) becomes the
  // wait before receipt polling, in milliseconds. Example: tMed 3 gives 3000. A zero or negative
  // tMed gives 0.
  if (ws.AjustaAguardaConsultaRet())
    ws.SetAguardarConsultaRet(static_cast<std::uint32_t>(ret_->TMed > 0 ? ret_->TMed : 0) * 1000u);
  // Only 107 counts as the service working.
  return ret_->cStat == 107;
}

std::string TNFeStatusServico::MontarMsgLog() {
  const TRetConsStatServ& r = *ret_;
  return Formatar(
      "Versão Layout: %s \r\nAmbiente: %s\r\nVersão Aplicativo: %s \r\nStatus Código: %s\r\n"
      "Status Descrição: %s\r\nUF: %s\r\nRecebimento: %s\r\nTempo Médio: %s\r\nRetorno: %s\r\n"
      "Observação: %s\r\n",
      {r.versao, AmbienteTexto(r.tpAmb), r.verAplic, std::to_string(r.cStat), r.xMotivo, UFCodeToSigla(r.cUF),
       DataHoraOuVazio(r.dhRecbto), std::to_string(r.TMed), DataHoraOuVazio(r.dhRetorno), r.xObs});
}

std::string TNFeStatusServico::MontarMsgErro(const std::exception& /*E*/) {
  // The exception's own text is not used; the message is always this one.
  return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---- TNFeRecepcao ----------------------------------------------------------------

TNFeRecepcao::TNFeRecepcao(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {
  TNFeRecepcao::Clear();
}

void TNFeRecepcao::Clear() {
  TNFeWebService::Clear();
  status_ = stNFeRecepcao;
  layout_ = LayNfeAutorizacao;
  arqEnv_ = "env-lot";
  arqResp_ = "rec";
  recibo_.clear();
  respostaSincrona_ = false;
  versao_.clear();
  tpAmb_ = taProducao;
  verAplic_.clear();
  cStat_ = 0;
  cUF_ = 0;
  xMotivo_.clear();
  dhRecbto_ = DateTime();
  tMed_ = 0;
  // Both answer forms are recreated because TratarResposta reads one or the other, depending on
  // how the authority answered.
  retorno_ = std::make_unique<TretEnvNFe>();
  retornoSincrono_ = std::make_unique<TRetConsSitNFe>();
}

std::string TNFeRecepcao::Lote() const { return TrimText(lote_); }

bool TNFeRecepcao::RespostaSincrona() const { return respostaSincrona_; }

bool TNFeRecepcao::PedidoSincrono() const {
  // A synchronous request needs the caller's flag and is never made for NF-e layouts before 3.10.
  if (!sincrono_) return false;
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  return !(conf.Geral().ModeloDF() == moNFe && conf.Geral().VersaoDF() < ve310);
}

bool TNFeRecepcao::LoteCompactado() const {
  // The lot is compressed only for the 4.00 Autorizacao service, and only when the settings ask
  // for it.
  return Leiaute400() && layout_ == LayNfeAutorizacao && ConfiguracoesNFe().Geral().CompactarLote();
}

std::string TNFeRecepcao::MontarCorpoSoap() {
  if (!LoteCompactado()) return TNFeWebService::MontarCorpoSoap();
  // The gzip-and-base64 data uses servico_ as namespace, so DefinirServicoEAction must have run
  // before the body is built.
  return "<nfeDadosMsgZip xmlns=\"" + servico_ + "\">" + CompactarGzipBase64(dadosMsg_) + "</nfeDadosMsgZip>";
}

void TNFeRecepcao::DefinirURL() { DefinirURLDosDocumentos(notasFiscais_, false); }

void TNFeRecepcao::DefinirServicoEAction() {
  if (Leiaute400()) return DefinirServico400("NFeAutorizacao4", "nfeAutorizacaoLote");
  servico_ = UrlWsdl() + (layout_ == LayNfeAutorizacao ? "NfeAutorizacao" : "NfeRecepcao2");
  soapAction_ = servico_;
}

void TNFeRecepcao::DefinirDadosMsg() {
  // Checked before anything is built, because the lot number also becomes the file-name prefix.
  // Example: "0001" passes, "" and "12a" do not.
  if (!LoteValido(Lote())) Interromper("Número do lote inválido: " + Citado(Lote()) + " (1 a 15 dígitos).");
  const TConfiguracoesNFe& conf = ConfiguracoesNFe();
  std::string indSinc;
  // indSinc goes into the message for the Autorizacao layout, for NFC-e, or from version 3.10 on.
  // It carries 1 only when synchronous processing was asked for.
  if (layout_ == LayNfeAutorizacao || conf.Geral().ModeloDF() == moNFCe || conf.Geral().VersaoDF() >= ve310)
    indSinc = std::string("<indSinc>") + (sincrono_ ? "1" : "0") + "</indSinc>";

  std::string documentos;
  for (int i = 0; i < notasFiscais_.Count(); ++i) {
    const std::string xml = notasFiscais_.Documento(i).XMLAssinado();
    // Each document is cut from the first "<NFe" to the first "</NFe>" after it, and the closing
    // tag is added back, so any wrapper or declaration is left out. Without both tags, the whole
    // XML minus its declaration is used.
    const auto inicio = xml.find("<NFe");
    const auto fim = inicio == std::string::npos ? std::string::npos : xml.find("</NFe>", inicio);
    if (fim != std::string::npos) {
      documentos += xml.substr(inicio, fim - inicio) + "</NFe>";
    } else {
      documentos += RemoveXmlDeclaration(xml);
    }
  }

  dadosMsg_ = "<enviNFe xmlns=\"" + std::string(kNFeNamespace) + "\" versao=\"" + versaoServico_ + "\">" +
              "<idLote>" + lote_ + "</idLote>" + indSinc + documentos + "</enviNFe>";

  // The size is counted in UTF-8 characters and compared with kTamanhoMaximoDados. The message
  // shows characters divided by 1024. Example: 600000 characters reports 585.
  const std::size_t tamanho = Caracteres(dadosMsg_);
  if (tamanho > kTamanhoMaximoDados)
    Interromper("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " + std::to_string(tamanho / 1024) +
                " Kbytes");
  // The receipt of an earlier send is dropped here, so a failed send never leaves an old receipt
  // for the polling.
  recibo_.clear();
  respostaSincrona_ = PedidoSincrono();
}

bool TNFeRecepcao::TratarResposta() {
  if (layout_ == LayNfeAutorizacao) {
    retWS_ = ExtrairRetorno("nfeAutorizacaoLoteResult");
    if (retWS_.empty() && !Leiaute400()) retWS_ = ExtrairRetornoWS(retornoWS_, "nfeAutorizacaoResult");
  } else {
    retWS_ = ExtrairRetornoWS(retornoWS_, "nfeRecepcaoLote2Result");
  }
  // The form is decided again from the answer: the request was synchronous, or a 4.00 answer
  // carries a protNFe even though it was not asked for.
  respostaSincrona_ = PedidoSincrono() || (Leiaute400() && retWS_.find("<protNFe") != std::string::npos);

  if (!RespostaSincrona()) {
    TretEnvNFe& r = *retorno_;
    r.Leitor.Arquivo = retWS_;
    r.LerXml();
    versao_ = r.versao;
    tpAmb_ = r.tpAmb;
    verAplic_ = r.verAplic;
    cStat_ = r.cStat;
    xMotivo_ = r.xMotivo;
    dhRecbto_ = r.infRec.dhRecbto;
    tMed_ = r.infRec.tMed;
    cUF_ = r.cUF;
    msg_ = xMotivo_;
    if (cStat_ == 0) msg_ = kMsgRespostaSemStatus;
    const std::string nRec = TrimText(r.infRec.nRec);
    // An empty receipt is accepted as is. One without exactly 15 digits makes the answer unusable,
    // and recibo_ stays empty.
    if (!nRec.empty() && !ReciboValido(nRec)) return RespostaInvalida(MsgReciboInvalido(nRec));
    recibo_ = nRec;
    // 103 means the lot was received; its result must then be polled with the receipt.
    return cStat_ == 103;
  }

  TRetConsSitNFe& r = *retornoSincrono_;
  r.Leitor.Arquivo = retWS_;
  r.LerXML();
  versao_ = r.versao;
  tpAmb_ = r.tpAmb;
  verAplic_ = r.verAplic;
  cUF_ = r.cUF;
  dhRecbto_ = r.dhRecbto;
  // The document's own protocol status and reason take precedence over the lot's when present.
  cStat_ = r.protNFe.cStat > 0 ? r.protNFe.cStat : r.cStat;
  xMotivo_ = !r.protNFe.xMotivo.empty() ? r.protNFe.xMotivo : r.xMotivo;
  msg_ = xMotivo_;
  if (cStat_ == 0) msg_ = kMsgRespostaSemStatus;
  const std::string nRec = TrimText(r.nRec);
  if (!nRec.empty() && !ReciboValido(nRec)) return RespostaInvalida(MsgReciboInvalido(nRec));
  recibo_ = nRec;
  // Success needs the lot processed (104) and the document's protocol processed. Only then is the
  // protocol attached to the document with the same key.
  const bool ok = r.cStat == 104 && TOrvikDFe::CstatProcessado(r.protNFe.cStat);
  if (ok) {
    if (TDocumentoLote* doc = DocumentoDaChave(notasFiscais_, r.protNFe.chNFe))
      AnexarProtocolo(owner_, ConfiguracoesNFe(), *doc, r.protNFe, r.tpAmb, r.verAplic, versaoServico_);
  }
  return ok;
}

// An answer that cannot be used: no status of its own, only the reason.
bool TNFeRecepcao::RespostaInvalida(const std::string& motivo) {
  // Drops the authority's status, so callers see cStat 0 and the reason for the rejection in Msg.
  cStat_ = 0;
  msg_ = motivo;
  return false;
}

void TNFeRecepcao::GravarResposta() {
  // A synchronous answer is saved as "pro-rec" when it carried a receipt, and as "pro-lot"
  // otherwise.
  if (RespostaSincrona()) arqResp_ = recibo_.empty() ? "pro-lot" : "pro-rec";
  TNFeWebService::GravarResposta();
}

std::string TNFeRecepcao::PrefixoArquivo() {
  // The file prefix matches the answer's form: the receipt for a synchronous answer that has one,
  // otherwise the trimmed lot number.
  if (RespostaSincrona() && !recibo_.empty()) return recibo_;
  return Lote();
}

std::string TNFeRecepcao::MontarMsgLog() {
  if (!RespostaSincrona()) {
    return Formatar(
        "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
        "Status Descrição: %s \r\nUF: %s \r\nRecibo: %s \r\nRecebimento: %s \r\nTempo Médio: %s \r\n",
        {versao_, AmbienteTexto(tpAmb_), verAplic_, std::to_string(cStat_), xMotivo_, UFCodeToSigla(cUF_),
         retorno_->infRec.nRec, DataHoraOuVazio(dhRecbto_), std::to_string(tMed_)});
  }
  return Formatar(
      "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
      "Status Descrição: %s \r\nUF: %s \r\ndhRecbto: %s \r\nchNFe: %s \r\n",
      {versao_, AmbienteTexto(tpAmb_), verAplic_, std::to_string(cStat_), xMotivo_, UFCodeToSigla(cUF_),
       DataHoraOuVazio(dhRecbto_), retornoSincrono_->chNFe});
}

// ---- TNFeRetRecepcao --------------------------------------------------------------

TNFeRetRecepcao::TNFeRetRecepcao(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {
  TNFeRetRecepcao::Clear();
}

void TNFeRetRecepcao::Clear() {
  // Before resetting, removes the previous poll's protocols from the matching documents, so a new
  // polling never shows stale results. The null check covers the first Clear, run by the
  // constructor.
  if (retorno_) {
    for (int i = 0; i < retorno_->ProtNFe.Count(); ++i) {
      if (TDocumentoLote* doc = DocumentoDaChave(notasFiscais_, retorno_->ProtNFe.Items(i).chNFe))
        LimparProtocolo(doc->NFe().procNFe);
    }
  }
  TNFeWebService::Clear();
  status_ = stNFeRetRecepcao;
  layout_ = LayNfeRetAutorizacao;
  arqEnv_ = "ped-rec";
  arqResp_ = "pro-rec";
  protocolo_.clear();
  chaveNFe_.clear();
  versao_.clear();
  tpAmb_ = taProducao;
  verAplic_.clear();
  cStat_ = 0;
  cUF_ = 0;
  xMotivo_.clear();
  cMsg_ = 0;
  xMsg_.clear();
  retorno_ = std::make_unique<TRetConsReciNFe>();
}

bool TNFeRetRecepcao::ExecutarConsulta() {
  // Counts each query made within one Executar.
  ++consultas_;
  return TNFeWebService::Executar();
}

std::uint32_t EsperaAntesDaConsulta(const TWebServicesConf& ws, std::int32_t tMed) {
  const std::uint32_t limite = ws.AguardarConsultaRet();
  // With automatic adjustment off, or with no usable tMed, the configured wait is used. Otherwise
  // the shorter of the two is used, with tMed capped at 3600 s so the multiplication stays within
  // 32 bits. Example: limit 5000 ms and tMed 3 give 3000; tMed 10 gives 5000.
  if (!ws.AjustaAguardaConsultaRet() || tMed <= 0) return limite;
  return std::min(limite, static_cast<std::uint32_t>(std::min<std::int32_t>(tMed, 3600)) * 1000u);
}

bool TNFeRetRecepcao::Executar() {
  consultas_ = 0;
  const TWebServicesConf& ws = ConfiguracoesNFe().WebServices();
  owner_.SetStatus(stNFeRetRecepcao);
  try {
    Esperar(EsperaAntesDaConsulta(ws, tempoMedio_));
    // Waits at least 1000 ms between queries.
    const std::uint32_t intervalo = ws.IntervaloTentativas() > 1000 ? ws.IntervaloTentativas() : 1000;
    // A query that got no answer (transport error, or no status in what came)
    // is repeated like one still in processing; the last one's error is raised.
    std::exception_ptr falha;
    // Returns true to repeat. TratarResposta returns true for 105 (still processing), and an
    // answer with cStat 0 or a thrown error also repeats. falha is reset on each try, so only an
    // error from the last try is raised.
    const auto consultar = [&] {
      falha = nullptr;
      try {
        return ExecutarConsulta() || retorno_->cStat == 0;
      } catch (const std::exception&) {
        falha = std::current_exception();
        return true;
      }
    };
    int i = 0;
    bool repetir = consultar();
    // At most Tentativas()+1 queries: the first one plus up to Tentativas repeats. Example:
    // Tentativas 3 allows 4 queries.
    while (repetir && ws.Tentativas() > i) {
      ++i;
      Esperar(intervalo);
      repetir = consultar();
    }
    if (falha) std::rethrow_exception(falha);
  } catch (...) {
    owner_.SetStatus(stIdle);
    throw;
  }
  owner_.SetStatus(stIdle);
  // Success needs the lot processed (104) and at least one document confirmed. A lot still at 105
  // when the tries run out returns false. A digest mismatch raised while attaching propagates
  // after the status is already idle.
  return retorno_->cStat == 104 && AnexarProtocolos();
}

bool TNFeRetRecepcao::AnexarProtocolos() {
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  const TProtNFeCollection& protocolos = retorno_->ProtNFe;
  if (protocolos.Count() > 0) {
    // The first protocol's reason becomes the message. Reasons for the other documents are
    // appended below.
    xMotivo_ = protocolos.Items(0).xMotivo;
    msg_ = xMotivo_;
  }
  for (int i = 0; i < protocolos.Count(); ++i) {
    const TProtNFeCollectionItem& prot = protocolos.Items(i);
    // A protocol whose key matches no document in the list is skipped.
    if (TDocumentoLote* doc = DocumentoDaChave(notasFiscais_, prot.chNFe))
      AnexarProtocolo(owner_, conf, *doc, prot, prot.tpAmb, prot.verAplic, versaoServico_);
  }

  bool algumaConfirmada = false;
  std::string naoConfirmadas;
  for (int i = 0; i < notasFiscais_.Count(); ++i) {
    TDocumentoLote& doc = notasFiscais_.Documento(i);
    if (doc.Confirmada()) {
      algumaConfirmada = true;
    } else {
      // Each unconfirmed document is listed as "nNF->its message", one per line.
      naoConfirmadas += std::to_string(doc.NFe().Ide.nNF) + "->" + doc.Msg() + "\r\n";
    }
  }
  if (!naoConfirmadas.empty()) {
    if (!msg_.empty()) msg_ += "\r\n";
    msg_ += "Nota(s) não confirmadas:\r\n" + naoConfirmadas;
  }

  if (protocolos.Count() > 0) {
    // The first protocol's key, number and status become the summary values for a single-document
    // lot.
    chaveNFe_ = protocolos.Items(0).chNFe;
    protocolo_ = protocolos.Items(0).nProt;
    cStat_ = protocolos.Items(0).cStat;
  }
  // True as soon as any document is confirmed, even when others were not.
  return algumaConfirmada;
}

void TNFeRetRecepcao::DefinirURL() { DefinirURLDosDocumentos(notasFiscais_, true); }

void TNFeRetRecepcao::DefinirServicoEAction() {
  if (Leiaute400()) return DefinirServico400("NFeRetAutorizacao4", "nfeRetAutorizacaoLote");
  servico_ = UrlWsdl() + (layout_ == LayNfeRetAutorizacao ? "NfeRetAutorizacao" : "NfeRetRecepcao2");
  soapAction_ = servico_;
}

void TNFeRetRecepcao::DefinirDadosMsg() {
  // The receipt is validated in trimmed form before the message is built, because it also becomes
  // the file prefix.
  if (!ReciboValido(TrimText(recibo_)))
    Interromper("Número do recibo inválido: " + Citado(recibo_) + " (15 dígitos).");
  dadosMsg_ = DadosConsReciNFe(ConfiguracoesNFe().WebServices().Ambiente(), recibo_, versaoServico_);
}

bool TNFeRetRecepcao::TratarResposta() {
  retWS_ = Leiaute400() ? ExtrairRetornoCorpo(retornoWS_) : RetornoDaConsultaRecibo(layout_, retornoWS_);
  TRetConsReciNFe& r = *retorno_;
  r.Leitor.Arquivo = retWS_;
  r.LerXML();
  versao_ = r.versao;
  tpAmb_ = r.tpAmb;
  verAplic_ = r.verAplic;
  cStat_ = r.cStat;
  cUF_ = r.cUF;
  xMotivo_ = r.xMotivo;
  msg_ = xMotivo_;
  if (cStat_ == 0) msg_ = kMsgRespostaSemStatus;
  cMsg_ = r.cMsg;
  xMsg_ = r.xMsg;
  // 105 makes ExecutarConsulta return true, which is what makes Executar poll again.
  return cStat_ == 105;
}

std::string TNFeRetRecepcao::MontarMsgLog() {
  const TRetConsReciNFe& r = *retorno_;
  // Uses the shared seven-field pattern followed by cMsg and xMsg, nine arguments in all.
  return Formatar(std::string(kLogConsultaRecibo) + "cMsg: %s \r\nxMsg: %s \r\n",
                  {r.versao, AmbienteTexto(r.tpAmb), r.verAplic, r.nRec, std::to_string(r.cStat), r.xMotivo,
                   UFCodeToSigla(r.cUF), std::to_string(r.cMsg), r.xMsg});
}

// The trimmed receipt is used as file prefix, just as in the validation.
std::string TNFeRetRecepcao::PrefixoArquivo() { return TrimText(recibo_); }

// ---- TNFeRecibo ----------------------------------------------------------------------

TNFeRecibo::TNFeRecibo(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {
  TNFeRecibo::Clear();
}

void TNFeRecibo::Clear() {
  // Unlike TNFeRetRecepcao, this Clear does not remove earlier protocols from the documents.
  TNFeWebService::Clear();
  status_ = stNFeRecibo;
  layout_ = LayNfeRetAutorizacao;
  arqEnv_ = "ped-rec";
  arqResp_ = "pro-rec";
  versao_.clear();
  tpAmb_ = taProducao;
  verAplic_.clear();
  cStat_ = 0;
  xMotivo_.clear();
  cUF_ = 0;
  xMsg_.clear();
  cMsg_ = 0;
  retorno_ = std::make_unique<TRetConsReciNFe>();
}

void TNFeRecibo::DefinirURL() { DefinirURLDosDocumentos(notasFiscais_, true); }

void TNFeRecibo::DefinirServicoEAction() {
  if (Leiaute400()) return DefinirServico400("NFeRetAutorizacao4", "nfeRetAutorizacaoLote");
  servico_ = UrlWsdl() + (layout_ == LayNfeRetAutorizacao ? "NfeRetAutorizacao" : "NfeRetRecepcao2");
  soapAction_ = servico_;
}

void TNFeRecibo::DefinirDadosMsg() {
  if (!ReciboValido(TrimText(recibo_)))
    Interromper("Número do recibo inválido: " + Citado(recibo_) + " (15 dígitos).");
  dadosMsg_ = DadosConsReciNFe(ConfiguracoesNFe().WebServices().Ambiente(), recibo_, versaoServico_);
}

bool TNFeRecibo::TratarResposta() {
  retWS_ = Leiaute400() ? ExtrairRetornoCorpo(retornoWS_) : RetornoDaConsultaRecibo(layout_, retornoWS_);
  TRetConsReciNFe& r = *retorno_;
  r.Leitor.Arquivo = retWS_;
  r.LerXML();
  versao_ = r.versao;
  tpAmb_ = r.tpAmb;
  verAplic_ = r.verAplic;
  cStat_ = r.cStat;
  xMotivo_ = r.xMotivo;
  msg_ = xMotivo_;
  cUF_ = r.cUF;
  xMsg_ = r.xMsg;
  cMsg_ = r.cMsg;
  // A stand-alone query succeeds on 104. Its protocols stay in the answer and are not attached to
  // the documents here.
  return cStat_ == 104;
}

std::string TNFeRecibo::MontarMsgLog() {
  const TRetConsReciNFe& r = *retorno_;
  // Exactly the seven fields of the shared pattern.
  return Formatar(kLogConsultaRecibo, {r.versao, AmbienteTexto(r.tpAmb), r.verAplic, r.nRec,
                                       std::to_string(r.cStat), r.xMotivo, UFCodeToSigla(r.cUF)});
}

std::string TNFeRecibo::PrefixoArquivo() { return TrimText(recibo_); }

// ---- TNFeConsulta ----------------------------------------------------------------------

TNFeConsulta::TNFeConsulta(TOrvikDFe& AOwner) : TNFeWebService(AOwner) { TNFeConsulta::Clear(); }

void TNFeConsulta::Clear() {
  TNFeWebService::Clear();
  status_ = stNFeConsulta;
  layout_ = LayNfeConsulta;
  arqEnv_ = "ped-sit";
  arqResp_ = "sit";
  retorno_ = std::make_unique<TRetConsSitNFe>();
}

// The key is stored only after passing through KeyCharacters; the length check in DefinirURL
// applies to that result.
void TNFeConsulta::SetNFeChave(const std::string& value) { chave_ = KeyCharacters(value); }

void TNFeConsulta::DefinirURL() {
  // The key names the document's state and model; the version is the configured one.
  TConfiguracoesNFe& conf = ConfiguracoesNFe();
  // The key must have 44 characters. Its first two give the state code, and the two at offset 20
  // give the model: "65" selects NFC-e, anything else NF-e.
  if (chave_.size() != 44) Interromper("Chave de acesso inválida para a consulta: " + chave_);
  const int cUF = std::stoi(chave_.substr(0, 2));
  const TModeloDF modelo = chave_.substr(20, 2) == "65" ? moNFCe : moNFe;
  // Reset because LerEndpoint takes the service name from layout_.
  layout_ = LayNfeConsulta;
  LerEndpoint(modelo, cUF, conf.Geral().VersaoDF());
}

void TNFeConsulta::DefinirServicoEAction() {
  if (Leiaute400()) return DefinirServico400("NFeConsultaProtocolo4", "nfeConsultaNF");
  servico_ = UrlWsdl() + "NfeConsulta2";
  soapAction_ = servico_;
}

void TNFeConsulta::DefinirDadosMsg() {
  TConsSitNFe cons;
  cons.tpAmb = ConfiguracoesNFe().WebServices().Ambiente();
  cons.chNFe = chave_;
  cons.Versao = versaoServico_;
  cons.GerarXML();
  dadosMsg_ = cons.Gerador.ArquivoFormatoXML;
}

bool TNFeConsulta::TratarResposta() {
  retWS_ = ExtrairRetorno("nfeConsultaNF2Result");
  if (retWS_.empty() && !Leiaute400()) retWS_ = ExtrairRetornoWS(retornoWS_, "nfeConsultaNFResult");
  TRetConsSitNFe& r = *retorno_;
  r.Leitor.Arquivo = retWS_;
  r.LerXML();
  // An answer without status gets the standard message instead of an empty reason.
  msg_ = r.cStat == 0 ? std::string(kMsgRespostaSemStatus) : r.xMotivo;
  // A cancelled document also counts as a successful query, not only a processed one.
  return TOrvikDFe::CstatProcessado(r.cStat) || TOrvikDFe::CstatCancelada(r.cStat);
}

std::string TNFeConsulta::MontarMsgLog() {
  const TRetConsSitNFe& r = *retorno_;
  return Formatar(
      "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
      "Status Descrição: %s \r\nUF: %s \r\nChave Acesso: %s \r\nProtocolo: %s \r\n",
      {r.versao, AmbienteTexto(r.tpAmb), r.verAplic, std::to_string(r.cStat), r.xMotivo, UFCodeToSigla(r.cUF),
       r.chNFe, r.protNFe.nProt});
}

// The file prefix is the access key.
std::string TNFeConsulta::PrefixoArquivo() { return chave_; }

// ---- TWebServices -----------------------------------------------------------------------

TWebServices::TWebServices(TOrvikDFe& AOwner, TListaDocumentosLote& ANotasFiscais)
    : statusServico_(AOwner),
      enviar_(AOwner, ANotasFiscais),
      retorno_(AOwner, ANotasFiscais),
      recibo_(AOwner, ANotasFiscais),
      consulta_(AOwner),
      envEvento_(std::make_unique<TNFeEnvEvento>(AOwner)),
      inutilizacao_(std::make_unique<TNFeInutilizacao>(AOwner)) {}

TWebServices::~TWebServices() = default;

bool TWebServices::Envia(const std::string& ALote, bool ASincrono) {
  // The lot number and the synchronous flag must be set before Executar, which validates the
  // number and writes indSinc from the flag.
  enviar_.SetLote(ALote);
  enviar_.SetSincrono(ASincrono);
  if (!enviar_.Executar()) {
    // GerarException receives the service's message. The false return is reached only when
    // GerarException returns without raising.
    enviar_.GerarException(enviar_.Msg());
    return false;
  }
  // A lot the authority processed at once carries its protocol already; a
  // synchronous request answered in the asynchronous form still needs the polling.
  if (enviar_.RespostaSincrona()) return true;

  // The poll gets the receipt, and the authority's tMed to shorten its first wait.
  retorno_.SetRecibo(enviar_.Recibo());
  retorno_.SetTempoMedio(enviar_.TMed());
  if (!retorno_.Executar()) {
    retorno_.GerarException(retorno_.Msg());
    return false;
  }
  return true;
}

// The number is sent as its decimal text. Example: 42 gives "42"; a negative number is refused by
// the lot check.
bool TWebServices::Envia(std::int64_t ALote, bool ASincrono) { return Envia(std::to_string(ALote), ASincrono); }

}  // namespace orvik
