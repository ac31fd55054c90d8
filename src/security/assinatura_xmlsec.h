// Enveloped signing for the back ends that hold the key (dfe_xmlsec_base): with
// xmlsec, and directly with libxml2's Canonical XML and OpenSSL for the facade's
// own template; validation of a tree already parsed. Public entry: TDFeSSL::Assinar.
#pragma once

#include <optional>
#include <string>

#include <libxml/tree.h>
#include <openssl/evp.h>
#include <xmlsec/keys.h>

#include "security/c_handles.h"
#include "security/xml_security.h"

namespace orvik {

// Signs the Signature element of `xml` (found by name and namespace below the
// parent of infElement) with a copy of `chave`; returns the dumped document.
std::string AssinarComXmlSec(const std::string& xml, xmlSecKey* chave,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, TEstiloMensagens estilo);

// A document signed by AssinarComC14N: its dumped text and the tree it came from.
struct TDocumentoAssinado {
  std::string xml;
  XmlDocPtr arvore;
};

// The same signature AssinarComXmlSec makes, byte for byte, with
// certificadoBase64 in X509Certificate: the referenced element canonicalised once
// and the constant SignedInfo signed with `chave`. Only for the empty template of
// ElementoSignature (with X509Data) whose "#Id" Reference resolves and whose
// SignedInfo inherits no namespace prefix nor xml: attribute; nullopt for any
// other document or failure, which AssinarComXmlSec then signs or reports.
std::optional<TDocumentoAssinado> AssinarComC14N(const std::string& xml, EVP_PKEY* chave,
                                                 const std::string& certificadoBase64,
                                                 const std::string& infElement,
                                                 const std::string& SignatureNode,
                                                 const std::string& SelectionNamespaces);

// ValidarComSchema of a parsed document.
bool ValidarArvoreComSchema(xmlDoc* doc, const std::string& ArqSchema, std::string& MsgErro,
                            TEstiloMensagens estilo);

}  // namespace orvik
