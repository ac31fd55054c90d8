// Tests of the security facade without a back end doing the work: settings and
// their side effects, the password, the shared text routines, the argument
// checks of Validar and CalcHash, the hash encodings and the hook before signing; and
// the RSA-SHA1 text signature, the same through every back end.
#include <gtest/gtest.h>

#include <sstream>

#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "security_fixtures.h"

namespace orvik {
namespace {

template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

const std::string kDSig = "http://www.w3.org/2000/09/xmldsig#";
const std::string kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

TEST(DFeSSLBase, EveryOperationOfThePlainBackEndRaisesItsMessage) {
  TDFeSSL ssl;
  ASSERT_EQ(ssl.SSLLib(), libNone);
  std::string msg, xml = "<a/>";
  std::istringstream data("abc");
  const struct {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { ssl.Assinar(xml, "a", ""); }, "TDFeSSLClass.Assinar, não implementado"},
      {[&] { ssl.Enviar(xml, "https://x", ""); }, "TDFeSSLClass.Enviar não implementado"},
      {[&] { ssl.Validar(xml, test::SchemaNFe(), msg); }, "\"Validar\" não suportado em: TDFeSSLClass"},
      {[&] { ssl.VerificarAssinatura(xml, msg); },
       "\"ValidarAssinatura\" não suportado em: TDFeSSLClass"},
      {[&] { ssl.CalcHash(&data, dgstSHA1); }, "\"CalcHash\" não suportado em: TDFeSSLClass"},
      {[&] { ssl.SelecionarCertificado(); },
       "\"SelecionarCertificado\" não suportado em: TDFeSSLClass"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.call), c.message);
  EXPECT_EQ(ssl.CertCNPJ(), "");
  EXPECT_EQ(ssl.CertTipo(), tpcA1);
  EXPECT_TRUE(ssl.CertDataVenc().IsZero());
}

TEST(DFeSSLBase, BackEndFollowsSSLLibAndAnyOtherValueIsThePlainOne) {
  TDFeSSL ssl;
  const std::pair<TSSLLib, const char*> cases[] = {{libOpenSSL, "TDFeOpenSSL"},
                                                   {libCapicom, "TDFeCapicom"},
                                                   {libCapicomDelphiSoap, "TDFeCapicomDelphiSoap"},
                                                   {static_cast<TSSLLib>(9), "TDFeSSLClass"},
                                                   {libNone, "TDFeSSLClass"}};
  for (const auto& [lib, name] : cases) {
    ssl.SetSSLLib(lib);
    EXPECT_EQ(ssl.SSLClass().ClassName(), name);
  }
  ssl.SetSSLLib(libOpenSSL);
  const TDFeSSLClass* before = &ssl.SSLClass();
  ssl.SetSSLLib(libOpenSSL);
  EXPECT_EQ(&ssl.SSLClass(), before);
}

TEST(DFeSSLSettings, ClearRestoresDefaultsAndSettersNormalise) {
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  ssl.SetNumeroSerie(" 3b 4f  a0 ");
  EXPECT_EQ(ssl.NumeroSerie(), "3B4FA0");
  ssl.SetDadosPFX("bytes");
  ssl.SetArquivoPFX("/tmp/x.pfx");
  EXPECT_EQ(ssl.DadosPFX(), "") << "a new file name drops the bytes";
  ssl.SetProxyHost("proxy");
  ssl.SetTimeOut(100);
  ssl.SetUseCertificateHTTP(false);
  ssl.SetSenha("segredo");
  ssl.SetNameSpaceURI("http://www.portalfiscal.inf.br/nfe");
  ssl.SetArquivoCA("/etc/ca.pem");
  ssl.SetVerificarServidor(false);
  ssl.Clear();
  EXPECT_EQ(ssl.ArquivoCA(), "");
  EXPECT_TRUE(ssl.VerificarServidor());
  EXPECT_EQ(ssl.SSLLib(), libNone);
  EXPECT_EQ(ssl.SSLClass().ClassName(), "TDFeSSLClass");
  EXPECT_EQ(ssl.ArquivoPFX(), "");
  EXPECT_EQ(ssl.NumeroSerie(), "");
  EXPECT_EQ(ssl.ProxyHost(), "");
  EXPECT_EQ(ssl.Senha(), "");
  EXPECT_EQ(ssl.NameSpaceURI(), "");
  EXPECT_EQ(ssl.TimeOut(), 5000);
  EXPECT_TRUE(ssl.UseCertificateHTTP());
}

TEST(DFeSSLSenha, ScramblingRoundTripsAndHidesThePassword) {
  const std::string key = "123456789";
  for (const std::string senha : {"", "a", "1234", "senha-teste-1234", "\xC3\xA7\xC3\xA3o 9x"}) {
    const std::string stored = EmbaralharSenha(senha, key);
    EXPECT_EQ(EmbaralharSenha(stored, key), senha);
    if (senha.size() > 4) {
      EXPECT_NE(stored, senha);
    }
  }
  EXPECT_EQ(EmbaralharSenha("1", key), "1") << "a byte equal to its key byte stays";
  TDFeSSL ssl;
  ssl.SetSenha("senha-teste-1234");
  EXPECT_EQ(ssl.Senha(), "senha-teste-1234");
}

TEST(DFeSSLSignature, TemplateReadsExactly) {
  TDFeSSL ssl;
  const std::string expected =
      "<Signature xmlns=\"" + kDSig + "\" Id=\"S1\"><SignedInfo><CanonicalizationMethod Algorithm=\"" +
      kC14N + "\" /><SignatureMethod Algorithm=\"" + kDSig +
      "rsa-sha1\" /><Reference URI=\"#NFe123\"><Transforms><Transform Algorithm=\"" + kDSig +
      "enveloped-signature\" /><Transform Algorithm=\"" + kC14N +
      "\" /></Transforms><DigestMethod Algorithm=\"" + kDSig +
      "sha1\" /><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue>"
      "</SignatureValue><KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data>"
      "</KeyInfo></Signature>";
  EXPECT_EQ(ssl.SSLClass().ElementoSignature("NFe123", true, " Id=\"S1\""), expected);
  const std::string bare = ssl.SSLClass().ElementoSignature("", false, "");
  EXPECT_NE(bare.find("<Reference URI=\"\">"), std::string::npos);
  EXPECT_NE(bare.find("<KeyInfo></KeyInfo></Signature>"), std::string::npos);
}

TEST(DFeSSLSignature, ReferenceUriAndTemplateInsertion) {
  const struct {
    std::string xml, uri, error;
  } cases[] = {
      {"<NFe><infNFe Id=\"NFe35\"></infNFe></NFe>", "NFe35", ""},
      {"<NFe><infNFe></infNFe></NFe>", "", ""},
      {"<a Id=\"X\"/>", "", ""},  // "Id=" before the sixth character is not searched
      {"<NFe><infNFe Id=NFe35></infNFe></NFe>", "", "Não encontrei inicio do URI: aspas inicial"},
      {"<NFe><infNFe Id=\"NFe35", "", "Não encontrei inicio do URI: aspas final"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(ExtrairURIReferencia(c.xml), c.uri) << c.xml;
    } else {
      EXPECT_EQ(MessageOf([&] { ExtrairURIReferencia(c.xml); }), c.error) << c.xml;
    }
  }

  TDFeSSL ssl;
  const std::string inserted = ssl.SSLClass().InserirElementoSignature(
      "<NFe><infNFe Id=\"NFe1\"/></NFe>\n<!-- tail -->", true, "NFe", "");
  EXPECT_TRUE(inserted.starts_with("<NFe><infNFe Id=\"NFe1\"/><Signature xmlns="));
  EXPECT_TRUE(inserted.ends_with("</Signature></NFe>")) << "text after the end tag is dropped";
  EXPECT_NE(inserted.find("URI=\"#NFe1\""), std::string::npos);
  EXPECT_EQ(MessageOf([&] { ssl.SSLClass().InserirElementoSignature("<a Id=\"1\"/>", true, "NFe", ""); }),
            "Não encontrei final do elemento: </NFe>");
}

TEST(DFeSSLSignature, NormalisationOfTheSignedText) {
  const std::string sig = "<Signature><SignedInfo/><SignatureValue>AB CD\nEF</SignatureValue>"
                          "<KeyInfo><X509Data><X509Certificate>OLD1</X509Certificate>"
                          "<X509Certificate>OLD2</X509Certificate></X509Data></KeyInfo></Signature>";
  const struct {
    std::string in, cert, out;
  } cases[] = {
      // Declaration without UTF-8 removed; line breaks removed; blanks after SignatureValue removed.
      {"<?xml version=\"1.0\"?>\r\n<NFe>\n<a>x y</a>" + sig + "</NFe>", "NEW",
       "<NFe><a>x y</a><Signature><SignedInfo/><SignatureValue>ABCDEF</SignatureValue><KeyInfo>"
       "<X509Data><X509Certificate>NEW</X509Certificate></X509Data></KeyInfo></Signature></NFe>"},
      // UTF-8 declaration kept; without certificate text only the last certificate remains.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>" + sig + "</NFe>", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><Signature><SignedInfo/><SignatureValue>"
       "ABCDEF</SignatureValue><KeyInfo><X509Data><X509Certificate>OLD2</X509Certificate>"
       "</X509Data></KeyInfo></Signature></NFe>"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizarXMLAssinado(c.in, c.cert), c.out);
}

TEST(DFeSSLSubject, CompanyNameAndCnpjFromTheCommonName) {
  const struct {
    std::string subject, razao, cnpj;
  } cases[] = {
      {"C=BR, O=ICP-Brasil, CN=EMPRESA TESTE LTDA:11222333000181, OU=x", "EMPRESA TESTE LTDA",
       "11222333000181"},
      {"C=BR, CN=EMPRESA ALFA LTDA:12ABC34501DE35, OU=x", "EMPRESA ALFA LTDA", "12ABC34501DE35"},
      {"C=BR, CN=CURTA LTDA:12AB, OU=x", "CURTA LTDA", "12AB"},  // the next attribute is not read
      {"C=BR, CN=EMPRESA SEM CNPJ, OU=AC", "EMPRESA SEM CNPJ", ""},
      {"C=BR, CN=ULTIMO", "ULTIMO", ""},
      {"C=BR, O=Sem nome comum", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RazaoSocialDoSubject(c.subject), c.razao) << c.subject;
    EXPECT_EQ(CNPJDoSubject(c.subject), c.cnpj) << c.subject;
  }
}

TEST(DFeSSLValidar, SchemaArgumentIsCheckedBeforeTheBackEnd) {
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  std::string msg = "old";
  EXPECT_EQ(MessageOf([&] { ssl.Validar("<a/>", "", msg); }), "Arquivo de Schema não especificado");
  EXPECT_EQ(msg, "");
  EXPECT_EQ(MessageOf([&] { ssl.Validar("<a/>", "/nao/existe.xsd", msg); }),
            "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
}

TEST(DFeSSLCalcHash, StreamChecksEncodingsAndOverloads) {
  TDFeSSL ssl;
  ssl.SetSSLLib(libOpenSSL);
  std::istringstream empty("");
  EXPECT_EQ(MessageOf([&] { ssl.CalcHash(static_cast<std::istream*>(nullptr), dgstSHA1); }),
            "Stream inválido");
  EXPECT_EQ(MessageOf([&] { ssl.CalcHash(&empty, dgstSHA1); }), "Stream vazio");

  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA1, outHexa),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA1, outBase64), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA1, outBinary).size(), 20u);
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstMD5), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // A string list is hashed as saved: each line followed by CR LF.
  EXPECT_EQ(ssl.CalcHash(std::vector<std::string>{"abc"}, dgstSHA1),
            ssl.CalcHash(std::string("abc\r\n"), dgstSHA1));

  // Larger than one read block, from a file.
  const std::string big(100000, 'x');
  const std::string file = test::NovaPastaPrivada("hash") + "/big.bin";
  test::GravarArquivo(file, big);
  EXPECT_EQ(ssl.CalcHashArquivo(file, dgstSHA512), ssl.CalcHash(big, dgstSHA512));

  EXPECT_EQ(MessageOf([&] { ssl.CalcHash(std::string("abc"), dgstSHA); }),
            "Digest dgstSHA não suportado em TDFeOpenSSL");
  ssl.SetSSLLib(libCapicom);
  EXPECT_EQ(MessageOf([&] { ssl.CalcHash(std::string("abc"), dgstRMD160); }),
            "Digest dgstRMD160 não suportado em TDFeCapicom");
  EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(DFeSSLAssinarTexto, RSASHA1WithTheCertificatesKeyInEveryBackEnd) {
  const auto& certs = test::TestCertificates();
  const std::string texto = "35261227489136000163650010000000011900010018|3|2|14|34.99||";
  std::string primeira;
  for (TSSLLib lib : {libOpenSSL, libCapicom, libCapicomDelphiSoap}) {
    TDFeSSL ssl;
    ssl.SetSSLLib(lib);
    ssl.SetArquivoPFX(certs.company.pfxPath);
    ssl.SetSenha(test::TTestCertificates::kPfxPassword);
    const std::string assinatura = ssl.AssinarTextoRSASHA1(texto);
    EXPECT_TRUE(test::AssinaturaRSASHA1Confere(texto, assinatura, certs.company.certPath)) << lib;
    EXPECT_FALSE(test::AssinaturaRSASHA1Confere(texto + " ", assinatura, certs.company.certPath)) << lib;
    EXPECT_FALSE(test::AssinaturaRSASHA1Confere(texto, assinatura, certs.companyAltName.certPath)) << lib;
    // PKCS#1 v1.5 is deterministic: every back end gives the same bytes.
    if (primeira.empty()) primeira = assinatura;
    EXPECT_EQ(assinatura, primeira) << lib;
  }
}

TEST(DFeSSLAntesDeAssinar, AChangedCopyIsTheResultAndSkipsTheBackEnd) {
  TDFeSSL ssl;  // libNone: reaching the back end raises
  std::string seenInf;
  ssl.SetAntesDeAssinar([&](std::string& xml, const std::string&, const std::string& inf,
                            const std::string&, const std::string&, const std::string&) {
    seenInf = inf;
    xml += "<!-- assinado -->";
  });
  EXPECT_EQ(ssl.Assinar("<NFe/>", "NFe", "infNFe"), "<NFe/><!-- assinado -->");
  EXPECT_EQ(seenInf, "infNFe");

  ssl.SetAntesDeAssinar([](std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&) {});
  EXPECT_EQ(MessageOf([&] { ssl.Assinar("<NFe/>", "NFe", "infNFe"); }),
            "TDFeSSLClass.Assinar, não implementado");
}

}  // namespace
}  // namespace orvik
