// The tax-reform groups of layout 4.00 through the writer and the reader: one fixture per IBSCBS
// form, the selective tax, credit and debit notes and government purchase, each checked against
// the official PL_010 schema, read back and written again identically; a seeded property test
// over random groups; the writer's alerts on the groups.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fiscal/access_key.h"
#include "model/nfe.h"
#include "nfe_fixtures.h"
#include "ida_e_volta.h"
#include "schema_xsd.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::NFeBuilder;

// Deleters that let std::unique_ptr hand each libxml2 object back to its matching free function,
// so every early return in the helpers below releases what was allocated.
struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct XmlSchemaFree {
  void operator()(xmlSchema* s) const noexcept { xmlSchemaFree(s); }
};
struct XmlSchemaParserFree {
  void operator()(xmlSchemaParserCtxt* c) const noexcept { xmlSchemaFreeParserCtxt(c); }
};
struct XmlSchemaValidFree {
  void operator()(xmlSchemaValidCtxt* c) const noexcept { xmlSchemaFreeValidCtxt(c); }
};
struct XmlXPathCtxFree {
  void operator()(xmlXPathContext* c) const noexcept { xmlXPathFreeContext(c); }
};
struct XmlXPathObjFree {
  void operator()(xmlXPathObject* o) const noexcept { xmlXPathFreeObject(o); }
};
struct XmlBufferFree {
  void operator()(xmlBuffer* b) const noexcept { xmlBufferFree(b); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// The name is used as a std::string so it can be compared with == and used as a map key; n must
// not be null.
std::string Nome(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// xmlGetProp returns its own copy of the value, which is freed here after copying. A missing
// attribute gives an empty string.
std::string Atributo(xmlNode* n, const char* nome) {
  xmlChar* v = xmlGetProp(n, BAD_CAST nome);
  std::string r = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return r;
}

// Structured error callback for schema validation; dados is the std::vector<std::string> passed to
// xmlSchemaSetValidStructuredErrors. Trailing newlines are dropped so each error is one clean
// entry when the errors are joined into a report.
void Coletar(void* dados, xmlErrorPtr erro) {
  auto* erros = static_cast<std::vector<std::string>*>(dados);
  std::string msg = erro->message ? erro->message : "?";
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  erros->push_back(msg);
}

// Where the reform elements sit: the group that holds each.
const std::map<std::string, std::set<std::string>>& PosicoesReforma() {
  // Keyed by parent element name. Percorrer checks a child against the schema only when its
  // parent's name is a key here and the child's name is in that key's set.
  static const std::map<std::string, std::set<std::string>> p = {
      {"ide", {"cMunFGIBS", "tpNFDebito", "tpNFCredito", "gCompraGov", "gPagAntecipado"}},
      {"prod", {"tpCredPresIBSZFM", "indBemMovelUsado"}},
      {"imposto", {"IS", "IBSCBS"}},
      {"det", {"vItem", "DFeReferenciado"}},
      {"total", {"ISTot", "IBSCBSTot", "vNFTot"}}};
  return p;
}

// The reform elements one by one: each against a schema that includes leiauteNFe_v4.00.xsd and
// declares, as global elements, the named reform types (TTribNFe, TIS, ...) and copies of the
// official declarations of the others; and its position against the order of its parent's
// declaration in the same file. The whole document is validated besides (Conferir).
class SchemaReforma {
 public:
  // Function-local static, so the schema is read and composed once per test process and shared by
  // every Conferir call. A load failure is kept in erroCarga_ and reported by each Validar.
  static const SchemaReforma& Instancia() {
    static const SchemaReforma s;
    return s;
  }

  // Errors of the document's reform elements; validados receives their names.
  std::vector<std::string> Validar(const std::string& xml, std::vector<std::string>& validados) const {
    // Filled by ValidarElemento (one entry per schema error, prefixed with the element name) and
    // by Percorrer's order check.
    std::vector<std::string> erros;
    // When construction failed, no element is checked and the single message carries the path or
    // the schema text that failed to load.
    if (!schema_) return {"schema not loaded: " + erroCarga_};
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while parsing.
    XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, XML_PARSE_NONET));
    if (!doc) return {"not well-formed"};
    // Walks the whole tree from the root, so nfeProc and bare NFe documents are both covered. The
    // reform elements are found by their parent's name wherever they sit.
    Percorrer(xmlDocGetRootElement(doc.get()), erros, validados);
    return erros;
  }

 private:
  // Reads the official layout once for two uses: to copy local element declarations into the
  // composed schema, and to record each reform parent's child order for Percorrer.
  SchemaReforma() {
    // EMISSOR_SCHEMAS_ROOT is a path macro supplied to the build. The schemas are read from its
    // PL_010_V1.30 folder.
    const std::string pasta = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/";
    const std::string leiaute = pasta + "leiauteNFe_v4.00.xsd";
    // If the layout file cannot be read, erroCarga_ holds its path and schema_ stays null, so
    // Validar reports that path.
    XmlDocPtr xsd(xmlReadFile(leiaute.c_str(), nullptr, XML_PARSE_NONET));
    if (!xsd) {
      erroCarga_ = leiaute;
      return;
    }
    // The composed schema includes the full layout. Besides that it declares the reform groups as
    // global elements of their named types, because libxml2 validates a document only against a
    // global element, and each reform element is validated as the root of its own document.
    std::string texto =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "targetNamespace=\"http://www.portalfiscal.inf.br/nfe\" elementFormDefault=\"qualified\">"
        "<xs:include schemaLocation=\"" + leiaute + "\"/>"
        "<xs:element name=\"IBSCBS\" type=\"TTribNFe\"/><xs:element name=\"IS\" type=\"TIS\"/>"
        "<xs:element name=\"ISTot\" type=\"TISTot\"/><xs:element name=\"IBSCBSTot\" type=\"TIBSCBSMonoTot\"/>"
        "<xs:element name=\"gCompraGov\" type=\"TCompraGov\"/>";
    // These elements have no named type of their own in the layout, so their local declarations
    // are copied in as global ones.
    for (const char* nome : {"cMunFGIBS", "tpNFDebito", "tpNFCredito", "gPagAntecipado", "tpCredPresIBSZFM",
                             "indBemMovelUsado", "vItem", "DFeReferenciado", "vNFTot"})
      texto += DeclaracaoGlobal(xsd.get(), nome);
    texto += "</xs:schema>";
    // ordem_[pai] creates an entry even when Declaracao finds nothing. The entry then stays empty,
    // and Percorrer skips every child of that parent in its order check.
    for (const auto& [pai, filhos] : PosicoesReforma()) ColetarOrdem(Declaracao(xsd.get(), pai), ordem_[pai]);

    // The include in the text names the layout by its full path, so the in-memory schema can
    // resolve it without a base location of its own.
    std::unique_ptr<xmlSchemaParserCtxt, XmlSchemaParserFree> ctxt(
        xmlSchemaNewMemParserCtxt(texto.data(), static_cast<int>(texto.size())));
    // On a failed parse schema_ stays null and erroCarga_ gets the whole composed text, so a
    // missing-declaration placeholder from DeclaracaoGlobal shows up in the failure report.
    schema_.reset(xmlSchemaParse(ctxt.get()));
    if (!schema_) erroCarga_ = texto;
  }

  // Searches the whole layout for an xs:element with this name attribute, at any depth.
  static xmlNode* Declaracao(xmlDoc* xsd, const std::string& nome) {
    std::unique_ptr<xmlXPathContext, XmlXPathCtxFree> ctx(xmlXPathNewContext(xsd));
    xmlXPathRegisterNs(ctx.get(), BAD_CAST "xs", BAD_CAST "http://www.w3.org/2001/XMLSchema");
    const std::string expr = "//xs:element[@name='" + nome + "']";
    std::unique_ptr<xmlXPathObject, XmlXPathObjFree> r(xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx.get()));
    // Zero matches or several matches both yield nullptr. This keeps a name declared in more than
    // one place from being taken from the wrong parent.
    if (!r || !r->nodesetval || r->nodesetval->nodeNr != 1) return nullptr;  // the name must be unique
    return r->nodesetval->nodeTab[0];
  }

  // The official declaration of a local element, as a global one (no occurrence attributes).
  static std::string DeclaracaoGlobal(xmlDoc* xsd, const std::string& nome) {
    // The placeholder returned when the lookup fails is not a schema declaration, so a failed
    // lookup ends in the schema-load error with the element's name visible.
    xmlNode* n = Declaracao(xsd, nome);
    if (!n) return "<missing-declaration-of-" + nome + "/>";
    std::unique_ptr<xmlBuffer, XmlBufferFree> buf(xmlBufferCreate());
    // Serializes the declaration node with its whole subtree and no indentation, so the copy
    // carries the element's inline type.
    xmlNodeDump(buf.get(), xsd, n, 0, 0);
    std::string s = reinterpret_cast<const char*>(xmlBufferContent(buf.get()));
    // Only the start tag is edited. For example, <xs:element name="vItem" minOccurs="0"
    // type="..."> becomes <xs:element name="vItem" type="...">, while the nested content after the
    // first '>' is kept as is. Occurrence attributes are not allowed on global declarations.
    const std::size_t fim = s.find('>');
    const std::string inicio = std::regex_replace(s.substr(0, fim), std::regex(" (minOccurs|maxOccurs)=\"[^\"]*\""), "");
    return inicio + s.substr(fim);
  }

  // Names of the child elements of a declaration, in schema order (choices flattened).
  static void ColetarOrdem(xmlNode* decl, std::vector<std::string>& ordem) {
    // A null declaration (the name is not unique or not found) leaves ordem empty.
    if (!decl) return;
    for (xmlNode* c = decl->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      // An xs:element child is recorded by name and not descended into, so only direct children of
      // the declared element are listed. Sequence, choice and complexType wrappers are walked
      // through, and annotations are skipped.
      if (Nome(c) == "element")
        ordem.push_back(Atributo(c, "name"));
      else if (Nome(c) != "annotation")
        ColetarOrdem(c, ordem);
    }
  }

  // Depth-first. Each element child is first checked as a reform element (when its parent is in
  // PosicoesReforma) and then recursed into. After all children are done, the children of n are
  // checked for order against ordem_.
  void Percorrer(xmlNode* n, std::vector<std::string>& erros, std::vector<std::string>& validados) const {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      // The lookup is by the parent's name, so a reform element placed under a different parent is
      // not recognized here and is not reported as validated.
      const auto pos = PosicoesReforma().find(Nome(n));
      if (pos != PosicoesReforma().end() && pos->second.contains(Nome(c))) {
        validados.push_back(Nome(c));
        ValidarElemento(c, erros);
      }
      // Recursion goes into reform elements too, so a reform parent nested inside another element
      // (imposto under det, for example) is still reached.
      Percorrer(c, erros, validados);
    }
    // ordem_ has entries only for the keys of PosicoesReforma, so only those parents get the order
    // check.
    const auto ordem = ordem_.find(n ? Nome(n) : "");
    if (ordem == ordem_.end()) return;
    // Each child of a known name comes at or after the position of the one before it.
    std::size_t anterior = 0;
    std::string nomeAnterior;
    for (xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const auto& o = ordem->second;
      // Children whose names are not in the declaration are ignored. Equal indices pass, so a
      // repeated element such as several refNFe in a row is accepted.
      const auto it = std::find(o.begin(), o.end(), Nome(c));
      if (it == o.end()) continue;
      const std::size_t i = static_cast<std::size_t>(it - o.begin());
      // Example: with ordem {a, b, c} and children c then b, b has index 1, which is below c's 2,
      // giving "pai: <b> after <c>".
      if (i < anterior) erros.push_back(Nome(n) + ": <" + Nome(c) + "> after <" + nomeAnterior + ">");
      anterior = i;
      nomeAnterior = Nome(c);
    }
  }

  // Validates one element on its own. It is copied as the root of a fresh document, because the
  // schema declares it globally.
  void ValidarElemento(xmlNode* elemento, std::vector<std::string>& erros) const {
    XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    // Deep copy (last argument 1), so the whole subtree is validated and the original document is
    // left untouched.
    xmlNode* copia = xmlDocCopyNode(elemento, doc.get(), 1);
    xmlDocSetRootElement(doc.get(), copia);
    // The namespace declaration sits on an ancestor in the source document. Reconciling adds the
    // needed declarations to the copy so it stays in the NFe namespace the schema's
    // targetNamespace expects.
    xmlReconciliateNs(doc.get(), copia);
    std::vector<std::string> lista;
    std::unique_ptr<xmlSchemaValidCtxt, XmlSchemaValidFree> valid(xmlSchemaNewValidCtxt(schema_.get()));
    // Errors go to lista through Coletar instead of being printed, so each one can be tagged with
    // the element name.
    xmlSchemaSetValidStructuredErrors(valid.get(), &Coletar, &lista);
    // A failed validation that reported no message still counts as one error.
    if (xmlSchemaValidateDoc(valid.get(), doc.get()) != 0 && lista.empty()) lista.push_back("invalid");
    for (const auto& e : lista) erros.push_back(Nome(elemento) + ": " + e);
  }

  // Null when loading failed. Validar tests it before any use.
  std::unique_ptr<xmlSchema, XmlSchemaFree> schema_;
  // Parent element name to its child element names in schema declaration order, built by
  // ColetarOrdem.
  std::map<std::string, std::vector<std::string>> ordem_;
  // Either the layout path that could not be read or the composed schema text that did not parse.
  std::string erroCarga_;
};

using test::Juntar;

// Writes nfe with the signature element (a placeholder value), as the schema requires it.
std::string Gerar(TNFe& nfe, std::vector<std::string>& alertas) {
  // Fixed Base64 strings that only give the signature elements content, so the document passes the
  // schema check.
  nfe.signature.DigestValue = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
  nfe.signature.SignatureValue = "c2lnbmF0dXJlIHZhbHVlIG9mIHRoZSBkb2N1bWVudA==";
  nfe.signature.X509Certificate = "MIIBszCCAVmgAwIBAgIUY2VydGlmaWNhdGU=";
  return test::Gerar(nfe, alertas);
}

// Short helper so the fixtures read as plain decimal amounts.
Currency C(double v) { return Currency(v); }

// nNF varies per call, so Chave(3) and Chave(4) give different keys for the same issuer and date.
std::string Chave(int nNF) {
  std::string id;
  // 35 and 55 are passed as BuildAccessKey's state and model arguments, and the date is fixed in
  // December 2026, so a key depends only on nNF.
  BuildAccessKey(35, -1, test::kCNPJEmitente, DateTime::Encode(2026, 12, 1), 1, nNF, 1, 55, id);
  // Keeps the built id from its fourth character on; that remainder is the form written into
  // refNFe, chNFe and chaveAcesso.
  return id.substr(3);
}

// ---- Builders of the reform groups ------------------------------------------------------------

// Full taxation at the 2026 test rates: CBS 0.9 %, IBS-UF 0.1 %, IBS-Mun 0 %.
TgIBSCBS Taxacao2026(Currency vBC) {
  // Currency keeps four decimal places in its raw value. The IBS and CBS values are derived from
  // vBC's raw value and rounded to cents.
  TgIBSCBS g;
  g.vBC = vBC;
  g.gIBSUF.pIBSUF = C(0.1);
  // Rounds a raw value to cents, half up. Example for vBC 113.75: raw 1137500 / 1000 = 1137; (1137
  // + 50) / 100 * 100 = 1100, that is 0.11. For CBS: 1137500 * 9 / 1000 = 10237, which rounds to
  // 10200, that is 1.02.
  const auto centavos = [](std::int64_t raw) { return Currency::FromRaw((raw + 50) / 100 * 100); };
  // 0.1 % is raw / 1000. For vBC 100.00 (raw 1000000) this gives 1000, or 0.10, as in the CST000
  // fixture. For 50.00 it gives 0.05.
  g.gIBSUF.vIBSUF = centavos(vBC.Raw() / 1000);
  g.gIBSMun.pIBSMun = C(0);
  g.vIBS = g.gIBSUF.vIBSUF + g.gIBSMun.vIBSMun;
  g.gCBS.pCBS = C(0.9);
  // Multiplying before dividing keeps precision: vBC 100.00 gives 1000000 * 9 / 1000 = 9000, or
  // 0.90.
  g.gCBS.vCBS = centavos(vBC.Raw() * 9 / 1000);
  return g;
}

// Creates the item's IBSCBS group anew with the two codes. The returned reference lets a case fill
// the taxation groups on it.
TIBSCBS& IBSCBS(TDetCollectionItem& det, const char* cst, const char* cClassTrib) {
  // emplace replaces any group already there, so a second call on the same item starts from an
  // empty group.
  TIBSCBS& t = det.Imposto.IBSCBS.emplace();
  t.CST = cst;
  t.cClassTrib = cClassTrib;
  return t;
}

// The reform totals from the items, and vNFTot = vNF + IBS + CBS + IS.
void Totalizar(TNFe& nfe) {
  // Rebuilds the reform totals from the items alone. Earlier totals are cleared first, so calling
  // it twice gives the same result.
  TTotal& tot = nfe.Total;
  // A total group is created only when some item contributes to it. A document with no IBSCBS on
  // any item therefore writes no IBSCBSTot.
  tot.IBSCBSTot.reset();
  tot.ISTot.reset();
  Currency vIS, vIBS, vCBS;
  for (const TDetCollectionItem& det : nfe.Det) {
    const TImposto& imp = det.Imposto;
    // Only an IS with Calculo counts toward ISTot and vNFTot. In the ImpostoSeletivo case, item
    // 1's IS (CST 410, no Calculo) adds nothing.
    if (imp.IS && imp.IS->Calculo) {
      (tot.ISTot ? *tot.ISTot : tot.ISTot.emplace()).vIS += imp.IS->vIS;
      vIS += imp.IS->vIS;
    }
    // Items without IBSCBS add nothing further; items with it create IBSCBSTot even if all their
    // values are zero (CST800 gives vBCIBSCBS 0.00).
    if (!imp.IBSCBS) continue;
    // The total group is created on the first item that has IBSCBS and then reused for the later
    // items.
    TIBSCBSTot& t = tot.IBSCBSTot ? *tot.IBSCBSTot : tot.IBSCBSTot.emplace();
    const TIBSCBS& ib = *imp.IBSCBS;
    // gIBS and gCBS totals are created together here. This is the only branch that feeds vBCIBSCBS
    // and the per-sphere totals.
    if (ib.gIBSCBS) {
      const TgIBSCBS& g = *ib.gIBSCBS;
      TgIBSTot& gi = t.gIBS ? *t.gIBS : t.gIBS.emplace();
      TgCBSTot& gc = t.gCBS ? *t.gCBS : t.gCBS.emplace();
      t.vBCIBSCBS += g.vBC;
      if (g.gIBSUF.gDif) gi.gIBSUF.vDif += g.gIBSUF.gDif->vDif;
      if (g.gIBSUF.gDevTrib) gi.gIBSUF.vDevTrib += g.gIBSUF.gDevTrib->vDevTrib;
      gi.gIBSUF.vIBSUF += g.gIBSUF.vIBSUF;
      if (g.gIBSMun.gDif) gi.gIBSMun.vDif += g.gIBSMun.gDif->vDif;
      if (g.gIBSMun.gDevTrib) gi.gIBSMun.vDevTrib += g.gIBSMun.gDevTrib->vDevTrib;
      gi.gIBSMun.vIBSMun += g.gIBSMun.vIBSMun;
      gi.vIBS += g.vIBS;
      if (g.gCBS.gDif) gc.vDif += g.gCBS.gDif->vDif;
      if (g.gCBS.gDevTrib) gc.vDevTrib += g.gCBS.gDevTrib->vDevTrib;
      gc.vCBS += g.gCBS.vCBS;
      vIBS += g.vIBS;
      vCBS += g.gCBS.vCBS;
    }
    // Presumed credit is summed only when the totals already hold gIBS or gCBS, which the gIBSCBS
    // branch above creates. Each credit goes into vCredPresCondSus when CondicaoSuspensiva is set
    // and into vCredPres otherwise.
    if (ib.gCredPresOper && (t.gIBS || t.gCBS)) {
      const TgCredPresOper& c = *ib.gCredPresOper;
      if (c.gIBSCredPres && t.gIBS)
        (c.gIBSCredPres->CondicaoSuspensiva ? t.gIBS->vCredPresCondSus : t.gIBS->vCredPres) +=
            c.gIBSCredPres->vCredPres;
      if (c.gCBSCredPres && t.gCBS)
        (c.gCBSCredPres->CondicaoSuspensiva ? t.gCBS->vCredPresCondSus : t.gCBS->vCredPres) +=
            c.gCBSCredPres->vCredPres;
    }
    // Single-phase values: the standard, retained and withheld amounts go into gMono, and each
    // item's totals add into the vIBS and vCBS used for vNFTot. gMonoDif has no total of its own
    // here.
    if (ib.gIBSCBSMono) {
      const TgIBSCBSMono& m = *ib.gIBSCBSMono;
      TgMonoTot& gm = t.gMono ? *t.gMono : t.gMono.emplace();
      if (m.gMonoPadrao) gm.vIBSMono += m.gMonoPadrao->vIBSMono, gm.vCBSMono += m.gMonoPadrao->vCBSMono;
      if (m.gMonoReten)
        gm.vIBSMonoReten += m.gMonoReten->vIBSMonoReten, gm.vCBSMonoReten += m.gMonoReten->vCBSMonoReten;
      if (m.gMonoRet) gm.vIBSMonoRet += m.gMonoRet->vIBSMonoRet, gm.vCBSMonoRet += m.gMonoRet->vCBSMonoRet;
      // In CST620 this adds 0.62 and 5.59, so vNFTot is 150.00 + 0.62 + 5.59 = 156.21.
      vIBS += m.vTotIBSMonoItem;
      vCBS += m.vTotCBSMonoItem;
    }
    // Credit reversal totals do not enter vNFTot.
    if (ib.gEstornoCred) {
      TgEstornoCredTot& e = t.gEstornoCred ? *t.gEstornoCred : t.gEstornoCred.emplace();
      e.vIBSEstCred += ib.gEstornoCred->vIBSEstCred;
      e.vCBSEstCred += ib.gEstornoCred->vCBSEstCred;
    }
  }
  // Example for CST000: vNF 150.00 + IBS 0.15 + CBS 1.35 + IS 0 = 151.50. For ImpostoSeletivo:
  // 150.00 + 0.11 + 1.02 + 13.75 = 164.88.
  tot.vNFTot = tot.ICMSTot.vNF + vIBS + vCBS + vIS;
}

// A 4.00 NF-e (São Paulo issuer, company recipient), or NFC-e to an anonymous consumer, with items
// of 100.00 and 50.00; ajuste fills the reform groups, then the totals are added up.
void Montar(TNFe& nfe, const std::function<void(TNFe&)>& ajuste, int modelo = 55) {
  // The builder fills the base document. The reform groups are added after it is done.
  NFeBuilder b(nfe);
  // Model 65 gets a cash payment in addition.
  if (modelo == 65) {
    b.NFCe400();
    nfe.pag.Add().tPag = fpDinheiro;
  } else {
    b.NFe400();
  }
  // SetVersao(4.00) and the December 2026 issue date are applied on the builder's document, before
  // ajuste runs.
  b.ComItem(C(100)).ComItem(C(50)).Com([](TNFe& n) {
    n.infNFe.SetVersao(4.00);
    n.Ide.dEmi = DateTime::Encode(2026, 12, 14, 10, 30, 0);
  });
  // ajuste runs before Totalizar so the totals reflect the groups the case filled. A case that
  // sets totals by hand would have them replaced.
  ajuste(nfe);
  Totalizar(nfe);
}

// No bounds check; Montar's documents have two items, so i is 0 or 1.
TDetCollectionItem& Item(TNFe& nfe, int i = 0) { return nfe.Det[i]; }

// One parameter of the fixture test: nome is also the gtest name, so it must be a valid identifier
// and unique.
struct Caso {
  std::string nome;
  std::function<void(TNFe&)> ajuste;
  std::vector<std::string> trechos;  // texts the document must hold
  int modelo = 55;
};

// Lets gtest print a Caso by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

// Each case fills only the groups under test on top of Montar's document. The trechos are exact
// substrings of the written XML, so they pin both values and element order.
std::vector<Caso> Casos() {
  return {
      {"CST000_Integral2026",
       [](TNFe& n) {
         // Both items are fully taxed, so the totals fixture sums them: vBC 150.00, IBS-UF 0.10 +
         // 0.05 = 0.15, CBS 0.90 + 0.45 = 1.35.
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
         IBSCBS(Item(n, 1), "000", "000001").gIBSCBS = Taxacao2026(C(50));
       },
       {"</COFINS><IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>100.00</vBC><gIBSUF>"
        "<pIBSUF>0.1000</pIBSUF><vIBSUF>0.10</vIBSUF></gIBSUF><gIBSMun><pIBSMun>0.0000</pIBSMun>"
        "<vIBSMun>0.00</vIBSMun></gIBSMun><vIBS>0.10</vIBS><gCBS><pCBS>0.9000</pCBS><vCBS>0.90</vCBS></gCBS>"
        "</gIBSCBS></IBSCBS></imposto>",
        "</ICMSTot><IBSCBSTot><vBCIBSCBS>150.00</vBCIBSCBS><gIBS><gIBSUF><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib>"
        "<vIBSUF>0.15</vIBSUF></gIBSUF><gIBSMun><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSMun>0.00</vIBSMun>"
        "</gIBSMun><vIBS>0.15</vIBS><vCredPres>0.00</vCredPres><vCredPresCondSus>0.00</vCredPresCondSus></gIBS>"
        "<gCBS><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vCBS>1.35</vCBS><vCredPres>0.00</vCredPres>"
        "<vCredPresCondSus>0.00</vCredPresCondSus></gCBS></IBSCBSTot><vNFTot>151.50</vNFTot></total>"}},
      {"CST200_Reducao",
       [](TNFe& n) {
         // Starts from full taxation and then overrides the values: a 60 % rate reduction leaves
         // 40 % of each rate, 0.1 × 0.4 = 0.04 and 0.9 × 0.4 = 0.36.
         TgIBSCBS& g = IBSCBS(Item(n), "200", "200003").gIBSCBS.emplace(Taxacao2026(C(100)));
         g.gIBSUF.gRed.emplace().pRedAliq = C(60);
         g.gIBSUF.gRed->pAliqEfet = C(0.04);
         // The item values are set by hand to match the effective rates; Taxacao2026 computed them
         // from the full rates.
         g.gIBSUF.vIBSUF = C(0.04);
         g.gIBSMun.gRed.emplace().pRedAliq = C(60);
         g.gCBS.gRed.emplace().pRedAliq = C(60);
         g.gCBS.gRed->pAliqEfet = C(0.36);
         g.gCBS.vCBS = C(0.36);
         g.vIBS = C(0.04);
       },
       {"<pIBSUF>0.1000</pIBSUF><gRed><pRedAliq>60.0000</pRedAliq><pAliqEfet>0.0400</pAliqEfet></gRed>"
        "<vIBSUF>0.04</vIBSUF>",
        "<pCBS>0.9000</pCBS><gRed><pRedAliq>60.0000</pRedAliq><pAliqEfet>0.3600</pAliqEfet></gRed><vCBS>0.36</vCBS>"}},
      {"CST510_Diferimento",
       [](TNFe& n) {
         // 100 % deferral: the full 0.10 and 0.90 move into vDif and the amounts due become zero,
         // which the CBS total fixture shows as vDif 0.90 and vCBS 0.00.
         TgIBSCBS& g = IBSCBS(Item(n), "510", "510001").gIBSCBS.emplace(Taxacao2026(C(100)));
         g.gIBSUF.gDif.emplace().pDif = C(100);
         g.gIBSUF.gDif->vDif = C(0.10);
         g.gIBSUF.vIBSUF = C(0);
         g.gCBS.gDif.emplace().pDif = C(100);
         g.gCBS.gDif->vDif = C(0.90);
         g.gCBS.vCBS = C(0);
         g.vIBS = C(0);
       },
       {"<gIBSUF><pIBSUF>0.1000</pIBSUF><gDif><pDif>100.0000</pDif><vDif>0.10</vDif></gDif><vIBSUF>0.00</vIBSUF>",
        "<gCBS><vDif>0.90</vDif><vDevTrib>0.00</vDevTrib><vCBS>0.00</vCBS>"}},
      {"Devolucao_gDevTrib",
       [](TNFe& n) {
         // A return document carrying gDevTrib, whose amounts add into the vDevTrib totals.
         n.Ide.finNFe = fnDevolucao;
         TgIBSCBS& g = IBSCBS(Item(n), "000", "000001").gIBSCBS.emplace(Taxacao2026(C(100)));
         g.gCBS.gDevTrib.emplace().vDevTrib = C(0.90);
         g.gIBSUF.gDevTrib.emplace().vDevTrib = C(0.10);
       },
       {"<gDevTrib><vDevTrib>0.10</vDevTrib></gDevTrib><vIBSUF>0.10</vIBSUF>",
        "<pCBS>0.9000</pCBS><gDevTrib><vDevTrib>0.90</vDevTrib></gDevTrib><vCBS>0.90</vCBS>"}},
      {"CST550_TributacaoRegular",
       [](TNFe& n) {
         // Base and rates are zero; the regular taxation amounts are carried only inside
         // gTribRegular.
         TgIBSCBS& g = IBSCBS(Item(n), "550", "550020").gIBSCBS.emplace(Taxacao2026(C(0)));
         g.gIBSUF.pIBSUF = g.gCBS.pCBS = C(0);
         TgTribRegular& r = g.gTribRegular.emplace();
         r.CSTReg = "000";
         r.cClassTribReg = "000001";
         r.pAliqEfetRegIBSUF = C(0.1);
         r.vTribRegIBSUF = C(0.10);
         r.pAliqEfetRegCBS = C(0.9);
         r.vTribRegCBS = C(0.90);
       },
       {"</gCBS><gTribRegular><CSTReg>000</CSTReg><cClassTribReg>000001</cClassTribReg>"
        "<pAliqEfetRegIBSUF>0.1000</pAliqEfetRegIBSUF><vTribRegIBSUF>0.10</vTribRegIBSUF>"
        "<pAliqEfetRegIBSMun>0.0000</pAliqEfetRegIBSMun><vTribRegIBSMun>0.00</vTribRegIBSMun>"
        "<pAliqEfetRegCBS>0.9000</pAliqEfetRegCBS><vTribRegCBS>0.90</vTribRegCBS></gTribRegular></gIBSCBS>"}},
      {"CreditoPresumido",
       [](TNFe& n) {
         TIBSCBS& t = IBSCBS(Item(n), "000", "000001");
         t.gIBSCBS = Taxacao2026(C(100));
         // IBS credit is ordinary and CBS credit is under suspensive condition, so the totals
         // fixture shows them in different fields of gIBS and gCBS.
         TgCredPresOper& c = t.gCredPresOper.emplace();
         c.vBCCredPres = C(100);
         c.cCredPres = "01";
         c.gIBSCredPres.emplace().pCredPres = C(1);
         c.gIBSCredPres->vCredPres = C(1);
         c.gCBSCredPres.emplace().pCredPres = C(2.5);
         c.gCBSCredPres->vCredPres = C(2.5);
         // Written as vCredPresCondSus instead of vCredPres, as the item fixture shows.
         c.gCBSCredPres->CondicaoSuspensiva = true;
       },
       {"</gIBSCBS><gCredPresOper><vBCCredPres>100.00</vBCCredPres><cCredPres>01</cCredPres><gIBSCredPres>"
        "<pCredPres>1.0000</pCredPres><vCredPres>1.00</vCredPres></gIBSCredPres><gCBSCredPres>"
        "<pCredPres>2.5000</pCredPres><vCredPresCondSus>2.50</vCredPresCondSus></gCBSCredPres></gCredPresOper>",
        "<vIBS>0.10</vIBS><vCredPres>1.00</vCredPres><vCredPresCondSus>0.00</vCredPresCondSus></gIBS>",
        "<vCBS>0.90</vCBS><vCredPres>0.00</vCredPres><vCredPresCondSus>2.50</vCredPresCondSus></gCBS>"}},
      {"CompraGovernamental",
       [](TNFe& n) {
         // Government purchase with a 10 % reducer. The item values below are 10 % under the
         // gTribCompraGov ones: 0.10 becomes 0.09 and 0.90 becomes 0.81.
         TgCompraGov& gov = n.Ide.gCompraGov.emplace();
         gov.tpEnteGov = egMunicipio;
         gov.pRedutor = C(10);
         gov.tpOperGov = ocgFornecimento;
         TgIBSCBS& g = IBSCBS(Item(n), "000", "000001").gIBSCBS.emplace(Taxacao2026(C(100)));
         // vIBS equals vIBSUF because the municipal part is zero at the test rates.
         g.gIBSUF.vIBSUF = g.vIBS = C(0.09);
         g.gCBS.vCBS = C(0.81);
         // Carries the values before the reducer.
         TgTribCompraGov& c = g.gTribCompraGov.emplace();
         c.pAliqIBSUF = C(0.1);
         c.vTribIBSUF = C(0.10);
         c.pAliqCBS = C(0.9);
         c.vTribCBS = C(0.90);
       },
       {"<gCompraGov><tpEnteGov>4</tpEnteGov><pRedutor>10.0000</pRedutor><tpOperGov>1</tpOperGov>"
        "</gCompraGov></ide>",
        "</gCBS><gTribCompraGov><pAliqIBSUF>0.1000</pAliqIBSUF><vTribIBSUF>0.10</vTribIBSUF>"
        "<pAliqIBSMun>0.0000</pAliqIBSMun><vTribIBSMun>0.00</vTribIBSMun><pAliqCBS>0.9000</pAliqCBS>"
        "<vTribCBS>0.90</vTribCBS></gTribCompraGov></gIBSCBS>"}},
      {"CST620_Monofasia",
       [](TNFe& n) {
         // Single-phase case with no gIBSCBS, so the totals show vBCIBSCBS 0.00 and only gMono.
         TgIBSCBSMono& m = IBSCBS(Item(n), "620", "620001").gIBSCBSMono.emplace();
         TgMonoPadrao& p = m.gMonoPadrao.emplace();
         p.qBCMono = C(50.5);
         p.adRemIBS = C(0.0123);
         p.adRemCBS = C(0.1107);
         p.vIBSMono = C(0.62);
         p.vCBSMono = C(5.59);
         TgMonoReten& r = m.gMonoReten.emplace();
         r.qBCMonoReten = C(10);
         r.adRemIBSReten = C(0.0123);
         r.vIBSMonoReten = C(0.12);
         r.adRemCBSReten = C(0.1107);
         r.vCBSMonoReten = C(1.11);
         TgMonoRet& ret = m.gMonoRet.emplace();
         ret.qBCMonoRet = C(5);
         ret.vIBSMonoRet = C(0.06);
         TgMonoDif& d = m.gMonoDif.emplace();
         d.pDifIBS = C(20);
         d.vIBSMonoDif = C(0.12);
         // The item totals equal the standard amounts; the retained, withheld and deferred parts
         // are not added in.
         m.vTotIBSMonoItem = C(0.62);
         m.vTotCBSMonoItem = C(5.59);
       },
       {"<IBSCBS><CST>620</CST><cClassTrib>620001</cClassTrib><gIBSCBSMono><gMonoPadrao><qBCMono>50.5000</qBCMono>"
        "<adRemIBS>0.0123</adRemIBS><adRemCBS>0.1107</adRemCBS><vIBSMono>0.62</vIBSMono><vCBSMono>5.59</vCBSMono>"
        "</gMonoPadrao><gMonoReten><qBCMonoReten>10.0000</qBCMonoReten>",
        "<gMonoDif><pDifIBS>20.0000</pDifIBS><vIBSMonoDif>0.12</vIBSMonoDif><pDifCBS>0.0000</pDifCBS>"
        "<vCBSMonoDif>0.00</vCBSMonoDif></gMonoDif><vTotIBSMonoItem>0.62</vTotIBSMonoItem>"
        "<vTotCBSMonoItem>5.59</vTotCBSMonoItem></gIBSCBSMono></IBSCBS>",
        "<IBSCBSTot><vBCIBSCBS>0.00</vBCIBSCBS><gMono><vIBSMono>0.62</vIBSMono><vCBSMono>5.59</vCBSMono>"
        "<vIBSMonoReten>0.12</vIBSMonoReten><vCBSMonoReten>1.11</vCBSMonoReten><vIBSMonoRet>0.06</vIBSMonoRet>"
        "<vCBSMonoRet>0.00</vCBSMonoRet></gMono></IBSCBSTot>"}},
      {"CST800_TransferenciaCredito",
       [](TNFe& n) {
         // Credit transfer has no gIBSCBS, so IBSCBSTot is created with zero base and no gIBS or
         // gCBS.
         TgTransfCred& t = IBSCBS(Item(n), "800", "800001").gTransfCred.emplace();
         t.vIBS = C(1);
         t.vCBS = C(9);
       },
       {"<cClassTrib>800001</cClassTrib><gTransfCred><vIBS>1.00</vIBS><vCBS>9.00</vCBS></gTransfCred></IBSCBS>"}},
      {"CST811_AjusteCompetencia_EstornoCredito",
       [](TNFe& n) {
         // Competence adjustment together with a credit reversal; only the reversal reaches the
         // totals.
         TIBSCBS& t = IBSCBS(Item(n), "811", "811001");
         TgAjusteCompet& a = t.gAjusteCompet.emplace();
         a.competApur = "2026-11";
         a.vIBS = C(0.5);
         a.vCBS = C(4.5);
         TgEstornoCred& e = t.gEstornoCred.emplace();
         e.vIBSEstCred = C(0.25);
         e.vCBSEstCred = C(2.25);
       },
       {"<gAjusteCompet><competApur>2026-11</competApur><vIBS>0.50</vIBS><vCBS>4.50</vCBS></gAjusteCompet>"
        "<gEstornoCred><vIBSEstCred>0.25</vIBSEstCred><vCBSEstCred>2.25</vCBSEstCred></gEstornoCred></IBSCBS>",
        "<gEstornoCred><vIBSEstCred>0.25</vIBSEstCred><vCBSEstCred>2.25</vCBSEstCred></gEstornoCred></IBSCBSTot>"}},
      {"CreditoPresumidoZFM_Doacao",
       [](TNFe& n) {
         TIBSCBS& t = IBSCBS(Item(n), "000", "000001");
         // Written as 1 right after cClassTrib, as the first trecho shows.
         t.indDoacao = true;
         t.gIBSCBS = Taxacao2026(C(100));
         TgCredPresIBSZFM& z = t.gCredPresIBSZFM.emplace();
         z.competApur = "2026-12";
         z.tpCredPresIBSZFM = cpzBensCapital;
         z.vCredPresIBSZFM = C(0.08);
       },
       {"<cClassTrib>000001</cClassTrib><indDoacao>1</indDoacao><gIBSCBS>",
        "</gIBSCBS><gCredPresIBSZFM><competApur>2026-12</competApur><tpCredPresIBSZFM>2</tpCredPresIBSZFM>"
        "<vCredPresIBSZFM>0.08</vCredPresIBSZFM></gCredPresIBSZFM></IBSCBS>"}},
      {"ImpostoSeletivo",
       [](TNFe& n) {
         // Selective tax with Calculo on item 0: its 13.75 goes to ISTot and vNFTot. The IBS/CBS
         // base of that item is 100.00 + 13.75.
         TIS& is = Item(n).Imposto.IS.emplace();
         is.CSTIS = "000";
         is.cClassTribIS = "000001";
         is.Calculo = true;
         is.vBCIS = C(100);
         is.pIS = C(10);
         is.pISEspec = C(1.5);
         is.uTrib = "LT";
         is.qTrib = C(2.5);
         is.vIS = C(13.75);
         // Item 1 gets no IBSCBS, so the totals carry only item 0's 0.11 and 1.02.
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(113.75));
         // IS without Calculo: only the codes are written.
         TIS& sem = Item(n, 1).Imposto.IS.emplace();
         sem.CSTIS = "410";
         sem.cClassTribIS = "410001";
       },
       {"</COFINS><IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>100.00</vBCIS><pIS>10.0000</pIS>"
        "<pISEspec>1.5000</pISEspec><uTrib>LT</uTrib><qTrib>2.5000</qTrib><vIS>13.75</vIS></IS><IBSCBS>",
        "<IS><CSTIS>410</CSTIS><cClassTribIS>410001</cClassTribIS></IS></imposto>",
        "</ICMSTot><ISTot><vIS>13.75</vIS></ISTot><IBSCBSTot>", "<vNFTot>164.88</vNFTot>"}},
      {"NotaCredito_DFeReferenciado",
       [](TNFe& n) {
         // Credit note with its type; the trecho checks finNFe 5 and tpNFCredito 04 before
         // indFinal.
         n.Ide.finNFe = fnNotaCredito;
         n.Ide.tpNFCredito = tncReducaoValores;
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
         // Item 0 references a key and an item number; item 1 references only a key, so nItem is
         // omitted there.
         Item(n).vItem = C(101);
         Item(n).DFeReferenciado.chaveAcesso = Chave(7);
         Item(n).DFeReferenciado.nItem = "2";
         Item(n, 1).vItem = C(50);
         Item(n, 1).DFeReferenciado.chaveAcesso = Chave(8);
       },
       {"<finNFe>5</finNFe><tpNFCredito>04</tpNFCredito><indFinal>",
        "</imposto><vItem>101.00</vItem><DFeReferenciado><chaveAcesso>" + Chave(7) +
            "</chaveAcesso><nItem>2</nItem></DFeReferenciado></det>",
        "<vItem>50.00</vItem><DFeReferenciado><chaveAcesso>" + Chave(8) + "</chaveAcesso></DFeReferenciado></det>"}},
      {"NotaDebito_PagamentoAntecipado",
       [](TNFe& n) {
         // Debit note for advance payment, listing two earlier keys in one gPagAntecipado.
         n.Ide.finNFe = fnNotaDebito;
         n.Ide.tpNFDebito = tndPagamentoAntecipado;
         n.Ide.gPagAntecipado.Add().refNFe = Chave(3);
         n.Ide.gPagAntecipado.Add().refNFe = Chave(4);
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
       },
       {"<finNFe>6</finNFe><tpNFDebito>06</tpNFDebito><indFinal>",
        "<gPagAntecipado><refNFe>" + Chave(3) + "</refNFe><refNFe>" + Chave(4) + "</refNFe></gPagAntecipado></ide>"}},
      {"ProdutoZFM_BemMovelUsado",
       [](TNFe& n) {
         // Items 0 and 1 get different credit types; indBemMovelUsado is written at the end of
         // prod.
         Item(n).Prod.tpCredPresIBSZFM = cpzBensConsumoFinal;
         Item(n, 1).Prod.tpCredPresIBSZFM = cpzSemCredito;
         Item(n, 1).Prod.indBemMovelUsado = true;
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
       },
       {"<NCM>22030000</NCM><tpCredPresIBSZFM>1</tpCredPresIBSZFM><CFOP>",
        "<NCM>22030000</NCM><tpCredPresIBSZFM>0</tpCredPresIBSZFM><CFOP>",
        "<indTot>1</indTot><indBemMovelUsado>1</indBemMovelUsado></prod>"}},
      {"NFCe_CST000",
       [](TNFe& n) {
         // The same taxation as CST000 on a model-65 document, selected by the trailing 65.
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
         IBSCBS(Item(n, 1), "000", "000001").gIBSCBS = Taxacao2026(C(50));
       },
       {"<mod>65</mod>", "<vIBS>0.15</vIBS>", "<vNFTot>151.50</vNFTot>"},
       65},
      {"nfeProc_CST000",
       [](TNFe& n) {
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
         // Filling procNFe makes the writer emit nfeProc. Conferir sees that and validates against
         // procNFe_v4.00.xsd. Only item 0 is taxed here, so vNFTot is 151.00.
         n.procNFe.tpAmb = taProducao;
         n.procNFe.verAplic = "SP_NFE_PL_010";
         n.procNFe.chNFe = Chave(4321);
         n.procNFe.dhRecbto = DateTime::Encode(2026, 12, 14, 10, 31, 5);
         n.procNFe.nProt = "135260000123456";
         n.procNFe.digVal = "q4VH2fmdTcOxsT0bAv3hYeYCYlI=";
         n.procNFe.cStat = 100;
         n.procNFe.xMotivo = "Autorizado o uso da NF-e";
       },
       {"<nfeProc versao=\"4.00\"", "<vNFTot>151.00</vNFTot></total>", "<nProt>135260000123456</nProt>"}},
      {"PresencialForaDoEstabelecimento_cMunFGIBS",
       [](TNFe& n) {
         // IBS municipality differs from cMunFG. The trecho shows the issuer's code, then
         // Curitiba's.
         n.Ide.indPres = pcPresencialForaEstabelecimento;
         n.Ide.cMunFGIBS = test::kMunCuritiba;
         IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
       },
       {"<cMunFG>3550308</cMunFG><cMunFGIBS>4106902</cMunFGIBS><tpImp>", "<indPres>5</indPres>"}},
  };
}

// Writes the document, checks its reform elements against the schema, reads it back and writes
// it again: the same text, the same alerts (none).
void Conferir(TNFe& original, const std::vector<std::string>& trechos, std::vector<std::string>* validados = nullptr) {
  // Alerts from the first write are collected but not checked here.
  std::vector<std::string> alertas;
  const std::string semente = Gerar(original, alertas);  // the signature placeholder goes into the model
  const std::string pasta = std::string(EMISSOR_SCHEMAS_ROOT) + "/PL_010_V1.30/";
  // The text of the first write decides which root schema the round trip uses.
  const bool proc = semente.find("<nfeProc") != std::string::npos;
  TNFe lida;
  // The round trip is done by test::IdaEVolta with the chosen schema; lida receives the document
  // read back, and the text it returns is what is checked below.
  const std::string xml = test::IdaEVolta(original, pasta + (proc ? "procNFe_v4.00.xsd" : "nfe_v4.00.xsd"), lida);
  // Each trecho must appear verbatim; on failure the whole document is printed next to the missing
  // text.
  for (const auto& t : trechos) EXPECT_NE(xml.find(t), std::string::npos) << t << "\nin\n" << xml;
  std::vector<std::string> nomes;
  // Element-by-element schema and order checks on top of the whole-document round trip; nomes
  // lists each reform element that was checked.
  const auto erros = SchemaReforma::Instancia().Validar(xml, nomes);
  EXPECT_TRUE(erros.empty()) << Juntar(erros) << xml;
  // The names are handed back only when the caller asks for them, as the parameterized test does.
  if (validados) *validados = nomes;
}

// Parameterized over Casos(); each case becomes a test named after Caso::nome.
class NFeReformaTest : public ::testing::TestWithParam<Caso> {};

// The document is built fresh for each case, so the cases do not share state.
TEST_P(NFeReformaTest, ValidatesReadsBackAndWritesTheSameText) {
  TNFe nfe;
  // Builds with the case's ajuste and model, then totals.
  Montar(nfe, GetParam().ajuste, GetParam().modelo);
  std::vector<std::string> validados;
  Conferir(nfe, GetParam().trechos, &validados);
  // Every case has item groups and totals: both kinds went through the schema.
  EXPECT_NE(std::find(validados.begin(), validados.end(), "IBSCBSTot"), validados.end()) << Juntar(validados);
  EXPECT_NE(std::find(validados.begin(), validados.end(), "vNFTot"), validados.end());
}

// The name generator uses Caso::nome; gtest requires these names to be unique and alphanumeric
// with underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, NFeReformaTest, ::testing::ValuesIn(Casos()),
                         [](const ::testing::TestParamInfo<Caso>& info) { return info.param.nome; });

// The values read are the model's, not only the text: a field read from the wrong group
// (vCredPres of the CBS into the IBS, the deferral of the municipality into the state's)
// would still be written again, but elsewhere.
TEST(NFeReformaReaderTest, ReadsEachValueIntoItsOwnGroup) {
  // Fills values that differ only by which group holds them: deferral only on the municipal part,
  // reduction only on CBS, credit only on CBS.
  TNFe nfe;
  Montar(nfe, [](TNFe& n) {
    // CST 510 with gIBSMun deferral but no gIBSUF deferral. Reading the state's deferral from the
    // municipal one would make gIBSUF.gDif present.
    TIBSCBS& t = IBSCBS(Item(n), "510", "510001");
    TgIBSCBS& g = t.gIBSCBS.emplace(Taxacao2026(C(100)));
    g.gIBSMun.gDif.emplace().pDif = C(30);
    g.gIBSMun.gDif->vDif = C(0.03);
    g.gCBS.gRed.emplace().pRedAliq = C(40);
    TgCredPresOper& c = t.gCredPresOper.emplace();
    c.cCredPres = "02";
    c.gCBSCredPres.emplace().vCredPres = C(7);
    n.Ide.gPagAntecipado.Add().refNFe = Chave(5);
  });
  std::vector<std::string> alertas;
  const std::string xml = Gerar(nfe, alertas);
  TNFe lida;
  TNFeR leitor(lida);
  leitor.Leitor.Arquivo = xml;
  // Reads the written text directly, without the schema round trip, and checks the model fields.
  ASSERT_TRUE(leitor.LerXml());
  // Montar gave IBSCBS only to item 0; item 1 is checked below to be still without it.
  const TIBSCBS& t = *lida.Det[0].Imposto.IBSCBS;
  EXPECT_FALSE(t.gIBSCBS->gIBSUF.gDif.has_value());
  EXPECT_EQ(t.gIBSCBS->gIBSMun.gDif->vDif, C(0.03));
  EXPECT_EQ(t.gIBSCBS->gCBS.gRed->pRedAliq, C(40));
  EXPECT_FALSE(t.gIBSCBS->gIBSMun.gRed.has_value());
  EXPECT_FALSE(t.gCredPresOper->gIBSCredPres.has_value());
  EXPECT_EQ(t.gCredPresOper->gCBSCredPres->vCredPres, C(7));
  EXPECT_FALSE(lida.Det[1].Imposto.IBSCBS.has_value());
  ASSERT_EQ(lida.Ide.gPagAntecipado.Count(), 1);
  EXPECT_EQ(lida.Ide.gPagAntecipado[0].refNFe, Chave(5));
  EXPECT_EQ(lida.Ide.NFref.Count(), nfe.Ide.NFref.Count());  // refNFe of gPagAntecipado is no reference
  EXPECT_EQ(lida.Total.IBSCBSTot->gIBS->gIBSMun.vDif, C(0.03));
  EXPECT_EQ(lida.Total.vNFTot, nfe.Total.vNFTot);
}

// Layout 3.10 has none of these elements: a 3.10 document with the groups filled is written
// without them, exactly as before.
TEST(NFeReformaWriterTest, Layout310WritesNoReformElement) {
  // com gets reform groups and totals; sem is a plain 3.10 document with the same items and date.
  TNFe com, sem;
  Montar(com, [](TNFe& n) {
    n.Ide.cMunFGIBS = test::kMunSaoPaulo;
    n.Ide.gCompraGov.emplace();
    IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100));
    Item(n).Imposto.IS.emplace().CSTIS = "000";
    Item(n).vItem = C(1);
    Item(n).DFeReferenciado.chaveAcesso = Chave(1);
  });
  NFeBuilder(sem).NFe310().ComItem(C(100)).ComItem(C(50)).Com(
      [](TNFe& n) { n.Ide.dEmi = DateTime::Encode(2026, 12, 14, 10, 30, 0); });
  // The version is set after Montar, because Montar's builder step sets 4.00.
  com.infNFe.SetVersao(3.10);
  std::vector<std::string> a1, a2;
  // Same text means the writer dropped every reform element, totals included. Same alerts means
  // the groups raised none under 3.10.
  EXPECT_EQ(Gerar(com, a1), Gerar(sem, a2));
  EXPECT_EQ(a1, a2);
}

// ---- Writer alerts ------------------------------------------------------------------------------

struct CasoAlerta {
  // One alert case: ajuste breaks one rule on a valid document, and alerta is a substring expected
  // in the joined alerts.
  std::string nome;
  std::function<void(TNFe&)> ajuste;
  std::string alerta;  // text of the expected alert line
};

std::ostream& operator<<(std::ostream& os, const CasoAlerta& c) { return os << c.nome; }

class NFeReformaAlertTest : public ::testing::TestWithParam<CasoAlerta> {};

// Base document: valid full taxation on item 0. The case's ajuste runs after Montar, so its change
// is not reflected in the totals.
TEST_P(NFeReformaAlertTest, RaisesTheFieldAlert) {
  TNFe nfe;
  // After the change exactly one alert must appear, so each case must break a single rule.
  Montar(nfe, [](TNFe& n) { IBSCBS(Item(n), "000", "000001").gIBSCBS = Taxacao2026(C(100)); });
  GetParam().ajuste(nfe);
  std::vector<std::string> alertas;
  Gerar(nfe, alertas);
  const std::string todas = Juntar(alertas);
  EXPECT_NE(todas.find(GetParam().alerta), std::string::npos) << todas;
  // Exactly one alert: a change that also raised an unrelated alert would fail here.
  EXPECT_EQ(alertas.size(), 1u) << todas;
}

// Each CasoAlerta name becomes the test name. The expected texts are the writer's messages,
// matched literally.
INSTANTIATE_TEST_SUITE_P(
    Casos, NFeReformaAlertTest,
    ::testing::Values(
        CasoAlerta{"CSTComDoisDigitos", [](TNFe& n) { Item(n).Imposto.IBSCBS->CST = "01"; },
                   "ID:CST/CST(Código Situação Tributária do IBS/CBS) - Tamanho menor que o mínimo permitido [01]."},
        CasoAlerta{"ClasseNaoNumerica", [](TNFe& n) { Item(n).Imposto.IBSCBS->cClassTrib = "00000A"; },
                   "ID:cClassTrib/cClassTrib(Código de Classificação Tributária do IBS e CBS) - Conteúdo inválido."},
        CasoAlerta{"DuasTributacoes", [](TNFe& n) { Item(n).Imposto.IBSCBS->gTransfCred.emplace(); },
                   "Informe somente um dos grupos gIBSCBS, gIBSCBSMono, gTransfCred ou gAjusteCompet"},
        CasoAlerta{"DoisCreditosPresumidos",
                   [](TNFe& n) {
                     TIBSCBS& t = *Item(n).Imposto.IBSCBS;
                     t.gCredPresOper.emplace().cCredPres = "01";
                     t.gCredPresIBSZFM.emplace().competApur = "2026-01";
                   },
                   "Informe somente um dos grupos gCredPresOper ou gCredPresIBSZFM"},
        CasoAlerta{"CompetenciaAnteriorA2025",
                   [](TNFe& n) {
                     // gIBSCBS is removed so that gAjusteCompet is the only taxation group and the
                     // "only one group" alert does not also fire.
                     Item(n).Imposto.IBSCBS->gIBSCBS.reset();
                     Item(n).Imposto.IBSCBS->gAjusteCompet.emplace().competApur = "2024-12";
                   },
                   "ID:competApur/competApur(Ano e mês referência do período de apuração (AAAA-MM)) - Conteúdo inválido."},
        CasoAlerta{"NotaDebitoSemTipo", [](TNFe& n) { n.Ide.finNFe = fnNotaDebito; },
                   "ID:tpNFDebito/tpNFDebito(Tipo de Nota de Débito) - Nenhum valor informado."},
        CasoAlerta{"NotaCreditoSemTipo", [](TNFe& n) { n.Ide.finNFe = fnNotaCredito; },
                   "ID:tpNFCredito/tpNFCredito(Tipo de Nota de Crédito) - Nenhum valor informado."},
        CasoAlerta{"ChaveAntecipacaoInvalida",
                   [](TNFe& n) {
                     // Flips the last character between '0' and '1', so the key differs from the
                     // one BuildAccessKey built.
                     std::string chave = Chave(9);
                     chave.back() = chave.back() == '0' ? '1' : '0';
                     n.Ide.gPagAntecipado.Add().refNFe = chave;
                   },
                   "ID:refNFe/refNFe(Chave de acesso) - Conteúdo inválido."},
        CasoAlerta{"MaisDe99Antecipacoes",
                   [](TNFe& n) {
                     // 100 entries of the same key; the single expected alert is the count limit
                     // of 99.
                     for (int i = 0; i < 100; ++i) n.Ide.gPagAntecipado.Add().refNFe = Chave(10);
                   },
                   "Número de ocorrências maior que o máximo permitido - Máximo 99"},
        CasoAlerta{"MunicipioIBSInvalido", [](TNFe& n) { n.Ide.cMunFGIBS = 3550309; },
                   "ID:cMunFGIBS/cMunFGIBS(Código do Município do fato gerador do IBS / CBS) - Conteúdo inválido."},
        CasoAlerta{"ItemReferenciadoZero",
                   [](TNFe& n) {
                     Item(n).DFeReferenciado.chaveAcesso = Chave(2);
                     Item(n).DFeReferenciado.nItem = "0";
                   },
                   "ID:nItem/nItem(Número do item do documento referenciado) - Conteúdo inválido."},
        CasoAlerta{"QuantidadeSeletivoZero",
                   [](TNFe& n) {
                     // IS with Calculo and a unit but no qTrib set. The property test's
                     // Quantidade(1) keeps random qTrib above zero for this reason.
                     TIS& is = Item(n).Imposto.IS.emplace();
                     is.CSTIS = "000";
                     is.cClassTribIS = "000001";
                     is.Calculo = true;
                     is.uTrib = "KG";
                   },
                   "ID:qTrib/qTrib(Quantidade com base no campo uTrib informado) - Conteúdo inválido."}),
    [](const ::testing::TestParamInfo<CasoAlerta>& info) { return info.param.nome; });

// ---- Property test ---------------------------------------------------------------------------------

// Random groups within the schema's domains: values 13.2, rates 3.4, quantities 11.4, codes of
// their sizes, each optional group present or not, each choice taken at random.
class Aleatorio {
 public:
  // Seeded std::mt19937, so a given seed always yields the same document and a failing seed can be
  // rerun.
  explicit Aleatorio(unsigned semente) : rng_(semente) {}

  // Even chance of true or false.
  bool Sim() { return Ate(1) == 1; }
  // Inclusive range: Ate(3) yields 0, 1, 2 or 3.
  int Ate(int max) { return std::uniform_int_distribution<int>(0, max)(rng_); }
  // Picks one of four ranges first, with equal chance, so zero and small values appear as often as
  // large ones.
  Currency Valor() {
    // Upper limits in cents: 0, 0.99, 999.99 and 99999999999.99; multiplied by 100 to reach the
    // raw four-decimal value.
    static const std::int64_t limites[] = {0, 99, 99999, 9999999999999LL};
    const std::int64_t centavos = std::uniform_int_distribution<std::int64_t>(0, limites[Ate(3)])(rng_);
    return Currency::FromRaw(centavos * 100);
  }
  // Raw limits 0, 1.0000 and 999.9999, with four decimals kept.
  Currency Aliquota() {
    static const std::int64_t limites[] = {0, 10000, 9999999};
    return Currency::FromRaw(std::uniform_int_distribution<std::int64_t>(0, limites[Ate(2)])(rng_));
  }
  // Up to 99999999999.9999; minimo lets IS ask for a strictly positive quantity.
  Currency Quantidade(std::int64_t minimo = 0) {
    return Currency::FromRaw(std::uniform_int_distribution<std::int64_t>(minimo, 999999999999999LL)(rng_));
  }
  // n decimal digits, leading zeros included, so CST and class codes keep their fixed sizes.
  std::string Digitos(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Ate(9));
    return s;
  }
  // Years 2025 to 2035 and months 1 to 12, zero-padded: for example 2031 and 4 give "2031-04". The
  // alert case shows 2024-12 rejected.
  std::string Competencia() {
    const int ano = 2025 + Ate(10), mes = 1 + Ate(11);
    return std::to_string(ano) + (mes < 10 ? "-0" : "-") + std::to_string(mes);
  }

  // Used for gIBSUF, gIBSMun and gCBS, which share the gDif, gDevTrib and gRed members; each
  // optional adjustment is present with even chance.
  template <class T>
  void Ajustes(T& t) {
    if (Sim()) t.gDif.emplace().pDif = Aliquota(), t.gDif->vDif = Valor();
    if (Sim()) t.gDevTrib.emplace().vDevTrib = Valor();
    if (Sim()) t.gRed.emplace().pRedAliq = Aliquota(), t.gRed->pAliqEfet = Aliquota();
  }

  // One presumed credit; CondicaoSuspensiva decides which of its value fields is written.
  TgCredPres CredPres() {
    TgCredPres c;
    c.pCredPres = Aliquota();
    c.vCredPres = Valor();
    c.CondicaoSuspensiva = Sim();
    return c;
  }

  // Exactly one taxation form (or none) and at most one presumed credit group, so the writer's
  // "only one of" alerts never fire on random documents.
  TIBSCBS IBSCBS() {
    TIBSCBS t;
    t.CST = Digitos(3);
    t.cClassTrib = Digitos(6);
    // indDoacao is set in one case out of five.
    t.indDoacao = Ate(4) == 0;
    // Cases 0 to 3 fill one of the four exclusive groups. Ate(4) can also give 4, which falls to
    // the default.
    switch (Ate(4)) {
      case 0: {
        TgIBSCBS& g = t.gIBSCBS.emplace();
        g.vBC = Valor();
        g.gIBSUF.pIBSUF = Aliquota();
        Ajustes(g.gIBSUF);
        g.gIBSUF.vIBSUF = Valor();
        g.gIBSMun.pIBSMun = Aliquota();
        Ajustes(g.gIBSMun);
        g.gIBSMun.vIBSMun = Valor();
        g.vIBS = Valor();
        g.gCBS.pCBS = Aliquota();
        Ajustes(g.gCBS);
        g.gCBS.vCBS = Valor();
        if (Sim()) {
          TgTribRegular& r = g.gTribRegular.emplace();
          r.CSTReg = Digitos(3);
          r.cClassTribReg = Digitos(6);
          r.pAliqEfetRegIBSUF = Aliquota(), r.vTribRegIBSUF = Valor();
          r.pAliqEfetRegIBSMun = Aliquota(), r.vTribRegIBSMun = Valor();
          r.pAliqEfetRegCBS = Aliquota(), r.vTribRegCBS = Valor();
        }
        if (Sim()) {
          TgTribCompraGov& c = g.gTribCompraGov.emplace();
          c.pAliqIBSUF = Aliquota(), c.vTribIBSUF = Valor();
          c.pAliqIBSMun = Aliquota(), c.vTribIBSMun = Valor();
          c.pAliqCBS = Aliquota(), c.vTribCBS = Valor();
        }
        break;
      }
      case 1: {
        TgIBSCBSMono& m = t.gIBSCBSMono.emplace();
        if (Sim()) {
          TgMonoPadrao& p = m.gMonoPadrao.emplace();
          p.qBCMono = Quantidade(), p.adRemIBS = Aliquota(), p.adRemCBS = Aliquota();
          p.vIBSMono = Valor(), p.vCBSMono = Valor();
        }
        if (Sim()) {
          TgMonoReten& r = m.gMonoReten.emplace();
          r.qBCMonoReten = Quantidade(), r.adRemIBSReten = Aliquota(), r.vIBSMonoReten = Valor();
          r.adRemCBSReten = Aliquota(), r.vCBSMonoReten = Valor();
        }
        if (Sim()) {
          TgMonoRet& r = m.gMonoRet.emplace();
          r.qBCMonoRet = Quantidade(), r.adRemIBSRet = Aliquota(), r.vIBSMonoRet = Valor();
          r.adRemCBSRet = Aliquota(), r.vCBSMonoRet = Valor();
        }
        if (Sim()) {
          TgMonoDif& d = m.gMonoDif.emplace();
          d.pDifIBS = Aliquota(), d.vIBSMonoDif = Valor(), d.pDifCBS = Aliquota(), d.vCBSMonoDif = Valor();
        }
        m.vTotIBSMonoItem = Valor();
        m.vTotCBSMonoItem = Valor();
        break;
      }
      case 2:
        t.gTransfCred.emplace().vIBS = Valor();
        t.gTransfCred->vCBS = Valor();
        break;
      case 3: {
        TgAjusteCompet& a = t.gAjusteCompet.emplace();
        a.competApur = Competencia();
        a.vIBS = Valor();
        a.vCBS = Valor();
        break;
      }
      default: break;  // CST and class only
    }
    // Credit reversal may appear alongside any taxation form.
    if (Sim()) t.gEstornoCred.emplace().vIBSEstCred = Valor(), t.gEstornoCred->vCBSEstCred = Valor();
    // 0 gives gCredPresOper, 1 gives gCredPresIBSZFM, 2 gives neither; never both.
    switch (Ate(2)) {
      case 0: {
        TgCredPresOper& c = t.gCredPresOper.emplace();
        c.vBCCredPres = Valor();
        c.cCredPres = Digitos(2);
        if (Sim()) c.gIBSCredPres = CredPres();
        if (Sim()) c.gCBSCredPres = CredPres();
        break;
      }
      case 1: {
        TgCredPresIBSZFM& z = t.gCredPresIBSZFM.emplace();
        z.competApur = Competencia();
        z.tpCredPresIBSZFM = static_cast<TTpCredPresIBSZFM>(Ate(4));
        z.vCredPresIBSZFM = Valor();
        break;
      }
      default: break;
    }
    return t;
  }

  // Without Calculo only the codes are set, as with CST 410 in the fixtures.
  TIS IS() {
    TIS is;
    is.CSTIS = Digitos(3);
    is.cClassTribIS = Digitos(6);
    is.Calculo = Sim();
    // The values below exist only for a calculated IS.
    if (!is.Calculo) return is;
    is.vBCIS = Valor();
    is.pIS = Aliquota();
    if (Sim()) is.pISEspec = Aliquota();
    if (Sim()) {
      // Six units for Ate(5); one includes a non-ASCII character, which has to come back unchanged
      // through write and read.
      static const char* unidades[] = {"LT", "KG", "UN", "M3", "MWH", "MAÇO"};
      is.uTrib = unidades[Ate(5)];
      // qTrib comes with uTrib and starts at 1 raw, since a zero quantity raises an alert.
      is.qTrib = Quantidade(1);
    }
    is.vIS = Valor();
    return is;
  }

  // Totals are random and not derived from the items; the property test checks schema validity and
  // round trip, not arithmetic.
  TIBSCBSTot Totais() {
    TIBSCBSTot t;
    t.vBCIBSCBS = Valor();
    if (Sim()) {
      TgIBSTot& g = t.gIBS.emplace();
      g.gIBSUF.vDif = Valor(), g.gIBSUF.vDevTrib = Valor(), g.gIBSUF.vIBSUF = Valor();
      g.gIBSMun.vDif = Valor(), g.gIBSMun.vDevTrib = Valor(), g.gIBSMun.vIBSMun = Valor();
      g.vIBS = Valor(), g.vCredPres = Valor(), g.vCredPresCondSus = Valor();
    }
    if (Sim()) {
      TgCBSTot& g = t.gCBS.emplace();
      g.vDif = Valor(), g.vDevTrib = Valor(), g.vCBS = Valor(), g.vCredPres = Valor(), g.vCredPresCondSus = Valor();
    }
    if (Sim()) {
      TgMonoTot& m = t.gMono.emplace();
      m.vIBSMono = Valor(), m.vCBSMono = Valor(), m.vIBSMonoReten = Valor(), m.vCBSMonoReten = Valor();
      m.vIBSMonoRet = Valor(), m.vCBSMonoRet = Valor();
    }
    if (Sim()) t.gEstornoCred.emplace().vIBSEstCred = Valor(), t.gEstornoCred->vCBSEstCred = Valor();
    return t;
  }

  // Documento does not call Totalizar, so the random totals below stay as drawn.
  void Documento(TNFe& n) {
    TIde& ide = n.Ide;
    if (Sim()) ide.cMunFGIBS = test::kMunRio;
    switch (Ate(3)) {
      case 0:
        ide.finNFe = fnNotaCredito;
        // Credit note types 1 to 5 and debit note types 1 to 8, as casts of the drawn numbers.
        ide.tpNFCredito = static_cast<TTpNFCredito>(1 + Ate(4));
        break;
      case 1:
        ide.finNFe = fnNotaDebito;
        ide.tpNFDebito = static_cast<TTpNFDebito>(1 + Ate(7));
        break;
      default: break;
    }
    if (Sim()) {
      TgCompraGov& g = ide.gCompraGov.emplace();
      g.tpEnteGov = static_cast<TEnteGov>(Ate(3));
      g.pRedutor = Aliquota();
      g.tpOperGov = static_cast<TOperCompraGov>(Ate(1));
    }
    // One document in four gets 1 to 4 advance-payment keys; the others get none.
    for (int i = Ate(3) == 0 ? 1 + Ate(3) : 0; i > 0; --i) ide.gPagAntecipado.Add().refNFe = Chave(100 + Ate(900));
    // Each of the builder's three items is varied independently.
    for (TDetCollectionItem& det : n.Det) {
      if (Sim()) det.Prod.tpCredPresIBSZFM = static_cast<TTpCredPresIBSZFM>(Ate(4));
      det.Prod.indBemMovelUsado = Ate(3) == 0;
      // IBSCBS on three items out of four; IS, vItem and DFeReferenciado each with even chance.
      if (Ate(3) > 0) det.Imposto.IBSCBS = IBSCBS();
      if (Sim()) det.Imposto.IS = IS();
      if (Sim()) det.vItem = Valor();
      if (Sim()) {
        det.DFeReferenciado.chaveAcesso = Chave(1 + Ate(999));
        if (Sim()) det.DFeReferenciado.nItem = std::to_string(1 + Ate(989));
      }
    }
    // Each total group is present with even chance, independent of the items.
    if (Sim()) n.Total.ISTot.emplace().vIS = Valor();
    if (Sim()) n.Total.IBSCBSTot = Totais();
    if (Sim()) n.Total.vNFTot = Valor();
  }

 private:
  // The only state; each draw advances it, so the order of calls fixes the document produced by a
  // seed.
  std::mt19937 rng_;
};

// Runs 300 seeded documents through the same checks as the fixtures, with no expected trechos.
TEST(NFeReformaPropertyTest, RandomGroupsAreSchemaValidAndRoundTrip) {
  // Seeds start at 1 and are fixed, so the run is repeatable.
  for (unsigned semente = 1; semente <= 300; ++semente) {
    // Each failure message names the seed that produced it.
    SCOPED_TRACE("semente " + std::to_string(semente));
    TNFe nfe;
    // Three items of different values so the per-item draws vary across items.
    NFeBuilder(nfe).NFe400().ComItem(C(100)).ComItem(C(20)).ComItem(C(3)).Com([](TNFe& n) {
      n.infNFe.SetVersao(4.00);
    });
    // A fresh generator per seed, so each document depends only on its own seed.
    Aleatorio(semente).Documento(nfe);
    // No trechos: only the schema checks and the write, read and write again round trip apply.
    Conferir(nfe, {});
    if (HasFatalFailure() || HasNonfatalFailure()) break;  // one seed's report is enough
  }
}

}  // namespace
}  // namespace orvik
