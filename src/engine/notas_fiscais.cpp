// NotaFiscal and TNotasFiscais: generation with the configured writer options,
// signing with the read-back of the signature and the NFC-e QR code, schema
// validation, file names and saving, printing through the engine's DANFE.
#include "engine/notas_fiscais.h"

#include <fstream>
#include <sstream>

#include "engine/danfe_class.h"
#include "engine/orvik_nfe.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "xml/documento_xml.h"

namespace orvik {

namespace {

// CRLF separates the lines of the validation messages.
constexpr const char* kQuebraDeLinha = "\r\n";
constexpr const char* kMsgSemDANFE = "Componente DANFE não associado.";

// Directory part of a file name ("" when it has none), with its separator.
std::string DiretorioDe(const std::string& nomeArquivo) {
  // Only '/' counts as a separator: "a/b/c.xml" gives "a/b/".
  const std::size_t pos = nomeArquivo.rfind('/');
  return pos == std::string::npos ? std::string() : nomeArquivo.substr(0, pos + 1);
}

// Complements DiretorioDe: "a/b/c.xml" gives "c.xml".
std::string NomeSemDiretorio(const std::string& nomeArquivo) {
  const std::size_t pos = nomeArquivo.rfind('/');
  return pos == std::string::npos ? nomeArquivo : nomeArquivo.substr(pos + 1);
}

// Value of the first attribute `nome` of an element `tag` ("" when absent).
std::string Atributo(const std::string& xml, const std::string& tag, const std::string& nome) {
  // Matches "<tag " with a space, so only an element carrying attributes is found. The attribute
  // must appear before that element's '>', and its value runs to the next quote.
  const std::size_t inicio = xml.find("<" + tag + " ");
  if (inicio == std::string::npos) return "";
  const std::size_t fimTag = xml.find('>', inicio);
  const std::string marca = " " + nome + "=\"";
  const std::size_t pos = xml.find(marca, inicio);
  if (pos == std::string::npos || pos > fimTag) return "";
  const std::size_t valor = pos + marca.size();
  const std::size_t aspas = xml.find('"', valor);
  if (aspas == std::string::npos) return "";
  return xml.substr(valor, aspas - valor);
}

}  // namespace

// ---- NotaFiscal -------------------------------------------------------------

NotaFiscal::NotaFiscal(TNotasFiscais& Collection2) : owner_(Collection2), nfeW_(nfe_), nfeR_(nfe_) {
  // The defaults are copied from the configuration when the note is created, so later
  // configuration changes do not touch notes already in the list.
  const TConfiguracoesNFe& conf = Configuracoes();
  TIde& ide = nfe_.Ide;
  ide.modelo = conf.Geral().ModeloDFCodigo();
  nfe_.infNFe.SetVersao(VersaoDFToNumber(conf.Geral().VersaoDF()));
  ide.tpNF = tnSaida;
  ide.indPag = ipVista;
  ide.verProc = "OrvikNFe";
  ide.tpAmb = conf.WebServices().Ambiente();
  ide.tpEmis = conf.Geral().FormaEmissao();
  // tpImp follows the DANFE type only when a DANFE is linked at creation time.
  if (const TOrvikNFeDANFEClass* danfe = Engine().DANFE()) ide.tpImp = danfe->TipoDANFE;
  nfe_.Emit.EnderEmit.xPais = "BRASIL";
  nfe_.Emit.EnderEmit.cPais = 1058;
  nfe_.Emit.EnderEmit.nro = "SEM NUMERO";
  nfe_.Dest.EnderDest.xPais = "BRASIL";
  nfe_.Dest.EnderDest.cPais = 1058;
}

NotaFiscal::~NotaFiscal() = default;

TOrvikNFe& NotaFiscal::Engine() const { return owner_.OrvikNFe(); }

TConfiguracoesNFe& NotaFiscal::Configuracoes() const { return owner_.Configuracoes(); }

void NotaFiscal::SetXMLOriginal(const std::string& AValue) {
  xmlOriginal_ = AValue.empty() ? std::string() : ConvertXmlToUTF8(AValue);
  if (XmlEstaAssinado(xmlOriginal_))
    xmlAssinado_ = xmlOriginal_;
  else
    xmlAssinado_.clear();
}

std::string NotaFiscal::XMLAssinado() {
  if (xmlAssinado_.empty()) Assinar();
  return xmlAssinado_;
}

bool NotaFiscal::Confirmada() const { return TOrvikDFe::CstatConfirmada(nfe_.procNFe.cStat); }
bool NotaFiscal::Processada() const { return TOrvikDFe::CstatProcessado(nfe_.procNFe.cStat); }
bool NotaFiscal::Cancelada() const { return TOrvikDFe::CstatCancelada(nfe_.procNFe.cStat); }
std::string NotaFiscal::Msg() const { return nfe_.procNFe.xMotivo; }
std::string NotaFiscal::NumID() const { return KeyCharacters(nfe_.infNFe.ID); }

std::string NotaFiscal::GerarXML() {
  // The previous ID is kept to detect whether this generation changed the access key.
  const std::string idAnterior = nfe_.infNFe.ID;
  const TConfiguracoesNFe& conf = Configuracoes();

  TGerador& gerador = nfeW_.Gerador;
  gerador.Opcoes.FormatoAlerta = conf.Geral().FormatoAlerta();
  gerador.Opcoes.RetirarAcentos = conf.Geral().RetirarAcentos();
  gerador.Opcoes.RetirarEspacos = conf.Geral().RetirarEspacos();
  nfeW_.TimeZoneConf.Assign(conf.WebServices().TimeZoneConf());

  // Alerts are those of this generation only.
  gerador.ListaDeAlertas.clear();
  nfeW_.Opcoes.GerarTXTSimultaneamente = false;
  nfeW_.GerarXml();

  // SetXMLOriginal keeps xmlAssinado_ only when the new text is itself signed. A regenerated
  // unsigned text therefore makes XMLAssinado sign again.
  SetXMLOriginal(gerador.ArquivoFormatoXML);
  // When a file name was already set and the key changed, the name is rebuilt from the new key in
  // the same directory. CalcularNomeArquivoCompleto raises when the ID is not 44 characters long.
  if (!nomeArq_.empty() && nfe_.infNFe.ID != idAnterior && !NumID().empty())
    nomeArq_ = CalcularNomeArquivoCompleto("", DiretorioDe(nomeArq_));
  // Validar puts these alerts into its failure message.
  alertas_ = gerador.AlertasTexto();
  return xmlOriginal_;
}

void NotaFiscal::LerAssinatura() {
  TSignature& sig = nfe_.signature;
  // Each value is the first occurrence found by plain text search in the signed text. The URI is
  // reduced by KeyCharacters, as NumID reduces the ID.
  sig.URI = KeyCharacters(Atributo(xmlAssinado_, "Reference", "URI"));
  sig.DigestValue = TextBetween(xmlAssinado_, "<DigestValue>", "</DigestValue>");
  sig.SignatureValue = TextBetween(xmlAssinado_, "<SignatureValue>", "</SignatureValue>");
  sig.X509Certificate = TextBetween(xmlAssinado_, "<X509Certificate>", "</X509Certificate>");
}

void NotaFiscal::Assinar() {
  TOrvikNFe& engine = Engine();
  const TConfiguracoesNFe& conf = Configuracoes();

  // The certificate is checked against the emitter's CNPJ before anything is generated or signed.
  engine.SSL().ValidarCNPJCertificado(nfe_.Emit.CNPJCPF);
  // The text is regenerated so that the signature covers the current field values.
  const std::string xml = ConvertXmlToUTF8(GerarXML());
  xmlAssinado_ = engine.SSL().Assinar(xml, "NFe", "infNFe");
  xmlOriginal_ = xmlAssinado_;
  LerAssinatura();

  if (nfe_.Ide.modelo == 65 && conf.Geral().IncluirQRCodeXMLNFCe()) {
    // Version 1 up to layout 3.10; from 4.00 the configured version and the consultation page.
    nfe_.infNFeSupl.qrCode = engine.GetURLQRCode(nfe_);
    bool versaoOk = false;
    // versaoOk is not consulted; only the returned version is compared.
    if (NumberToVersaoDF(nfe_.infNFe.Versao(), versaoOk) >= ve400)
      nfe_.infNFeSupl.urlChave = engine.GetURLChave(nfe_.Ide.cUF, nfe_.Ide.tpAmb);
    // infNFeSupl sits outside infNFe: the regenerated text carries the same
    // signature, rebuilt from the values read back.
    GerarXML();
  }

  // Saving happens only when it is enabled and not limited to processed documents. A name already
  // set takes precedence over the key-derived one.
  if (conf.Arquivos().Salvar() && !conf.Arquivos().SalvarApenasNFeProcessadas()) {
    const std::string nome = nomeArq_.empty() ? CalcularNomeArquivoCompleto() : nomeArq_;
    engine.Gravar(nome, xmlAssinado_, "", true);
  }
}

void NotaFiscal::Validar() {
  TOrvikNFe& engine = Engine();
  // XMLAssinado signs when no signed text exists yet. Validar can therefore run Assinar, with its
  // certificate check and possible save.
  const std::string assinado = XMLAssinado();

  bool versaoOk = false;
  const TVersaoDF versao = NumberToVersaoDF(nfe_.infNFe.Versao(), versaoOk);
  const TModeloDF modelo = nfe_.Ide.modelo == 65 ? moNFCe : moNFe;
  const TLayOut layout =
      engine.EhAutorizacao(versao, modelo, nfe_.Ide.cUF) ? LayNfeAutorizacao : LayNfeRecepcao;

  // The NFe element alone (a processed document carries it inside nfeProc).
  std::string xml = assinado;
  // Takes the text from "<NFe xmlns" through "</NFe>" (6 characters) and prefixes the declaration.
  // Without a closing tag it runs to the end of the text; without the element, the whole text is
  // validated.
  const std::size_t inicio = assinado.find("<NFe xmlns");
  if (inicio != std::string::npos) {
    const std::size_t fim = assinado.find("</NFe>", inicio);
    const std::size_t tamanho = fim == std::string::npos ? std::string::npos : fim + 6 - inicio;
    xml = XmlDeclaration(assinado) + assinado.substr(inicio, tamanho);
  }

  const std::string arquivoSchema = engine.GerarNomeArqSchema(layout, nfe_.infNFe.Versao());
  // The same signed text already passed against the same schema (the emission run
  // validates before recording and again before sending).
  if (xml == validadoXml_ && arquivoSchema == validadoSchema_) return;
  std::string erro;
  // Only a pass updates the cache; a failure leaves the last passing pair in place.
  if (engine.SSL().Validar(xml, arquivoSchema, erro)) {
    validadoXml_ = xml;
    validadoSchema_ = arquivoSchema;
    return;
  }

  // ExibirErroSchema chooses between the short message (number plus alerts) and the full one,
  // which adds the validator's error.
  erroValidacao_ = "Falha na validação dos dados da nota: " + std::to_string(nfe_.Ide.nNF) +
                   kQuebraDeLinha + alertas_;
  erroValidacaoCompleto_ = erroValidacao_ + kQuebraDeLinha + erro;
  throw EOrvikNFeException(Configuracoes().Geral().ExibirErroSchema() ? erroValidacaoCompleto_
                                                                       : erroValidacao_);
}

bool NotaFiscal::VerificarAssinatura() {
  std::string erro;
  if (Engine().SSL().VerificarAssinatura(XMLAssinado(), erro, "infNFe")) return true;
  // This overwrites any earlier schema message in erroValidacao_.
  erroValidacao_ =
      "Falha na validação da assinatura da nota: " + std::to_string(nfe_.Ide.nNF) + kQuebraDeLinha + erro;
  return false;
}

bool NotaFiscal::LerXML(const std::string& AXML) {
  // Resets the document to a default TNFe, so fields absent from the new XML do not keep values
  // from an earlier read.
  const TNFe limpa;
  nfe_.Assign(limpa);
  nfeR_.Leitor.Arquivo = AXML;
  const bool ok = nfeR_.LerXml();
  // The signature is checked on the text as written, only its encoding made UTF-8.
  SetXMLOriginal(TextoEmUTF8(AXML));
  return ok;
}

std::string NotaFiscal::CalcularNomeArquivoCompleto(const std::string& NomeArquivo,
                                                    const std::string& PathArquivo) {
  std::string nome = NomeArquivo;
  if (nome.empty()) {
    // The file takes the access key's name: 44 digits and letters, nothing else.
    const std::string id = NumID();
    if (id.size() != 44) throw EOrvikNFeException("ID Inválido. Impossível Salvar XML");
    nome = id + "-nfe.xml";
  }
  // A name that already contains a directory is returned as is, and PathArquivo is ignored.
  if (!DiretorioDe(nome).empty()) return nome;

  std::string path = PathArquivo;
  if (TrimText(path).empty()) {
    TArquivosConfNFe& arquivos = Configuracoes().Arquivos();
    // The emission date chooses the path only when EmissaoPathNFe is set; otherwise a default
    // DateTime is passed.
    const DateTime data = arquivos.EmissaoPathNFe() ? nfe_.Ide.dEmi : DateTime();
    path = arquivos.GetPathNFe(nfe_.Emit.CNPJCPF, nfe_.Ide.modelo, data);
  }
  return WithTrailingBackslash(path) + nome;
}

bool NotaFiscal::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo) {
  // Generates only when there is no text yet; otherwise it saves the existing text, which may
  // already be signed.
  if (xmlOriginal_.empty()) GerarXML();
  nomeArq_ = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
  return Engine().Gravar(nomeArq_, xmlOriginal_, "", true);
}

void NotaFiscal::Imprimir() {
  TOrvikNFeDANFEClass* danfe = Engine().DANFE();
  if (danfe == nullptr) throw EOrvikNFeException(kMsgSemDANFE);
  danfe->ImprimirDANFE(&nfe_);
}

void NotaFiscal::ImprimirPDF() {
  TOrvikNFeDANFEClass* danfe = Engine().DANFE();
  if (danfe == nullptr) throw EOrvikNFeException(kMsgSemDANFE);
  danfe->ImprimirDANFEPDF(&nfe_);
}

void NotaFiscal::Assign(const TPersistent& source) {
  const auto* outra = dynamic_cast<const NotaFiscal*>(&source);
  if (outra == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Copies the document, texts, messages and file name. The validation cache and the owning
  // collection stay this note's own.
  if (outra == this) return;
  nfe_.Assign(outra->nfe_);
  xmlAssinado_ = outra->xmlAssinado_;
  xmlOriginal_ = outra->xmlOriginal_;
  alertas_ = outra->alertas_;
  erroValidacao_ = outra->erroValidacao_;
  erroValidacaoCompleto_ = outra->erroValidacaoCompleto_;
  erroRegrasdeNegocios_ = outra->erroRegrasdeNegocios_;
  nomeArq_ = outra->nomeArq_;
}

// ---- TNotasFiscais ----------------------------------------------------------

TNotasFiscais::TNotasFiscais(TPersistent* AOwner) : orvikNFe_(dynamic_cast<TOrvikNFe*>(AOwner)) {
  // The collection requires an engine as owner; any other owner raises at construction.
  if (orvikNFe_ == nullptr) throw EOrvikNFeException("AOwner deve ser do tipo TOrvikNFe");
}

TNotasFiscais::~TNotasFiscais() = default;

TConfiguracoesNFe& TNotasFiscais::Configuracoes() const { return orvikNFe_->Configuracoes(); }

NotaFiscal& TNotasFiscais::Add() {
  itens_.push_back(std::make_unique<NotaFiscal>(*this));
  return *itens_.back();
}

NotaFiscal& TNotasFiscais::Insert(int Index) {
  // Insert accepts Index == Count, which appends, while Indice requires Index < Count.
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  auto pos = itens_.insert(itens_.begin() + Index, std::make_unique<NotaFiscal>(*this));
  return **pos;
}

std::size_t TNotasFiscais::Indice(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return static_cast<std::size_t>(Index);
}

NotaFiscal& TNotasFiscais::Items(int Index) { return *itens_[Indice(Index)]; }
const NotaFiscal& TNotasFiscais::Items(int Index) const { return *itens_[Indice(Index)]; }

void TNotasFiscais::SetItems(int Index, const NotaFiscal& Value) { Items(Index).Assign(Value); }

void TNotasFiscais::GerarNFe() {
  // These loops stop at the first exception, and earlier notes keep what they already produced.
  for (auto& nota : itens_) nota->GerarXML();
}

void TNotasFiscais::Assinar() {
  for (auto& nota : itens_) nota->Assinar();
}

void TNotasFiscais::Validar() {
  for (auto& nota : itens_) nota->Validar();
}

bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
  Erros.clear();
  // An empty list counts as failure, with its own message.
  if (itens_.empty()) {
    Erros = "Nenhuma NFe carregada";
    return false;
  }
  bool ok = true;
  // Checks every note without stopping early; each failure appends its message followed by CRLF.
  for (auto& nota : itens_) {
    if (!nota->VerificarAssinatura()) {
      ok = false;
      Erros += nota->ErroValidacao() + kQuebraDeLinha;
    }
  }
  return ok;
}

void TNotasFiscais::ExigirDANFE() const {
  if (orvikNFe_->DANFE() == nullptr) throw EOrvikNFeException(kMsgSemDANFE);
}

void TNotasFiscais::Imprimir() {
  ExigirDANFE();
  // A null argument makes the DANFE print the engine's whole list.
  orvikNFe_->DANFE()->ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirResumido() {
  ExigirDANFE();
  orvikNFe_->DANFE()->ImprimirDANFEResumido(nullptr);
}

void TNotasFiscais::ImprimirPDF() {
  ExigirDANFE();
  orvikNFe_->DANFE()->ImprimirDANFEPDF(nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF() {
  ExigirDANFE();
  orvikNFe_->DANFE()->ImprimirDANFEResumidoPDF(nullptr);
}

bool TNotasFiscais::GravarXML(const std::string& PathNomeArquivo) {
  // The path is split once, and every note receives the same name and directory. An empty name
  // gives each note its key-derived name. Saving stops at the first failure.
  const std::string diretorio = DiretorioDe(PathNomeArquivo);
  const std::string nome = NomeSemDiretorio(PathNomeArquivo);
  for (auto& nota : itens_) {
    if (!nota->GravarXML(nome, diretorio)) return false;
  }
  return true;
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
  // The note is added before reading, so a failed read still leaves it in the list.
  NotaFiscal& nota = Add();
  const bool ok = nota.LerXML(AXMLString);
  if (AGerarNFe) nota.GerarXML();
  return ok;
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
  // ConferirTamanhoArquivo runs before the file is opened.
  ConferirTamanhoArquivo(CaminhoArquivo);
  std::ifstream entrada(CaminhoArquivo, std::ios::binary);
  if (!entrada) throw EOrvikNFeException("Arquivo não encontrado: " + CaminhoArquivo);
  std::ostringstream texto;
  texto << entrada.rdbuf();
  const bool ok = LoadFromString(texto.str(), AGerarNFe);
  // The last item is the note just added, and the source path is recorded as its file name.
  Items(Count() - 1).SetNomeArq(CaminhoArquivo);
  return ok;
}

}  // namespace orvik
