// The security facade TDFeSSL, the base back end TDFeSSLClass and the text
// routines all back ends share (template, insertion, post-processing, subject).
#include "security/dfe_ssl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "fiscal/checks.h"
#include "fiscal/text.h"
#include "model/errors.h"
#include "security/dfe_capicom.h"
#include "security/dfe_openssl.h"
#include "security/openssl_util.h"

namespace orvik {

namespace {

constexpr const char* kDSigNS = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// Position of the leading "<?xml ... ?>" declaration, or npos.
std::pair<size_t, size_t> DeclarationSpan(const std::string& xml) {
  // Leading spaces, tabs, line breaks and the UTF-8 byte-order-mark bytes are skipped as a set, in
  // any order. The declaration must be the first thing after them.
  const size_t start = xml.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string::npos || xml.compare(start, 5, "<?xml") != 0)
    return {std::string::npos, 0};
  const size_t end = xml.find("?>", start);
  if (end == std::string::npos) return {std::string::npos, 0};
  // Returns start and length including "?>". Example: for `  <?xml version="1.0"?><a/>` the start
  // is 2 and the span ends after "?>".
  return {start, end + 2 - start};
}

std::string TimeKey() {
  const DateTimeParts p = DateTime::Now().Decode();
  char buffer[16];
  // Nine digits of the current time, hour to millisecond. Example: 14:05:09.123 gives "140509123",
  // which fits the 16-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%02d%02d%02d%03d", p.hour, p.minute, p.second,
                p.millisecond);
  return buffer;
}

std::string Encode(const std::string& bytes, TSSLHashOutput mode) {
  switch (mode) {
    case outHexa: return BytesToHex(bytes);
    case outBase64: return Base64Encode(bytes);
    // Binary output falls through and returns the digest bytes unchanged.
    case outBinary: break;
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- text routines

bool XmlEstaAssinado(const std::string& xml) {
  // Case-insensitive prefix match at every '<'. Because it is only a prefix, "<SignatureValue" or
  // "<signatures" also count. "<ds:Signature" and "</Signature" do not, because of the prefix and
  // slash.
  static constexpr std::string_view kTag = "<signature";
  for (size_t p = xml.find('<'); p != std::string::npos; p = xml.find('<', p + 1)) {
    // Once fewer bytes than the tag remain after a '<', no later '<' can fit it either, so the
    // search stops.
    if (xml.size() - p < kTag.size()) return false;
    size_t i = 1;
    while (i < kTag.size() &&
           std::tolower(static_cast<unsigned char>(xml[p + i])) == kTag[i])
      ++i;
    if (i == kTag.size()) return true;
  }
  return false;
}

std::string ExtrairURIReferencia(const std::string& ConteudoXML) {
  if (ConteudoXML.size() < 6) return {};
  // Takes the first "Id=" from index 5 on, and the text between the next two double quotes.
  // Example: `<infNFe Id="NFe35">` gives "NFe35". No "Id=" gives "". Single-quoted values are not
  // recognised, and a missing quote throws.
  const size_t id = ConteudoXML.find("Id=", 5);
  if (id == std::string::npos) return {};
  const size_t open = ConteudoXML.find('"', id + 2);
  if (open == std::string::npos) throw EOrvikDFeException("Não encontrei inicio do URI: aspas inicial");
  const size_t close = ConteudoXML.find('"', open + 1);
  if (close == std::string::npos) throw EOrvikDFeException("Não encontrei inicio do URI: aspas final");
  return ConteudoXML.substr(open + 1, close - open - 1);
}

std::string NormalizarXMLAssinado(const std::string& XMLAssinado,
                                  const std::string& CertificadoBase64) {
  std::string xml = XMLAssinado;
  // The declaration is dropped only when XmlIsUTF8 reports false. All CR and LF bytes are then
  // removed from the whole document.
  if (!XmlIsUTF8(xml, false)) {
    const auto [start, length] = DeclarationSpan(xml);
    if (start != std::string::npos) xml.erase(start, length);
  }
  std::erase(xml, '\n');
  std::erase(xml, '\r');

  // Only the last signature is processed, from its SignatureValue on.
  const size_t sigValue = xml.rfind("<SignatureValue>");
  if (sigValue == std::string::npos) return xml;
  const size_t firstCert = xml.find("<X509Certificate>", sigValue);
  if (firstCert != std::string::npos) {
    // With a certificate given, everything from the first X509Certificate content to the last
    // closing tag is replaced by it. Several certificates thus become a single element holding
    // CertificadoBase64.
    if (!CertificadoBase64.empty()) {
      const size_t lastEnd = xml.rfind("</X509Certificate>");
      if (lastEnd != std::string::npos && lastEnd > firstCert) {
        const size_t keep = firstCert + std::string("<X509Certificate>").size();
        xml = xml.substr(0, keep) + CertificadoBase64 + xml.substr(lastEnd);
      }
    } else {
      // Without one, the text from the first to the last opening X509Certificate tag is removed,
      // keeping only the last certificate element.
      const size_t lastCert = xml.rfind("<X509Certificate>");
      xml.erase(firstCert, lastCert - firstCert);
    }
  }
  // Spaces are stripped only between SignatureValue and the closing Signature tag, or to the end
  // when that tag is missing. Text elsewhere keeps its spaces.
  const size_t endSig = xml.find("</Signature>", sigValue);
  const size_t stop = endSig == std::string::npos ? xml.size() : endSig;
  std::string tail = xml.substr(sigValue, stop - sigValue);
  std::erase(tail, ' ');
  return xml.substr(0, sigValue) + tail + xml.substr(stop);
}

std::string RazaoSocialDoSubject(const std::string& subject) {
  // Returns the common name up to the first ':' after it, else the next ',', else the end.
  // Example: "C=BR, O=X, CN=EMPRESA LTDA:12345678000195" gives "EMPRESA LTDA".
  const size_t cn = subject.find("CN=");
  if (cn == std::string::npos) return {};
  const size_t start = cn + 3;
  size_t end = subject.find(':', start);
  if (end == std::string::npos) end = subject.find(',', start);
  if (end == std::string::npos) end = subject.size();
  return subject.substr(start, end - start);
}

std::string CNPJDoSubject(const std::string& subject) {
  const size_t cn = subject.find("CN=");
  if (cn == std::string::npos) return {};
  const size_t colon = subject.find(':', cn);
  if (colon == std::string::npos) return {};
  // Digits and, for an alphanumeric CNPJ, letters: up to the next attribute.
  std::string_view cnpj = std::string_view(subject).substr(colon + 1, 14);
  return CNPJCharacters(cnpj.substr(0, cnpj.find_first_of(",+")));
}

std::string EmbaralharSenha(const std::string& value, const std::string& key) {
  if (key.empty()) return value;
  std::string out = value;
  // XORs byte i-1 with the key byte at (i mod key length), with 0 meaning the last key byte. For a
  // two-byte key "ab", bytes 1, 2, 3 use a, b, a. A byte equal to its key byte is left as it is,
  // so none becomes zero. An empty key returns the value unchanged.
  for (size_t i = 1; i <= out.size(); ++i) {
    const size_t k = i % key.size();
    const char keyByte = key[(k == 0 ? key.size() : k) - 1];
    if (out[i - 1] != keyByte) out[i - 1] = static_cast<char>(out[i - 1] ^ keyByte);
  }
  return out;
}

// ---------------------------------------------------------------- TDFeSSLClass

TDFeSSLClass::TDFeSSLClass(TDFeSSL& dfeSSL) : FpDFeSSL(dfeSSL) {}

// Base back end with no certificate: every certificate query returns an empty or zero value, and
// the type defaults to tpcA1.
DateTime TDFeSSLClass::CertDataVenc() { return DateTime(); }
std::string TDFeSSLClass::CertNumeroSerie() { return {}; }
std::string TDFeSSLClass::CertSubjectName() { return {}; }
std::string TDFeSSLClass::CertRazaoSocial() { return {}; }
std::string TDFeSSLClass::CertCNPJ() { return {}; }
int TDFeSSLClass::HTTPResultCode() { return 0; }
int TDFeSSLClass::InternalErrorCode() { return 0; }
TSSLTipoCertificado TDFeSSLClass::CertTipo() { return tpcA1; }

std::string TDFeSSLClass::ElementoSignature(const std::string& URI, bool AddX509Data,
                                            const std::string& IdSignature) const {
  const std::string ns = kDSigNS;
  // IdSignature is inserted verbatim after the namespace attribute, so it must carry its own
  // leading space and attribute syntax, or be empty.
  std::string s = "<Signature xmlns=\"" + ns + "\"" + IdSignature + ">";
  s += "<SignedInfo>";
  s += "<CanonicalizationMethod Algorithm=\"" + std::string(kC14N) + "\" />";
  s += "<SignatureMethod Algorithm=\"" + ns + "rsa-sha1\" />";
  // A non-empty URI becomes a "#id" reference; an empty one leaves URI="".
  s += "<Reference URI=\"" + (URI.empty() ? std::string() : "#" + URI) + "\">";
  s += "<Transforms>";
  s += "<Transform Algorithm=\"" + ns + "enveloped-signature\" />";
  s += "<Transform Algorithm=\"" + std::string(kC14N) + "\" />";
  s += "</Transforms>";
  s += "<DigestMethod Algorithm=\"" + ns + "sha1\" />";
  // DigestValue, SignatureValue and X509Certificate are left empty for the signing back end to
  // fill. The algorithms are fixed to RSA-SHA1, SHA1 and inclusive C14N.
  s += "<DigestValue></DigestValue>";
  s += "</Reference>";
  s += "</SignedInfo>";
  s += "<SignatureValue></SignatureValue>";
  s += "<KeyInfo>";
  if (AddX509Data) s += "<X509Data><X509Certificate></X509Certificate></X509Data>";
  s += "</KeyInfo>";
  s += "</Signature>";
  return s;
}

std::string TDFeSSLClass::InserirElementoSignature(const std::string& ConteudoXML,
                                                   bool AddX509Data,
                                                   const std::string& docElement,
                                                   const std::string& IdSignature) const {
  // The reference URI comes from the first "Id=" in the whole content, not necessarily inside
  // docElement.
  const std::string uri = ExtrairURIReferencia(ConteudoXML);
  const std::string endTag = "</" + docElement + ">";
  // Uses the last closing tag of docElement. The result ends with that tag: any text after it is
  // not copied, and a missing tag throws.
  const size_t pos = ConteudoXML.rfind(endTag);
  if (pos == std::string::npos)
    throw EOrvikDFeException("Não encontrei final do elemento: " + endTag);
  return ConteudoXML.substr(0, pos) + ElementoSignature(uri, AddX509Data, IdSignature) + endTag;
}

// The base back end throws on signing, posting, validation, verification, hashing and selection.
// Certificate loading and unloading do nothing.
std::string TDFeSSLClass::Assinar(const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&, const std::string&) {
  throw EOrvikDFeException(ClassName() + ".Assinar, não implementado");
}

std::string TDFeSSLClass::Enviar(std::string&, const std::string&, const std::string&,
                                 const std::string&) {
  throw EOrvikDFeException(ClassName() + ".Enviar não implementado");
}

bool TDFeSSLClass::Validar(const std::string&, const std::string&, std::string&) {
  throw EOrvikDFeException("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLClass::VerificarAssinatura(const std::string&, std::string&, const std::string&,
                                       const std::string&, const std::string&) {
  throw EOrvikDFeException("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

std::string TDFeSSLClass::CalcHash(std::istream&, TSSLDgst, bool) {
  throw EOrvikDFeException("\"CalcHash\" não suportado em: " + ClassName());
}

void TDFeSSLClass::CarregarCertificado() {}
void TDFeSSLClass::DescarregarCertificado() {}

std::string TDFeSSLClass::SelecionarCertificado() {
  throw EOrvikDFeException("\"SelecionarCertificado\" não suportado em: " + ClassName());
}

// ---------------------------------------------------------------- TDFeSSL

TDFeSSL::TDFeSSL() { Clear(); }

TDFeSSL::~TDFeSSL() {
  // The back end unloads its certificate before the unique_ptr destroys it.
  if (sslClass_) sslClass_->DescarregarCertificado();
}

void TDFeSSL::Clear() {
  arquivoPFX_.clear();
  dadosPFX_.clear();
  numeroSerie_.clear();
  proxyHost_.clear();
  proxyPort_.clear();
  proxyUser_.clear();
  proxyPass_.clear();
  senha_.clear();
  senhaKey_.clear();
  nameSpaceURI_.clear();
  pastaCertificados_.clear();
  arquivoCA_.clear();
  pastaCA_.clear();
  arquivoCAAssinatura_.clear();
  pastaCAAssinatura_.clear();
  // Defaults after Clear: server verification on, HTTP certificate use on, timeout 5000, no
  // library.
  verificarServidor_ = true;
  sslLib_ = libNone;
  timeOut_ = 5000;
  useCertificateHTTP_ = true;
  // The old back end unloads before being replaced. sslLib_ is libNone to match the base class, so
  // a later SetSSLLib(libNone) keeps it.
  if (sslClass_) sslClass_->DescarregarCertificado();
  sslClass_ = std::make_unique<TDFeSSLClass>(*this);
}

void TDFeSSL::SetSSLLib(TSSLLib value) {
  // Setting the same library keeps the current back end and its loaded certificate.
  if (value == sslLib_) return;
  if (sslClass_) sslClass_->DescarregarCertificado();
  sslClass_.reset();
  switch (value) {
    case libOpenSSL: sslClass_ = std::make_unique<TDFeOpenSSL>(*this); break;
    case libCapicom: sslClass_ = std::make_unique<TDFeCapicom>(*this); break;
    case libCapicomDelphiSoap: sslClass_ = std::make_unique<TDFeCapicomDelphiSoap>(*this); break;
    // Any other value, libNone included, selects the base class, whose signing and posting throw.
    default: sslClass_ = std::make_unique<TDFeSSLClass>(*this); break;
  }
  sslLib_ = value;
}

void TDFeSSL::SetArquivoPFX(const std::string& value) {
  if (value == arquivoPFX_) return;
  arquivoPFX_ = value;
  // DadosPFX is cleared so the next load reads the new file instead of earlier bytes.
  dadosPFX_.clear();
  DescarregarCertificado();
}

void TDFeSSL::SetDadosPFX(const std::string& value) {
  if (value == dadosPFX_) return;
  dadosPFX_ = value;
  DescarregarCertificado();
}

void TDFeSSL::SetNumeroSerie(const std::string& value) {
  if (value == numeroSerie_) return;
  // Upper-cases, removes every space and trims. Example: " 1a 2b " becomes "1A2B". The early
  // return compares the raw value, so a differently written equal serial still unloads the
  // certificate.
  std::string normal = AsciiUpper(value);
  std::erase(normal, ' ');
  numeroSerie_ = TrimText(normal);
  DescarregarCertificado();
}

// Undoes the XOR with the stored key; applying it twice returns the original password.
std::string TDFeSSL::Senha() const { return EmbaralharSenha(senha_, senhaKey_); }

void TDFeSSL::SetSenha(const std::string& value) {
  // Scrambling the new value with the current key and comparing avoids unloading when the same
  // password is set again. After Clear the key is empty, so the first call always proceeds.
  if (!senhaKey_.empty() && EmbaralharSenha(value, senhaKey_) == senha_) return;
  // Each change draws a new key from the clock, so the stored bytes differ between runs.
  senhaKey_ = TimeKey();
  senha_ = EmbaralharSenha(value, senhaKey_);
  DescarregarCertificado();
}

void TDFeSSL::SetPastaCertificados(const std::string& value) {
  if (value == pastaCertificados_) return;
  pastaCertificados_ = value;
  DescarregarCertificado();
}

// Lookup order: the explicit folder, ORVIK_CERTIFICADOS, then XDG_DATA_HOME/orvik/certificados,
// then HOME/.local/share/orvik/certificados. Without HOME the last path starts at "/".
std::string TDFeSSL::PastaCertificadosEfetiva() const {
  if (!pastaCertificados_.empty()) return pastaCertificados_;
  if (const char* env = std::getenv("ORVIK_CERTIFICADOS"); env != nullptr && *env != '\0')
    return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return std::string(xdg) + "/orvik/certificados";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/orvik/certificados";
}

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces,
                             const std::string& IdSignature) {
  std::string declaration;
  // The original declaration is captured only when XmlIsUTF8 reports true. It runs from the first
  // "<?" to the next "?>".
  if (XmlIsUTF8(ConteudoXML, false)) {
    const size_t start = ConteudoXML.find("<?");
    const size_t end = start == std::string::npos ? start : ConteudoXML.find("?>", start);
    if (end != std::string::npos) declaration = ConteudoXML.substr(start, end + 2 - start);
  }

  if (antesDeAssinar_) {
    std::string copy = ConteudoXML;
    antesDeAssinar_(copy, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
    // A hook that changes its copy replaces signing entirely: that text is returned and the back
    // end is never called.
    if (copy != ConteudoXML) return copy;
  }

  std::string signedXml = sslClass_->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                             SelectionNamespaces, IdSignature);
  // If the signed output's leading declaration differs from the captured one, it is replaced by
  // the original text.
  if (!declaration.empty()) {
    const auto [start, length] = DeclarationSpan(signedXml);
    if (start != std::string::npos && signedXml.compare(start, length, declaration) != 0)
      signedXml.replace(start, length, declaration);
  }
  return signedXml;
}

std::string TDFeSSL::Enviar(std::string& ConteudoXML, const std::string& URL,
                            const std::string& SoapAction, const std::string& MimeType) {
  return sslClass_->Enviar(ConteudoXML, URL, SoapAction, MimeType);
}

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                      std::string& MsgErro) {
  MsgErro.clear();
  if (ArqSchema.empty()) throw EOrvikDFeException("Arquivo de Schema não especificado");
  struct stat st {};
  // The schema must be an existing regular file before the back end is asked to validate.
  if (::stat(ArqSchema.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EOrvikDFeException("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
  return sslClass_->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement,
                                  const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces) {
  MsgErro.clear();
  return sslClass_->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                        SelectionNamespaces);
}

std::string TDFeSSL::CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assinar) {
  if (AStream == nullptr) throw EOrvikDFeException("Stream inválido");
  // Clears stream flags, then seeks to the end to measure. An empty stream, or a failed tellg
  // returning -1, throws before hashing. The stream is rewound so the back end reads from the
  // start.
  AStream->clear();
  AStream->seekg(0, std::ios::end);
  const auto size = AStream->tellg();
  if (size <= 0) throw EOrvikDFeException("Stream vazio");
  AStream->seekg(0);
  return Encode(sslClass_->CalcHash(*AStream, Digest, Assinar), ModoSaida);
}

std::string TDFeSSL::CalcHash(const std::string& BinaryString, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assinar) {
  std::istringstream stream(BinaryString);
  return CalcHash(&stream, Digest, ModoSaida, Assinar);
}

std::string TDFeSSL::CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assinar) {
  std::string text;
  // Every line, the last included, is followed by CRLF. Example: {"a","b"} hashes "a\r\nb\r\n".
  for (const auto& line : AStringList) text += line + "\r\n";
  return CalcHash(text, Digest, ModoSaida, Assinar);
}

std::string TDFeSSL::AssinarTextoRSASHA1(const std::string& Texto) {
  // SHA1 with Assinar set, so the back end signs with the private key; the result is Base64.
  return CalcHash(Texto, dgstSHA1, outBase64, true);
}

std::string TDFeSSL::CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                                     TSSLHashOutput ModoSaida, bool Assinar) {
  // Opened in binary mode so the bytes are hashed unchanged.
  std::ifstream stream(NomeArquivo, std::ios::binary);
  if (!stream) throw EOrvikDFeException("Não foi possível abrir o arquivo: " + NomeArquivo);
  return CalcHash(&stream, Digest, ModoSaida, Assinar);
}

void TDFeSSL::CarregarCertificado() { sslClass_->CarregarCertificado(); }

void TDFeSSL::DescarregarCertificado() {
  if (sslClass_) sslClass_->DescarregarCertificado();
}

std::string TDFeSSL::SelecionarCertificado() {
  const std::string serial = sslClass_->SelecionarCertificado();
  // A certificate is loaded only when the back end returns a non-empty serial.
  if (!serial.empty()) CarregarCertificado();
  return serial;
}

void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
  const std::string documento = CNPJCharacters(CNPJDocumento);
  // Either CNPJ with other than 14 characters skips the check silently. Only the document's CNPJ
  // is checked for validity.
  if (documento.size() != 14) return;
  const std::string certificado = CNPJCharacters(CertCNPJ());
  if (certificado.size() != 14) return;
  if (!IsValidCNPJ(documento)) throw EOrvikDFeException("Erro CNPJ Documento: CNPJ inválido.");
  // Only the first 8 characters must match. Example: 12345678000195 and 12345678000276 pass.
  if (documento.compare(0, 8, certificado, 0, 8) != 0)
    throw EOrvikDFeException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

}  // namespace orvik
