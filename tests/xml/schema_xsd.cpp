// Schema check of the xml tests (schema_xsd.h): libxml2 schema parsing, cached per file,
// and validation of a document with every error collected.
#include "schema_xsd.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <memory>

namespace orvik::test {
namespace {

// Checks an XML text against an XSD file with libxml2. Each compiled schema is kept in a
// function-local static map keyed by path, so later calls with the same path reuse it. The deleter
// structs let unique_ptr free each libxml2 object on every return path. ColetarErro is the
// structured error callback: it appends each validation error as "line N: message" to the vector
// passed in as user data.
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

// A null message becomes "?", and trailing newlines are stripped so each entry stays on one line.
void ColetarErro(void* dados, xmlErrorPtr erro) {
  auto* erros = static_cast<std::vector<std::string>*>(dados);
  std::string msg = erro->message ? erro->message : "?";
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  erros->push_back("line " + std::to_string(erro->line) + ": " + msg);
}

}  // namespace

std::vector<std::string> ErrosContraXsd(const std::string& xml, const std::string& arquivoXsd) {
  static std::map<std::string, std::unique_ptr<xmlSchema, XmlSchemaFree>> cache;
  // operator[] inserts a null pointer for a new path, so a schema that failed to parse keeps a
  // null entry and is parsed again on the next call.
  auto& schema = cache[arquivoXsd];
  if (!schema) {
    std::unique_ptr<xmlSchemaParserCtxt, XmlSchemaParserFree> ctxt(xmlSchemaNewParserCtxt(arquivoXsd.c_str()));
    schema.reset(xmlSchemaParse(ctxt.get()));
  }
  if (!schema) return {"schema " + arquivoXsd + " not loaded"};
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, XML_PARSE_NONET));
  if (!doc) return {"not well-formed"};
  std::vector<std::string> erros;
  std::unique_ptr<xmlSchemaValidCtxt, XmlSchemaValidFree> valid(xmlSchemaNewValidCtxt(schema.get()));
  xmlSchemaSetValidStructuredErrors(valid.get(), &ColetarErro, &erros);
  // Validation can fail without reporting through the callback; the generic "invalid" keeps that
  // case from returning an empty vector, which would mean success.
  if (xmlSchemaValidateDoc(valid.get(), doc.get()) != 0 && erros.empty()) erros.push_back("invalid");
  return erros;
}

}  // namespace orvik::test
