// The XML-DSig signature element of an NF-e (the enveloped-signature template
// or the signed values), built through a field writer. Used by the NF-e writer.
#pragma once

#include <string>

#include "model/nfe.h"
#include "xml/gerador.h"

namespace orvik {

// Largest Base64 certificate accepted without an alert.
inline constexpr int kMaxX509Certificate = 16384;

// Clears gerador's text, sets its options for the element (long form of empty
// tags, indentation adjustments) and writes the Signature element of sig into
// it; the reference is "#NFe" + sig.URI. True when no alert was raised by this
// call (a digest or signature value above 999 characters, or a certificate
// above kMaxX509Certificate, is written but raises the length alert).
bool GerarXMLSignature(const TSignature& sig, TGerador& gerador);

// Owns the field writer of the signature element (the model library does not
// depend on the XML layer, so the element's writer lives here).
class TSignatureXML {
 public:
  explicit TSignatureXML(const TSignature& sig) : sig_(sig) {}

  TGerador Gerador;  // set Gerador.Opcoes.IdentarXML before GerarXML when wanted

  bool GerarXML() { return GerarXMLSignature(sig_, Gerador); }
  const std::string& XML() const { return Gerador.ArquivoFormatoXML; }

 private:
  const TSignature& sig_;
};

}  // namespace orvik
