// The authority simulator's behaviour: SOAP 1.2 envelope handling, the status,
// lot authorisation, receipt and key consultation services of layouts 3.10 and 4.00,
// the judgement of each document, the state file and the test scenarios (events and
// voiding are in eventos.cpp). Driven by sefaz-simulador and its tests.
#include "simulador.h"
#include "simulador_interno.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "security/c_handles.h"
#include "security/certificado.h"
#include "security/openssl_util.h"
#include "security/xml_security.h"

namespace orvik::simulador {

using net::THttpReply;
using net::THttpRequestInfo;
using namespace interno;

namespace {

// The SOAP 1.2 envelope namespace. Envelope, Header and Body are looked up only in it. A root
// named Envelope in any other namespace gets the VersionMismatch fault.
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
// Namespace prefix of nfeDadosMsg. What follows it must name the same service as the request path.
// EnvelopeResposta appends the service name to it to build the namespace of the answer.
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
// Byte limit on the lot as received. It bounds the serialised uncompressed lot (214) and the
// Base64 text of a compressed one (214, checked before decoding).
constexpr std::size_t kLimiteLote = 512000;
// Bound on the text a compressed lot may inflate to: 16 × 512000 = 8192000 bytes. Anything larger
// is answered with 244, like a broken gzip stream.
constexpr std::size_t kLimiteDescompactado = 16 * kLimiteLote;

// ServicoPorNome returns the first entry whose name matches case-insensitively, and the entries'
// names differ even ignoring case, so each pointer stands for one service. Several names share a
// type: NfeAutorizacao and NfeRecepcao2 both dispatch to Autorizacao. The entries answering in
// nfeResultMsg are the 4.00 operations.
constexpr TDefinicao kServicos[] = {
    {"NfeStatusServico2", TTipoServico::Status, "nfeStatusServicoNF2Result"},
    {"NfeStatusServico", TTipoServico::Status, "nfeStatusServicoNFResult"},
    {"NfeAutorizacao", TTipoServico::Autorizacao, "nfeAutorizacaoLoteResult"},
    {"NfeRetAutorizacao", TTipoServico::RetAutorizacao, "nfeRetAutorizacaoLoteResult"},
    {"NfeRecepcao2", TTipoServico::Autorizacao, "nfeRecepcaoLote2Result"},
    {"NfeRetRecepcao2", TTipoServico::RetAutorizacao, "nfeRetRecepcao2Result"},
    {"NfeConsulta2", TTipoServico::Consulta, "nfeConsultaNF2Result"},
    {"RecepcaoEvento", TTipoServico::Evento, "nfeRecepcaoEventoResult", kVersaoEvento},
    {"NfeInutilizacao2", TTipoServico::Inutilizacao, "nfeInutilizacaoNF2Result"},
    {"NfeInutilizacao", TTipoServico::Inutilizacao, "nfeInutilizacaoNFResult"},
    {"NFeStatusServico4", TTipoServico::Status, "nfeResultMsg", kVersao400, true},
    {"NFeAutorizacao4", TTipoServico::Autorizacao, "nfeResultMsg", kVersao400, true},
    {"NFeRetAutorizacao4", TTipoServico::RetAutorizacao, "nfeResultMsg", kVersao400, true},
    {"NFeConsultaProtocolo4", TTipoServico::Consulta, "nfeResultMsg", kVersao400, true},
    {"NFeRecepcaoEvento4", TTipoServico::Evento, "nfeResultMsg", kVersaoEvento, true},
    {"NFeInutilizacao4", TTipoServico::Inutilizacao, "nfeResultMsg", kVersao400, true},
};

// Addresses of 4.00 services whose last segment is not the operation's name.
constexpr std::pair<const char*, const char*> kOutrosNomes[] = {
    {"NfeConsulta4", "NFeConsultaProtocolo4"},
    {"RecepcaoEvento4", "NFeRecepcaoEvento4"},
};

// Returns a pointer into kServicos, or nullptr when nothing matches. Callers compare these
// pointers to tell whether two names denote the same service. For example, "nfeconsulta4" is first
// mapped to "NFeConsultaProtocolo4" and then found.
const TDefinicao* ServicoPorNome(std::string nome) {
  // The alias is swapped in before the table lookup, so an address-only name resolves to the same
  // entry as the operation's own name.
  for (const auto& [outro, operacao] : kOutrosNomes)
    if (AsciiLower(outro) == AsciiLower(nome)) nome = operacao;
  for (const auto& s : kServicos)
    if (AsciiLower(s.nome) == AsciiLower(nome)) return &s;
  return nullptr;
}

// Service named by the last segment of the path ("/ws/NfeAutorizacao.asmx").
const TDefinicao* ServicoDoCaminho(std::string alvo) {
  // Drops the query string. When there is no '?', find returns npos and substr keeps the whole
  // target.
  alvo = alvo.substr(0, alvo.find('?'));
  // With no '/' at all, rfind gives npos, and npos + 1 wraps to 0, so the whole remainder is taken
  // as the name.
  std::string ultimo = alvo.substr(alvo.rfind('/') + 1);
  // The suffix is matched case-insensitively. For example, "/ws/NfeAutorizacao.ASMX?wsdl" becomes
  // "NfeAutorizacao".
  if (AsciiLower(ultimo).ends_with(".asmx")) ultimo.resize(ultimo.size() - 5);
  return ServicoPorNome(ultimo);
}

}  // namespace

namespace interno {

// Escapes only '&', '<' and '>', which is enough for element content. Quotes are left as they are,
// so the result must not be placed inside an attribute value.
std::string Escapar(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the value is escaped. The element name is inserted as given, so callers pass fixed names
// only.
std::string Tag(const std::string& nome, const std::string& valor) {
  return "<" + nome + ">" + Escapar(valor) + "</" + nome + ">";
}

// Zero-pads to the width, then keeps the rightmost digits. Longer values are therefore cut on the
// left: Digitos(7, 2) is "07" and Digitos(123456, 4) is "3456". This keeps receipts and protocols
// at a fixed length.
std::string Digitos(long long valor, int largura) {
  std::string s = std::to_string(valor);
  if (static_cast<int>(s.size()) < largura) s.insert(0, static_cast<std::size_t>(largura) - s.size(), '0');
  // After padding, s.size() is at least largura, so the start offset never underflows.
  return s.substr(s.size() - static_cast<std::size_t>(largura));
}

// Accepts plain decimal digits only: no sign, no spaces, at most 9 characters, so std::stoi cannot
// overflow. "007" yields 7. On a range failure valor has already been written but false is
// returned, so callers must rely on the result, not on valor.
bool Inteiro(const std::string& texto, int& valor, int minimo, int maximo) {
  if (texto.empty() || texto.size() > 9 || texto.find_first_not_of("0123456789") != std::string::npos)
    return false;
  valor = std::stoi(texto);
  return valor >= minimo && valor <= maximo;
}

// --- libxml2 helpers -------------------------------------------------------

XmlDocPtr Ler(const std::string& xml) {
  // Parses from memory as UTF-8. XML_PARSE_NONET stops the parser from fetching external entities
  // over the network, and the error and warning flags keep libxml2 from printing. The result is
  // null when the context cannot be made or the text is not well-formed, and every caller checks
  // it before taking the root.
  XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  if (!ctxt) return nullptr;
  // The length is narrowed to int. Request bodies reach here unbounded, while lots are limited by
  // kLimiteLote only after parsing.
  return XmlDocPtr(xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr,
                                     "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Compares the local name. A null ns accepts any namespace, or none. With ns given, an element
// without a namespace does not match.
bool Nome(const xmlNode* node, const char* nome, const char* ns) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
  if (xmlStrcmp(node->name, BAD_CAST nome) != 0) return false;
  // node->ns is checked for null before href is read, because an unqualified element has no
  // namespace record.
  return ns == nullptr || (node->ns != nullptr && xmlStrcmp(node->ns->href, BAD_CAST ns) == 0);
}

// Skips text, comment and other non-element children, such as the whitespace between the Body tag
// and nfeDadosMsg.
xmlNode* PrimeiroElemento(xmlNode* pai) {
  for (xmlNode* n = pai != nullptr ? pai->children : nullptr; n != nullptr; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return n;
  return nullptr;
}

// Looks at direct children only. A null parent yields nullptr, which lets lookups such as
// Filho(Filho(raiz, "a"), "b") be chained without null checks.
xmlNode* Filho(xmlNode* pai, const char* nome, const char* ns) {
  for (xmlNode* n = pai != nullptr ? pai->children : nullptr; n != nullptr; n = n->next)
    if (Nome(n, nome, ns)) return n;
  return nullptr;
}

// Collects every direct child with the name, in document order and in any namespace. Autorizacao
// uses it to take each NFe of a lot.
std::vector<xmlNode*> Filhos(xmlNode* pai, const char* nome) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = pai != nullptr ? pai->children : nullptr; n != nullptr; n = n->next)
    if (Nome(n, nome)) out.push_back(n);
  return out;
}

// A depth-first, pre-order search below pai, excluding pai itself, so the first match in document
// order wins. With one Signature per document, this reaches its DigestValue and X509Certificate at
// any depth.
xmlNode* Descendente(xmlNode* pai, const char* nome) {
  for (xmlNode* n = pai != nullptr ? pai->children : nullptr; n != nullptr; n = n->next) {
    if (Nome(n, nome)) return n;
    // The child's subtree is searched before its following siblings, which is what gives document
    // order.
    if (xmlNode* achado = Descendente(n, nome)) return achado;
  }
  return nullptr;
}

// xmlNodeGetContent concatenates the text of the node and all its descendants. Leaf elements are
// the useful case, and both a null node and a missing content give "".
std::string Texto(xmlNode* node) {
  if (node == nullptr) return {};
  XmlCharPtr content(xmlNodeGetContent(node));
  return content ? reinterpret_cast<const char*>(content.get()) : "";
}

// Returns "" both for an absent attribute and for an empty one. Callers such as Julgar and
// Autorizacao treat the two alike.
std::string Atributo(xmlNode* node, const char* nome) {
  if (node == nullptr) return {};
  XmlCharPtr value(xmlGetProp(node, BAD_CAST nome));
  return value ? reinterpret_cast<const char*>(value.get()) : "";
}

// The element as a document of its own: namespaces declared by its ancestors
// and used inside it are declared on it, nothing else of the ancestors is kept.
std::string Isolar(xmlNode* node) {
  // Copies the element recursively into a fresh document and serialises only it, without an XML
  // declaration. The isolated text is what gets schema-validated and signature-checked,
  // independently of the surrounding envelope.
  XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* copia = xmlDocCopyNode(node, doc.get(), 1);
  if (copia == nullptr) return {};
  xmlDocSetRootElement(doc.get(), copia);
  xmlBuffer* buffer = xmlBufferCreate();
  // Level 0 and format 0 dump the copy without added indentation, so whitespace inside the element
  // is kept as received. Signature digests depend on that.
  xmlNodeDump(buffer, doc.get(), copia, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

}  // namespace interno

namespace {

// Left-pads with zeros and, unlike Digitos, never truncates. Preencher("123", 9) is "000000123",
// and a text longer than the width is returned unchanged, so an oversized field makes the composed
// key differ from the Id.
std::string Preencher(const std::string& digitos, std::size_t largura) {
  return digitos.size() >= largura ? digitos : std::string(largura - digitos.size(), '0') + digitos;
}

// --- certificates ----------------------------------------------------------

X509Ptr LerCertificado(const std::string& der) {
  // d2i_X509 parses the DER bytes and yields null on anything that is not a certificate. Empty
  // input is refused up front.
  if (der.empty()) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

// CNPJ of an ICP-Brasil certificate (DER): the one after ':' in the common name,
// else the otherName 2.16.76.1.3.3, letters kept; "" when neither holds one.
std::string interno::CNPJDoCertificado(const std::string& der) {
  // Parses the DER once and hands the X509 object to the library function of the same name. An
  // absent or unparsable certificate gives "", and callers then skip the CNPJ comparisons that
  // need it.
  X509Ptr cert = LerCertificado(der);
  return cert ? orvik::CNPJDoCertificado(cert.get()) : "";
}

// The CNPJ base: its first 8 characters, or the whole string when shorter. Julgar compares it
// between the transmitter, the issuer and the signing certificate.
std::string interno::Raiz(const std::string& cnpj) { return cnpj.substr(0, 8); }

namespace {

// Returns "" when the digest fails. JulgarQRCode treats that as 464. The digest is hexadecimal
// text from BytesToHex, which the callers compare against the upper-cased hash from the QR code.
std::string Sha1Hex(const std::string& dados) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_Digest(dados.data(), dados.size(), digest, &tamanho, EVP_sha1(), nullptr) != 1) return {};
  return BytesToHex(std::string(reinterpret_cast<const char*>(digest), tamanho));
}

// True when assinatura (Base64) is the RSA-SHA1 signature of texto by the key of
// the certificate in the document's Signature/X509Certificate.
bool AssinaturaDoEmitenteConfere(xmlNode* raiz, const std::string& texto, const std::string& assinatura) {
  // Takes the first X509Certificate anywhere under raiz, decodes both it and the signature from
  // Base64, and verifies with SHA-1 over texto's exact bytes. A missing certificate, an
  // undecodable signature or a key that cannot be extracted all give false.
  X509Ptr cert = LerCertificado(Base64Decode(Texto(Descendente(raiz, "X509Certificate"))));
  const std::string bytes = Base64Decode(assinatura);
  if (!cert || bytes.empty()) return false;
  EvpPkeyPtr chave(X509_get_pubkey(cert.get()));
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify returns 1 only for a matching signature. Any other result, including errors,
  // counts as a mismatch.
  return chave && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, chave.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
}

// The buyer's part of an offline QR code of version 3: "1|CNPJ", "2|CPF", "3|"
// for a foreign id, "|" for a buyer not identified.
std::string DestinatarioQRCode(xmlNode* dest) {
  // CNPJ is tested before CPF, and a null dest falls through every Filho to "|".
  if (xmlNode* cnpj = Filho(dest, "CNPJ")) return "1|" + Texto(cnpj);
  if (xmlNode* cpf = Filho(dest, "CPF")) return "2|" + Texto(cpf);
  if (Filho(dest, "idEstrangeiro") != nullptr) return "3|";
  return "|";
}

// std::getline drops an empty last field, which the extra element restores. "a|b|" gives {"a",
// "b", ""}, "a||b" gives {"a", "", "b"}, and "" gives no fields at all.
std::vector<std::string> Separar(const std::string& texto, char separador) {
  std::vector<std::string> partes;
  std::istringstream in(texto);
  for (std::string parte; std::getline(in, parte, separador);) partes.push_back(parte);
  // The trailing field matters because the QR code's last field is the hash or signature, and the
  // code before it is cut at the last '|'.
  if (!texto.empty() && texto.back() == separador) partes.emplace_back();
  return partes;
}

// Rejection code of the QR code of an NFC-e 4.00 (raiz: its NFe element), 0 when
// sound. Its parameters are recomputed from the document: version 2 ends with the
// SHA-1 of them followed by the company's CSC (checked when the CSC is known),
// version 3 offline with their RSA-SHA1 signature by the issuer's certificate.
int JulgarQRCode400(xmlNode* raiz, const std::string& chNFe, const TConfiguracaoSimulador& config) {
  // Checks run in a fixed order: 394 (no QR code), 396 (no p= parameter or empty key), 397 (other
  // key), 398 (version not 2 or 3, or fewer than three fields), then 464 or 462 on the recomputed
  // parameters.
  const std::string qrCode = TrimText(Texto(Filho(Filho(raiz, "infNFeSupl"), "qrCode")));
  if (qrCode.empty()) return 394;
  std::size_t inicio = qrCode.find("?p=");
  if (inicio == std::string::npos) inicio = qrCode.find("&p=");
  if (inicio == std::string::npos) return 396;
  const std::string parametros = qrCode.substr(inicio + 3);
  const std::vector<std::string> p = Separar(parametros, '|');
  // Separar yields no fields for an empty text, so p[0] is tested only after p.empty().
  if (p.empty() || p[0].empty()) return 396;
  if (p[0] != chNFe) return 397;
  // From here on at least three fields exist, so p[1], p.back() and p[p.size() - 2] are in range.
  if (p.size() < 3 || (p[1] != "2" && p[1] != "3")) return 398;

  xmlNode* infNFe = Filho(raiz, "infNFe");
  xmlNode* ide = Filho(infNFe, "ide");
  const bool offline = Texto(Filho(ide, "tpEmis")) == "9";
  // The parameters rebuilt from the document itself: key, QR version and the document's tpAmb.
  // Only a value the document backs is accepted.
  std::string esperado = chNFe + "|" + p[1] + "|" + Texto(Filho(ide, "tpAmb"));
  if (offline) {
    // Characters 9 and 10 of dhEmi are the day in "YYYY-MM-DD…". A shorter dhEmi contributes an
    // empty field, so the parameters still keep their count of separators.
    const std::string dhEmi = Texto(Filho(ide, "dhEmi"));
    esperado += "|" + (dhEmi.size() >= 10 ? dhEmi.substr(8, 2) : "") + "|" +
                Texto(Filho(Filho(Filho(infNFe, "total"), "ICMSTot"), "vNF"));
  }
  // What the QR code carries before its hash or signature.
  const std::string informado = parametros.substr(0, parametros.rfind('|'));
  // Version 3 has no CSC. Online, the parameters carry no hash or signature and must equal the
  // rebuilt text as a whole. Offline, the buyer part is added and the last field must be the
  // issuer's signature over exactly that text.
  if (p[1] == "3") {
    if (!offline) return parametros == esperado ? 0 : 464;
    esperado += "|" + DestinatarioQRCode(Filho(infNFe, "dest"));
    return informado == esperado && AssinaturaDoEmitenteConfere(raiz, esperado, p.back()) ? 0 : 464;
  }
  // Offline version 2 also carries the DigestValue text as it appears in the document, taken
  // character by character into lower-case hex, not its decoded bytes.
  if (offline) esperado += "|" + AsciiLower(BytesToHex(Texto(Descendente(raiz, "DigestValue"))));
  // The CSC identifier is the second-to-last field, just before the hash. With only three fields
  // it coincides with p[1].
  const std::string idToken = p[p.size() - 2];
  // With no CSC configured, only the parameters up to the identifier are compared; the hash itself
  // cannot be checked.
  if (config.csc.empty()) return informado == esperado + "|" + idToken ? 0 : 464;
  int id = -1;
  // The identifier is compared numerically with id-csc (462 on mismatch). It then enters the
  // expected text in its plain decimal form, so a zero-padded identifier passes here but fails the
  // comparison below with 464.
  if (!Inteiro(idToken, id, 0, 999999) || id != config.idCSC) return 462;
  esperado += "|" + std::to_string(config.idCSC);
  // The expected hash is the SHA-1 of the rebuilt parameters with the CSC appended. For example,
  // the online text "KEY|2|1|5" with CSC "X" is hashed as "KEY|2|1|5X". The informed hash is
  // upper-cased before comparing.
  return informado == esperado && AsciiUpper(p.back()) == Sha1Hex(esperado + config.csc) ? 0 : 464;
}

// The text of a gzip member of at most limite bytes; false when it is none.
bool Descompactar(const std::string& gzip, std::string& texto, std::size_t limite) {
  // texto is appended to, not cleared, so callers pass it empty. Only the first gzip member is
  // read: once it ends, the rest of the input is ignored.
  z_stream z{};
  // 16 + MAX_WBITS makes zlib require a gzip header and trailer, so raw deflate or zlib streams
  // are refused.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  z.avail_in = static_cast<uInt>(gzip.size());
  int rc = Z_OK;
  // Inflates in 16 KiB steps. It stops at the stream's end, on any error, or on Z_BUF_ERROR when
  // the input runs out early. It also stops once the text passes the limit, so at most one step
  // beyond the limit is ever held.
  while (rc == Z_OK && texto.size() <= limite) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    texto.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  // Truncated input ends with Z_BUF_ERROR, not Z_STREAM_END, so it counts as a failure just like
  // corrupt data or oversize.
  return rc == Z_STREAM_END && texto.size() <= limite;
}

// --- SOAP ------------------------------------------------------------------

// 3.10 answers repeat the header; 4.00 answers have none.
std::string EnvelopeResposta(const TDefinicao& servico, int cUF, const std::string& ret) {
  // The response namespace is the WSDL prefix plus the service's table name, as the request's
  // nfeDadosMsg carried. The 3.10 header's cUF is written unpadded, with std::to_string.
  const std::string ns = std::string(kWsdl) + servico.nome;
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
         "<soap:Envelope xmlns:soap=\"" + kSoap12 +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
         (Leiaute400(servico) ? ""
                              : "<soap:Header><nfeCabecMsg xmlns=\"" + ns + "\"><cUF>" + std::to_string(cUF) +
                                    "</cUF><versaoDados>" + servico.versao + "</versaoDados></nfeCabecMsg></soap:Header>") +
         "<soap:Body><" + servico.resultado + " xmlns=\"" + ns + "\">" + ret + "</" +
         servico.resultado + "></soap:Body></soap:Envelope>";
}

// Builds a SOAP 1.2 fault whose Value is "soap:" plus the code given ("Sender", "Receiver" or
// "VersionMismatch" here). The reason text is escaped, because it can carry a namespace taken from
// the request.
THttpReply Fault(const std::string& codigo, const std::string& texto) {
  THttpReply reply;
  reply.status = 500;  // as the .asmx services answer every fault
  reply.body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
               "<soap:Envelope xmlns:soap=\"" + kSoap12 + "\"><soap:Body><soap:Fault>"
               "<soap:Code><soap:Value>soap:" + codigo + "</soap:Value></soap:Code>"
               "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" + Escapar(texto) +
               "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
  return reply;
}

// Plain-text replies for the control endpoint and for requests refused before any SOAP parsing.
THttpReply TextoSimples(int status, const std::string& texto) {
  return THttpReply{status, "text/plain; charset=utf-8", texto};
}

}  // namespace

// Codes under which a document receives a protocol number and is recorded in protocolados_:
// authorisations (100, 150) and denials (110, 301–303). Rejected documents get neither, so the
// same key may be sent again.
bool interno::CodigoComProtocolo(int cStat) {
  return cStat == 100 || cStat == 110 || cStat == 150 || cStat == 301 || cStat == 302 || cStat == 303;
}

// Scenarios that shape the judgement of an authorisation lot. They are consumed in Autorizacao,
// once per lot. The other scenarios, except Autorizar, act on the transport and are consumed in
// AtenderSoap.
bool interno::EhCenarioDeDocumento(TTipoCenario t) {
  return t == TTipoCenario::Denegar || t == TTipoCenario::Rejeitar || t == TTipoCenario::RejeitarLote;
}

namespace {

struct TNomeCenario {
  const char* nome;
  TTipoCenario tipo;
};
// Names accepted by the "cenario" option, matched exactly and case-sensitively.
constexpr TNomeCenario kCenarios[] = {
    {"autorizar", TTipoCenario::Autorizar},   {"denegar", TTipoCenario::Denegar},
    {"rejeitar", TTipoCenario::Rejeitar},     {"rejeitar-lote", TTipoCenario::RejeitarLote},
    {"http500", TTipoCenario::Http500},       {"http500-processado", TTipoCenario::Http500Processado},
    {"lento", TTipoCenario::Lento},
    {"truncado", TTipoCenario::Truncado},     {"interrompido", TTipoCenario::Interrompido},
    {"malformado", TTipoCenario::Malformado},
};

}  // namespace

// Published reason text for each code the simulator sends. It is used both in the answers and in
// the log lines, so the two always agree.
std::string MotivoPublicado(int cStat) {
  switch (cStat) {
    case 100: return "Autorizado o uso da NF-e";
    case 101: return "Cancelamento de NF-e homologado";
    case 102: return "Inutilização de número homologado";
    case 103: return "Lote recebido com sucesso";
    case 104: return "Lote processado";
    case 105: return "Lote em processamento";
    case 106: return "Lote não localizado";
    case 107: return "Serviço em Operação";
    case 108: return "Serviço Paralisado Momentaneamente (curto prazo)";
    case 109: return "Serviço Paralisado sem Previsão";
    case 110: return "Uso Denegado : Irregularidade fiscal do emitente";
    case 128: return "Lote de Evento Processado";
    case 135: return "Evento registrado e vinculado a NF-e";
    case 150: return "Autorizado o uso da NF-e, autorização fora de prazo";
    case 151: return "Cancelamento de NF-e homologado fora de prazo";
    case 155: return "Cancelamento homologado fora de prazo";
    case 204: return "Rejeição: Duplicidade de NF-e";
    case 205: return "Rejeição: NF-e está denegada na base de dados da SEFAZ";
    case 206: return "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ";
    case 207: return "Rejeição: CNPJ do emitente inválido";
    case 213: return "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital";
    case 214: return "Rejeição: Tamanho da mensagem excedeu o limite estabelecido";
    case 215: return "Rejeição: Falha no schema XML";
    case 217: return "Rejeição: NF-e não consta na base de dados da SEFAZ";
    case 218: return "Rejeição: NF-e já está cancelada na base de dados da SEFAZ";
    case 222: return "Rejeição: Protocolo de Autorização de Uso difere do cadastrado";
    case 223: return "Rejeição: CNPJ do transmissor do lote difere do CNPJ do transmissor da consulta";
    case 224: return "Rejeição: A faixa inicial é maior que a faixa final";
    case 225: return "Rejeição: Falha no Schema XML do lote de NFe";
    case 239: return "Rejeição: Cabeçalho - Versão do arquivo XML não suportada";
    case 240: return "Rejeição: Cancelamento/Inutilização - Irregularidade Fiscal do Emitente";
    case 241: return "Rejeição: Um número da faixa já foi utilizado";
    case 244: return "Rejeição: Falha na descompactação da área de dados";
    case 236: return "Rejeição: Chave de Acesso com dígito verificador inválido";
    case 252: return "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
    case 253: return "Rejeição: Digito Verificador da chave de acesso composta inválida";
    case 256: return "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ";
    case 297: return "Rejeição: Assinatura difere do calculado";
    case 301: return "Uso Denegado : Irregularidade fiscal do emitente";
    case 302: return "Uso Denegado : Irregularidade fiscal do destinatário";
    case 303: return "Uso Denegado : Destinatário não habilitado a operar na UF";
    case 394: return "Rejeição: Nota Fiscal sem a informação do QR-Code";
    case 396: return "Rejeição: Parâmetro do QR-Code inexistente (chAcesso)";
    case 397: return "Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal (chAcesso)";
    case 398: return "Rejeição: Parâmetro nVersao do QR-Code difere do previsto";
    case 409: return "Rejeição: Campo cUF inexistente no elemento nfeCabecMsg do SOAP Header";
    case 410: return "Rejeição: UF informada no campo cUF não é atendida pelo Web Service";
    case 411: return "Rejeição: Campo versaoDados inexistente no elemento nfeCabecMsg do SOAP Header";
    case 452: return "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e (indSinc=1)";
    case 453: return "Rejeição: Ano de inutilização não pode ser superior ao Ano atual";
    case 454: return "Rejeição: Ano de inutilização não pode ser inferior a 2006";
    case 462: return "Rejeição: Código Identificador do CSC no QR-Code não cadastrado na SEFAZ";
    case 464: return "Rejeição: Código de Hash no QR-Code difere do calculado";
    case 491: return "Rejeição: O tpEvento informado inválido";
    case 492: return "Rejeição: O verEvento informado inválido";
    case 493: return "Rejeição: Evento não atende o Schema XML específico";
    case 501: return "Rejeição: Prazo de cancelamento superior ao previsto na Legislação";
    case 502:
      return "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
             "correspondentes";
    case 539: return "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso";
    case 572:
      return "Rejeição: Erro Atributo ID do evento não corresponde a concatenação dos campos "
             "(“ID” + tpEvento + chNFe + nSeqEvento)";
    case 573: return "Rejeição: Duplicidade de Evento";
    case 574: return "Rejeição: O autor do evento diverge do emissor da NF-e";
    case 594: return "Rejeição: O número de sequencia do evento informado é maior que o permitido";
    case 999: return "Rejeição: Erro não catalogado";
    // xMotivo may not be empty: a code without a known text gets the generic one.
    default: return "Rejeição: Erro não catalogado";
  }
}

// Folder compiled in through the SIMULADOR_SCHEMAS_PADRAO macro. It is used when no "schemas"
// option was given.
std::string PastaSchemasPadrao() { return SIMULADOR_SCHEMAS_PADRAO; }

// Sets one option. Every branch checks the value before assigning, so when false is returned
// config is left untouched and erro says why. AplicarControle relies on this to apply a batch to a
// copy.
bool AplicarOpcao(TConfiguracaoSimulador& config, const std::string& nome, const std::string& valor,
                  std::string& erro) {
  const auto invalido = [&] {
    erro = "valor inválido para " + nome + ": \"" + valor + "\"";
    return false;
  };
  int n = 0;
  if (nome == "ambiente") {
    if (!Inteiro(valor, n, 1, 2)) return invalido();
    config.ambiente = n;
  } else if (nome == "schemas") {
    config.pastaSchemas = valor;
  } else if (nome == "schemas400") {
    config.pastaSchemas400 = valor;
  } else if (nome == "fuso") {
    // Offset as "±HH:MM" with hours 0–12 and minutes 0–59, for example "-03:00". Agora reads the
    // sign and the two-digit parts at fixed positions, so it depends on this exact form.
    int h = 0, m = 0;
    if (valor.size() != 6 || (valor[0] != '-' && valor[0] != '+') || valor[3] != ':' ||
        !Inteiro(valor.substr(1, 2), h, 0, 12) || !Inteiro(valor.substr(4, 2), m, 0, 59))
      return invalido();
    config.fuso = valor;
  } else if (nome == "tmed") {
    if (!Inteiro(valor, n, 0, 9999)) return invalido();
    config.tMed = n;
  } else if (nome == "processamento") {
    if (!Inteiro(valor, n, 1, 1000000)) return invalido();
    config.processamento = n;
  } else if (nome == "cenario") {
    const auto it = std::find_if(std::begin(kCenarios), std::end(kCenarios),
                                 [&](const TNomeCenario& c) { return valor == c.nome; });
    if (it == std::end(kCenarios)) return invalido();
    config.cenario.tipo = it->tipo;
  } else if (nome == "codigo") {
    // 100–999. The option cannot set 0, which is the value Autorizacao and Julgar read as "none
    // given" before falling back to 999 or 110.
    if (!Inteiro(valor, n, 100, 999)) return invalido();
    config.cenario.codigo = n;
  } else if (nome == "motivo") {
    if (valor.empty() || valor.size() > 255) return invalido();
    config.cenario.motivo = valor;
  } else if (nome == "atraso") {
    if (!Inteiro(valor, n, 0, 600000)) return invalido();
    config.cenario.atrasoMs = n;
  } else if (nome == "servico") {
    // One service or several, separated by commas.
    std::istringstream lista(valor);
    // Each comma-separated name must resolve, aliases included. An empty piece, as in "a,,b",
    // resolves to nothing and is refused. An empty value yields no pieces and is stored as is;
    // CenarioAtivo then applies the scenario to every service.
    for (std::string nomeServico; std::getline(lista, nomeServico, ',');)
      if (ServicoPorNome(nomeServico) == nullptr) return invalido();
    // std::getline drops a final empty piece, so a trailing comma would otherwise slip through.
    if (!valor.empty() && valor.back() == ',') return invalido();
    config.cenario.servico = valor;
  } else if (nome == "vezes") {
    // A count of 0 means unlimited: the constructor and AplicarControle turn it into restantes_ =
    // -1.
    if (!Inteiro(valor, n, 0, 1000000)) return invalido();
    config.cenario.vezes = n;
  } else if (nome == "estado") {
    if (valor.empty()) return invalido();
    config.arquivoEstado = valor;
  } else if (nome == "exigir-qrcode") {
    if (valor != "0" && valor != "1") return invalido();
    config.exigirQRCode = valor == "1";
  } else if (nome == "csc") {
    if (valor.empty() || valor.size() > 36) return invalido();
    config.csc = valor;
  } else if (nome == "id-csc") {
    if (!Inteiro(valor, n, 0, 999999)) return invalido();
    config.idCSC = n;
  } else if (nome == "sincrono-lote-unico") {
    if (valor != "0" && valor != "1") return invalido();
    config.sincronoLoteUnico = valor == "1";
  } else if (nome == "prazo-cancelamento") {
    if (!Inteiro(valor, n, 0, 1000000)) return invalido();
    config.prazoCancelamento = n;
  } else if (nome == "prazo-cancelamento-nfce") {
    if (!Inteiro(valor, n, 0, 1000000)) return invalido();
    config.prazoCancelamentoNFCe = n;
  } else if (nome == "cancelamento-fora-prazo") {
    if (valor != "0" && valor != "1") return invalido();
    config.cancelamentoForaPrazo = valor == "1";
  } else if (nome == "inalcancavel") {
    if (!Inteiro(valor, n, 0, 1000000)) return invalido();
    config.inalcancavel = n;
  } else if (nome == "avancar-relogio") {
    if (!Inteiro(valor, n, 0, 10000000)) return invalido();
    config.avancoRelogio = n;
  } else {
    erro = "opção desconhecida: " + nome;
    return false;
  }
  return true;
}

// Checks that depend on several options together. It runs after every option of a batch has been
// applied, so the order of the options does not matter.
bool ConfiguracaoCoerente(const TConfiguracaoSimulador& config, std::string& erro) {
  if (config.exigirQRCode && config.csc.empty()) {
    erro = "exigir-qrcode=1 requer o CSC (csc)";
    return false;
  }
  return true;
}

// An explicit schemas400 folder wins. Otherwise the 4.00 package is looked for as a sibling
// "PL_010_V1.30" of the 3.10 folder. For example, "/opt/xsd/v310/" loses its slash and becomes
// "/opt/xsd/PL_010_V1.30", and a folder with no '/' becomes "./PL_010_V1.30".
std::string PastaSchemas400(const TConfiguracaoSimulador& config) {
  if (!config.pastaSchemas400.empty()) return config.pastaSchemas400;
  std::string pasta = config.pastaSchemas.empty() ? PastaSchemasPadrao() : config.pastaSchemas;
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  const std::size_t barra = pasta.rfind('/');
  // For "/" the slash is at position 0, and the result is "/PL_010_V1.30".
  return (barra == std::string::npos ? std::string(".") : pasta.substr(0, barra)) + "/PL_010_V1.30";
}

// The order matters: both schema folders are resolved before anything compiles against them. The
// scenario and reachability counters are armed from the options. The state file is read last, and
// it may replace the seed and sequence or throw on a bad file.
TSimuladorSefaz::TSimuladorSefaz(TConfiguracaoSimulador config) : config_(std::move(config)) {
  if (config_.pastaSchemas.empty()) config_.pastaSchemas = PastaSchemasPadrao();
  config_.pastaSchemas400 = PastaSchemas400(config_);
  // restantes_ counts the requests the scenario still applies to; -1 means no limit, and 0 turns
  // the scenario off (see CenarioAtivo).
  restantes_ = config_.cenario.vezes > 0 ? config_.cenario.vezes : -1;
  inalcancaveis_ = config_.inalcancavel;
  // The seed is the seconds since the epoch modulo 10^7, so receipts and protocols from separate
  // runs without a state file differ.
  semente_ = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count() % 10000000;
  IniciarBibliotecasXml();
  // The schemas are compiled (and kept by ValidarComSchema) before the first
  // request, so that no answer waits for a compile: a loaded machine would
  // otherwise push the first answer past the client's time-out.
  for (const char* arquivo : {"consStatServ_v3.10.xsd", "enviNFe_v3.10.xsd", "consReciNFe_v3.10.xsd",
                               "consSitNFe_v3.10.xsd", "inutNFe_v3.10.xsd"}) {
    std::string erro;
    // "<compilar/>" fails validation. The call is made only for its effect of compiling and
    // keeping the schema, so erro is discarded.
    ValidarComSchema("<compilar/>", Schema(arquivo), erro, TEstiloMensagens::OpenSSL);
  }
  for (const char* arquivo : {"consStatServ_v4.00.xsd", "enviNFe_v4.00.xsd", "consReciNFe_v4.00.xsd",
                               "consSitNFe_v4.00.xsd", "envEvento_v1.00.xsd", "e110110_v1.00.xsd",
                               "e110111_v1.00.xsd", "e110112_v1.00.xsd", "inutNFe_v4.00.xsd"}) {
    std::string erro;
    ValidarComSchema("<compilar/>", Schema400(arquivo), erro, TEstiloMensagens::OpenSSL);
  }
  // Loaded after the schemas, so a broken state file throws only once the heavy setup is done. No
  // lock is taken here because the object is still being built.
  CarregarEstado();
}

// --- state file ------------------------------------------------------------
//
// Text, one record per line, fields separated by tabs:
//   orvik-sefaz-simulador-estado 1
//   sequencia <seed> <sequence>
//   lote <nRec> <dhRecbto> <CNPJ of the transmitter> <queries> <queries until processed>
//   doc <nRec> <chNFe> <cUF> <cStat> <nProt> <digVal> <dhRecbto> <xMotivo>
//   evento <chNFe> <tpEvento> <nSeqEvento> <cStat> <evento in Base64> <retEvento in Base64>
//   inut <CNPJ> <model> <series> <first> <last> <year> <nProt> <dhRecbto>
// Documents follow their lot. The protocols held are the documents with a
// protocol code: each key receives one at most. Events follow in order of arrival.

namespace {

// The first line of the file must equal this text exactly, or CarregarEstado refuses the whole
// file.
constexpr const char* kCabecalhoEstado = "orvik-sefaz-simulador-estado 1";

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and "" gives one empty
// field. c[0] therefore always exists for the checks in CarregarEstado.
std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> campos;
  std::size_t inicio = 0;
  for (;;) {
    const std::size_t tab = linha.find('\t', inicio);
    campos.push_back(linha.substr(inicio, tab - inicio));
    if (tab == std::string::npos) return campos;
    inicio = tab + 1;
  }
}

// A field holds no tab nor line break.
std::string Campo(std::string texto) {
  // Tabs and line breaks become spaces, so each record stays one line with a fixed number of
  // fields. A reason text containing a tab is therefore saved with a space in its place.
  std::replace_if(texto.begin(), texto.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return texto;
}

// Digits only, and at most 18 of them, so std::stoll cannot overflow. Anything else throws
// std::invalid_argument, which CarregarEstado reports as an invalid line.
long long Numero(const std::string& texto) {
  if (texto.empty() || texto.size() > 18 || texto.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(texto);
  return std::stoll(texto);
}

}  // namespace

// Rebuilds lots, protocols, events, voided ranges and the number sequence from the file that
// GravarEstado writes. Any line that does not match its record's shape aborts the start with the
// file name and line number.
void TSimuladorSefaz::CarregarEstado() {
  if (config_.arquivoEstado.empty()) return;
  std::ifstream arquivo(config_.arquivoEstado, std::ios::binary);
  if (!arquivo) {
    // A missing file is not an error: the simulator starts empty, and the file is created at the
    // first GravarEstado.
    if (errno == ENOENT) return;  // a new state
    throw std::runtime_error("arquivo de estado ilegível: " + config_.arquivoEstado);
  }
  std::string linha;
  int numeroLinha = 1;
  const auto invalido = [&] {
    return std::runtime_error("arquivo de estado inválido: " + config_.arquivoEstado + ", linha " +
                              std::to_string(numeroLinha));
  };
  if (!std::getline(arquivo, linha) || linha != kCabecalhoEstado) throw invalido();
  // The lot most recently read. A doc record is accepted only when its receipt names this very
  // lot, so documents must follow their own lot line.
  TLote* lote = nullptr;
  while (std::getline(arquivo, linha)) {
    ++numeroLinha;
    const std::vector<std::string> c = Campos(linha);
    try {
      // Restoring the seed and sequence lets new receipts and protocols continue after the saved
      // ones instead of repeating them.
      if (c[0] == "sequencia" && c.size() == 3) {
        semente_ = Numero(c[1]);
        sequencia_ = Numero(c[2]);
      } else if (c[0] == "lote" && c.size() == 6 && c[1].size() == 15 && Numero(c[1]) >= 0 &&
                 !lotes_.contains(c[1])) {
        lote = &lotes_[c[1]];
        lote->dhRecbto = c[2];
        lote->cnpjTransmissor = c[3];
        lote->consultas = static_cast<int>(Numero(c[4]));
        lote->processamento = static_cast<int>(Numero(c[5]));
      } else if (c[0] == "doc" && c.size() == 9 && lote != nullptr && lotes_.contains(c[1]) &&
                 &lotes_[c[1]] == lote && IsAccessKeyForm(c[2])) {
        TDocumentoJulgado d;
        d.chNFe = c[2];
        d.cUF = static_cast<int>(Numero(c[3]));
        d.cStat = static_cast<int>(Numero(c[4]));
        d.nProt = c[5];
        d.digVal = c[6];
        d.dhRecbto = c[7];
        d.xMotivo = c[8];
        lote->documentos.push_back(d);
        // The protocol indexes protocolados_ and numeros_ are not stored. They are rebuilt here
        // from the saved documents that hold a protocol code.
        if (CodigoComProtocolo(d.cStat)) Protocolar(d, c[1]);
      } else if (c[0] == "evento" && c.size() == 7 && IsAccessKeyForm(c[1])) {
        TEventoRegistrado e{c[1], static_cast<int>(Numero(c[2])), static_cast<int>(Numero(c[3])),
                            static_cast<int>(Numero(c[4])), Base64Decode(c[5]), Base64Decode(c[6])};
        if (e.evento.empty() || e.retEvento.empty()) throw invalido();
        eventos_[e.chNFe].push_back(e);
      } else if (c[0] == "inut" && c.size() == 9) {
        inutilizadas_.push_back({c[1], static_cast<int>(Numero(c[2])), static_cast<int>(Numero(c[3])), Numero(c[4]),
                                 Numero(c[5]), static_cast<int>(Numero(c[6])), c[7], c[8]});
      } else {
        throw invalido();
      }
    } catch (const std::invalid_argument&) {
      throw invalido();
    } catch (const std::out_of_range&) {
      throw invalido();
    }
  }
}

// Written to a temporary file beside it, flushed to disk and renamed over it,
// so a kill leaves the old state or the new one, never a mix.
void TSimuladorSefaz::GravarEstado() const {
  // Rewrites the whole state on each call. Autorizacao and RetAutorizacao call it while holding
  // the mutex. A failure is only logged: the answer still goes out, and the state in memory stays
  // ahead of the file.
  if (config_.arquivoEstado.empty()) return;
  std::string texto = std::string(kCabecalhoEstado) + "\n";
  texto += "sequencia\t" + std::to_string(semente_) + "\t" + std::to_string(sequencia_) + "\n";
  for (const auto& [nRec, lote] : lotes_) {
    texto += "lote\t" + nRec + "\t" + Campo(lote.dhRecbto) + "\t" + Campo(lote.cnpjTransmissor) + "\t" +
             std::to_string(lote.consultas) + "\t" + std::to_string(lote.processamento) + "\n";
    for (const auto& d : lote.documentos)
      texto += "doc\t" + nRec + "\t" + Campo(d.chNFe) + "\t" + std::to_string(d.cUF) + "\t" +
               std::to_string(d.cStat) + "\t" + Campo(d.nProt) + "\t" + Campo(d.digVal) + "\t" +
               Campo(d.dhRecbto) + "\t" + Campo(d.xMotivo) + "\n";
  }
  for (const auto& [chNFe, eventos] : eventos_)
    for (const auto& e : eventos)
      texto += "evento\t" + Campo(chNFe) + "\t" + std::to_string(e.tpEvento) + "\t" + std::to_string(e.nSeqEvento) +
               "\t" + std::to_string(e.cStat) + "\t" + Base64Encode(e.evento) + "\t" + Base64Encode(e.retEvento) +
               "\n";
  for (const auto& f : inutilizadas_)
    texto += "inut\t" + Campo(f.cnpj) + "\t" + std::to_string(f.modelo) + "\t" + std::to_string(f.serie) + "\t" +
             std::to_string(f.inicio) + "\t" + std::to_string(f.fim) + "\t" + std::to_string(f.ano) + "\t" +
             Campo(f.nProt) + "\t" + Campo(f.dhRecbto) + "\n";
  const std::string temporario = config_.arquivoEstado + ".tmp";
  // O_TRUNC discards a temporary left behind by an earlier failed write. Mode 0600 limits the file
  // to its owner.
  const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // Loops over partial writes and retries after EINTR. A zero-byte write or any other error ends
  // the loop with ok false.
  for (std::size_t escrito = 0; ok && escrito < texto.size();) {
    const ssize_t n = ::write(fd, texto.data() + escrito, texto.size() - escrito);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) escrito += static_cast<std::size_t>(n);
  }
  // fsync before rename means the new name never points at data that is not yet on disk.
  ok = ok && ::fsync(fd) == 0;
  // The descriptor is closed even after a failed write, but a failed close alone also counts as a
  // failure.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  // rename replaces the old file in one step, since the temporary sits in the same folder.
  ok = ok && std::rename(temporario.c_str(), config_.arquivoEstado.c_str()) == 0;
  if (!ok) {
    Registrar("falha ao gravar o estado em " + config_.arquivoEstado + ": " + std::strerror(errno));
    ::unlink(temporario.c_str());
  }
}

// Both indexes are keyed from the document. protocolados_ uses the full key and replaces any
// earlier entry. numeros_ uses the 28 characters after cUF and year-month: CNPJ or CPF (14), model
// (2), series (3) and number (9). That lets Julgar spot the same number under a different key
// (539).
void TSimuladorSefaz::Protocolar(const TDocumentoJulgado& documento, const std::string& nRec) {
  protocolados_[documento.chNFe] = TProtocolado{documento, nRec};
  numeros_[documento.chNFe.substr(6, 28)] = documento.chNFe;
}

// Counts taken under the mutex, for tests that inspect the simulator while it serves.
std::size_t TSimuladorSefaz::Lotes() const {
  std::lock_guard lock(mutex_);
  return lotes_.size();
}

std::size_t TSimuladorSefaz::Protocolados() const {
  std::lock_guard lock(mutex_);
  return protocolados_.size();
}

std::string TSimuladorSefaz::Schema(const std::string& arquivo) const {
  return config_.pastaSchemas + "/" + arquivo;
}

std::string TSimuladorSefaz::Schema400(const std::string& arquivo) const {
  return config_.pastaSchemas400 + "/" + arquivo;
}

// Log is optional. Without it, messages are dropped.
void TSimuladorSefaz::Registrar(const std::string& linha) const {
  if (Log) Log(linha);
}

// Real time plus the configured advance in minutes. For example, avancar-relogio=1440 puts every
// time stamp one day ahead.
long long TSimuladorSefaz::Instante() const {
  return static_cast<long long>(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())) +
         config_.avancoRelogio * 60LL;
}

// Applies the offset to the epoch seconds and formats with gmtime_r, so the digits show wall time
// at that offset. For example, 12:00 UTC with "-03:00" is written "…T09:00:00-03:00". Both the
// offset's sign and its digits are read at fixed positions.
std::string TSimuladorSefaz::Agora() const {
  const int sinal = config_.fuso[0] == '-' ? -1 : 1;
  const int minutos = sinal * (std::stoi(config_.fuso.substr(1, 2)) * 60 + std::stoi(config_.fuso.substr(4, 2)));
  const std::time_t t = static_cast<std::time_t>(Instante()) + minutos * 60;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text + config_.fuso;
}

// Receipt: state code, authorizer type 1 and a 12-digit sequence.
std::string TSimuladorSefaz::NovoRecibo(int cUF) {
  // The sequence is shared with NovoProtocolo and incremented first. For example, with seed
  // 1234567 and sequence 0, cUF 35 gives 1234567 × 10000 + 1 = 12345670001, padded to
  // "351012345670001": 15 digits, the length RetAutorizacao and CarregarEstado require. Protocols
  // likewise run to 15 characters: "1", cUF, the last two digits of the year, and 10 digits.
  return Digitos(cUF, 2) + "1" + Digitos(semente_ * 10000 + ++sequencia_, 12);
}

// Protocol: authorizer type 1, state code, year and a 10-digit sequence.
std::string TSimuladorSefaz::NovoProtocolo(int cUF) {
  // Appended, not "1" + ...: GCC 12 reports a false -Wrestrict for that in Release.
  return std::string("1").append(Digitos(cUF, 2)).append(Agora(), 2, 2).append(
      Digitos(semente_ * 1000 + ++sequencia_, 10));
}

// The caller must hold the mutex. restantes_ 0 means the scenario is used up, and -1 means
// unlimited. Names are compared through ServicoPorNome pointers, so an alias or a different case
// in the list still matches the request's service. Only a call with consumir spends one use.
bool TSimuladorSefaz::CenarioAtivo(const std::string& servico, bool consumir) {
  if (restantes_ == 0) return false;
  if (!config_.cenario.servico.empty()) {
    const TDefinicao* alvo = ServicoPorNome(servico);
    bool nomeado = false;
    std::istringstream lista(config_.cenario.servico);
    for (std::string nome; !nomeado && std::getline(lista, nome, ',');) nomeado = ServicoPorNome(nome) == alvo;
    if (!nomeado) return false;
  }
  if (consumir && restantes_ > 0) --restantes_;
  return true;
}

// All or nothing: the lines are applied to a copy and committed only when every option is valid
// and the result is coherent. Blank lines and '#' lines are skipped, and a value may itself
// contain '='. Giving any scenario option resets the whole scenario first, so "codigo=204" alone
// also clears the previous scenario type.
bool TSimuladorSefaz::AplicarControle(const std::string& texto, std::string& erro) {
  std::lock_guard lock(mutex_);
  TConfiguracaoSimulador novo = config_;
  std::istringstream linhas(texto);
  std::string linha;
  bool cenarioDado = false;
  std::vector<std::pair<std::string, std::string>> pares;
  while (std::getline(linhas, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (linha.empty() || linha[0] == '#') continue;
    const std::size_t igual = linha.find('=');
    if (igual == std::string::npos) {
      erro = "linha sem '=': " + linha;
      return false;
    }
    const std::string nome = linha.substr(0, igual);
    // These options name files or folders already loaded at start-up, so they are refused at run
    // time.
    if (nome == "schemas" || nome == "schemas400" || nome == "estado") {
      erro = "opção só aceita na linha de comando: " + nome;
      return false;
    }
    cenarioDado = cenarioDado || nome == "cenario" || nome == "codigo" || nome == "motivo" ||
                  nome == "atraso" || nome == "servico" || nome == "vezes";
    pares.emplace_back(nome, linha.substr(igual + 1));
  }
  if (cenarioDado) novo.cenario = TCenario{};
  for (const auto& [nome, valor] : pares)
    if (!AplicarOpcao(novo, nome, valor, erro)) return false;
  if (!ConfiguracaoCoerente(novo, erro)) return false;
  config_ = novo;
  // The scenario's count is re-armed only when the scenario was given, and the refusal counter
  // only when "inalcancavel" was among the lines. Unrelated controls leave both counts running.
  if (cenarioDado) restantes_ = config_.cenario.vezes > 0 ? config_.cenario.vezes : -1;
  for (const auto& par : pares)
    if (par.first == "inalcancavel") inalcancaveis_ = config_.inalcancavel;
  return true;
}

// Each true answer spends one of the configured refusals and logs the remainder. Once they run
// out, connections are accepted again.
bool TSimuladorSefaz::RecusarConexao() {
  std::lock_guard lock(mutex_);
  if (inalcancaveis_ <= 0) return false;
  --inalcancaveis_;
  Registrar("conexão fechada antes do TLS (inalcançável; restam " + std::to_string(inalcancaveis_) + ")");
  return true;
}

// Returns a copy, so the caller can read it without holding the mutex.
std::map<std::string, int> TSimuladorSefaz::Contagem() const {
  std::lock_guard lock(mutex_);
  return contagem_;
}

// The query is ignored for routing. Only the exact path "/controle" reaches the control endpoint,
// and everything else is treated as SOAP.
THttpReply TSimuladorSefaz::Atender(const THttpRequestInfo& request) {
  const std::string caminho = request.target.substr(0, request.target.find('?'));
  if (caminho == "/controle") return AtenderControle(request);
  return AtenderSoap(request);
}

// A GET, or a request of any method with a blank body, lists the request count per service as
// "name=n" lines. A body sent by anything but POST gets 405.
THttpReply TSimuladorSefaz::AtenderControle(const THttpRequestInfo& request) {
  if (request.method == "GET" || request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::string out;
    for (const auto& [servico, n] : Contagem()) out += servico + "=" + std::to_string(n) + "\n";
    return TextoSimples(200, out);
  }
  if (request.method != "POST") return TextoSimples(405, "use GET ou POST\n");
  std::string erro;
  if (!AplicarControle(request.body, erro)) {
    Registrar("controle recusado: " + erro);
    return TextoSimples(400, erro + "\n");
  }
  Registrar("controle: " + request.body);
  return TextoSimples(200, "OK\n");
}

// Method and Content-Type are checked before the lock. After that the mutex is held for the whole
// request, including the service's work and GravarEstado, so SOAP requests are handled one at a
// time. Envelope faults are returned before the request is counted.
THttpReply TSimuladorSefaz::AtenderSoap(const THttpRequestInfo& request) {
  if (request.method != "POST") return TextoSimples(405, "Somente POST\n");
  if (!AsciiLower(request.Header("Content-Type")).starts_with("application/soap+xml"))
    return TextoSimples(415, "Content-Type deve ser application/soap+xml (SOAP 1.2)\n");

  std::lock_guard lock(mutex_);
  TPedido pedido;
  // The path may name no known service (for example "/"). The namespace then decides on its own.
  const TDefinicao* doCaminho = ServicoDoCaminho(request.target);

  XmlDocPtr envelope = Ler(request.body);
  xmlNode* raiz = envelope ? xmlDocGetRootElement(envelope.get()) : nullptr;
  if (raiz == nullptr) {
    Registrar("mensagem SOAP ilegível em " + request.target);
    return Fault("Sender", "Mensagem SOAP mal formada");
  }
  // Only a root called Envelope in another namespace is a version mismatch. Any other root falls
  // to the Sender fault below.
  if (Nome(raiz, "Envelope") && !Nome(raiz, "Envelope", kSoap12))
    return Fault("VersionMismatch", "Somente SOAP 1.2 é aceito");
  xmlNode* corpo = Filho(raiz, "Body", kSoap12);
  xmlNode* dadosMsg = PrimeiroElemento(corpo);
  pedido.compactado = Nome(dadosMsg, "nfeDadosMsgZip");
  // The namespace is required because the service is read from its href.
  if (!Nome(raiz, "Envelope", kSoap12) || !(Nome(dadosMsg, "nfeDadosMsg") || pedido.compactado) ||
      dadosMsg->ns == nullptr) {
    Registrar("envelope sem nfeDadosMsg em " + request.target);
    return Fault("Sender", "Envelope SOAP 1.2 sem o elemento nfeDadosMsg");
  }
  const std::string ns = reinterpret_cast<const char*>(dadosMsg->ns->href);
  const TDefinicao* doNamespace =
      ns.starts_with(kWsdl) ? ServicoPorNome(ns.substr(std::string(kWsdl).size())) : nullptr;
  pedido.servico = doCaminho != nullptr ? doCaminho : doNamespace;
  // When both the path and the namespace name a service, they must be the same table entry. For
  // example, "/ws/NfeConsulta4.asmx" with namespace ".../wsdl/NFeConsultaProtocolo4" passes,
  // because the alias resolves to the same entry.
  if (pedido.servico == nullptr || doNamespace != pedido.servico) {
    Registrar("serviço não reconhecido: " + request.target + " " + ns);
    return Fault("Sender", "Serviço não reconhecido para o namespace " + ns);
  }
  const TDefinicao& servico = *pedido.servico;
  // A compressed lot is accepted only by the 4.00 authorisation service.
  if (pedido.compactado && (!Leiaute400(servico) || servico.tipo != TTipoServico::Autorizacao)) {
    Registrar("nfeDadosMsgZip recusado em " + std::string(servico.nome));
    return Fault("Sender", "nfeDadosMsgZip só é aceito por NFeAutorizacao4");
  }
  // Counted before header checks and scenarios, so requests answered with a header code or a
  // scenario fault still appear in the control listing.
  ++contagem_[servico.nome];

  if (Leiaute400(servico)) {
    // No header: the lot may come gzip-compressed in Base64.
    if (!pedido.compactado) {
      if (xmlNode* dados = PrimeiroElemento(dadosMsg)) pedido.dados = Isolar(dados);
    } else if (const std::string texto = TrimText(Texto(dadosMsg)); texto.size() > kLimiteLote) {
      pedido.cStatCabecalho = 214;
    } else if (!Descompactar(Base64Decode(texto), pedido.dados, kLimiteDescompactado)) {
      pedido.cStatCabecalho = 244;
    }
    // With no SOAP header, the state code for the answer is read from the message itself.
    UFDaMensagem(pedido);
  } else {
    // The 3.10 header yields the first problem found: 409 (no cUF), 410 (cUF not a known state),
    // 411 (no versaoDados), or 239 (a version other than the service's). The body is still
    // isolated so the service can answer with that code.
    xmlNode* cabecalho = Filho(Filho(raiz, "Header", kSoap12), "nfeCabecMsg");
    xmlNode* cUF = Filho(cabecalho, "cUF");
    xmlNode* versaoDados = Filho(cabecalho, "versaoDados");
    int uf = 0;
    if (cUF == nullptr) {
      pedido.cStatCabecalho = 409;
    } else if (!Inteiro(Texto(cUF), uf, 0, 99) || !IsValidUFCode(uf)) {
      pedido.cStatCabecalho = 410;
    } else {
      pedido.cUF = uf;
      if (versaoDados == nullptr) pedido.cStatCabecalho = 411;
      else if (Texto(versaoDados) != servico.versao) pedido.cStatCabecalho = 239;
    }
    if (xmlNode* dados = PrimeiroElemento(dadosMsg)) pedido.dados = Isolar(dados);
  }

  const TTipoCenario cenario = config_.cenario.tipo;
  // Only transport scenarios are consumed here, once per request of a targeted service. Document
  // scenarios wait for Autorizacao, and Autorizar consumes nothing.
  const bool falhaDeTransporte = !EhCenarioDeDocumento(cenario) && cenario != TTipoCenario::Autorizar &&
                                 CenarioAtivo(servico.nome, true);
  // This fault comes before any processing, so no lot, protocol or state change results.
  if (falhaDeTransporte && cenario == TTipoCenario::Http500) {
    Registrar(std::string(servico.nome) + " HTTP 500 (cenário)");
    return Fault("Receiver", "Server was unable to process request.");
  }

  // "" when the client sent no certificate or it carries no CNPJ. The services then skip the
  // comparisons that need it.
  const std::string cnpjTransmissor = CNPJDoCertificado(request.clientCertificateDer);
  pedido.cnpjTransmissor = cnpjTransmissor;
  std::string ret;
  switch (servico.tipo) {
    case TTipoServico::Status: ret = StatusServico(pedido); break;
    case TTipoServico::Autorizacao: ret = Autorizacao(pedido, cnpjTransmissor); break;
    case TTipoServico::RetAutorizacao: ret = RetAutorizacao(pedido, cnpjTransmissor); break;
    case TTipoServico::Consulta: ret = ConsultaSituacao(pedido); break;
    case TTipoServico::Evento: ret = RecepcaoEvento(pedido); break;
    case TTipoServico::Inutilizacao: ret = Inutilizacao(pedido); break;
  }

  THttpReply reply;
  reply.body = EnvelopeResposta(servico, pedido.cUF, ret);
  // The remaining scenarios run after the service has processed the request and saved any new
  // state, so the client sees a failure for work that did take place.
  if (!falhaDeTransporte) return reply;
  switch (cenario) {
    case TTipoCenario::Http500Processado:
      Registrar(std::string(servico.nome) + " HTTP 500 após o processamento (cenário)");
      return Fault("Receiver", "Server was unable to process request.");
    case TTipoCenario::Lento:
      reply.delay = std::chrono::milliseconds(config_.cenario.atrasoMs);
      Registrar(std::string(servico.nome) + " resposta atrasada " + std::to_string(config_.cenario.atrasoMs) +
                " ms (cenário)");
      break;
    case TTipoCenario::Truncado:
      // Truncado cuts the body itself in half, while Interrompido keeps the whole body and sets
      // sendOnlyBytes to half its length.
      reply.body.resize(reply.body.size() / 2);
      Registrar(std::string(servico.nome) + " resposta truncada (cenário)");
      break;
    case TTipoCenario::Interrompido:
      reply.sendOnlyBytes = reply.body.size() / 2;
      Registrar(std::string(servico.nome) + " conexão interrompida (cenário)");
      break;
    case TTipoCenario::Malformado:
      reply.body = "Servico indisponivel - resposta sem XML (simulador)\r\n";
      Registrar(std::string(servico.nome) + " resposta malformada (cenário)");
      break;
    default:
      break;
  }
  return reply;
}

// Picks the state code from the field each message carries. For receipt and key queries it takes
// the first two characters, which NovoRecibo and the access key place there. An unreadable or
// unknown code leaves pedido.cUF unchanged.
void TSimuladorSefaz::UFDaMensagem(TPedido& pedido) const {
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  std::string codigo;
  switch (pedido.servico->tipo) {
    case TTipoServico::Status: codigo = Texto(Filho(raiz, "cUF")); break;
    case TTipoServico::Autorizacao:
      codigo = Texto(Filho(Filho(Filho(Filho(raiz, "NFe"), "infNFe"), "ide"), "cUF"));
      break;
    case TTipoServico::RetAutorizacao: codigo = Texto(Filho(raiz, "nRec")).substr(0, 2); break;
    case TTipoServico::Consulta: codigo = Texto(Filho(raiz, "chNFe")).substr(0, 2); break;
    case TTipoServico::Evento: codigo = Texto(Filho(Filho(Filho(raiz, "evento"), "infEvento"), "cOrgao")); break;
    case TTipoServico::Inutilizacao: codigo = Texto(Filho(Filho(raiz, "infInut"), "cUF")); break;
  }
  int uf = 0;
  if (Inteiro(codigo, uf, 0, 99) && IsValidUFCode(uf)) pedido.cUF = uf;
}

// Checks in order: header code, schema (215), environment (252), otherwise 107 "in operation".
// tMed is sent only with 107.
std::string TSimuladorSefaz::StatusServico(const TPedido& pedido) {
  int cStat = pedido.cStatCabecalho;
  std::string erro;
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  const bool v4 = Leiaute400(*pedido.servico);
  if (cStat == 0 && !ValidarComSchema(pedido.dados,
                                      v4 ? Schema400("consStatServ_v4.00.xsd") : Schema("consStatServ_v3.10.xsd"),
                                      erro, TEstiloMensagens::OpenSSL)) {
    cStat = 215;
    Registrar("consStatServ fora do schema: " + erro);
  }
  if (cStat == 0 && Texto(Filho(raiz, "tpAmb")) != std::to_string(config_.ambiente)) cStat = 252;
  if (cStat == 0) cStat = 107;
  Registrar(std::string(pedido.servico->nome) + " " + std::to_string(cStat) + " " + MotivoPublicado(cStat));
  return std::string("<retConsStatServ xmlns=\"") + kNFe + "\" versao=\"" + pedido.servico->versao + "\">" +
         Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", kVerAplic) +
         Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", MotivoPublicado(cStat)) +
         Tag("cUF", Digitos(pedido.cUF, 2)) + Tag("dhRecbto", Agora()) +
         (cStat == 107 ? Tag("tMed", std::to_string(config_.tMed)) : "") + "</retConsStatServ>";
}

namespace {

// A rejection carries no protocol. An empty nProt therefore drops both the Id attribute (which
// would be "ID" + nProt) and the nProt element, and an empty digVal drops digVal.
std::string ProtNFe(const std::string& versao, int ambiente, const std::string& chNFe,
                    const std::string& dhRecbto, const std::string& nProt, const std::string& digVal,
                    int cStat, const std::string& xMotivo) {
  return "<protNFe versao=\"" + versao + "\"><infProt" +
         (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + ">" + Tag("tpAmb", std::to_string(ambiente)) +
         Tag("verAplic", kVerAplic) + Tag("chNFe", chNFe) + Tag("dhRecbto", dhRecbto) +
         (nProt.empty() ? "" : Tag("nProt", nProt)) + (digVal.empty() ? "" : Tag("digVal", digVal)) +
         Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) + "</infProt></protNFe>";
}

}  // namespace

// Checks in order: header code, size (214), lot version (239), schema (225), a RejeitarLote
// scenario, and indSinc with several documents (452). Only then is a receipt issued, each NFe
// judged, and the lot stored and saved. The answer is 104 with the protocol when synchronous,
// otherwise 103 with the receipt.
std::string TSimuladorSefaz::Autorizacao(const TPedido& pedido, const std::string& cnpjTransmissor) {
  const std::string dhRecbto = Agora();
  const auto resposta = [&](int cStat, const std::string& xMotivo, const std::string& resto) {
    Registrar(std::string(pedido.servico->nome) + " " + std::to_string(cStat) + " " + xMotivo);
    return std::string("<retEnviNFe xmlns=\"") + kNFe + "\" versao=\"" + pedido.servico->versao + "\">" +
           Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", kVerAplic) +
           Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) + Tag("cUF", Digitos(pedido.cUF, 2)) +
           Tag("dhRecbto", dhRecbto) + resto + "</retEnviNFe>";
  };
  if (pedido.cStatCabecalho != 0)
    return resposta(pedido.cStatCabecalho, MotivoPublicado(pedido.cStatCabecalho), "");
  // A compressed lot has already been measured before inflating, so only the uncompressed form is
  // checked here.
  if (!pedido.compactado && pedido.dados.size() > kLimiteLote) return resposta(214, MotivoPublicado(214), "");
  // The lot's version picks the schema package; a 4.00 service takes 4.00 lots only.
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  const std::string versaoLote = Atributo(raiz, "versao");
  const bool v4 = Leiaute400(*pedido.servico);
  // The version is compared only when the root is enviNFe and declares one. Any other shape is
  // left for the schema to refuse with 225.
  if (v4 && Nome(raiz, "enviNFe") && !versaoLote.empty() && versaoLote != kVersao400)
    return resposta(239, MotivoPublicado(239), "");
  std::string erro;
  if (!ValidarComSchema(pedido.dados, v4 ? Schema400("enviNFe_v4.00.xsd") : Schema("enviNFe_v3.10.xsd"), erro,
                        TEstiloMensagens::OpenSSL)) {
    Registrar("enviNFe fora do schema: " + erro);
    return resposta(225, MotivoPublicado(225), "");
  }
  const bool sincrono = Texto(Filho(raiz, "indSinc")) == "1";
  const std::vector<xmlNode*> notas = Filhos(raiz, "NFe");

  const TCenario& cenario = config_.cenario;
  // A document scenario is spent once per lot, and only after the lot has passed the schema. The
  // same scenario then reaches every document in it.
  const bool cenarioDoLote = EhCenarioDeDocumento(cenario.tipo) && CenarioAtivo(pedido.servico->nome, true);
  if (cenarioDoLote && cenario.tipo == TTipoCenario::RejeitarLote) {
    // Without a configured code, the lot is refused with 999. An empty reason falls back to the
    // published text of whichever code is used.
    const int codigo = cenario.codigo != 0 ? cenario.codigo : 999;
    return resposta(codigo, !cenario.motivo.empty() ? cenario.motivo : MotivoPublicado(codigo), "");
  }
  if (sincrono && notas.size() > 1) return resposta(452, MotivoPublicado(452), "");

  // The receipt is drawn only after every lot-level refusal, so refused lots do not use up
  // sequence numbers.
  const std::string nRec = NovoRecibo(pedido.cUF);
  TLote lote;
  lote.dhRecbto = dhRecbto;
  lote.cnpjTransmissor = cnpjTransmissor;
  lote.processamento = config_.processamento;
  for (xmlNode* nota : notas)
    lote.documentos.push_back(Julgar(Isolar(nota), versaoLote, cnpjTransmissor, dhRecbto, nRec,
                                     cenarioDoLote ? &cenario : nullptr));
  for (const auto& d : lote.documentos)
    Registrar("  " + d.chNFe + " " + std::to_string(d.cStat) + " " + d.xMotivo);
  // Stored and saved before answering, so a later receipt query or an HTTP 500 scenario after
  // processing still finds the lot.
  lotes_[nRec] = lote;
  GravarEstado();

  // Since 2025 an authority may also answer a 4.00 lot of one document at once.
  if (sincrono || (v4 && config_.sincronoLoteUnico && notas.size() == 1)) {
    // Reached with exactly one document. Its protocol, or its rejection, goes straight into the
    // answer.
    const TDocumentoJulgado& d = lote.documentos.front();
    return resposta(104, MotivoPublicado(104),
                    ProtNFe(pedido.servico->versao, config_.ambiente, d.chNFe, d.dhRecbto, d.nProt, d.digVal, d.cStat,
                            d.xMotivo));
  }
  return resposta(103, MotivoPublicado(103),
                  "<infRec>" + Tag("nRec", nRec) + Tag("tMed", std::to_string(config_.tMed)) + "</infRec>");
}

// Checks in order: header code, schema (215), environment (252), unknown receipt (106), another
// transmitter (223, only when both CNPJs are known). Each query that passes counts towards
// processing: answers are 105 until the count reaches the lot's processamento, then 104 with a
// protNFe for every document.
std::string TSimuladorSefaz::RetAutorizacao(const TPedido& pedido, const std::string& cnpjTransmissor) {
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  std::string nRec = Texto(Filho(raiz, "nRec"));
  // A malformed receipt becomes 15 zeros, so the echoed nRec stays well-formed and the lookup
  // cannot match a real lot.
  if (nRec.size() != 15 || nRec.find_first_not_of("0123456789") != std::string::npos)
    nRec = std::string(15, '0');
  const auto resposta = [&](int cStat, const std::string& protocolos) {
    Registrar(std::string(pedido.servico->nome) + " " + nRec + " " + std::to_string(cStat) + " " +
              MotivoPublicado(cStat));
    return std::string("<retConsReciNFe xmlns=\"") + kNFe + "\" versao=\"" + pedido.servico->versao + "\">" +
           Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", kVerAplic) + Tag("nRec", nRec) +
           Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", MotivoPublicado(cStat)) +
           Tag("cUF", Digitos(pedido.cUF, 2)) + Tag("dhRecbto", Agora()) + protocolos + "</retConsReciNFe>";
  };
  if (pedido.cStatCabecalho != 0) return resposta(pedido.cStatCabecalho, "");
  std::string erro;
  const std::string schema =
      Leiaute400(*pedido.servico) ? Schema400("consReciNFe_v4.00.xsd") : Schema("consReciNFe_v3.10.xsd");
  if (!ValidarComSchema(pedido.dados, schema, erro, TEstiloMensagens::OpenSSL)) {
    Registrar("consReciNFe fora do schema: " + erro);
    return resposta(215, "");
  }
  if (Texto(Filho(raiz, "tpAmb")) != std::to_string(config_.ambiente)) return resposta(252, "");
  const auto it = lotes_.find(nRec);
  if (it == lotes_.end()) return resposta(106, "");
  TLote& lote = it->second;
  if (!lote.cnpjTransmissor.empty() && !cnpjTransmissor.empty() && lote.cnpjTransmissor != cnpjTransmissor)
    return resposta(223, "");
  ++lote.consultas;
  GravarEstado();
  // For example, with processamento 3 the first two queries get 105, and the third and every later
  // one gets 104. The count is saved, so it survives a restart.
  if (lote.consultas < lote.processamento) return resposta(105, "");
  std::string protocolos;
  for (const auto& d : lote.documentos)
    protocolos += ProtNFe(pedido.servico->versao, config_.ambiente, d.chNFe, d.dhRecbto, d.nProt, d.digVal,
                          d.cStat, d.xMotivo);
  return resposta(104, protocolos);
}

// Judges one document in a fixed order: CNPJ base against the transmitter (213), signature (297 or
// 213), CNPJ base of the signing certificate (213), environment (252), 4.00 CNPJ digits (207), key
// fields (502), check digit (253), QR code, then duplicates (204, 205), voided numbers (206), the
// same number under another key (539), scenarios and 100. The first failure decides the outcome.
TSimuladorSefaz::TDocumentoJulgado TSimuladorSefaz::Julgar(const std::string& nfe,
                                                            const std::string& versao,
                                                            const std::string& cnpjTransmissor,
                                                            const std::string& dhRecbto,
                                                            const std::string& nRec,
                                                            const TCenario* cenario) {
  TDocumentoJulgado j;
  j.dhRecbto = dhRecbto;
  XmlDocPtr doc = Ler(nfe);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode* infNFe = Filho(raiz, "infNFe");
  const std::string id = Atributo(infNFe, "Id");
  // The key is the Id without its "NFe" prefix. An Id without the prefix is used as is and will
  // then fail the comparison with the composed key.
  j.chNFe = id.starts_with("NFe") ? id.substr(3) : id;
  j.digVal = Texto(Descendente(raiz, "DigestValue"));
  xmlNode* ide = Filho(infNFe, "ide");
  xmlNode* emit = Filho(infNFe, "emit");
  int cUF = 0;
  // A missing or invalid cUF leaves 0, which is what a protocol issued for this document then
  // carries.
  Inteiro(Texto(Filho(ide, "cUF")), cUF, 0, 99);
  j.cUF = cUF;
  const std::string cnpjEmitente = Texto(Filho(emit, "CNPJ"));

  // Sets the code and reason; a reason given by the caller replaces the published one. A protocol
  // code also draws a protocol number and records the document before it is returned, so rejected
  // documents leave no trace in protocolados_.
  const auto com = [&](int cStat, std::string xMotivo = {}) {
    j.cStat = cStat;
    j.xMotivo = xMotivo.empty() ? MotivoPublicado(cStat) : xMotivo;
    if (CodigoComProtocolo(cStat)) {
      j.nProt = NovoProtocolo(cUF);
      Protocolar(j, nRec);
    }
    return j;
  };

  // Certificate of the transmission, then the signature and its certificate.
  if (!cnpjEmitente.empty() && !cnpjTransmissor.empty() && Raiz(cnpjTransmissor) != Raiz(cnpjEmitente))
    return com(213);
  std::string erro;
  // Verifies the XML signature over infNFe. The error text is checked below to tell a CNPJ-base
  // refusal (213) from any other signature failure (297).
  if (!VerificarComXmlSec(nfe, erro, "infNFe", "", "", TEstiloMensagens::OpenSSL)) {
    Registrar("  assinatura de " + j.chNFe + ": " + erro);
    // The verification also refuses a sound signature by another CNPJ root.
    return com(erro.starts_with("Erro: CNPJ-Base do Emitente") ? 213 : 297);
  }
  const std::string cnpjAssinatura =
      CNPJDoCertificado(Base64Decode(Texto(Descendente(raiz, "X509Certificate"))));
  // Each side is compared only when known, so a certificate without a CNPJ does not reject the
  // document here.
  if (!cnpjEmitente.empty() && !cnpjAssinatura.empty() && Raiz(cnpjAssinatura) != Raiz(cnpjEmitente))
    return com(213);

  if (Texto(Filho(ide, "tpAmb")) != std::to_string(config_.ambiente)) return com(252);
  const bool v4 = versao == kVersao400;
  // From 4.00 the schema takes a CNPJ with letters; its check digits are checked here.
  if (v4 && !cnpjEmitente.empty() && !IsValidCNPJ(cnpjEmitente)) return com(207);

  // Access key: the fields of the document, then the check digit.
  std::string emissao = Texto(Filho(ide, "dhEmi"));
  if (emissao.empty()) emissao = Texto(Filho(ide, "dEmi"));
  // Takes the year's last two digits and the month from "YYYY-MM…", which gives the 4 characters
  // the key holds after cUF.
  const std::string aamm = emissao.size() >= 7 ? emissao.substr(2, 2) + emissao.substr(5, 2) : "";
  const std::string emitente = !cnpjEmitente.empty() ? cnpjEmitente : Preencher(Texto(Filho(emit, "CPF")), 14);
  // Widths 2+4+14+2+3+9+1+8+1 add up to 44. For example, serie "1" becomes "001" and nNF "123"
  // becomes "000000123". tpEmis and cDV are not padded, since they are single characters.
  const std::string composta = Preencher(Texto(Filho(ide, "cUF")), 2) + aamm + emitente +
                               Preencher(Texto(Filho(ide, "mod")), 2) + Preencher(Texto(Filho(ide, "serie")), 3) +
                               Preencher(Texto(Filho(ide, "nNF")), 9) + Texto(Filho(ide, "tpEmis")) +
                               Preencher(Texto(Filho(ide, "cNF")), 8) + Texto(Filho(ide, "cDV"));
  if (composta != j.chNFe) return com(502);
  int dv = -1;
  // The check digit is computed over the first 43 characters and compared as text with the 44th.
  if (!AccessKeyCheckDigit(j.chNFe.substr(0, 43), dv) || std::to_string(dv) != j.chNFe.substr(43))
    return com(253);

  // A 4.00 NFC-e (model 65) always has its QR code judged. Under 3.10 it is judged only when
  // exigir-qrcode=1, which ConfiguracaoCoerente allows only with a CSC.
  if (Texto(Filho(ide, "mod")) == "65" && v4) {
    if (const int codigo = JulgarQRCode400(raiz, j.chNFe, config_); codigo != 0) return com(codigo);
  } else if (Texto(Filho(ide, "mod")) == "65" && config_.exigirQRCode) {
    xmlNode* qrCode = Filho(Filho(raiz, "infNFeSupl"), "qrCode");
    if (const int codigo = JulgarQRCode(qrCode != nullptr ? Texto(qrCode) : "", j.chNFe); codigo != 0)
      return com(codigo);
  }

  // The same key already holds a protocol; the same number holds one under another key.
  const auto anterior = protocolados_.find(j.chNFe);
  if (anterior != protocolados_.end()) {
    const int cStatAnterior = anterior->second.documento.cStat;
    const int codigo = cStatAnterior == 100 || cStatAnterior == 150 ? 204 : 205;
    return com(codigo, MotivoPublicado(codigo) + " [nRec:" + anterior->second.nRec + "]");
  }
  // CNPJ, model and series as they sit in the key, followed at character 26 by the 9-digit number.
  // A number inside a voided range of the same CNPJ, model and series gets 206.
  const std::string cnpjModeloSerie = j.chNFe.substr(6, 19);
  const long long nNF = std::stoll(j.chNFe.substr(25, 9));
  for (const auto& f : inutilizadas_)
    if (f.cnpj + Digitos(f.modelo, 2) + Digitos(f.serie, 3) == cnpjModeloSerie && f.inicio <= nNF && nNF <= f.fim)
      return com(206);
  // Reached only when the exact key holds no protocol, so a match here means the same issuer,
  // model, series and number under a different key.
  const auto numero = numeros_.find(j.chNFe.substr(6, 28));
  if (numero != numeros_.end())
    return com(539, MotivoPublicado(539) + " [chNFe:" + numero->second + "][nRec:" +
                        protocolados_.at(numero->second).nRec + "]");

  // Scenarios come after every real check, so a scenario never hides a genuine rejection. Denegar
  // defaults to 110 and Rejeitar to 999, and an empty reason gives the published text.
  if (cenario != nullptr && cenario->tipo == TTipoCenario::Denegar)
    return com(cenario->codigo != 0 ? cenario->codigo : 110, cenario->motivo);
  if (cenario != nullptr && cenario->tipo == TTipoCenario::Rejeitar)
    return com(cenario->codigo != 0 ? cenario->codigo : 999, cenario->motivo);
  return com(100);
}

// QR code of the NFC-e, parameter version 100: the key and the CSC identifier
// it names, and the SHA-1 of its parameters (chNFe up to cIdToken) followed by
// the CSC, in upper-case hexadecimal.
int TSimuladorSefaz::JulgarQRCode(const std::string& qrCode, const std::string& chNFe) const {
  // Checks in order: 394 (empty), 396 (no "chNFe="), 397 (other key), 462 (missing or unknown
  // cIdToken), then 464 (no hash or a wrong one). The parameters run from "chNFe=" up to
  // "&cHashQRCode=", or to the end when that is absent.
  const std::string texto = TrimText(qrCode);
  if (texto.empty()) return 394;
  const std::size_t inicio = texto.find("chNFe=");
  if (inicio == std::string::npos) return 396;
  const std::size_t marcaHash = texto.find("&cHashQRCode=", inicio);
  const std::string parametros = texto.substr(inicio, marcaHash - inicio);
  std::map<std::string, std::string> valores;
  std::istringstream partes(parametros);
  for (std::string par; std::getline(partes, par, '&');) {
    const std::size_t igual = par.find('=');
    // Pieces without '=' are skipped. A repeated name keeps its last value.
    if (igual != std::string::npos) valores[par.substr(0, igual)] = par.substr(igual + 1);
  }
  if (valores["chNFe"] != chNFe) return 397;
  int idToken = -1;
  // An absent cIdToken reads as "" and is refused by Inteiro, giving 462.
  if (!Inteiro(valores["cIdToken"], idToken, 0, 999999) || idToken != config_.idCSC) return 462;
  if (marcaHash == std::string::npos) return 464;

  const std::string esperado = Sha1Hex(parametros + config_.csc);
  if (esperado.empty()) return 464;
  // 13 is the length of "&cHashQRCode=". The hash runs up to the next '&' and is upper-cased
  // before comparing.
  std::string informado = texto.substr(marcaHash + 13);
  informado = AsciiUpper(informado.substr(0, informado.find('&')));
  return informado == esperado ? 0 : 464;
}

// consSitNFe: the protocol held for the key (100 or a denial, as issued; 101, or 151
// after a late cancellation, for a cancelled one) with every event registered, or 217.
std::string TSimuladorSefaz::ConsultaSituacao(const TPedido& pedido) {
  // Checks in order: header code, schema (215), environment (252), check digit (236), unknown key
  // (217). The protNFe always shows the document's original code and reason, while the answer's
  // own code reflects a cancellation. The stored evento and retEvento are inserted verbatim inside
  // procEventoNFe.
  XmlDocPtr doc = Ler(pedido.dados);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  const bool v4 = Leiaute400(*pedido.servico);
  std::string chNFe = Texto(Filho(raiz, "chNFe"));
  // Letters (alphanumeric CNPJ) only from 4.00 on.
  if (v4 ? !IsAccessKeyForm(chNFe)
         : chNFe.size() != 44 || chNFe.find_first_not_of("0123456789") != std::string::npos)
    chNFe = std::string(44, '0');
  const auto resposta = [&](int cStat, const std::string& xMotivo, const std::string& protocolo) {
    Registrar(std::string(pedido.servico->nome) + " " + chNFe + " " + std::to_string(cStat) + " " + xMotivo);
    return std::string("<retConsSitNFe xmlns=\"") + kNFe + "\" versao=\"" + pedido.servico->versao + "\">" +
           Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", kVerAplic) +
           Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) + Tag("cUF", Digitos(pedido.cUF, 2)) +
           Tag("dhRecbto", Agora()) + Tag("chNFe", chNFe) + protocolo + "</retConsSitNFe>";
  };
  const auto publicado = [&](int cStat) { return resposta(cStat, MotivoPublicado(cStat), ""); };
  if (pedido.cStatCabecalho != 0) return publicado(pedido.cStatCabecalho);
  std::string erro;
  if (!ValidarComSchema(pedido.dados, v4 ? Schema400("consSitNFe_v4.00.xsd") : Schema("consSitNFe_v3.10.xsd"),
                        erro, TEstiloMensagens::OpenSSL)) {
    Registrar("consSitNFe fora do schema: " + erro);
    return publicado(215);
  }
  if (Texto(Filho(raiz, "tpAmb")) != std::to_string(config_.ambiente)) return publicado(252);
  int dv = -1;
  if (!AccessKeyCheckDigit(chNFe.substr(0, 43), dv) || std::to_string(dv) != chNFe.substr(43))
    return publicado(236);
  const auto it = protocolados_.find(chNFe);
  if (it == protocolados_.end()) return publicado(217);
  const TDocumentoJulgado& d = it->second.documento;
  std::string eventos;
  if (const auto registrados = eventos_.find(chNFe); registrados != eventos_.end())
    for (const auto& e : registrados->second)
      eventos += std::string("<procEventoNFe versao=\"") + kVersaoEvento + "\">" + e.evento + e.retEvento +
                 "</procEventoNFe>";
  const TEventoRegistrado* cancelamento = Cancelamento(chNFe);
  // Cancelamento looks up the registered cancellation for the key. A cancellation registered with
  // 155 gives 151, any other gives 101, and without one the stored code stands.
  const int cStat = cancelamento == nullptr ? d.cStat : cancelamento->cStat == 155 ? 151 : 101;
  return resposta(cStat, cancelamento == nullptr ? d.xMotivo : MotivoPublicado(cStat),
                  ProtNFe(pedido.servico->versao, config_.ambiente, d.chNFe, d.dhRecbto, d.nProt, d.digVal, d.cStat,
                          d.xMotivo) +
                      eventos);
}

}  // namespace orvik::simulador
