// The document entry: a libxml2 parse without DTD, entities or network, the size
// limits, the canonical re-serialisation that every text reader scans and the element
// list of the parsed tree the NF-e reader reads. Used by the NF-e reader, the engine's
// document list, the web services and the toolbox.
#include "xml/documento_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "fiscal/text.h"
#include "xml/arvore_xml.h"

namespace orvik {

namespace {

constexpr std::string_view kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

struct DocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const noexcept { xmlFreeParserCtxt(c); }
};
using CtxtPtr = std::unique_ptr<xmlParserCtxt, CtxtFree>;
struct CharFree {
  void operator()(xmlChar* c) const noexcept { xmlFree(c); }
};
using CharPtr = std::unique_ptr<xmlChar, CharFree>;

std::string TamanhoLegivel(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

const char* Texto(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// A DOCTYPE stops the parse as soon as its name is read: no declaration of it is
// ever looked at, so no entity is defined, expanded or fetched.
void RecusarDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

// Process-wide start of reading, once: libxml2's parser, and glibc's heap told to keep what
// a read frees for the next one. By default it gives back to the system all but 128 KB at
// the first large free (the model's items) and takes it again page by page at the next
// document; keeping up to 32 MB, and taking up to 4 MB blocks from the heap, makes each
// read after the first fault no new pages in.
void IniciarLeitura() {
  static const bool iniciado = [] {
    xmlInitParser();
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
    return true;
  }();
  (void)iniciado;
}

// Parses with libxml2's own limits on (no XML_PARSE_HUGE). CDATA becomes text
// when semCDATA is set.
DocPtr Analisar(std::string_view texto, const TLimitesXml& limites, bool semCDATA) {
  if (texto.size() > limites.MaxBytes)
    throw EDocumentoXml("Documento muito grande: " + std::to_string(texto.size()) + " bytes (o limite é " +
                        TamanhoLegivel(limites.MaxBytes) + ")");
  if (texto.find_first_not_of(" \t\r\n") == std::string_view::npos)
    throw EDocumentoXml("O arquivo não contém um documento XML");
  IniciarLeitura();
  CtxtPtr ctxt(xmlNewParserCtxt());
  if (!ctxt) throw EDocumentoXml("Falha ao criar o leitor de XML");
  bool doctype = false;
  ctxt->_private = &doctype;
  ctxt->sax->internalSubset = RecusarDoctype;
  // The tree is only read (canonical form, dump): short texts are kept inside their nodes.
  int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;
  if (semCDATA) opcoes |= XML_PARSE_NOCDATA;
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, opcoes));
  if (doctype) throw EDocumentoXml("Documento com declaração DOCTYPE não é aceito");
  if (!doc || !ctxt->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) {
    std::string msg;
    int linha = 0;
    if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e != nullptr && e->message != nullptr) {
      msg = e->message;
      linha = e->line;
    }
    while (!msg.empty() && std::isspace(static_cast<unsigned char>(msg.back()))) msg.pop_back();
    throw EDocumentoXml(msg.empty() ? "XML mal formado" : "XML mal formado: " + msg, linha);
  }
  return doc;
}

bool EhNFe(const xmlNs* ns) { return ns != nullptr && ns->href != nullptr && kNamespaceNFe == Texto(ns->href); }

void Escapar(std::string& out, const xmlChar* s, bool atributo) {
  if (s == nullptr) return;
  for (; *s != 0; ++s) {
    switch (*s) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (atributo) out += "&quot;";
        else out += '"';
        break;
      case '\r': out += "&#13;"; break;
      case '\t':
        if (atributo) out += "&#9;";
        else out += '\t';
        break;
      case '\n':
        if (atributo) out += "&#10;";
        else out += '\n';
        break;
      default: out += static_cast<char>(*s);
    }
  }
}

// valor holds bytes bytes.
void ConferirTamanhoTexto(const xmlChar* valor, std::size_t bytes, const xmlChar* dono, const TLimitesXml& limites) {
  if (bytes <= limites.MaxTexto) return;
  const int caracteres = xmlUTF8Strlen(valor);
  if (caracteres >= 0 && static_cast<std::size_t>(caracteres) <= limites.MaxTexto) return;
  throw EDocumentoXml("Campo <" + std::string(Texto(dono)) + "> com " + std::to_string(caracteres) +
                      " caracteres, muito acima do tamanho máximo do leiaute");
}

void ConferirTamanhoTexto(const xmlChar* valor, const xmlChar* dono, const TLimitesXml& limites) {
  if (valor != nullptr) ConferirTamanhoTexto(valor, static_cast<std::size_t>(xmlStrlen(valor)), dono, limites);
}

// The nesting and item limits, checked as each element is reached in document order.
void ConferirElemento(const xmlNode* no, int nivel, const TLimitesXml& limites, int& itens) {
  if (nivel > limites.MaxNiveis)
    throw EDocumentoXml("Documento com elementos aninhados em mais de " + std::to_string(limites.MaxNiveis) +
                        " níveis");
  if (limites.MaxItens > 0 && xmlStrEqual(no->name, BAD_CAST "det") && EhNFe(no->ns) && ++itens > limites.MaxItens)
    throw EDocumentoXml("Documento com mais de " + std::to_string(limites.MaxItens) + " itens (det)");
}

// An attribute's value without copying it when it is one text node.
const xmlChar* ValorAtributo(const xmlAttr* a, CharPtr& copia) {
  if (a->children == nullptr) return BAD_CAST "";
  if (a->children->next == nullptr && a->children->type == XML_TEXT_NODE) return a->children->content;
  copia.reset(xmlNodeListGetString(a->doc, a->children, 1));
  return copia.get();
}

class Canonizador {
 public:
  explicit Canonizador(const TLimitesXml& limites) : limites_(limites) {}

  std::string Escrever(xmlDoc* doc) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    atributosNFe_ = TemAtributoNFe(xmlDocGetRootElement(doc));
    Elemento(xmlDocGetRootElement(doc), "", 1);
    return std::move(out_);
  }

  // What is written between the start and the end tag of no; atributosNFe as Escrever finds it.
  void EscreverConteudo(xmlNode* no, bool atributosNFe, std::string& out) {
    atributosNFe_ = atributosNFe;
    out_ = std::move(out);
    const std::string padrao = PadraoDentro(no);
    for (xmlNode* f = no->children; f != nullptr; f = f->next)
      if (f->type == XML_ELEMENT_NODE || f->type == XML_TEXT_NODE || f->type == XML_CDATA_SECTION_NODE)
        Filho(f, no, padrao, 1);
    out = std::move(out_);
  }

 private:
  void ConferirTexto(const xmlChar* valor, const xmlChar* dono) { ConferirTamanhoTexto(valor, dono, limites_); }

  // padrao: the default namespace in force where the element is written.
  void Elemento(xmlNode* no, const std::string& padrao, int nivel) {
    ConferirElemento(no, nivel, limites_, itens_);

    std::string meuPadrao = padrao;
    std::string nome;
    if (no->ns != nullptr && no->ns->prefix != nullptr && !EhNFe(no->ns)) {
      nome = std::string(Texto(no->ns->prefix)) + ":";
    } else {
      meuPadrao = no->ns == nullptr || no->ns->href == nullptr ? "" : Texto(no->ns->href);
    }
    nome += Texto(no->name);
    out_ += '<';
    out_ += nome;
    if (meuPadrao != padrao) {
      out_ += " xmlns=\"";
      Escapar(out_, BAD_CAST meuPadrao.c_str(), true);
      out_ += '"';
    }
    // Prefixes kept for the other namespaces (and for attributes of the NF-e
    // namespace, which have no other way to say it).
    for (xmlNs* ns = no->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->prefix == nullptr || (EhNFe(ns) && !atributosNFe_)) continue;
      out_ += " xmlns:";
      out_ += Texto(ns->prefix);
      out_ += "=\"";
      Escapar(out_, ns->href, true);
      out_ += '"';
    }
    for (xmlAttr* a = no->properties; a != nullptr; a = a->next) {
      out_ += ' ';
      if (a->ns != nullptr && a->ns->prefix != nullptr) {
        out_ += Texto(a->ns->prefix);
        out_ += ':';
      }
      out_ += Texto(a->name);
      out_ += "=\"";
      CharPtr valor(xmlNodeListGetString(no->doc, a->children, 1));
      ConferirTexto(valor.get(), a->name);
      Escapar(out_, valor.get(), true);
      out_ += '"';
    }
    bool temFilhos = false;
    for (xmlNode* f = no->children; f != nullptr; f = f->next) {
      if (f->type != XML_ELEMENT_NODE && f->type != XML_TEXT_NODE && f->type != XML_CDATA_SECTION_NODE) continue;
      if (!temFilhos) out_ += '>';
      temFilhos = true;
      Filho(f, no, meuPadrao, nivel);
    }
    if (!temFilhos) {
      out_ += "/>";
      return;
    }
    out_ += "</";
    out_ += nome;
    out_ += '>';
  }

  void Filho(xmlNode* f, xmlNode* pai, const std::string& padrao, int nivel) {
    if (f->type == XML_ELEMENT_NODE) {
      Elemento(f, padrao, nivel + 1);
    } else {
      ConferirTexto(f->content, pai->name);
      Escapar(out_, f->content, false);
    }
  }

  // The default namespace in force inside no as Elemento writes it.
  static std::string PadraoDentro(const xmlNode* no) {
    for (; no != nullptr && no->type == XML_ELEMENT_NODE; no = no->parent)
      if (no->ns == nullptr || no->ns->prefix == nullptr || EhNFe(no->ns))
        return no->ns == nullptr || no->ns->href == nullptr ? "" : Texto(no->ns->href);
    return "";
  }

  static bool TemAtributoNFe(const xmlNode* no) {
    for (; no != nullptr; no = no->next) {
      if (no->type != XML_ELEMENT_NODE) continue;
      for (const xmlAttr* a = no->properties; a != nullptr; a = a->next)
        if (EhNFe(a->ns)) return true;
      if (TemAtributoNFe(no->children)) return true;
    }
    return false;
  }

  const TLimitesXml& limites_;
  bool atributosNFe_ = false;
  std::string out_;
  int itens_ = 0;
};

// The encoding a text is in, as far as its first bytes and its declaration say:
// true when it is UTF-8 (or says nothing, which means UTF-8).
bool EmUTF8(std::string_view texto) {
  if (texto.size() >= 2 && ((texto[0] == '\xFE' && texto[1] == '\xFF') || (texto[0] == '\xFF' && texto[1] == '\xFE')))
    return false;
  if (texto.substr(0, 4).find('\0') != std::string_view::npos) return false;
  if (texto.starts_with(kBOM)) texto.remove_prefix(kBOM.size());
  if (!texto.starts_with("<?xml")) return true;
  const std::string_view declaracao = texto.substr(0, texto.find("?>"));
  const std::size_t p = declaracao.find("encoding");
  if (p == std::string_view::npos) return true;
  const std::size_t q = declaracao.find_first_of("\"'", p);
  if (q == std::string_view::npos) return true;
  const std::size_t f = declaracao.find(declaracao[q], q + 1);
  const std::string nome =
      AsciiLower(declaracao.substr(q + 1, f == std::string_view::npos ? std::string_view::npos : f - q - 1));
  return nome == "utf-8" || nome == "utf8";
}

// Length of the reference at the start of s ("&...;") and its text; 0 when s
// does not start with one this decoder knows.
std::size_t Referencia(std::string_view s, std::string& out) {
  static constexpr std::pair<std::string_view, char> kEntidades[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [nome, c] : kEntidades)
    if (s.starts_with(nome)) {
      out += c;
      return nome.size();
    }
  if (!s.starts_with("&#")) return 0;
  const bool hex = s.size() > 2 && (s[2] == 'x' || s[2] == 'X');
  std::size_t i = hex ? 3 : 2;
  unsigned long cp = 0;
  const std::size_t inicio = i;
  for (; i < s.size() && i < inicio + 8; ++i) {
    const char c = s[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) break;
    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
  }
  if (i == inicio || i >= s.size() || s[i] != ';') return 0;
  const bool permitido = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  if (!permitido) return 0;
  AppendUTF8(out, static_cast<char32_t>(cp));
  return i + 1;
}

// Lists the elements of a parsed document in document order with what the canonical
// form writes in their start tags, checking the limits in the order Canonizador does.
class Indexador {
 public:
  Indexador(const TLimitesXml& limites, std::vector<TArvoreXml::TElemento>& elementos, bool& atributosNFe)
      : limites_(limites), elementos_(elementos), atributosNFe_(atributosNFe) {}

  // Lists no and its descendants; returns the TElemento::nomes of no.
  std::uint64_t Elemento(const xmlNode* no, std::string_view padrao, int nivel) {
    ConferirElemento(no, nivel, limites_, itens_);
    TArvoreXml::TElemento e;
    e.no = no;
    e.nome = Texto(no->name);
    e.chave = TArvoreXml::ChaveNome(e.nome);
    std::string_view meuPadrao = padrao;
    if (no->ns != nullptr && no->ns->prefix != nullptr && !NFe(no->ns))
      e.prefixado = true;
    else
      meuPadrao = no->ns == nullptr || no->ns->href == nullptr ? "" : Texto(no->ns->href);
    e.declara = meuPadrao.data() != padrao.data() && meuPadrao != padrao;
    for (const xmlNs* ns = no->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->prefix == nullptr) continue;
      if (NFe(ns))
        e.declaraNFe = true;
      else
        e.declara = true;
    }
    e.atributos = no->properties != nullptr;
    if (e.atributos && no->properties->ns == nullptr) e.primeiroAtributo = Texto(no->properties->name);
    for (const xmlAttr* a = no->properties; a != nullptr; a = a->next) {
      if (a->ns != nullptr && NFe(a->ns)) atributosNFe_ = true;
      CharPtr copia;
      ConferirTamanhoTexto(ValorAtributo(a, copia), a->name, limites_);
    }
    const std::size_t indice = elementos_.size();
    elementos_.push_back(e);
    bool conteudo = false, filhos = false;
    int textos = 0;
    const char* texto = nullptr;
    std::size_t simples = 0, bytes = 0;  // bytes of the text, up to its first one escaped
    std::uint64_t nomes = TArvoreXml::BitsNome(e.chave);
    for (const xmlNode* f = no->children; f != nullptr; f = f->next) {
      if (f->type == XML_ELEMENT_NODE) {
        conteudo = filhos = true;
        nomes |= Elemento(f, meuPadrao, nivel + 1);
      } else if (f->type == XML_TEXT_NODE || f->type == XML_CDATA_SECTION_NODE) {
        conteudo = true;
        if (f->content == nullptr) {
          filhos = true;  // not a plain text
          continue;
        }
        texto = Texto(f->content);
        simples = std::strcspn(texto, "&<>\r");
        bytes = texto[simples] == '\0' ? simples : simples + std::strlen(texto + simples);
        ++textos;
        ConferirTamanhoTexto(f->content, bytes, no->name, limites_);
      }
    }
    TArvoreXml::TElemento& fim = elementos_[indice];
    if (!filhos && textos == 1 && simples == bytes) {
      fim.textoSimples = true;
      fim.texto = texto;
      fim.tamanhoTexto = static_cast<std::uint32_t>(bytes);
    }
    fim.conteudo = conteudo;
    fim.fim = static_cast<std::uint32_t>(elementos_.size());
    fim.nomes = nomes;
    return nomes;
  }

 private:
  // EhNFe, remembered for the declaration last asked about (the elements of a document
  // mostly share one).
  bool NFe(const xmlNs* ns) {
    if (ns != ultimoNs_) {
      ultimoNs_ = ns;
      ultimoNFe_ = EhNFe(ns);
    }
    return ultimoNFe_;
  }

  const TLimitesXml& limites_;
  std::vector<TArvoreXml::TElemento>& elementos_;
  bool& atributosNFe_;
  int itens_ = 0;
  const xmlNs* ultimoNs_ = nullptr;
  bool ultimoNFe_ = false;
};

// The lists of the last tree of this thread, kept so that the next one reuses their memory.
struct TListasLivres {
  std::vector<TArvoreXml::TElemento> elementos;
  std::vector<std::uint32_t> chaves;
};
TListasLivres& ListasLivres() {
  thread_local TListasLivres listas;
  return listas;
}

}  // namespace

void TArvoreXml::DocFree::operator()(_xmlDoc* d) const noexcept { xmlFreeDoc(d); }

TArvoreXml::TArvoreXml(std::string_view texto, const TLimitesXml& limites)
    : doc_(Analisar(texto, limites, true).release()) {
  TListasLivres& livres = ListasLivres();
  elementos_.swap(livres.elementos);
  chaves_.swap(livres.chaves);
  elementos_.clear();
  elementos_.reserve(texto.size() / 16);
  Indexador(limites, elementos_, atributosNFe_).Elemento(xmlDocGetRootElement(doc_.get()), "", 1);
  chaves_.resize(elementos_.size());
  for (std::size_t i = 0; i < elementos_.size(); ++i) {
    TElemento& e = elementos_[i];
    chaves_[i] = e.chave;
    // The NF-e prefix is declared in the canonical form only when an attribute needs it.
    if (atributosNFe_ && e.declaraNFe) e.declara = true;
  }
}

TArvoreXml::~TArvoreXml() {
  TListasLivres& livres = ListasLivres();
  if (elementos_.capacity() > livres.elementos.capacity()) livres.elementos.swap(elementos_);
  if (chaves_.capacity() > livres.chaves.capacity()) livres.chaves.swap(chaves_);
}

std::string_view TArvoreXml::ConteudoEscrito(std::uint32_t i, std::string& buffer) const {
  xmlNode* no = const_cast<xmlNode*>(elementos_[i].no);
  std::string_view unico;
  bool simples = true, texto = false;
  for (const xmlNode* f = no->children; f != nullptr && simples; f = f->next) {
    if (f->type == XML_TEXT_NODE || f->type == XML_CDATA_SECTION_NODE) {
      simples = !texto && f->content != nullptr;
      texto = true;
      if (simples) {
        // The text up to its first character the canonical form escapes.
        const char* c = Texto(f->content);
        unico = std::string_view(c, std::strcspn(c, "&<>\r"));
        simples = c[unico.size()] == '\0';
      }
    } else if (f->type == XML_ELEMENT_NODE) {
      simples = false;
    }
  }
  if (simples) return unico;
  buffer.clear();
  Canonizador(kLimitesRetorno).EscreverConteudo(no, atributosNFe_, buffer);
  return buffer;
}

bool TArvoreXml::Atributo(std::uint32_t i, std::string_view nome, std::string& valor) const {
  for (const xmlAttr* a = elementos_[i].no->properties; a != nullptr; a = a->next) {
    if (a->ns != nullptr || nome != Texto(a->name)) continue;
    CharPtr copia;
    valor = Texto(ValorAtributo(a, copia));
    return true;
  }
  return false;
}

std::string FormaCanonica(std::string_view texto, const TLimitesXml& limites) {
  DocPtr doc = Analisar(texto, limites, true);
  return Canonizador(limites).Escrever(doc.get());
}

void ConferirTamanhoArquivo(const std::string& caminho, const TLimitesXml& limites) {
  std::error_code ec;
  const auto tamanho = std::filesystem::file_size(caminho, ec);
  if (!ec && tamanho > limites.MaxBytes)
    throw EDocumentoXml("Documento muito grande: " + std::to_string(tamanho) + " bytes (o limite é " +
                        TamanhoLegivel(limites.MaxBytes) + ")");
}

std::string TextoEmUTF8(std::string_view texto) {
  if (EmUTF8(texto)) {
    if (texto.starts_with(kBOM)) texto.remove_prefix(kBOM.size());
    return std::string(texto);
  }
  DocPtr doc = Analisar(texto, kLimitesDocumento, false);
  xmlChar* bruto = nullptr;
  int tamanho = 0;
  xmlDocDumpMemoryEnc(doc.get(), &bruto, &tamanho, "UTF-8");
  CharPtr texto8(bruto);
  if (!texto8) throw EDocumentoXml("Falha ao converter o documento para UTF-8");
  return std::string(Texto(texto8.get()), static_cast<std::size_t>(tamanho));
}

std::string DecodificarTextoXml(std::string_view texto) {
  std::string out;
  out.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t amp = texto.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(texto.substr(i));
      break;
    }
    out.append(texto.substr(i, amp - i));
    const std::size_t n = Referencia(texto.substr(amp), out);
    if (n == 0) {
      out += '&';
      i = amp + 1;
    } else {
      i = amp + n;
    }
  }
  return out;
}

}  // namespace orvik
