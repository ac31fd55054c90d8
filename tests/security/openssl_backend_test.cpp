// Tests of the OpenSSL back end on the real libraries: signing checked by the
// xmlsec1 command and the official NF-e schema, verification, certificate
// loading and fields, validation messages and the schema cache, signed digests.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "model/errors.h"
#include "nfe_builder.h"
#include "security/dfe_ssl.h"
#include "security_fixtures.h"

namespace orvik {
namespace {

using test::TestCertificates;
using test::TTestCertificates;

// Runs f and returns the message of the EOrvikDFeException it throws, or "(no exception)" when it
// returns normally, so a missing throw shows up as a text mismatch. Other exception types
// propagate to the test.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Counts overlapping occurrences too, since each search restarts one character after the previous
// match.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Returns the certificate's base64 body as one line: the text after the first line (the BEGIN
// header) up to "-----END", with CR and LF removed. This is the form the signed document must
// carry inside X509Certificate.
std::string CertBase64(const std::string& pemPath) {
  std::string pem = test::LerArquivo(pemPath), out;
  const size_t begin = pem.find('\n') + 1, end = pem.find("-----END");
  for (char c : pem.substr(begin, end - begin))
    if (c != '\n' && c != '\r') out += c;
  return out;
}

TEST(OpenSSLSign, NFCeVerifiesWithXmlsec1AndStaysValidAgainstTheSchema) {
  const auto& certs = TestCertificates();
  auto ssl = test::FacadeOpenSSL(certs.company);
  const auto nfce = test::MakeNFCe().WithItems(10);
  const std::string xml = nfce.Xml();

  // The signed output must keep the input's declaration, point its Reference at the infNFe Id,
  // embed the signer's certificate exactly once and contain no line breaks.
  const std::string signedXml = ssl->Assinar(xml, "NFe", "infNFe");
  EXPECT_TRUE(signedXml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns="));
  EXPECT_NE(signedXml.find("<Reference URI=\"#NFe" + nfce.AccessKey() + "\">"), std::string::npos);
  EXPECT_EQ(Count(signedXml, "<X509Certificate>"), 1u);
  EXPECT_NE(signedXml.find("<X509Certificate>" + CertBase64(certs.company.certPath) + "</X509Certificate>"),
            std::string::npos);
  EXPECT_EQ(signedXml.find('\n'), std::string::npos);

  // xmlsec1 verifies independently of the back end; on a nonzero exit status its output is
  // printed.
  const auto peer = test::VerificarComXmlsec1(signedXml);
  EXPECT_EQ(peer.status, 0) << peer.saida;

  std::string msg;
  // Validation runs on the signed text, since the NF-e schema requires the Signature element that
  // an unsigned document lacks.
  EXPECT_TRUE(ssl->Validar(signedXml, test::SchemaNFe(), msg)) << msg;
  EXPECT_TRUE(ssl->VerificarAssinatura(signedXml, msg, "infNFe")) << msg;

  // Any change of the signed content breaks the signature, for us and for xmlsec1.
  std::string tampered = signedXml;
  // The replacement has the same length (9 characters) and falls inside item 3's xProd, so only
  // signed content changes and the document stays well formed.
  tampered.replace(tampered.find("PRODUTO 3"), 9, "PRODUTO 9");
  EXPECT_FALSE(ssl->VerificarAssinatura(tampered, msg, "infNFe"));
  EXPECT_EQ(msg, "Erro: Assinatura é inválida");
  EXPECT_NE(test::VerificarComXmlsec1(tampered).status, 0);
}

TEST(OpenSSLSign, DocumentForms) {
  const auto& certs = TestCertificates();
  // The first document takes this certificate's CNPJ 11444777000161; the later ones keep the
  // default CNPJ, and signing them succeeds as well.
  auto ssl = test::FacadeOpenSSL(certs.companyAltName);
  std::string msg;

  // No declaration: none in the result either.
  const std::string bare = ssl->Assinar(
      test::MakeNFCe().WithCNPJ("11444777000161").WithDeclaration(false).WithItems(1).Xml(), "NFe", "infNFe");
  EXPECT_TRUE(bare.starts_with("<NFe xmlns=")) << bare.substr(0, 60);
  EXPECT_EQ(test::VerificarComXmlsec1(bare).status, 0);

  // A declaration that differs from libxml2's is given back as it was.
  std::string quoted = test::MakeNFCe().WithDeclaration(false).WithItems(1).Xml();
  // A single-quoted version attribute; the test expects this exact text back at the start of the
  // signed output.
  quoted = "<?xml version='1.0' encoding=\"UTF-8\"?>" + quoted;
  EXPECT_TRUE(ssl->Assinar(quoted, "NFe", "infNFe").starts_with("<?xml version='1.0' encoding=\"UTF-8\"?><NFe"));

  // Signing an already signed document reuses its Signature element.
  const std::string again = ssl->Assinar(bare, "NFe", "infNFe");
  // The search includes the trailing space, so SignatureValue and SignatureMethod are not counted.
  EXPECT_EQ(Count(again, "<Signature "), 1u);
  EXPECT_TRUE(ssl->VerificarAssinatura(again, msg, "infNFe")) << msg;

  // Non-ASCII content survives signing and verifies.
  const std::string accents = ssl->Assinar(
      test::MakeNFCe().WithXProd("PÃO DE AÇÚCAR").WithItems(2).Xml(), "NFe", "infNFe");
  // The accented text is searched as UTF-8 bytes, so the signed output must carry it as plain
  // characters, not as character references.
  EXPECT_NE(accents.find("PÃO DE AÇÚCAR 2"), std::string::npos);
  EXPECT_EQ(test::VerificarComXmlsec1(accents).status, 0);
  EXPECT_TRUE(ssl->Validar(accents, test::SchemaNFe(), msg)) << msg;
}

TEST(OpenSSLVerify, Failures) {
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  const std::string signedXml = ssl->Assinar(test::MakeNFCe().WithItems(1).Xml(), "NFe", "infNFe");
  std::string noCert = signedXml;
  // Offset 17 is the length of "<X509Certificate>". The certificate body is replaced by "AAAA",
  // valid base64 that decodes to no certificate.
  noCert.replace(noCert.find("<X509Certificate>") + 17,
                 noCert.find("</X509Certificate>") - noCert.find("<X509Certificate>") - 17, "AAAA");
  const struct {
    std::string xml, msg;
  } cases[] = {
      {"<NFe><infNFe", "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
      {test::MakeNFCe().WithItems(1).Xml(), "Erro: Falha ao localizar o nó de Assinatura"},
      {noCert, "Erro: Falha ao ler a Chave Publica do Certificado"},
  };
  // Each case must fail with its exact message: unparsable text, a document with no Signature, and
  // an unreadable embedded certificate.
  for (const auto& c : cases) {
    std::string msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(c.xml, msg, "infNFe"));
    EXPECT_EQ(msg, c.msg);
  }
}

// The signature verified is the one of the infNFe read, made the standard's way,
// by a certificate of the issuer's CNPJ root, chained to an anchor when one is given.
TEST(OpenSSLVerify, PinnedToTheInfNFeRead) {
  const auto& certs = TestCertificates();
  auto ssl = test::FacadeOpenSSL(certs.company);
  const auto nfce = test::MakeNFCe().WithItems(1);
  const std::string xml = ssl->Assinar(nfce.Xml(), "NFe", "infNFe");
  const std::string id = "NFe" + nfce.AccessKey();
  // Replaces the first occurrence of de. A pattern that is not found fails the test through
  // EXPECT_NE and leaves the text unchanged, so the remaining cases still run.
  const auto trocar = [](std::string t, const std::string& de, const std::string& para) {
    const size_t p = t.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    return p == std::string::npos ? t : t.replace(p, de.size(), para);
  };
  // Copies of the whole infNFe and Signature elements; 9 and 12 are the lengths of "</infNFe>" and
  // "</Signature>", so each copy ends at its closing tag.
  const std::string infNFe = xml.substr(xml.find("<infNFe"), xml.find("</infNFe>") + 9 - xml.find("<infNFe"));
  const std::string assinatura = xml.substr(xml.find("<Signature"), xml.find("</Signature>") + 12 - xml.find("<Signature"));
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const struct {
    const char* nome;
    std::string xml, msg;
  } cases[] = {
      {"DOCTYPE", "<!DOCTYPE NFe [<!ENTITY x \"1\">]>" + xml.substr(xml.find("<NFe")),
       "Erro: Documento com declaração DOCTYPE não é aceito"},
      {"two infNFe", trocar(xml, "</infNFe>", "</infNFe>" + infNFe),
       "Erro: o documento deve ter exatamente um elemento infNFe (tem 2)"},
      {"second Signature", trocar(xml, "</NFe>", assinatura + "</NFe>"),
       "Erro: o documento tem mais de uma assinatura (Signature)"},
      {"reference to another element", trocar(xml, "URI=\"#" + id + "\"", "URI=\"\""),
       "Erro: a referência da assinatura (URI \"\") não é o infNFe lido (Id \"" + id + "\")"},
      {"other transform", trocar(xml, dsig + "enveloped-signature", dsig + "base64"),
       "Erro: transformação não admitida na assinatura: " + dsig + "base64"},
      {"other algorithm", trocar(xml, dsig + "rsa-sha1", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"),
       "Erro: algoritmo de assinatura não admitido: http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {"another company's certificate",
       test::FacadeOpenSSL(certs.companyAltName)->Assinar(nfce.Xml(), "NFe", "infNFe"),
       "Erro: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital (emitente 11222333, certificado "
       "11444777)"},
  };
  // Each case starts from the valid signed xml and changes one thing, and SCOPED_TRACE names the
  // failing case. The last case is validly signed, but by a certificate whose CNPJ root 11444777
  // differs from the issuer's 11222333.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    std::string msg;
    EXPECT_FALSE(ssl->VerificarAssinatura(c.xml, msg, "infNFe"));
    EXPECT_EQ(msg, c.msg);
  }

  // The key is that of the signature's own KeyInfo, whatever else the text holds.
  std::string msg;
  // The comment sits outside infNFe, so the signed content and its digest are untouched; only the
  // extra certificate text differs.
  const std::string comentario = trocar(xml, "<infNFe", "<!--<X509Certificate>" +
                                                            CertBase64(certs.companyAltName.certPath) +
                                                            "</X509Certificate>--><infNFe");
  EXPECT_TRUE(ssl->VerificarAssinatura(comentario, msg, "infNFe")) << msg;

  // An anchor file holding the issuing CA lets the chain check pass, while a server certificate as
  // the anchor makes it fail. The message is checked by prefix only: rfind at position 0 tests
  // that msg starts with it.
  ssl->SetArquivoCAAssinatura(certs.caCertPath);
  EXPECT_TRUE(ssl->VerificarAssinatura(xml, msg, "infNFe")) << msg;
  ssl->SetArquivoCAAssinatura(certs.untrustedServer.certPath);
  EXPECT_FALSE(ssl->VerificarAssinatura(xml, msg, "infNFe"));
  EXPECT_EQ(msg.rfind("Erro: o certificado da assinatura não foi emitido por uma AC confiável (", 0), 0u) << msg;
  // With the file cleared, a directory of CA certificates makes the chain check pass again.
  ssl->SetArquivoCAAssinatura("");
  ssl->SetPastaCAAssinatura(certs.directory);
  EXPECT_TRUE(ssl->VerificarAssinatura(xml, msg, "infNFe")) << msg;
}

TEST(OpenSSLCertificate, FieldsOfEachTestCertificate) {
  const auto& certs = TestCertificates();
  const struct {
    const test::TTestCertificate& cert;
    std::string razao, cnpj;
    bool expired;
  } cases[] = {
      {certs.company, "EMPRESA TESTE LTDA", "11222333000181", false},
      {certs.companyAltName, certs.companyAltName.commonName, "11444777000161", false},
      {certs.expired, "EMPRESA VENCIDA LTDA", "11222333000181", true},
  };
  for (const auto& c : cases) {
    auto ssl = test::FacadeOpenSSL(c.cert);
    // CertificadoLido stays false until the first field is read; CertCNPJ loads the certificate on
    // demand.
    EXPECT_FALSE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->CertCNPJ(), c.cnpj) << c.cert.commonName;
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->CertRazaoSocial(), c.razao);
    EXPECT_EQ(ssl->CertNumeroSerie(), c.cert.serial);
    EXPECT_NE(ssl->CertSubjectName().find("CN=" + c.cert.commonName), std::string::npos)
        << ssl->CertSubjectName();
    // The subject name must contain no '/', so it is not in the slash-separated form.
    EXPECT_EQ(ssl->CertSubjectName().find('/'), std::string::npos);
    EXPECT_EQ(ssl->CertDataVenc() < DateTime::Now(), c.expired);
    EXPECT_GT(ssl->CertDataVenc().Value(), DateTime::Now().Value() - 3);
    EXPECT_EQ(ssl->CertTipo(), tpcA1);
  }
}

// "dd/mm/yyyy" of a validity bound of the PEM certificate, read with OpenSSL.
std::string DataDoCertificado(const std::string& pemPath, bool inicio) {
  // Returns "(sem arquivo)" when the file cannot be opened, so the expected message then fails to
  // match.
  FILE* f = std::fopen(pemPath.c_str(), "r");
  if (f == nullptr) return "(sem arquivo)";
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  std::tm tm{};
  // Reads notBefore when inicio is true and notAfter otherwise; ASN1_TIME_to_tm fills a std::tm
  // that strftime then formats.
  ASN1_TIME_to_tm(inicio ? X509_get0_notBefore(cert) : X509_get0_notAfter(cert), &tm);
  X509_free(cert);
  char texto[16];
  std::strftime(texto, sizeof texto, "%d/%m/%Y", &tm);
  return texto;
}

TEST(OpenSSLSign, CertificateOutsideItsValidityIsRefusedBeforeSigning) {
  const auto& certs = TestCertificates();
  // Expected messages are built from each fixture's own validity dates, so they hold whenever the
  // certificates were generated. The expired case names the end date first, then the full range.
  const struct {
    const test::TTestCertificate& cert;
    std::string mensagem;
  } cases[] = {
      {certs.expired, "Data de Validade do Certificado já expirou: " + DataDoCertificado(certs.expired.certPath, false) +
                          " (validade de " + DataDoCertificado(certs.expired.certPath, true) + " a " +
                          DataDoCertificado(certs.expired.certPath, false) + ")"},
      {certs.notYetValid, "Certificado ainda não é válido: validade de " +
                              DataDoCertificado(certs.notYetValid.certPath, true) + " a " +
                              DataDoCertificado(certs.notYetValid.certPath, false)},
  };
  const std::string xml = test::MakeNFCe().WithItems(1).Xml();
  for (const auto& c : cases) {
    auto ssl = test::FacadeOpenSSL(c.cert);
    // Assinar must throw for both certificates; the lambda discards any result.
    EXPECT_EQ(MessageOf([&] { ssl->Assinar(xml, "NFe", "infNFe"); }), c.mensagem);
    // Reading the certificate's fields is still allowed.
    EXPECT_EQ(ssl->CertCNPJ(), "11222333000181");
  }
}

TEST(OpenSSLCertificate, LoadingRules) {
  const auto& certs = TestCertificates();
  const struct {
    std::function<void(TDFeSSL&)> setup;
    std::string error;  // empty: loads
  } cases[] = {
      {[](TDFeSSL&) {}, "Certificado não informado.\r\nUtilize \"ArquivoPFX\" ou \"DadosPFX\""},
      {[](TDFeSSL& s) { s.SetNumeroSerie("01AB"); },
       "TDFeSSL não suporta carga de Certificado pelo número de série.\r\nUtilize \"ArquivoPFX\" ou \"DadosPFX\""},
      {[](TDFeSSL& s) { s.SetArquivoPFX("/nao/existe.pfx"); },
       "Arquivo: /nao/existe.pfx não encontrado, e DadosPFX não informado"},
      {[&](TDFeSSL& s) {
         // A wrong password and bytes that are not PKCS#12 both give the same message.
         s.SetArquivoPFX(certs.company.pfxPath);
         s.SetSenha("errada");
       },
       "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada"},
      {[&](TDFeSSL& s) { s.SetDadosPFX("not a pkcs12"); },
       "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada"},
      // A missing file with bytes set uses the bytes.
      {[&](TDFeSSL& s) {
         s.SetArquivoPFX("/nao/existe.pfx");
         s.SetDadosPFX(certs.company.pfxBytes);
         s.SetSenha(TTestCertificates::kPfxPassword);
       },
       ""},
      {[&](TDFeSSL& s) { s.SetDadosPFX(certs.company.pfxNoPasswordBytes); }, ""},
  };
  // Each case gets a new TDFeSSL on the OpenSSL library, so no setting leaks from one case to the
  // next.
  for (const auto& c : cases) {
    TDFeSSL ssl;
    ssl.SetSSLLib(libOpenSSL);
    c.setup(ssl);
    if (c.error.empty()) {
      // CertCNPJ loads the certificate implicitly, so returning the company fixture's CNPJ shows
      // that the load succeeded.
      EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    } else {
      // On failure the exact message is checked, and the certificate must remain unloaded.
      EXPECT_EQ(MessageOf([&] { ssl.CarregarCertificado(); }), c.error);
      EXPECT_FALSE(ssl.CertificadoLido());
    }
  }
}

TEST(OpenSSLCertificate, SettingChangesUnloadOnlyWhenTheValueChanges) {
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  ssl->CarregarCertificado();
  ASSERT_TRUE(ssl->CertificadoLido());
  // Setting the same password or PFX path again keeps the loaded certificate; a different
  // password, a serial number or another SSL library unloads it.
  ssl->SetSenha(TTestCertificates::kPfxPassword);
  EXPECT_TRUE(ssl->CertificadoLido()) << "the same password keeps the certificate";
  ssl->SetArquivoPFX(TestCertificates().company.pfxPath);
  EXPECT_TRUE(ssl->CertificadoLido());
  ssl->SetSenha("outra");
  EXPECT_FALSE(ssl->CertificadoLido());
  ssl->SetSenha(TTestCertificates::kPfxPassword);
  ssl->CarregarCertificado();
  ssl->SetNumeroSerie("ab");
  EXPECT_FALSE(ssl->CertificadoLido());
  ssl->CarregarCertificado();
  ssl->SetSSLLib(libCapicom);
  EXPECT_FALSE(ssl->CertificadoLido());
}

TEST(OpenSSLCertificate, CnpjCheckAgainstTheDocument) {
  const auto& certs = TestCertificates();
  auto ssl = test::FacadeOpenSSL(certs.company);  // CNPJ 11222333000181
  const struct {
    std::string documento, error;
  } cases[] = {
      {"11222333000181", ""},
      {"11.222.333/0002-62", ""},  // another branch of the same company
      {"11444777000161", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
      {"11222333000182", "Erro CNPJ Documento: CNPJ inválido."},
      {"00000000000000", "Erro CNPJ Documento: CNPJ inválido."},
      {"123.456.789-09", ""},  // a CPF is not checked
      {"", ""},
  };
  // The CNPJ root decides: another branch of 11222333 passes and another root is refused. A wrong
  // check digit is reported as invalid even with the same root, and a CPF or an empty value is not
  // checked.
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_NO_THROW(ssl->ValidarCNPJCertificado(c.documento)) << c.documento;
    } else {
      EXPECT_EQ(MessageOf([&] { ssl->ValidarCNPJCertificado(c.documento); }), c.error);
    }
  }
  // An alphanumeric CNPJ in the certificate's otherName: its root is compared with letters.
  auto alfa = test::FacadeOpenSSL(certs.companyAlphanumeric);
  // The alphanumeric root is 12ABC345. Changing one letter of it, as in 12ABD34501DE35, is
  // reported as invalid rather than as a different CNPJ.
  EXPECT_EQ(alfa->CertCNPJ(), "12ABC34501DE35");
  EXPECT_NO_THROW(alfa->ValidarCNPJCertificado("12.ABC.345/01DE-35"));
  EXPECT_NO_THROW(alfa->ValidarCNPJCertificado("12ABC345000269"));  // another branch
  EXPECT_EQ(MessageOf([&] { alfa->ValidarCNPJCertificado("12ABD34501DE35"); }),
            "Erro CNPJ Documento: CNPJ inválido.");
  EXPECT_EQ(MessageOf([&] { alfa->ValidarCNPJCertificado("11222333000181"); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  TDFeSSL noCnpj;
  noCnpj.SetSSLLib(libOpenSSL);
  // A PKCS#12 built from the server certificate, which has no CNPJ: CertCNPJ is empty and any
  // document CNPJ is accepted.
  noCnpj.SetDadosPFX(test::Pkcs12DoPem(certs.server.certPath, certs.server.keyPath));
  EXPECT_EQ(noCnpj.CertCNPJ(), "");
  EXPECT_NO_THROW(noCnpj.ValidarCNPJCertificado("11444777000161"));
}

TEST(OpenSSLValidar, MessagesAndTheSchemaCache) {
  auto ssl = test::FacadeOpenSSL(TestCertificates().company);
  // A private directory holds two bad schema files: well-formed XML that is not a schema, and text
  // that is not XML.
  const std::string dir = test::NovaPastaPrivada("schemas");
  const std::string notXsd = dir + "/nao-xsd.xsd", notXml = dir + "/lixo.xsd";
  test::GravarArquivo(notXsd, "<root><x/></root>");
  test::GravarArquivo(notXml, "isto não é xml");
  const std::string unsignedXml = test::MakeNFCe().WithItems(1).Xml();
  const struct {
    std::string xml, schema, msg;
  } cases[] = {
      {"<NFe><a>", test::SchemaNFe(), "Erro: unable to parse"},
      {"<a/>", notXsd, "Error: the schema itself is not valid"},
      {"<a/>", notXml, "Erro: Schema não pode ser carregado ou está corrompido"},
      {unsignedXml, test::SchemaNFe(),
       "1871 - Element '{http://www.portalfiscal.inf.br/nfe}NFe': Missing child element(s). "
       "Expected is one of ( {http://www.portalfiscal.inf.br/nfe}infNFeSupl, "
       "{http://www.w3.org/2000/09/xmldsig#}Signature )."},
  };
  // Each case fails with its own message: an unparsable document, an invalid schema, an unloadable
  // schema, and the unsigned NFC-e rejected by the schema because Signature is missing.
  for (const auto& c : cases) {
    std::string msg;
    EXPECT_FALSE(ssl->Validar(c.xml, c.schema, msg));
    EXPECT_EQ(msg, c.msg);
  }

  // A schema file that changes is compiled again.
  const std::string xsd = dir + "/mutavel.xsd";
  // Builds a schema whose only element a has the given XML Schema type; with int, "x" is rejected,
  // and with string it is accepted.
  auto schema = [](const std::string& type) {
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"xs:" +
           type + "\"/></xs:schema>";
  };
  std::string msg;
  test::GravarArquivo(xsd, schema("int"));
  EXPECT_TRUE(ssl->Validar("<a>12</a>", xsd, msg)) << msg;
  EXPECT_FALSE(ssl->Validar("<a>x</a>", xsd, msg));
  // The pause before rewriting lets the second write be seen as a change of the file, so Validar
  // compiles the new schema instead of reusing the cached one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  test::GravarArquivo(xsd, schema("string"));
  EXPECT_TRUE(ssl->Validar("<a>x</a>", xsd, msg)) << msg;
}

TEST(OpenSSLCalcHash, SignatureVerifiesWithTheCertificatesPublicKey) {
  const auto& cert = TestCertificates().company;
  auto ssl = test::FacadeOpenSSL(cert);
  const std::string data = "conteudo a assinar";
  // With the last argument true, the SHA-1 digest is signed with the private key. 256 bytes is the
  // size of a 2048-bit RSA signature, and its base64 form has 4 × ceil(256 / 3) = 344 characters.
  const std::string signature = ssl->CalcHash(data, dgstSHA1, outBinary, true);
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_EQ(ssl->CalcHash(data, dgstSHA1, outBase64, true).size(), 344u);

  FILE* f = std::fopen(cert.certPath.c_str(), "r");
  ASSERT_NE(f, nullptr);
  X509* x509 = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  // X509_get0_pubkey does not transfer ownership, so only the certificate and the context are
  // freed.
  EVP_PKEY* key = X509_get0_pubkey(x509);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Checks the signature independently with OpenSSL's EVP API: it must verify against the
  // certificate's public key over the same data with SHA-1, where EVP_DigestVerify returns 1 on
  // success.
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key);
  EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                             data.size()),
            1);
  EVP_MD_CTX_free(ctx);
  X509_free(x509);
}

}  // namespace
}  // namespace orvik
