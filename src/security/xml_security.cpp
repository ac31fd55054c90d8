// Start-up of libxml2 and xmlsec, enveloped XML-DSig signing and verification,
// and XSD validation with a per-file cache of compiled schemas. Used by the
// OpenSSL and certificate-store back ends.
#include "security/xml_security.h"

#include <sys/stat.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "model/errors.h"
#include "security/c_handles.h"
#include "security/openssl_util.h"

namespace orvik {

namespace {

constexpr const char* kDSigNS = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kDefaultNode = ".//ds:Signature";

void SilentXmlSecErrors(const char*, int, const char*, const char*, const char*, int,
                        const char*) {}

class XmlLibraries {
 public:
  XmlLibraries() {
    xmlInitParser();
    if (xmlSecInit() < 0) throw EOrvikDFeException("Error: xmlsec initialization failed.");
    if (xmlSecCheckVersionExt(1, 2, 18, xmlSecCheckVersionABICompatible) != 1) {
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

struct ParsedXml {
  XmlDocPtr doc;
  int errorCode = 0, line = 0, column = 0;
  std::string errorMessage;
};

std::string TrimEnd(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// No network, no external entities, no messages on stderr.
ParsedXml ParseXml(const std::string& xml) {
  ParsedXml out;
  XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  if (!ctxt) return out;
  out.doc.reset(xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                      XML_PARSE_COMPACT | XML_PARSE_BIG_LINES));
  if (!out.doc || xmlDocGetRootElement(out.doc.get()) == nullptr) {
    out.doc.reset();
    if (const xmlError* err = xmlCtxtGetLastError(ctxt.get()); err != nullptr) {
      out.errorCode = err->code;
      out.line = err->line;
      out.column = err->int2;
      out.errorMessage = TrimEnd(err->message != nullptr ? err->message : "");
    }
  }
  return out;
}

bool NameIs(const xmlNode* node, const std::string& name) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         name == reinterpret_cast<const char*>(node->name);
}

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
    if (value && xmlGetID(doc, value.get()) == nullptr) xmlAddID(nullptr, doc, value.get(), attr);
  };
  visit(root);
  SearchBelow(root, [&](xmlNode* node) {
    visit(node);
    return false;
  });
}

struct Selecao {
  std::string name, ns;
};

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
    if (inf == nullptr) throw EOrvikDFeException("Erro: Falha ao localizar o nó Raiz");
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

std::string Dump(xmlDoc* doc) {
  xmlChar* raw = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &raw, &size);
  XmlCharPtr buffer(raw);
  return buffer ? std::string(reinterpret_cast<const char*>(buffer.get()),
                              static_cast<size_t>(size))
                : std::string();
}

std::string FirstCertificateText(const std::string& xml) {
  std::string lower = xml;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string open = "<x509certificate>";
  const size_t start = lower.find(open);
  if (start == std::string::npos) return {};
  const size_t end = lower.find("</x509certificate>", start);
  if (end == std::string::npos) return {};
  return xml.substr(start + open.size(), end - start - open.size());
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
// MsgErro filled when it cannot be compiled.
xmlSchema* SchemaCompilado(const std::string& path, std::string& MsgErro) {
  static std::mutex mutex;
  static std::map<std::string, CachedSchema> cache;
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
  if (it != cache.end()) cache.erase(it);

  CachedSchema entry;
  entry.mtime = st.st_mtim;
  entry.size = st.st_size;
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
  CapturedError ignored;
  xmlSchemaSetParserStructuredErrors(parser.get(), CaptureError, &ignored);
  entry.schema.reset(xmlSchemaParse(parser.get()));
  if (!entry.schema) {
    MsgErro = "Error: the schema itself is not valid";
    return nullptr;
  }
  return cache.emplace(path, std::move(entry)).first->second.schema.get();
}

}  // namespace

void IniciarBibliotecasXml() { static XmlLibraries libraries; }

std::string AssinarComXmlSec(const std::string& xml, xmlSecKey* chave,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  if (xml.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;

  XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw EOrvikDFeException("Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"");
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
    if (repositorio) throw EOrvikDFeException("É preciso carregar o template antes de assinar.");
    throw;
  }
  if (const int rc = xmlSecDSigCtxSign(ctx.get(), node); rc < 0)
    throw EOrvikDFeException(repositorio ? std::string("Assinatura Falhou.")
                                         : "Erro " + std::to_string(rc) +
                                               ": Falha ao assinar o Documento");
  return Dump(parsed.doc.get());
}

bool VerificarComXmlSec(const std::string& xml, std::string& MsgErro,
                        const std::string& infElement, const std::string& SignatureNode,
                        const std::string& SelectionNamespaces, TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;
  const Selecao sel = SelecaoPadrao(SignatureNode, SelectionNamespaces);

  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc) {
    MsgErro = repositorio ? "Não foi possível carregar o arquivo."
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

  std::string certText;
  if (repositorio) {
    const auto fromSignature = CertificateOfSignature(node);
    if (!fromSignature) {
      MsgErro = "Erro ao ler KeyInfo.";
      return false;
    }
    certText = *fromSignature;
  } else {
    certText = FirstCertificateText(xml);
  }
  const std::string der = Base64Decode(certText);

  XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) {
    MsgErro = "Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"";
    return false;
  }
  ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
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
  if (xmlSecDSigCtxVerify(ctx.get(), node) < 0) {
    MsgErro = repositorio ? "Erro ao verificar assinatura do arquivo: Falha na verificação"
                          : "Erro: Falha na verificação da Assinatura";
    return false;
  }
  if (ctx->status != xmlSecDSigStatusSucceeded) {
    MsgErro = "Erro: Assinatura é inválida";
    return false;
  }
  return true;
}

bool ValidarComSchema(const std::string& xml, const std::string& ArqSchema, std::string& MsgErro,
                      TEstiloMensagens estilo) {
  IniciarBibliotecasXml();
  const bool repositorio = estilo == TEstiloMensagens::Repositorio;

  ParsedXml parsed = ParseXml(xml);
  if (!parsed.doc) {
    MsgErro = repositorio ? "Não foi possível carregar o arquivo.\r\nErr: " +
                                std::to_string(parsed.errorCode) + ", Lin: " +
                                std::to_string(parsed.line) + ", Pos: " +
                                std::to_string(parsed.column) + " - " + parsed.errorMessage
                          : "Erro: unable to parse";
    return false;
  }
  xmlSchema* schema = SchemaCompilado(ArqSchema, MsgErro);
  if (schema == nullptr) return false;

  XmlSchemaValidCtxtPtr valid(xmlSchemaNewValidCtxt(schema));
  if (!valid) {
    MsgErro = "Error: unable to create a validation context for the schema";
    return false;
  }
  CapturedError last;
  xmlSchemaSetValidStructuredErrors(valid.get(), CaptureError, &last);
  if (xmlSchemaValidateDoc(valid.get(), parsed.doc.get()) == 0) return true;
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
  if (!parsed.doc) return {ErroDeLeitura(parsed)};
  std::string msg;
  xmlSchema* schema = SchemaCompilado(ArqSchema, msg);
  if (schema == nullptr) throw EOrvikDFeException(msg + ": " + ArqSchema);
  XmlSchemaValidCtxtPtr valid(xmlSchemaNewValidCtxt(schema));
  if (!valid) throw EOrvikDFeException("Error: unable to create a validation context for the schema");
  std::vector<TErroSchema> erros;
  xmlSchemaSetValidStructuredErrors(valid.get(), AcumularErro, &erros);
  const int r = xmlSchemaValidateDoc(valid.get(), parsed.doc.get());
  if (r != 0 && erros.empty()) erros.push_back({0, "", "Falha interna do validador (" + std::to_string(r) + ")"});
  return erros;
}

}  // namespace orvik
