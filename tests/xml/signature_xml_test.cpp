// Tests of the Signature element writer: the unsigned template, the length
// alert, indentation, and a real xmlsec signature made on our template whose
// values read back and write the same element again.
#include "xml/signature_xml.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <memory>

#include "security/dfe_ssl.h"
#include "support/test_certs.h"
#include "xml/leitor.h"

namespace orvik {
namespace {

// Checks TSignatureXML and GerarXMLSignature. An empty TSignature must give exactly kTemplate.
// Values are written with their outer spaces trimmed, and values over their maximum add alerts to
// the TGerador. Indentation must stay balanced. An element signed by TDFeSSL must read back
// through TLeitor and write the same text again. kChave is the key that the template's Reference
// points to.
const std::string kChave = "35160511222333000181550010000000011000000010";

// The expected element: the Reference URI is "#NFe" plus kChave, and the three value elements are
// empty.
const std::string kTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"#NFe" + kChave + "\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
    "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
    "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";

struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};

bool BemFormado(const std::string& xml) {
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
  return doc != nullptr;
}

TEST(SignatureXmlTest, EmptyValuesGiveTheCompleteTemplate) {
  TSignature sig;
  sig.URI = kChave;
  TSignatureXML sx(sig);
  // Earlier text in the generator must be replaced, not appended to, or the equality below fails.
  sx.Gerador.ArquivoFormatoXML = "texto anterior";
  EXPECT_TRUE(sx.GerarXML());
  EXPECT_EQ(sx.XML(), kTemplate);
  EXPECT_TRUE(sx.Gerador.ListaDeAlertas.empty());
  EXPECT_TRUE(BemFormado(sx.XML()));
  // The same object generates the same text again.
  EXPECT_TRUE(sx.GerarXML());
  EXPECT_EQ(sx.XML(), kTemplate);
}

TEST(SignatureXmlTest, ValuesAreWrittenUnfilteredAndLongOnesRaiseTheAlert) {
  TSignature sig;
  sig.URI = kChave;
  // The search below expects the outer spaces trimmed, while "+", "/" and "=" stay as they are.
  sig.DigestValue = "  ab+/c=  ";
  sig.SignatureValue = std::string(1000, 'S');
  // A certificate of exactly kMaxX509Certificate characters raises nothing, so the 1000-character
  // SignatureValue gives the only alert.
  sig.X509Certificate = std::string(kMaxX509Certificate, 'C');
  TGerador g;
  g.Opcoes.FormatoAlerta = "%ID%|%TAG%|%DESCRICAO%|%MSG%";
  EXPECT_FALSE(GerarXMLSignature(sig, g));
  EXPECT_NE(g.ArquivoFormatoXML.find("<DigestValue>ab+/c=</DigestValue>"), std::string::npos);
  EXPECT_NE(g.ArquivoFormatoXML.find("<SignatureValue>" + sig.SignatureValue + "</SignatureValue>"),
            std::string::npos);
  EXPECT_NE(g.ArquivoFormatoXML.find("<X509Certificate>" + sig.X509Certificate + "</X509Certificate>"),
            std::string::npos);
  ASSERT_EQ(g.ListaDeAlertas.size(), 1u);
  EXPECT_EQ(g.ListaDeAlertas[0], "XS18|SignatureValue|Signature Value|Tamanho maior que o máximo permitido [" +
                                     sig.SignatureValue + "]");
  // One character over the maximum: this call adds two alerts, SignatureValue again and then the
  // certificate. The list still holds the first call's alert, so it ends with three.
  sig.X509Certificate += "C";
  EXPECT_FALSE(GerarXMLSignature(sig, g));
  ASSERT_EQ(g.ListaDeAlertas.size(), 3u);
  EXPECT_EQ(g.ListaDeAlertas[2].substr(0, 5), "XS21|");
  // Only the alerts of the call decide the result.
  sig.SignatureValue = "S";
  sig.X509Certificate = "MIIC";
  EXPECT_TRUE(GerarXMLSignature(sig, g));
  // Short values add nothing, and the three alerts of earlier calls stay in the list.
  EXPECT_EQ(g.ListaDeAlertas.size(), 3u);
}

TEST(SignatureXmlTest, IndentedElementIsWellFormedAndBalanced) {
  TSignature sig;
  sig.URI = kChave;
  TSignatureXML sx(sig);
  // Indentation adds three spaces per level and ends each line with CR LF, as the expected
  // fragments show.
  sx.Gerador.Opcoes.IdentarXML = true;
  ASSERT_TRUE(sx.GerarXML());
  EXPECT_TRUE(BemFormado(sx.XML()));
  EXPECT_TRUE(sx.XML().starts_with("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n   <SignedInfo>\r\n"));
  EXPECT_NE(sx.XML().find("\r\n      <Reference URI="), std::string::npos);
  EXPECT_NE(sx.XML().find("\r\n         <Transforms>\r\n"), std::string::npos);
  EXPECT_NE(sx.XML().find("\r\n         </Transforms>\r\n"), std::string::npos);
  EXPECT_NE(sx.XML().find("\r\n      </Reference>\r\n"), std::string::npos);
  EXPECT_TRUE(sx.XML().ends_with("\r\n</Signature>\r\n"));
  EXPECT_EQ(sx.Gerador.Opcoes.NivelIdentacao, 0);
}

// xmlsec signs our template in place; the values read back write the same element.
TEST(SignatureXmlTest, TemplateSignsWithXmlsecAndRoundTrips) {
  const auto& certs = test::TestCertificates();
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  ssl.SetArquivoPFX(certs.company.pfxPath);
  ssl.SetSenha(test::TTestCertificates::kPfxPassword);

  TSignature vazio;
  vazio.URI = kChave;
  TSignatureXML modelo(vazio);
  ASSERT_TRUE(modelo.GerarXML());
  // Wraps the template in an NFe beside an infNFe whose Id is "NFe" plus kChave, the target of the
  // template's Reference URI.
  const std::string documento = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + kChave +
                                "\" versao=\"3.10\"><ide><cUF>35</cUF></ide></infNFe>" + modelo.XML() + "</NFe>";
  const std::string assinado = ssl.Assinar(documento, "NFe", "infNFe");
  std::string msg;
  ASSERT_TRUE(ssl.VerificarAssinatura(assinado, msg, "infNFe")) << msg;

  TLeitor l;
  l.Arquivo = assinado;
  const std::string elemento = l.rExtrai(1, "Signature");
  TSignature lida;
  l.Grupo = elemento;
  // The attribute value is "#NFe" followed by the key; dropping its first four characters leaves
  // kChave.
  lida.URI = l.rAtributo("Reference URI=").substr(4);
  lida.DigestValue = l.rCampoStr("DigestValue");
  lida.SignatureValue = l.rCampoStr("SignatureValue");
  lida.X509Certificate = l.rCampoStr("X509Certificate");
  EXPECT_EQ(lida.URI, kChave);
  // A SHA-1 digest has 20 bytes, which Base64 writes in ceil(20/3) * 4 = 28 characters.
  EXPECT_EQ(lida.DigestValue.size(), 28u);  // SHA-1 in Base64
  EXPECT_FALSE(lida.SignatureValue.empty());

  TSignatureXML sx(lida);
  const bool semAlerta = sx.GerarXML();
  EXPECT_EQ(sx.XML(), elemento);
  // A real certificate (well over 999 characters) raises no alert.
  EXPECT_GT(lida.X509Certificate.size(), 999u);
  EXPECT_TRUE(semAlerta);
}

}  // namespace
}  // namespace orvik
