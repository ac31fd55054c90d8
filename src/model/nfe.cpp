// NF-e / NFC-e document model: the root TNFe, identification, parties and signature values.
// Filled by the emission driver and the return processing, read by the writer and the DANFE.
#include "model/nfe.h"

#include <charconv>

namespace orvik {

double TInfNFe::Versao() const { return versao_ > 0 ? versao_ : 2.00; }

std::string TInfNFe::VersaoStr() const {
  if (!(versao_ > 0)) return "versao=\"2.00\"";
  // "#0.00" with a point whatever the locale.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, versao_, std::chars_format::fixed, 2);
  return "versao=\"" + std::string(buf, res.ptr) + "\"";
}

void TSignature::Clear() {
  URI.clear();
  DigestValue.clear();
  SignatureValue.clear();
  X509Certificate.clear();
}

TNFe::TNFe() {
  infNFe.SetVersao(0);
  Emit.EnderEmit.xPais = "BRASIL";
  Emit.EnderEmit.cPais = 1058;
  Dest.EnderDest.xPais = "BRASIL";
  Dest.EnderDest.cPais = 1058;
}

}  // namespace orvik
