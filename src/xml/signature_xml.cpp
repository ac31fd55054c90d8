// The XML-DSig Signature element of an NF-e: the template with its fixed
// algorithms and the three signed values. Used by the NF-e writer.
#include "xml/signature_xml.h"

namespace orvik {
namespace {

constexpr std::string_view kDSig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

std::string Vazio(std::string_view nome, std::string_view algoritmo) {
  std::string s(nome);
  s += " Algorithm=\"";
  s += algoritmo;
  s += "\"/";
  return s;
}

}  // namespace

bool GerarXMLSignature(const TSignature& sig, TGerador& gerador) {
  const std::size_t alertasAntes = gerador.ListaDeAlertas.size();
  const std::string dsig(kDSig);

  gerador.ArquivoFormatoXML.clear();
  gerador.Opcoes.TagVaziaNoFormatoResumido = false;
  // Self-closed elements are written as groups; these entries put them (and
  // the closing tags after them) back at the depth of their siblings.
  gerador.IgnorarTagIdentacao = "|Reference URI=|SignatureMethod|Transform Algorithm=\"http://www.w3.org/TR/"
                                "|/Transforms|/Reference|";

  gerador.wGrupo("Signature xmlns=\"" + dsig + "\"", "XS01");
  gerador.wGrupo("SignedInfo", "XS02");
  gerador.wGrupo(Vazio("CanonicalizationMethod", kC14N), "XS03");
  gerador.wGrupo(Vazio("SignatureMethod", dsig + "rsa-sha1"), "XS05");
  gerador.wGrupo("Reference URI=\"#NFe" + sig.URI + "\"", "XS07");
  gerador.wGrupo("Transforms", "XS10");
  gerador.wGrupo(Vazio("Transform", dsig + "enveloped-signature"), "SX12");
  gerador.wGrupo(Vazio("Transform", kC14N), "SX12");
  gerador.wGrupo("/Transforms");
  gerador.wGrupo(Vazio("DigestMethod", dsig + "sha1"), "XS15");
  gerador.wCampo(tcStr, "XS17", "DigestValue", 0, 999, 1, sig.DigestValue, "Digest Value", false);
  gerador.wGrupo("/Reference");
  gerador.wGrupo("/SignedInfo");
  gerador.wCampo(tcStr, "XS18", "SignatureValue", 0, 999, 1, sig.SignatureValue, "Signature Value", false);
  gerador.wGrupo("KeyInfo", "XS19");
  gerador.wGrupo("X509Data", "XS20");
  // Real ICP-Brasil certificates take 1500 to 2700 Base64 characters; a limit of
  // 999 would flag every signed document.
  gerador.wCampo(tcStr, "XS21", "X509Certificate", 0, kMaxX509Certificate, 1, sig.X509Certificate,
                 "X509 Certificate", false);
  gerador.wGrupo("/X509Data");
  gerador.wGrupo("/KeyInfo");
  gerador.wGrupo("/Signature");

  return gerador.ListaDeAlertas.size() == alertasAntes;
}

}  // namespace orvik
