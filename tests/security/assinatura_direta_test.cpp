// The direct signing path (libxml2 Canonical XML and OpenSSL) against the xmlsec
// path on fixed documents: byte-identical results, checked by xmlsec1 and the
// schemas; the documents it leaves to xmlsec; the tree kept for the validation.
#include <gtest/gtest.h>

#include <string>

#include "nfe_builder.h"
#include "security/assinatura_xmlsec.h"
#include "security/certificado.h"
#include "security/dfe_ssl.h"
#include "security_fixtures.h"

namespace orvik {
namespace {

using test::TestCertificates;
using test::TTestCertificates;

// Used to build the root tags and the "namespace:element" names passed to xmlsec1.
const std::string kNS = "http://www.portalfiscal.inf.br/nfe";

std::string Dados(const std::string& nome) {
  // Fixture files come from the source tree given by EMISSOR_SOURCE_DIR.
  return test::LerArquivo(std::string(EMISSOR_SOURCE_DIR) + "/tests/security/dados/" + nome);
}

std::string Schema(const std::string& caminho) { return std::string(EMISSOR_SCHEMAS_ROOT) + "/" + caminho; }

// One document to sign: docElement is the root that receives the Signature and infElement is the
// signed element.
struct Documento {
  std::string nome, xml, docElement, infElement;
  std::string elementoId;  // for xmlsec1 --id-attr
  std::string schema;      // "" when there is none to validate against
  // The result expected from VerificarAssinatura; only the last case, whose Signature sits inside
  // the element it signs, expects false.
  bool aoLado = true;      // the Signature beside the element, as VerificarAssinatura pins it
  // Attribute text for the Signature element; only the event case sets one.
  std::string idSignature = "";
};

std::vector<Documento> Documentos() {
  const std::string infEvento =
      "<infEvento Id=\"ID1101113516051122233300018155001000004321112345678801\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
      "<CNPJ>11222333000181</CNPJ><chNFe>35160511222333000181550010000043211123456788</chNFe>"
      "<dhEvento>2016-05-10T11:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
      "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
      "<nProt>135160000000001</nProt><xJust>Venda desfeita pelo cliente</xJust></detEvento></infEvento>";
  // The cases cover NF-e, NFC-e, event and voiding documents, plus generic ones with escaped
  // characters, comments, CDATA, carriage returns, nested namespaces and a processing instruction;
  // cases with no schema skip validation.
  return {
      {"NF-e 3.10", Dados("nfe310.xml"), "NFe", "infNFe", kNS + ":infNFe", "PL_008i2/nfe_v3.10.xsd"},
      {"NF-e 4.00", Dados("nfe400.xml"), "NFe", "infNFe", kNS + ":infNFe", "PL_010_V1.30/nfe_v4.00.xsd"},
      {"NFC-e 4.00 with infNFeSupl", Dados("nfce400.xml"), "NFe", "infNFe", kNS + ":infNFe",
       "PL_010_V1.30/nfe_v4.00.xsd"},
      {"NFC-e 3.10", test::MakeNFCe().WithXProd("PÃO &amp; CAFÉ &lt;1&gt;").WithItems(10).Xml(), "NFe", "infNFe",
       kNS + ":infNFe", "PL_008i2/nfe_v3.10.xsd"},
      {"event", "<evento xmlns=\"" + kNS + "\" versao=\"1.00\">" + infEvento + "</evento>",
       "evento", "infEvento", kNS + ":infEvento", "", true, " Id=\"ASSINATURA-1\""},
      {"voiding", "<inutNFe xmlns=\"" + kNS + "\" versao=\"3.10\"><infInut Id=\"ID35161122233300018155001000000001"
                  "000000010\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>16</ano>"
                  "<CNPJ>11222333000181</CNPJ><mod>55</mod><serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin>"
                  "<xJust>Falha na numeracao do sistema</xJust></infInut></inutNFe>",
       "inutNFe", "infInut", kNS + ":infInut", "PL_008i2/inutNFe_v3.10.xsd"},
      {"any element, no namespace", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><doc><a>1</a><!-- c --><dados x=\"&quot;&#9;&#10;&lt;&gt;\" Id=\"D-1\"><b>2 &amp; 3&#xD;\t&gt;<![CDATA[<&>]]></b></dados></doc>",
       "doc", "dados", "dados", ""},
      {"namespace and instruction inside the signed element",
       "<doc xmlns=\"urn:d\"><dados Id=\"D-2\" b=\"2\" a=\"1\"><x:b xmlns:x=\"urn:x\" x:c=\"3&#10;\">&#xD;\t</x:b>"
       "<c xmlns=\"\"/><?alvo dado?></dados></doc>",
       "doc", "dados", "urn:d:dados", ""},
      {"signature inside the element it signs", "<registro Id=\"R-1\"><b>4</b><!-- nota --></registro>", "registro",
       "registro", "registro", "", false},
  };
}

struct Chave {
  TCertificadoPkcs12 cert;
  // Loads the company test certificate; both signing paths use its key and its base64 certificate.
  Chave() {
    const auto& c = TestCertificates().company;
    cert = std::move(*LerPkcs12(c.pfxBytes, TTestCertificates::kPfxPassword));
  }
};

// The xmlsec path as the back end takes it when the direct one declines.
std::string PeloXmlSec(const TCertificadoPkcs12& cert, const std::string& comTemplate, const std::string& inf) {
  // Normalized so that its output and the direct one can be compared byte for byte.
  return NormalizarXMLAssinado(
      AssinarComXmlSec(comTemplate, cert.chaveXmlSec.get(), inf, "", "", TEstiloMensagens::OpenSSL),
      cert.certificadoBase64);
}

TEST(AssinaturaDireta, SameBytesAsXmlsecVerifiedByXmlsec1AndValid) {
  const Chave chave;
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  for (const Documento& d : Documentos()) {
    SCOPED_TRACE(d.nome);
    // The template is built once and handed to both paths, so they sign the same input.
    const std::string comTemplate =
        ssl->SSLClass().InserirElementoSignature(d.xml, true, d.docElement, d.idSignature);
    const auto direto = AssinarComC14N(comTemplate, chave.cert.chave.get(), chave.cert.certificadoBase64,
                                       d.infElement, "", "");
    // Every document in this list must be taken by the direct path; an empty optional means the
    // path declined.
    ASSERT_TRUE(direto.has_value());
    const std::string esperado = PeloXmlSec(chave.cert, comTemplate, d.infElement);
    EXPECT_EQ(NormalizarXMLAssinado(direto->xml, chave.cert.certificadoBase64), esperado);

    const std::string assinado = ssl->Assinar(d.xml, d.docElement, d.infElement, "", "", d.idSignature);
    // The text before the root element is left out of the comparison; from the root on, the
    // facade's output must equal the xmlsec output.
    EXPECT_EQ(assinado.substr(assinado.find("<" + d.docElement)), esperado.substr(esperado.find("<" + d.docElement)));
    const auto peer = test::VerificarComXmlsec1(assinado, d.elementoId);
    EXPECT_EQ(peer.status, 0) << peer.saida;
    std::string msg;
    // The facade's own check must agree with aoLado; msg explains a mismatch.
    EXPECT_EQ(ssl->VerificarAssinatura(assinado, msg, d.infElement), d.aoLado) << msg;
    if (!d.schema.empty()) {
      EXPECT_TRUE(ssl->Validar(assinado, Schema(d.schema), msg)) << msg;
    }
  }
}

// What the constant SignedInfo cannot stand for goes through xmlsec, with the same result.
TEST(AssinaturaDireta, OtherShapesAreLeftToXmlsec) {
  const Chave chave;
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  // Without a declaration the text starts with the NFe tag, so comRaiz can splice attributes right
  // after it.
  const std::string nfce = test::MakeNFCe().WithDeclaration(false).WithItems(1).Xml();
  const std::string tag = "<NFe xmlns=\"" + kNS + "\"";
  auto comRaiz = [&](const std::string& atributos) {
    return tag + atributos + nfce.substr(tag.size());
  };
  const struct {
    std::string nome, xml;
  } casos[] = {
      // Canonical XML copies an inherited prefix and xml: attribute onto SignedInfo.
      {"prefix declared on the root", comRaiz(" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"")},
      {"xml:lang on the root", comRaiz(" xml:lang=\"pt-BR\"")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string comTemplate = ssl->SSLClass().InserirElementoSignature(c.xml, true, "NFe", "");
    // The direct path declines these shapes, leaving them to xmlsec.
    EXPECT_FALSE(AssinarComC14N(comTemplate, chave.cert.chave.get(), chave.cert.certificadoBase64, "infNFe", "", "")
                     .has_value());
    const std::string assinado = ssl->Assinar(c.xml, "NFe", "infNFe");
    // The facade's result equals the xmlsec path's result for the same template.
    EXPECT_EQ(assinado, PeloXmlSec(chave.cert, comTemplate, "infNFe"));
    const auto peer = test::VerificarComXmlsec1(assinado);
    EXPECT_EQ(peer.status, 0) << peer.saida;
  }

  // A template written by someone else, and a signed document signed again.
  const std::string outroTemplate = ssl->SSLClass().InserirElementoSignature(nfce, false, "NFe", "");
  // The direct path declines the template built with the flag set to false.
  EXPECT_FALSE(AssinarComC14N(outroTemplate, chave.cert.chave.get(), chave.cert.certificadoBase64, "infNFe", "", "")
                   .has_value());
  const std::string assinado = ssl->Assinar(nfce, "NFe", "infNFe");
  // The direct path declines a document that is already signed, and signing it again through the
  // facade returns the text unchanged.
  EXPECT_FALSE(
      AssinarComC14N(assinado, chave.cert.chave.get(), chave.cert.certificadoBase64, "infNFe", "", "").has_value());
  EXPECT_EQ(ssl->Assinar(assinado, "NFe", "infNFe"), assinado);
}

// Validar of the text just signed uses the signed tree only when the text parses
// to it: a line break inside xProd is taken out of the signed text (which stays
// valid) while the tree still holds it (which the schema refuses).
TEST(AssinaturaDireta, ValidationOfTheSignedTextMatchesAFreshParse) {
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  // A second facade that has signed nothing, so its Validar works only from a fresh parse of the
  // text.
  auto fresco = test::FacadeOpenSSL(TestCertificates().company);
  const std::string schema = test::SchemaNFe();
  std::string msg, msgFresco;

  const std::string assinado = ssl->Assinar(test::MakeNFCe().WithItems(2).Xml(), "NFe", "infNFe");
  EXPECT_TRUE(ssl->Validar(assinado, schema, msg)) << msg;
  std::string semMod = assinado;
  // Removing <mod>65</mod> makes the schema fail; both facades must report the same message, which
  // shows the signed tree was not used for the altered text.
  semMod.erase(semMod.find("<mod>"), std::string("<mod>65</mod>").size());
  EXPECT_FALSE(ssl->Validar(semMod, schema, msg));
  EXPECT_FALSE(fresco->Validar(semMod, schema, msgFresco));
  EXPECT_EQ(msg, msgFresco);

  const std::string quebrado = ssl->Assinar(test::MakeNFCe().WithXProd("LINHA\nDOIS").WithItems(1).Xml(), "NFe", "infNFe");
  // The signed text holds no line break, while the tree built from the input still has the one
  // inside xProd.
  ASSERT_EQ(quebrado.find('\n'), std::string::npos);
  EXPECT_TRUE(fresco->Validar(quebrado, schema, msgFresco)) << msgFresco;
  // Validation passes like the fresh parse, so the tree holding the line break was not used for
  // this text.
  EXPECT_TRUE(ssl->Validar(quebrado, schema, msg)) << msg;
}

}  // namespace
}  // namespace orvik
