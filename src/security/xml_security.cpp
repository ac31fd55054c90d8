// Start-up of libxml2 and xmlsec, enveloped XML-DSig signing (through xmlsec, or
// directly for the facade's own template) and verification, and XSD validation
// with a per-file cache of compiled schemas. Used by the OpenSSL and certificate-store back ends.
#include "security/assinatura_xmlsec.h"

#include <libxml/c14n.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <sys/stat.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <openssl/err.h>
#include <xmlsec/transforms.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "fiscal/checks.h"
#include "fiscal/text.h"
#include "model/errors.h"
#include "security/c_handles.h"
#include "security/certificado.h"
#include "security/https_transport.h"
#include "security/openssl_util.h"

namespace orvik {

namespace {

// XML-DSig namespace, used to match Signature elements and the parts of their template.
constexpr const char* kDSigNS = "http://www.w3.org/2000/09/xmldsig#";
// Selector named in the certificate-store style message when no SignatureNode is given.
constexpr const char* kDefaultNode = ".//ds:Signature";

// Installed as xmlsec's error callback so that its reports are discarded instead of printed.
void SilentXmlSecErrors(const char*, int, const char*, const char*, const char*, int,
                        const char*) {}

// Sets up xmlsec and its crypto engine once for the process through the static in
// IniciarBibliotecasXml, and shuts them down at exit in reverse order.
class XmlLibraries {
 public:
  XmlLibraries() {
    xmlInitParser();
    if (xmlSecInit() < 0) throw EOrvikDFeException("Error: xmlsec initialization failed.");
    // The loaded library must be ABI-compatible with xmlsec 1.2.18, or signing is refused before
    // any crypto is set up.
    if (xmlSecCheckVersionExt(1, 2, 18, xmlSecCheckVersionABICompatible) != 1) {
      // Each failure undoes only the steps already done, in reverse order.
      xmlSecShutdown();
      throw EOrvikDFeException("Error: loaded xmlsec library version is not compatible.");
    }
    if (xmlSecCryptoAppInit(nullptr) < 0) {
      xmlSecShutdown();
      throw EOrvikDFeException("Error: crypto initialization failed.");
    }
    if (xmlSecCryptoInit() < 0) {
      xmlSecCryptoAppShutdown();
      xmlSecShutdown();
      throw EOrvikDFeException("Error: xmlsec-crypto initialization failed.");
    }
    xmlSecErrorsSetCallback(SilentXmlSecErrors);
  }
  // libxml2 itself stays up: other parts of the program may still hold documents.
  ~XmlLibraries() {
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
  }
  XmlLibraries(const XmlLibraries&) = delete;
  XmlLibraries& operator=(const XmlLibraries&) = delete;
};

// doc is null on failure; the error fields are then filled from libxml2's last error, or
// errorMessage holds kMsgDoctype.
struct ParsedXml {
  XmlDocPtr doc;
  int errorCode = 0, line = 0, column = 0;
  std::string errorMessage;
};

// libxml2 messages end in a newline; it is removed before the text goes into MsgErro or
// TErroSchema.
std::string TrimEnd(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// VerificarComXmlSec compares errorMessage with this text to tell a refused DOCTYPE from other
// parse errors.
constexpr const char* kMsgDoctype = "Documento com declaração DOCTYPE não é aceito";

// A DOCTYPE stops the parse as soon as its name is read, before any declaration.
void StopAtDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  // _private points to the local flag that ParseXml sets for the current read.
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

// No DTD, no network, no external entities, no messages on stderr. The parser
// context (and its dictionary of names) is kept per thread and reset by each read.
ParsedXml ParseXml(const std::string& xml) {
  ParsedXml out;
  // Built once per thread with the internalSubset SAX hook replaced, so every DOCTYPE reaches
  // StopAtDoctype.
  thread_local XmlParserCtxtPtr ctxt = [] {
    XmlParserCtxtPtr novo(xmlNewParserCtxt());
    if (novo) novo->sax->internalSubset = StopAtDoctype;
    return novo;
  }();
  // Without a context the result has no document and no message.
  if (!ctxt) return out;
  bool doctype = false;
  // The flag lives only for this call; each read points _private at its own.
  ctxt->_private = &doctype;
  // XML_PARSE_NOENT is not set, so entities are not substituted, and XML_PARSE_BIG_LINES keeps
  // line numbers above 65535 for error reports.
  out.doc.reset(xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                      XML_PARSE_COMPACT | XML_PARSE_BIG_LINES));
  // Even a partly built tree is dropped once a DOCTYPE was seen.
  if (doctype) {
    out.doc.reset();
    out.errorMessage = kMsgDoctype;
    return out;
  }
  // A document without a root element counts as a failed parse.
  if (!out.doc || xmlDocGetRootElement(out.doc.get()) == nullptr) {
    out.doc.reset();
    if (const xmlError* err = xmlCtxtGetLastError(ctxt.get()); err != nullptr) {
      out.errorCode = err->code;
      out.line = err->line;
      // libxml2 keeps the column of a parse error in int2.
      out.column = err->int2;
      out.errorMessage = TrimEnd(err->message != nullptr ? err->message : "");
    }
  }
  return out;
}

// Compares the local name only; the namespace is not checked.
bool NameIs(const xmlNode* node, const std::string& name) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         name == reinterpret_cast<const char*>(node->name);
}

// Depth-first search in document order of the nodes below start, excluding start; a predicate that
// always returns false makes it a full walk.
template <class Pred>
xmlNode* SearchBelow(xmlNode* start, const Pred& pred) {
  for (xmlNode* child = start->children; child != nullptr; child = child->next) {
    if (pred(child)) return child;
    if (xmlNode* found = SearchBelow(child, pred)) return found;
  }
  return nullptr;
}

// Declares the Id attribute of every infElement (or, without one, every Id
// attribute) as an XML ID, so that "#Id" references resolve.
void RegistrarIds(xmlDoc* doc, const std::string& infElement) {
  xmlNode* root = xmlDocGetRootElement(doc);
  // Without infElement, xmlsec registers each "Id" attribute of the tree.
  if (infElement.empty()) {
    const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
    xmlSecAddIDs(doc, root, ids);
    return;
  }
  auto visit = [&](xmlNode* node) {
    if (!NameIs(node, infElement)) return;
    xmlAttr* attr = xmlHasProp(node, BAD_CAST "Id");
    if (attr == nullptr) return;
    XmlCharPtr value(xmlNodeListGetString(doc, attr->children, 1));
    // A value already registered is left alone, so among duplicate Ids the first in document order
    // wins: the root is visited before its descendants.
    if (value && xmlGetID(doc, value.get()) == nullptr) xmlAddID(nullptr, doc, value.get(), attr);
  };
  visit(root);
  SearchBelow(root, [&](xmlNode* node) {
    visit(node);
    return false;
  });
}

// Local name and namespace URI that the Signature element must have.
struct Selecao {
  std::string name, ns;
};

// A prefix in SignatureNode is dropped, so "ds:Signature" looks for "Signature"; the namespace is
// the first double-quoted value of SelectionNamespaces, e.g. xmlns:ds="…xmldsig#" gives the DSig
// URI.
Selecao SelecaoPadrao(const std::string& SignatureNode, const std::string& SelectionNamespaces) {
  Selecao s;
  if (SignatureNode.empty()) {
    s.name = "Signature";
  } else {
    const size_t colon = SignatureNode.find(':');
    s.name = colon == std::string::npos ? SignatureNode : SignatureNode.substr(colon + 1);
  }
  if (SelectionNamespaces.empty()) {
    s.ns = kDSigNS;
  } else {
    const size_t open = SelectionNamespaces.find('"');
    const size_t close = open == std::string::npos ? open : SelectionNamespaces.find('"', open + 1);
    s.ns = close == std::string::npos ? std::string()
                                      : SelectionNamespaces.substr(open + 1, close - open - 1);
    if (!s.ns.starts_with(kDSigNS)) s.ns = std::string(kDSigNS) + " " + s.ns;
  }
  return s;
}

// Looks first at the last element child of infElement's parent, then below that parent, then at
// the root's last child, then anywhere below the root; in an NFe whose Signature closes the NFe
// element the first test finds it.
xmlNode* EncontrarAssinatura(xmlDoc* doc, const std::string& infElement, const Selecao& sel) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) throw EOrvikDFeException("Erro: Falha ao localizar o nó Raiz");
  auto matches = [&](const xmlNode* node) {
    return NameIs(node, sel.name) && node->ns != nullptr && node->ns->href != nullptr &&
           sel.ns == reinterpret_cast<const char*>(node->ns->href);
  };

  xmlNode* start = root;
  if (!infElement.empty()) {
    xmlNode* inf = NameIs(root, infElement)
                       ? root
                       : SearchBelow(root, [&](const xmlNode* n) { return NameIs(n, infElement); });
    // A missing infElement is reported with the same text as a missing root.
    if (inf == nullptr) throw EOrvikDFeException("Erro: Falha ao localizar o nó Raiz");
    // The search starts at the root when infElement is the root itself or its parent is not a
    // named element.
    if (inf->parent != nullptr && inf->parent->type == XML_ELEMENT_NODE &&
        inf->parent->name != nullptr && inf->parent->name[0] != '\0')
      start = inf->parent;
  }
  if (xmlNode* last = xmlLastElementChild(start); last != nullptr && matches(last)) return last;
  if (xmlNode* found = SearchBelow(start, matches)) return found;
  if (xmlNode* last = xmlLastElementChild(root); last != nullptr && matches(last)) return last;
  if (xmlNode* found = SearchBelow(root, matches)) return found;
  throw EOrvikDFeException("Erro: Falha ao localizar o nó de Assinatura");
}

// Serialises the whole tree with its XML declaration; "" when libxml2 returns no buffer.
std::string Dump(xmlDoc* doc) {
  xmlChar* raw = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &raw, &size);
  XmlCharPtr buffer(raw);
  return buffer ? std::string(reinterpret_cast<const char*>(buffer.get()),
                              static_cast<size_t>(size))
                : std::string();
}

// Text of KeyInfo/X509Data/X509Certificate of the signature; nullopt without X509Data.
std::optional<std::string> CertificateOfSignature(xmlNode* signature) {
  auto child = [](xmlNode* parent, const char* name) -> xmlNode* {
    for (xmlNode* n = parent == nullptr ? nullptr : parent->children; n != nullptr; n = n->next)
      if (NameIs(n, name)) return n;
    return nullptr;
  };
  xmlNode* x509Data = child(child(signature, "KeyInfo"), "X509Data");
  if (x509Data == nullptr) return std::nullopt;
  xmlNode* cert = child(x509Data, "X509Certificate");
  if (cert == nullptr) return std::string();
  XmlCharPtr text(xmlNodeGetContent(cert));
  return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

// Local name plus the XML-DSig namespace, unlike NameIs.
bool IsDSig(const xmlNode* node, const char* name) {
  return NameIs(node, name) && node->ns != nullptr && node->ns->href != nullptr &&
         xmlStrEqual(node->ns->href, BAD_CAST kDSigNS);
}

// Returns the first matching direct child and, when asked, how many there are; a null parent gives
// null and 0, so chained calls over missing elements end in null.
xmlNode* DSigChild(xmlNode* parent, const char* name, int* count = nullptr) {
  xmlNode* first = nullptr;
  if (count != nullptr) *count = 0;
  for (xmlNode* n = parent == nullptr ? nullptr : parent->children; n != nullptr; n = n->next) {
    if (!IsDSig(n, name)) continue;
    if (first == nullptr) first = n;
    if (count != nullptr) ++*count;
  }
  return first;
}

// "" for a missing node or attribute, so absent and empty look the same to the checks.
std::string Prop(xmlNode* node, const char* name) {
  XmlCharPtr value(node == nullptr ? nullptr : xmlGetProp(node, BAD_CAST name));
  return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

std::string Content(xmlNode* node) {
  XmlCharPtr value(node == nullptr ? nullptr : xmlNodeGetContent(node));
  return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

// Includes start itself when it matches, then its descendants in document order.
void CollectElements(xmlNode* start, const std::function<bool(const xmlNode*)>& pred,
                     std::vector<xmlNode*>& out) {
  if (pred(start)) out.push_back(start);
  SearchBelow(start, [&](xmlNode* n) {
    if (pred(n)) out.push_back(n);
    return false;
  });
}

// The signature of a document pinned to what its readers read: one element
// infElement, one signature beside it, one reference to that very element, and
// the standard's transforms and algorithms. "" when it holds; else the reason.
std::string ConferirReferencia(xmlDoc* doc, xmlNode* signature, const std::string& infElement,
                               xmlNode*& inf) {
  std::vector<xmlNode*> infs;
  // infElement is counted across the whole document by local name, so a second copy anywhere makes
  // the check fail.
  CollectElements(xmlDocGetRootElement(doc), [&](const xmlNode* n) { return NameIs(n, infElement); }, infs);
  if (infs.size() != 1)
    return "Erro: o documento deve ter exatamente um elemento " + infElement + " (tem " +
           std::to_string(infs.size()) + ")";
  inf = infs.front();
  xmlNode* parent = inf->parent;
  // The signature must be a direct child of the element that holds infElement, i.e. its sibling.
  if (parent == nullptr || parent->type != XML_ELEMENT_NODE || signature->parent != parent)
    return "Erro: a assinatura não está no elemento que contém " + infElement;
  std::vector<xmlNode*> signatures;
  // Counted within that parent's subtree only; the signature itself is always among them.
  CollectElements(parent, [](const xmlNode* n) { return IsDSig(n, "Signature"); }, signatures);
  if (signatures.size() != 1) return "Erro: o documento tem mais de uma assinatura (Signature)";

  xmlNode* signedInfo = DSigChild(signature, "SignedInfo");
  // A missing SignedInfo or CanonicalizationMethod yields "" and is rejected with an empty
  // algorithm name.
  const std::string c14n = Prop(DSigChild(signedInfo, "CanonicalizationMethod"), "Algorithm");
  if (c14n != kC14N) return "Erro: canonicalização não admitida na assinatura: " + c14n;
  const std::string method = Prop(DSigChild(signedInfo, "SignatureMethod"), "Algorithm");
  if (method != kRsaSha1) return "Erro: algoritmo de assinatura não admitido: " + method;
  int references = 0;
  xmlNode* reference = DSigChild(signedInfo, "Reference", &references);
  if (references != 1)
    return "Erro: a assinatura deve ter exatamente uma referência (Reference), tem " + std::to_string(references);
  const std::string id = Prop(inf, "Id");
  const std::string uri = Prop(reference, "URI");
  // The single Reference must point at the Id of that very element: Id "NFe1" needs URI "#NFe1";
  // an element without Id fails.
  if (id.empty() || uri != "#" + id)
    return "Erro: a referência da assinatura (URI \"" + uri + "\") não é o " + infElement + " lido (Id \"" + id +
           "\")";
  bool enveloped = false, canonical = false;
  for (xmlNode* t = DSigChild(DSigChild(reference, "Transforms"), "Transform"); t != nullptr; t = t->next) {
    if (!IsDSig(t, "Transform")) continue;
    const std::string algorithm = Prop(t, "Algorithm");
    // seen points at the flag of this algorithm, so each of the two transforms may appear at most
    // once; a second enveloped transform is rejected.
    bool& seen = algorithm == kEnveloped ? enveloped : canonical;
    if ((algorithm != kEnveloped && algorithm != kC14N) || seen)
      return "Erro: transformação não admitida na assinatura: " + algorithm;
    seen = true;
  }
  const std::string digest = Prop(DSigChild(reference, "DigestMethod"), "Algorithm");
  if (digest != kSha1) return "Erro: algoritmo de resumo não admitido na assinatura: " + digest;
  return "";
}

// The signing certificate's CNPJ root (8 characters) against the issuer's CNPJ in
// infElement/emit/CNPJ (the authorities' rule 213). "" when they agree or the
// issuer has no CNPJ.
std::string ConferirCNPJBase(xmlNode* inf, X509* cert) {
  xmlNode* emit = nullptr;
  for (xmlNode* n = inf->children; n != nullptr && emit == nullptr; n = n->next)
    if (NameIs(n, "emit")) emit = n;
  xmlNode* cnpjNode = nullptr;
  for (xmlNode* n = emit == nullptr ? nullptr : emit->children; n != nullptr && cnpjNode == nullptr; n = n->next)
    if (NameIs(n, "CNPJ")) cnpjNode = n;
  // emit and CNPJ are the first direct children with those local names; an issuer without them
  // gives "" and passes.
  const std::string emitente = CNPJCharacters(Content(cnpjNode));
  if (emitente.empty()) return "";
  const std::string certificado = cert == nullptr ? std::string() : CNPJDoCertificado(cert);
  // Only the first 8 characters are compared, and the certificate's CNPJ must have 14;
  // "12345678000195" and "12345678000276" agree, and a certificate without a CNPJ fails.
  if (emitente.substr(0, 8) == certificado.substr(0, 8) && certificado.size() == 14) return "";
  return "Erro: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital (emitente " +
         emitente.substr(0, 8) + ", certificado " + (certificado.empty() ? "sem CNPJ" : certificado.substr(0, 8)) +
         ")";
}

// The certificate's chain up to one of the anchors (dates not considered: a
// stored document outlives its certificate). "" when it holds.
std::string ConferirCadeia(X509* cert, const TAncorasConfianca& ancoras) {
  struct StoreFree {
    void operator()(X509_STORE* p) const noexcept { X509_STORE_free(p); }
  };
  struct StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const noexcept { X509_STORE_CTX_free(p); }
  };
  // A new store is built for each check, from the anchor paths only.
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!store || !ctx) return "Erro: falha ao preparar a verificação da cadeia de certificação";
  int anchors = 0;
  std::error_code ec;
  // Either path may be a file or a directory; a directory adds its regular files, not its
  // subdirectories, and a listing error in ec simply adds nothing.
  for (const std::string& path : {ancoras.arquivoCA, ancoras.pastaCA}) {
    if (path.empty()) continue;
    if (std::filesystem::is_directory(path, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        if (entry.is_regular_file(ec)) anchors += AddCertificatesFromFile(store.get(), entry.path().string());
    } else {
      anchors += AddCertificatesFromFile(store.get(), path);
    }
  }
  // With no anchor read, the check fails, naming arquivoCA or, when that is empty, pastaCA.
  if (anchors == 0)
    return "Erro: nenhum certificado de AC confiável lido de " +
           (ancoras.arquivoCA.empty() ? ancoras.pastaCA : ancoras.arquivoCA);
  if (cert == nullptr || X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1)
    return "Erro: falha ao preparar a verificação da cadeia de certificação";
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_NO_CHECK_TIME);
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  // The error code is read before the error queue is cleared, and is kept for the message.
  const int code = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok) return "";
  return std::string("Erro: o certificado da assinatura não foi emitido por uma AC confiável (") +
         X509_verify_cert_error_string(code) + ")";
}

// One cache entry per schema path; modification time to the nanosecond plus size tell whether the
// file changed.
struct CachedSchema {
  struct timespec mtime {};
  off_t size = 0;
  XmlDocPtr doc;
  XmlSchemaPtr schema;
};

struct CapturedError {
  int code = 0;
  std::string message;
};

void CaptureError(void* userData, xmlErrorPtr error) {
  if (error == nullptr) return;
  auto* captured = static_cast<CapturedError*>(userData);
  captured->code = error->code;
  captured->message = TrimEnd(error->message != nullptr ? error->message : "");
}

// Compiled schema of the file, compiled anew when the file changed. Null with
// MsgErro filled when it cannot be compiled. The cache lives as long as the
// process: freeing a compiled schema at exit took milliseconds of every run.
xmlSchema* SchemaCompilado(const std::string& path, std::string& MsgErro) {
  static std::mutex mutex;
  // Allocated and never deleted, so no compiled schema is freed at exit.
  static auto& cache = *new std::map<std::string, CachedSchema>;
  // One lock covers look-up and compilation, so callers of other schemas wait while one compiles.
  std::lock_guard lock(mutex);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    MsgErro = "Erro: Schema não pode ser carregado ou está corrompido";
    return nullptr;
  }
  auto it = cache.find(path);
  if (it != cache.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec && it->second.size == st.st_size)
    return it->second.schema.get();
  // The stale entry goes before recompiling; if compilation fails nothing is cached and the next
  // call tries again.
  if (it != cache.end()) cache.erase(it);

  CachedSchema entry;
  entry.mtime = st.st_mtim;
  entry.size = st.st_size;
  // Schema files are read with entity substitution but without network access.
  entry.doc.reset(xmlReadFile(path.c_str(), nullptr,
                              XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                  XML_PARSE_NOWARNING));
  if (!entry.doc || xmlDocGetRootElement(entry.doc.get()) == nullptr) {
    MsgErro = "Erro: Schema não pode ser carregado ou está corrompido";
    return nullptr;
  }
  XmlSchemaParserCtxtPtr parser(xmlSchemaNewDocParserCtxt(entry.doc.get()));
  if (!parser) {
    MsgErro = "Erro: unable to create a parser context for the schema";
    return nullptr;
  }
  // Compile errors are captured and dropped so they do not go to stderr; MsgErro gets a fixed
  // text.
  CapturedError ignored;
  xmlSchemaSetParserStructuredErrors(parser.get(), CaptureError, &ignored);
  entry.schema.reset(xmlSchemaParse(parser.get()));
  if (!entry.schema) {
    MsgErro = "Error: the schema itself is not valid";
    return nullptr;
  }
  return cache.emplace(path, std::move(entry)).first->second.schema.get();
}

// ---------------------------------------------------------------- direct signing

// Shape of one element of the facade's own signature template: its local name in
// the XML-DSig namespace, its single attribute (none when null) with its value
// (any when null), and its element children in order; nothing else may be there.
struct Molde {
  const char* nome;
  const char* atributo = nullptr;
  const char* valor = nullptr;
  std::vector<Molde> filhos = {};
};

// The element must declare no namespace, carry exactly the attribute given, and have children that
// match the list one for one; a text node, even blanks between elements, fails, and a leaf shape
// needs an element with no children.
bool SegueMolde(const xmlNode* e, const Molde& m) {
  if (e == nullptr || !IsDSig(e, m.nome) || e->nsDef != nullptr) return false;
  const xmlAttr* a = e->properties;
  if (m.atributo == nullptr) {
    if (a != nullptr) return false;
  } else {
    if (a == nullptr || a->next != nullptr || a->ns != nullptr || !xmlStrEqual(a->name, BAD_CAST m.atributo))
      return false;
    if (m.valor != nullptr && Prop(const_cast<xmlNode*>(e), m.atributo) != m.valor) return false;
  }
  const xmlNode* c = e->children;
  for (const Molde& filho : m.filhos) {
    if (!SegueMolde(c, filho)) return false;
    c = c->next;
  }
  return c == nullptr;
}

// Signature as ElementoSignature writes it with X509Data, still unsigned.
const Molde& MoldeAssinatura() {
  static const Molde molde{
      "Signature",
      nullptr,
      nullptr,
      {{"SignedInfo",
        nullptr,
        nullptr,
        {{"CanonicalizationMethod", "Algorithm", kC14N},
         {"SignatureMethod", "Algorithm", kRsaSha1},
         {"Reference",
          "URI",
          nullptr,
          {{"Transforms",
            nullptr,
            nullptr,
            {{"Transform", "Algorithm", kEnveloped}, {"Transform", "Algorithm", kC14N}}},
           {"DigestMethod", "Algorithm", kSha1},
           {"DigestValue"}}}}},
       {"SignatureValue"},
       {"KeyInfo", nullptr, nullptr, {{"X509Data", nullptr, nullptr, {{"X509Certificate"}}}}}}};
  return molde;
}

// The Signature element itself: the DSig default namespace as its only
// declaration, any attributes outside the xml: namespace, then the template.
bool ETemplateDaFachada(xmlNode* signature) {
  const xmlNs* ns = signature->nsDef;
  if (ns == nullptr || ns->next != nullptr || ns->prefix != nullptr || !xmlStrEqual(ns->href, BAD_CAST kDSigNS))
    return false;
  const Molde& molde = MoldeAssinatura();
  if (!IsDSig(signature, molde.nome)) return false;
  const xmlNode* c = signature->children;
  for (const Molde& filho : molde.filhos) {
    if (!SegueMolde(c, filho)) return false;
    c = c->next;
  }
  return c == nullptr;
}

// Canonical SignedInfo depends only on the Reference URI and the digest when no
// ancestor declares a prefixed namespace and none carries an xml: attribute
// (Canonical XML would copy both onto SignedInfo).
bool SignedInfoIsolado(const xmlNode* signature) {
  for (const xmlNode* e = signature; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
    for (const xmlNs* ns = e->nsDef; ns != nullptr; ns = ns->next)
      if (ns->prefix != nullptr) return false;
    for (const xmlAttr* a = e->properties; a != nullptr; a = a->next)
      if (a->ns != nullptr && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE)) return false;
  }
  return true;
}

// Attribute value as Canonical XML writes it.
std::string AtributoCanonico(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

// The exact bytes that Canonical XML gives for this SignedInfo under the checks above; RSA-SHA1 is
// computed over this text, so one byte of difference breaks every verification. Empty elements are
// written as start and end tags.
std::string SignedInfoCanonico(const std::string& uri, const std::string& digestValue) {
  const std::string ns = kDSigNS;
  return "<SignedInfo xmlns=\"" + ns + "\"><CanonicalizationMethod Algorithm=\"" + kC14N +
         "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"" + kRsaSha1 +
         "\"></SignatureMethod><Reference URI=\"" + AtributoCanonico(uri) +
         "\"><Transforms><Transform Algorithm=\"" + kEnveloped + "\"></Transform><Transform Algorithm=\"" +
         kC14N + "\"></Transform></Transforms><DigestMethod Algorithm=\"" + kSha1 +
         "\"></DigestMethod><DigestValue>" + digestValue + "</DigestValue></Reference></SignedInfo>";
}

// The node set of a "#Id" reference after the enveloped-signature transform, as
// xmlsec builds it: the referenced element with everything below it (namespace
// nodes through their element), minus the Signature and everything below it.
struct ConjuntoReferenciado {
  const xmlNode* alvo;
  const xmlNode* assinatura;
};

// Visibility callback for xmlC14NExecute: 0 for comments and for nodes inside the signature, 1 for
// nodes at or below alvo; a namespace node is judged by the element that holds it.
int NoReferenciado(void* data, xmlNode* node, xmlNode* parent) {
  const auto* conjunto = static_cast<const ConjuntoReferenciado*>(data);
  if (node->type == XML_COMMENT_NODE) return 0;
  bool dentro = false;
  for (const xmlNode* n = node->type == XML_NAMESPACE_DECL ? parent : node; n != nullptr;) {
    if (n == conjunto->assinatura) return 0;
    if (n == conjunto->alvo) dentro = true;
    n = n->parent;
    if (n != nullptr && n->type != XML_ELEMENT_NODE) break;
  }
  return dentro ? 1 : 0;
}

// Write callback of the output buffer: feeds the canonical bytes into SHA-1; -1 makes the buffer
// report an error.
int DigerirSaida(void* context, const char* buffer, int len) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), buffer, static_cast<size_t>(len)) == 1 ? len : -1;
}

// Appends the text with every byte the escape maps to a replacement replaced.
template <class Escape>
void Escapar(std::string& out, const xmlChar* text, Escape escape) {
  if (text == nullptr) return;
  const char* p = reinterpret_cast<const char*>(text);
  const char* trecho = p;
  for (; *p != 0; ++p) {
    if (const char* troca = escape(*p)) {
      out.append(trecho, static_cast<size_t>(p - trecho));
      out += troca;
      trecho = p + 1;
    }
  }
  out.append(trecho, static_cast<size_t>(p - trecho));
}

// The escapes of Canonical XML and of xmlDocDumpMemory (UTF-8), in text and attributes.
constexpr auto TextoC14N = [](char c) -> const char* {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#xD;";
    default: return nullptr;
  }
};

constexpr auto AtributoC14N = [](char c) -> const char* {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '"': return "&quot;";
    case '\t': return "&#x9;";
    case '\n': return "&#xA;";
    case '\r': return "&#xD;";
    default: return nullptr;
  }
};

// Escapes that xmlDocDumpMemory uses in UTF-8 text, so DumpDireto matches Dump byte for byte.
constexpr auto TextoSalvoUTF8 = [](char c) -> const char* {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\r': return "&#13;";
    default: return nullptr;
  }
};

// Escapes that xmlDocDumpMemory uses in UTF-8 attribute values.
constexpr auto AtributoSalvoUTF8 = [](char c) -> const char* {
  switch (c) {
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#9;";
    case '"': return "&quot;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return nullptr;
  }
};

// Canonical XML of the node set written straight from the tree, for the plain
// shape of fiscal documents; false (out then unusable) at anything else, which
// xmlC14NExecute handles: a prefixed namespace in scope, a namespace declared
// below the referenced element, a namespaced attribute, a node other than an
// element, text, CDATA or comment.
class CanonicoSimples {
 public:
  CanonicoSimples(const ConjuntoReferenciado& conjunto, std::string& out) : conjunto_(conjunto), out_(out) {}

  bool Escrever() {
    const xmlNode* alvo = conjunto_.alvo;
    for (const xmlNode* e = alvo; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
      for (const xmlNs* ns = e->nsDef; ns != nullptr; ns = ns->next)
        if (ns->prefix != nullptr) return false;
      // xml: attributes of the ancestors would be copied onto the element.
      if (e != alvo)
        for (const xmlAttr* a = e->properties; a != nullptr; a = a->next)
          if (a->ns != nullptr) return false;
    }
    // The default namespace in scope on alvo, declared there or inherited, is written once on
    // alvo; an empty one, an undeclared default, writes nothing.
    const xmlNs* padrao = xmlSearchNs(alvo->doc, const_cast<xmlNode*>(alvo), nullptr);
    if (padrao != nullptr && padrao->href != nullptr && padrao->href[0] != 0) {
      // A quote in the namespace name would need escaping, which this writer does not do.
      if (xmlStrchr(padrao->href, '"') != nullptr) return false;
      xmlns_ = padrao->href;
    }
    return Elemento(alvo);
  }

 private:
  bool Elemento(const xmlNode* e) {
    // A namespace declared on any element below alvo, even a default one, sends the work to
    // libxml2.
    if (e != conjunto_.alvo && e->nsDef != nullptr) return false;
    out_ += '<';
    out_ += reinterpret_cast<const char*>(e->name);
    if (e == conjunto_.alvo && xmlns_ != nullptr) {
      out_ += " xmlns=\"";
      out_ += reinterpret_cast<const char*>(xmlns_);
      out_ += '"';
    }
    if (!Atributos(e)) return false;
    out_ += '>';
    for (const xmlNode* c = e->children; c != nullptr; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE:
          // The Signature element is skipped with all its content, as the enveloped transform
          // removes it.
          if (c != conjunto_.assinatura && !Elemento(c)) return false;
          break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          // CDATA is written as escaped text, since Canonical XML has no CDATA sections.
          Escapar(out_, c->content, TextoC14N);
          break;
        case XML_COMMENT_NODE:
          break;
        // Entity references, processing instructions and other node kinds fall back.
        default:
          return false;
      }
    }
    out_ += "</";
    out_ += reinterpret_cast<const char*>(e->name);
    out_ += '>';
    return true;
  }

  // In the order of their names (none has a namespace).
  bool Atributos(const xmlNode* e) {
    // The vector is reused between elements; it is filled and used before the children are
    // visited, so recursion does not disturb it.
    attrs_.clear();
    for (const xmlAttr* a = e->properties; a != nullptr; a = a->next) {
      if (a->ns != nullptr) return false;
      attrs_.push_back(a);
    }
    // Unqualified attributes are ordered by name, compared byte by byte.
    std::sort(attrs_.begin(), attrs_.end(),
              [](const xmlAttr* x, const xmlAttr* y) { return xmlStrcmp(x->name, y->name) < 0; });
    for (const xmlAttr* a : attrs_) {
      out_ += ' ';
      out_ += reinterpret_cast<const char*>(a->name);
      out_ += "=\"";
      for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
        if (t->type != XML_TEXT_NODE) return false;
        Escapar(out_, t->content, AtributoC14N);
      }
      out_ += '"';
    }
    return true;
  }

  const ConjuntoReferenciado& conjunto_;
  std::string& out_;
  // Null when no non-empty default namespace is in scope on alvo.
  const xmlChar* xmlns_ = nullptr;
  std::vector<const xmlAttr*> attrs_;
};

// SHA-1 of the canonical form of the node set: written directly when the shape
// allows, else streamed from libxml2's canonicaliser.
std::optional<std::string> ResumoCanonico(xmlDoc* doc, ConjuntoReferenciado& conjunto) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string canonico;
  canonico.reserve(16384);
  if (CanonicoSimples(conjunto, canonico).Escrever()) {
    if (EVP_Digest(canonico.data(), canonico.size(), digest, &size, EVP_sha1(), nullptr) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), size);
  }
  EvpMdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1) return std::nullopt;
  // The buffer streams into the digest context, which stays owned here; no close callback is
  // given.
  xmlOutputBuffer* saida = xmlOutputBufferCreateIO(DigerirSaida, nullptr, md.get(), nullptr);
  if (saida == nullptr) return std::nullopt;
  // Inclusive Canonical XML 1.0 without comments, filtered by NoReferenciado.
  const int rc = xmlC14NExecute(doc, NoReferenciado, &conjunto, XML_C14N_1_0, nullptr, 0, saida);
  // Closing flushes the last buffered bytes into the digest, so it must come before
  // EVP_DigestFinal_ex.
  if (xmlOutputBufferClose(saida) < 0 || rc < 0) return std::nullopt;
  if (EVP_DigestFinal_ex(md.get(), digest, &size) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// xmlDocDumpMemory's text of a UTF-8 document written straight from the tree;
// false (out then unusable) at what it would write otherwise: another encoding
// or none (non-ASCII becomes character references), a quote inside the version or a
// namespace name, anything at the top besides the root, a node other than an
// element, text, CDATA or comment.
class TextoSalvo {
 public:
  explicit TextoSalvo(std::string& out) : out_(out) {}

  bool Escrever(const xmlDoc* doc) {
    // Only a document declared UTF-8, in any case, is written here; any other encoding goes to
    // Dump.
    if (doc->encoding == nullptr || xmlStrcasecmp(doc->encoding, BAD_CAST "UTF-8") != 0 ||
        xmlStrchr(doc->encoding, '"') != nullptr)
      return false;
    // A document without a version is written as version 1.0.
    const xmlChar* version = doc->version != nullptr ? doc->version : BAD_CAST "1.0";
    if (xmlStrchr(version, '"') != nullptr) return false;
    const xmlNode* root = doc->children;
    // Exactly one top-level node, the root element; a DOCTYPE, top-level comment or processing
    // instruction falls back.
    if (root == nullptr || root->type != XML_ELEMENT_NODE || root->next != nullptr) return false;
    out_ += "<?xml version=\"";
    Bruto(version);
    out_ += "\" encoding=\"";
    Bruto(doc->encoding);
    out_ += '"';
    // standalone is written only when set to 0 or 1; other values write nothing.
    if (doc->standalone == 0) out_ += " standalone=\"no\"";
    if (doc->standalone == 1) out_ += " standalone=\"yes\"";
    out_ += "?>\n";
    if (!Elemento(root)) return false;
    out_ += '\n';
    return true;
  }

 private:
  void Bruto(const xmlChar* text) { out_ += reinterpret_cast<const char*>(text); }

  void Nome(const xmlNs* ns, const xmlChar* name) {
    if (ns != nullptr && ns->prefix != nullptr) {
      Bruto(ns->prefix);
      out_ += ':';
    }
    Bruto(name);
  }

  bool Elemento(const xmlNode* e) {
    out_ += '<';
    Nome(e->ns, e->name);
    for (const xmlNs* ns = e->nsDef; ns != nullptr; ns = ns->next) {
      // Only local declarations with a name are written, and the xml prefix is never declared.
      if (ns->type != XML_LOCAL_NAMESPACE || ns->href == nullptr) continue;
      if (ns->prefix != nullptr && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
      if (xmlStrchr(ns->href, '"') != nullptr) return false;
      out_ += " xmlns";
      if (ns->prefix != nullptr) {
        out_ += ':';
        Bruto(ns->prefix);
      }
      out_ += "=\"";
      Bruto(ns->href);
      out_ += '"';
    }
    // Attributes keep their document order, unlike the canonical writer.
    for (const xmlAttr* a = e->properties; a != nullptr; a = a->next) {
      out_ += ' ';
      Nome(a->ns, a->name);
      out_ += "=\"";
      for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
        if (t->type != XML_TEXT_NODE) return false;
        Escapar(out_, t->content, AtributoSalvoUTF8);
      }
      out_ += '"';
    }
    // An element without children is written self-closed.
    if (e->children == nullptr) {
      out_ += "/>";
      return true;
    }
    out_ += '>';
    for (const xmlNode* c = e->children; c != nullptr; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE:
          if (!Elemento(c)) return false;
          break;
        case XML_TEXT_NODE:
          // A text node of another kind falls back.
          if (c->name != xmlStringText) return false;
          Escapar(out_, c->content, TextoSalvoUTF8);
          break;
        case XML_CDATA_SECTION_NODE:
          // CDATA content that holds "]]>" falls back.
          if (c->content != nullptr && xmlStrstr(c->content, BAD_CAST "]]>") != nullptr) return false;
          out_ += "<![CDATA[";
          if (c->content != nullptr) Bruto(c->content);
          out_ += "]]>";
          break;
        case XML_COMMENT_NODE:
          out_ += "<!--";
          if (c->content != nullptr) Bruto(c->content);
          out_ += "-->";
          break;
        default:
          return false;
      }
    }
    out_ += "</";
    Nome(e->ns, e->name);
    out_ += '>';
    return true;
  }

  std::string& out_;
};

// The direct writer is tried first; when it gives up, Dump produces the same text.
std::string DumpDireto(xmlDoc* doc) {
  std::string out;
  out.reserve(32768);
  if (TextoSalvo(out).Escrever(doc)) return out;
  return Dump(doc);
}

// RSA signature with SHA-1 of the text: one call for the size, one to sign; any failure clears the
// error queue and gives nullopt.
std::optional<std::string> AssinaturaRSASHA1(EVP_PKEY* chave, const std::string& texto) {
  EvpMdCtxPtr md(EVP_MD_CTX_new());
  size_t size = 0;
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, chave) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(texto.data()),
                     texto.size()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::string assinatura(size, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &size,
                     reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  assinatura.resize(size);
  return assinatura;
}

}  // namespace

// Signs only the facade's own unsigned template; any case it does not cover gives nullopt instead
// of an exception.
std::optional<TDocumentoAssinado> AssinarComC14N(const std::string& xml, EVP_PKEY* chave,
                                                 const std::string& certificadoBase64,
                                                 const std::string& infElement,
                                                 const std::string& SignatureNode,
                                                 const std::string& SelectionNamespaces) {
  IniciarBibliotecasXml();
  // Only RSA keys, as the template fixes rsa-sha1.
  if (chave == nullptr || EVP_PKEY_base_id(chave) != EVP_PKEY_RSA || certificadoBase64.empty()) return std::nullopt;
  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc) return std::nullopt;
  xmlDoc* doc = parsed.doc.get();
  // Ids are registered first so that xmlGetID can resolve the Reference URI below.
  RegistrarIds(doc, infElement);

  xmlNode* signature = nullptr;
  try {
    signature = EncontrarAssinatura(doc, infElement, SelecaoPadrao(SignatureNode, SelectionNamespaces));
  } catch (const EOrvikDFeException&) {
    return std::nullopt;
  }
  // Without an exact template and an isolated SignedInfo, the fixed SignedInfo text would differ
  // from its canonical form.
  if (!ETemplateDaFachada(signature) || !SignedInfoIsolado(signature)) return std::nullopt;
  // These positions are fixed by the template just checked: SignedInfo first, Reference last in
  // it, DigestValue last in Reference, then SignatureValue, KeyInfo, X509Data and X509Certificate.
  xmlNode* signedInfo = xmlFirstElementChild(signature);
  xmlNode* reference = xmlLastElementChild(signedInfo);
  xmlNode* digestValue = xmlLastElementChild(reference);
  xmlNode* signatureValue = xmlNextElementSibling(signedInfo);
  xmlNode* certificate = xmlFirstElementChild(xmlFirstElementChild(xmlNextElementSibling(signatureValue)));

  const std::string uri = Prop(reference, "URI");
  // Only a same-document reference "#Id" with a non-empty Id; "" or "#" gives nullopt.
  if (uri.size() < 2 || uri[0] != '#') return std::nullopt;
  xmlAttr* id = xmlGetID(doc, BAD_CAST uri.c_str() + 1);
  if (id == nullptr || id->parent == nullptr || id->parent->type != XML_ELEMENT_NODE) return std::nullopt;

  // The referenced element is the owner of the Id attribute.
  ConjuntoReferenciado conjunto{id->parent, signature};
  const auto resumo = ResumoCanonico(doc, conjunto);
  if (!resumo) return std::nullopt;
  // The same Base64 text goes into the SignedInfo that is signed and into DigestValue, so both
  // match.
  const std::string digest = Base64Encode(*resumo);
  // The signature is computed over the SignedInfo text, not over the tree.
  const auto valor = AssinaturaRSASHA1(chave, SignedInfoCanonico(uri, digest));
  if (!valor) return std::nullopt;

  // The template is filled only after the digest; it lies inside the Signature, which the digest
  // leaves out.
  xmlNodeAddContent(digestValue, BAD_CAST digest.c_str());
  xmlNodeAddContent(signatureValue, BAD_CAST Base64Encode(*valor).c_str());
  xmlNodeAddContent(certificate, BAD_CAST certificadoBase64.c_str());
  TDocumentoAssinado out;
  out.xml = DumpDireto(doc);
  // The tree goes out with its text, so the caller holds both without parsing again.
  out.arvore = std::move(parsed.doc);
  return out;
}

// A function-local static: set up on first call, once per process; if setup throws, the next call
// tries again.
void IniciarBibliotecasXml() { static XmlLibraries libraries; }

std::string AssinarComXmlSec(const std::string& xml, xmlSecKey* chave,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  // Blank input returns "" without error.
  if (xml.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;

  XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw EOrvikDFeException("Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"");
  // Only an empty URI (whole document) or same-document references are followed.
  ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
  // The key is lent to the context and taken back before it is destroyed: a
  // copy per signing would decode the certificate again each time.
  struct KeyLoan {
    xmlSecDSigCtx* ctx;
    ~KeyLoan() { ctx->signKey = nullptr; }
  } loan{ctx.get()};
  ctx->signKey = chave;
  if (ctx->signKey == nullptr)
    throw EOrvikDFeException(repositorio ? "Erro ao criar a chave do CSP."
                                         : "Erro: Falha ao ler a Chave Privada de DadosPFX");

  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc)
    throw EOrvikDFeException(repositorio ? "Não foi possível carregar XML\r\n" + xml
                                         : "Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
  RegistrarIds(parsed.doc.get(), infElement);

  xmlNode* node = nullptr;
  try {
    node = EncontrarAssinatura(parsed.doc.get(), infElement,
                               SelecaoPadrao(SignatureNode, SelectionNamespaces));
  } catch (const EOrvikDFeException&) {
    // Only the certificate-store style replaces the search message; the other rethrows it as is.
    if (repositorio) throw EOrvikDFeException("É preciso carregar o template antes de assinar.");
    throw;
  }
  // xmlSecDSigCtxSign fills the template inside the parsed tree, which is then serialised.
  if (const int rc = xmlSecDSigCtxSign(ctx.get(), node); rc < 0)
    throw EOrvikDFeException(repositorio ? std::string("Assinatura Falhou.")
                                         : "Erro " + std::to_string(rc) +
                                               ": Falha ao assinar o Documento");
  return Dump(parsed.doc.get());
}

bool VerificarComXmlSec(const std::string& xml, std::string& MsgErro,
                        const std::string& infElement, const std::string& SignatureNode,
                        const std::string& SelectionNamespaces, TEstiloMensagens estilo,
                        const TAncorasConfianca& ancoras) {
  IniciarBibliotecasXml();
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;
  const Selecao sel = SelecaoPadrao(SignatureNode, SelectionNamespaces);

  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc) {
    // A refused DOCTYPE is reported with the same text in both styles.
    MsgErro = parsed.errorMessage == kMsgDoctype ? std::string("Erro: ") + kMsgDoctype
              : repositorio                      ? "Não foi possível carregar o arquivo."
                                                 : "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
    return false;
  }
  RegistrarIds(parsed.doc.get(), infElement);

  xmlNode* node = nullptr;
  try {
    node = EncontrarAssinatura(parsed.doc.get(), infElement, sel);
  } catch (const EOrvikDFeException& e) {
    MsgErro = repositorio ? "Não foi possível carregar ou ler a assinatura (" +
                                (SignatureNode.empty() ? std::string(kDefaultNode) : SignatureNode) +
                                ")"
                          : e.Message();
    return false;
  }
  xmlNode* inf = nullptr;
  // The strict shape checks run only when infElement is given; without it, any signature xmlsec
  // accepts passes.
  if (!infElement.empty()) {
    MsgErro = ConferirReferencia(parsed.doc.get(), node, infElement, inf);
    if (!MsgErro.empty()) return false;
  }

  // The key is the certificate of this very signature, never another one of the text.
  const auto certText = CertificateOfSignature(node);
  // Outside the certificate-store style, a missing X509Data gives an empty key and fails at the
  // key check below.
  if (!certText && repositorio) {
    MsgErro = "Erro ao ler KeyInfo.";
    return false;
  }
  // Malformed Base64 also yields "" and fails as an unreadable key.
  const std::string der = Base64Decode(certText.value_or(""));

  XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) {
    MsgErro = "Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"";
    return false;
  }
  // With infElement, only the standard's algorithms and transforms are enabled; without it, an
  // empty URI may also be used.
  ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
  if (!infElement.empty()) {
    xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformInclC14NId);
    xmlSecDSigCtxEnableSignatureTransform(ctx.get(), xmlSecTransformRsaSha1Id);
    xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformEnvelopedId);
    xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformInclC14NId);
    xmlSecDSigCtxEnableReferenceTransform(ctx.get(), xmlSecTransformSha1Id);
  } else {
    ctx->enabledReferenceUris |= xmlSecTransformUriTypeEmpty;
  }
  // The key comes from the certificate in this signature; the context owns it from here.
  ctx->signKey = der.empty() ? nullptr
                             : xmlSecCryptoAppKeyLoadMemory(
                                   reinterpret_cast<const xmlSecByte*>(der.data()),
                                   static_cast<xmlSecSize>(der.size()), xmlSecKeyDataFormatCertDer,
                                   nullptr, nullptr, nullptr);
  if (ctx->signKey == nullptr) {
    MsgErro = repositorio ? "Erro criar a Chave de KeyInfo."
                          : "Erro: Falha ao ler a Chave Publica do Certificado";
    return false;
  }
  // A negative result is a processing failure; a finished check with a mismatch shows up in status
  // below.
  if (xmlSecDSigCtxVerify(ctx.get(), node) < 0) {
    MsgErro = repositorio ? "Erro ao verificar assinatura do arquivo: Falha na verificação"
                          : "Erro: Falha na verificação da Assinatura";
    return false;
  }
  if (ctx->status != xmlSecDSigStatusSucceeded) {
    MsgErro = "Erro: Assinatura é inválida";
    return false;
  }

  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  // The same DER is read again with OpenSSL for the CNPJ and chain checks; a parse failure gives
  // null, which both checks report as an error.
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (inf != nullptr) {
    MsgErro = ConferirCNPJBase(inf, cert.get());
    if (!MsgErro.empty()) return false;
  }
  // The chain is checked only when an anchor file or directory is configured.
  if (!ancoras.arquivoCA.empty() || !ancoras.pastaCA.empty()) {
    MsgErro = ConferirCadeia(cert.get(), ancoras);
    if (!MsgErro.empty()) return false;
  }
  return true;
}

bool ValidarComSchema(const std::string& xml, const std::string& ArqSchema, std::string& MsgErro,
                      TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;

  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc) {
    // The certificate-store style names libxml2's code, line and column.
    MsgErro = repositorio ? "Não foi possível carregar o arquivo.\r\nErr: " +
                                std::to_string(parsed.errorCode) + ", Lin: " +
                                std::to_string(parsed.line) + ", Pos: " +
                                std::to_string(parsed.column) + " - " + parsed.errorMessage
                          : "Erro: unable to parse";
    return false;
  }
  return ValidarArvoreComSchema(parsed.doc.get(), ArqSchema, MsgErro, estilo);
}

bool ValidarArvoreComSchema(xmlDoc* doc, const std::string& ArqSchema, std::string& MsgErro,
                            TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;
  xmlSchema* schema = SchemaCompilado(ArqSchema, MsgErro);
  if (schema == nullptr) return false;

  XmlSchemaValidCtxtPtr valid(xmlSchemaNewValidCtxt(schema));
  if (!valid) {
    MsgErro = "Error: unable to create a validation context for the schema";
    return false;
  }
  CapturedError last;
  // CaptureError overwrites, so only the last reported error reaches MsgErro.
  xmlSchemaSetValidStructuredErrors(valid.get(), CaptureError, &last);
  // 0 means valid; a positive result means invalid and a negative one an internal failure, both
  // reported as false.
  if (xmlSchemaValidateDoc(valid.get(), doc) == 0) return true;
  MsgErro = repositorio ? last.message : std::to_string(last.code) + " - " + last.message;
  return false;
}

namespace {

// "/nfeProc/NFe/infNFe/det[2]/prod/cEAN": local names, the position only where
// siblings share the name.
std::string CaminhoDoElemento(const xmlNode* node) {
  std::vector<std::string> passos;  // innermost first
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    const auto mesmoNome = [node](const xmlNode* outro) {
      return outro->type == XML_ELEMENT_NODE && xmlStrEqual(outro->name, node->name);
    };
    int posicao = 1, total = 0;
    // Positions are 1-based among siblings with the same name; the walk up ends at the document
    // node above the root.
    for (const xmlNode* irmao = node->parent != nullptr ? node->parent->children : node; irmao != nullptr;
         irmao = irmao->next) {
      if (!mesmoNome(irmao)) continue;
      ++total;
      if (irmao == node) posicao = total;
    }
    std::string passo = "/";
    passo += reinterpret_cast<const char*>(node->name);
    if (total > 1) passo.append("[").append(std::to_string(posicao)).append("]");
    passos.push_back(std::move(passo));
  }
  // Appended root first (prepending with "literal" + string trips GCC 12's -Wrestrict in Release).
  std::string caminho;
  for (auto p = passos.rbegin(); p != passos.rend(); ++p) caminho += *p;
  return caminho;
}

void AcumularErro(void* userData, xmlErrorPtr error) {
  if (error == nullptr) return;
  TErroSchema erro;
  erro.Linha = error->line;
  erro.Mensagem = TrimEnd(error->message != nullptr ? error->message : "");
  if (auto* node = static_cast<xmlNode*>(error->node); node != nullptr && node->type == XML_ELEMENT_NODE) {
    erro.Caminho = CaminhoDoElemento(node);
    if (erro.Linha == 0) erro.Linha = static_cast<int>(xmlGetLineNo(node));
  }
  static_cast<std::vector<TErroSchema>*>(userData)->push_back(std::move(erro));
}

}  // namespace

namespace {

TErroSchema ErroDeLeitura(const ParsedXml& parsed) {
  TErroSchema erro;
  erro.Linha = parsed.line;
  // A DOCTYPE refusal is reported here as malformed XML with its message.
  erro.Mensagem = parsed.errorMessage.empty() ? "XML mal formado" : "XML mal formado: " + parsed.errorMessage;
  return erro;
}

}  // namespace

bool XmlBemFormado(const std::string& xml, TErroSchema& erro) {
  IniciarBibliotecasXml();
  const ParsedXml parsed = ParseXml(xml);
  if (parsed.doc) return true;
  erro = ErroDeLeitura(parsed);
  return false;
}

std::vector<TErroSchema> ListarErrosSchema(const std::string& xml, const std::string& ArqSchema) {
  IniciarBibliotecasXml();
  ParsedXml parsed = ParseXml(xml);
  // A document that does not parse gives a single entry instead of an exception.
  if (!parsed.doc) return {ErroDeLeitura(parsed)};
  std::string msg;
  xmlSchema* schema = SchemaCompilado(ArqSchema, msg);
  // Schema problems raise, with the schema path appended.
  if (schema == nullptr) throw EOrvikDFeException(msg + ": " + ArqSchema);
  XmlSchemaValidCtxtPtr valid(xmlSchemaNewValidCtxt(schema));
  if (!valid) throw EOrvikDFeException("Error: unable to create a validation context for the schema");
  std::vector<TErroSchema> erros;
  xmlSchemaSetValidStructuredErrors(valid.get(), AcumularErro, &erros);
  const int r = xmlSchemaValidateDoc(valid.get(), parsed.doc.get());
  // A failed validation that reported nothing still gets one entry, so failure never gives an
  // empty list.
  if (r != 0 && erros.empty()) erros.push_back({0, "", "Falha interna do validador (" + std::to_string(r) + ")"});
  return erros;
}

}  // namespace orvik
