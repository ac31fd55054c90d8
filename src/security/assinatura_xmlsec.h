// Enveloped signing with an xmlsec key, for the back ends that hold the key
// (dfe_xmlsec_base); the public signing entry is TDFeSSL::Assinar.
#pragma once

#include <string>

#include <xmlsec/keys.h>

#include "security/xml_security.h"

namespace orvik {

// Signs the Signature element of `xml` (found by name and namespace below the
// parent of infElement) with a copy of `chave`; returns the dumped document.
std::string AssinarComXmlSec(const std::string& xml, xmlSecKey* chave,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, TEstiloMensagens estilo);

}  // namespace orvik
