// Tests of the certificate-store back ends (libCapicom, libCapicomDelphiSoap):
// choosing the certificate by serial number in an owner-only store directory,
// the refusals, ArquivoPFX, signing checked by xmlsec1, and their messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "model/errors.h"
#include "nfe_builder.h"
#include "security/dfe_ssl.h"
#include "security_fixtures.h"

namespace orvik {
namespace {

using test::TestCertificates;
using test::TTestCertificates;

// Runs f and returns the message of the EOrvikDFeException it throws, or the "(no exception)"
// marker when it returns normally, so a table of cases can compare messages with EXPECT_EQ; an
// exception of any other type passes through and fails the test.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const EOrvikDFeException& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Store with the company certificate (password in its .senha file) and the
// expired one (no password file: opened with the facade's Senha).
std::string MakeStore() {
  const auto& certs = TestCertificates();
  const std::string dir = test::NovaPastaPrivada("repositorio");
  test::GravarArquivo(dir + "/empresa.pfx", certs.company.pfxBytes);
  // The password file ends with a newline, yet the company certificate opens with an empty facade
  // Senha in the signing test, so that trailing newline is not taken as part of the password.
  test::GravarArquivo(dir + "/empresa.pfx.senha", std::string(TTestCertificates::kPfxPassword) + "\n");
  test::GravarArquivo(dir + "/vencido.P12", certs.expired.pfxBytes);
  // This file is readable by others, yet every test that uses this store still loads from it, so
  // only certificate and password files are held to the owner-only rule.
  test::GravarArquivo(dir + "/leia-me.txt", "não é certificado", 0644);
  return dir;
}

// "0A1B2C" -> "0a 1b 2c": the facade must normalise it.
std::string Spaced(const std::string& serial) {
  std::string out;
  // Takes the serial two characters at a time, so it expects an even length; "0A1B2C" gives i = 0,
  // 2, 4 and three lowercased pairs joined by single spaces.
  for (size_t i = 0; i < serial.size(); i += 2) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(serial[i])));
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(serial[i + 1])));
  }
  return out;
}

TEST(RepositorioCertificados, ChoosesBySerialAndSigns) {
  const auto& certs = TestCertificates();
  const std::string store = MakeStore();
  // Both store back ends run the same steps on a fresh TDFeSSL, against the same store directory.
  for (TSSLLib lib : {libCapicom, libCapicomDelphiSoap}) {
    TDFeSSL ssl;
    ssl.SetSSLLib(lib);
    ssl.SetPastaCertificados(store);
    ssl.SetSenha(TTestCertificates::kPfxPassword);
    ssl.SetNumeroSerie(Spaced(certs.expired.serial));
    // Reading the holder name works although the certificate is expired; only signing with it is
    // refused.
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA VENCIDA LTDA");
    // The store's back ends refuse to sign with it too.
    EXPECT_TRUE(MessageOf([&] { ssl.Assinar(test::MakeNFCe().WithItems(1).Xml(), "NFe", "infNFe"); })
                    .starts_with("Data de Validade do Certificado já expirou: "));

    ssl.SetSenha("");  // the company file has its own password file
    ssl.SetNumeroSerie(Spaced(certs.company.serial));
    // Changing the password and serial drops the loaded certificate; the Cert* accessors that
    // follow load the new one on demand.
    EXPECT_FALSE(ssl.CertificadoLido());
    // The serial comes back in the form of certs.company.serial, not in the spaced lowercase form
    // it was set with.
    EXPECT_EQ(ssl.CertNumeroSerie(), certs.company.serial);
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");

    const std::string signedXml = ssl.Assinar(test::MakeNFCe().WithItems(10).Xml(), "NFe", "infNFe");
    // xmlsec1 checks the signature against the test CA, apart from the facade; its output in
    // peer.saida is shown if the status is not 0.
    const auto peer = test::VerificarComXmlsec1(signedXml);
    EXPECT_EQ(peer.status, 0) << peer.saida;
    std::string msg;
    EXPECT_TRUE(ssl.Validar(signedXml, test::SchemaNFe(), msg)) << msg;
    EXPECT_TRUE(ssl.VerificarAssinatura(signedXml, msg, "infNFe")) << msg;
    EXPECT_NO_THROW(ssl.ValidarCNPJCertificado("11222333000181"));
  }
}

TEST(RepositorioCertificados, RefusalsAndLoadingMessages) {
  const auto& certs = TestCertificates();
  const std::string store = MakeStore();
  // Widened to 0755 after creation, so the directory itself is readable by others and is refused.
  const std::string open = test::NovaPastaPrivada("aberto");
  ::chmod(open.c_str(), 0755);
  const std::string looseFile = test::NovaPastaPrivada("arquivo-aberto");
  test::GravarArquivo(looseFile + "/empresa.pfx", certs.company.pfxBytes, 0644);
  // Here the .pfx stays 0600 while its .senha file is 0640, so group read access on the password
  // file alone is enough to be refused.
  const std::string loosePassword = test::NovaPastaPrivada("senha-aberta");
  test::GravarArquivo(loosePassword + "/empresa.pfx", certs.company.pfxBytes);
  test::GravarArquivo(loosePassword + "/empresa.pfx.senha", TTestCertificates::kPfxPassword, 0640);

  const struct {
    TSSLLib lib;
    std::string pasta, serial, arquivo, dados, error;
  } cases[] = {
      {libCapicom, store, "0BADC0DE", "", "", "Certificado Digital não encontrado!"},
      {libCapicom, store + "/falta", "01", "", "", "Repositório de certificados não encontrado: " + store + "/falta"},
      {libCapicom, open, "01", "", "", "A pasta " + open +
           " pode ser lida por outros usuários; o repositório de certificados deve ser acessível "
           "somente ao dono (chmod 700)"},
      {libCapicom, looseFile, "01", "", "", "O arquivo " + looseFile +
           "/empresa.pfx pode ser lido por outros usuários; o repositório de certificados deve ser "
           "acessível somente ao dono (chmod 600)"},
      {libCapicom, loosePassword, "01", "", "", "O arquivo " + loosePassword +
           "/empresa.pfx.senha pode ser lido por outros usuários; o repositório de certificados deve "
           "ser acessível somente ao dono (chmod 600)"},
      {libCapicom, store, "", "", "", "Número de Série do Certificado Digital não especificado !"},
      {libCapicom, store, "", "", certs.company.pfxBytes,
       "TDFeCapicom não suporta carga de Certificado por DadosPFX.\r\nUtilize \"NumeroSerie\" ou \"ArquivoPFX\""},
      {libCapicomDelphiSoap, store, "", "", certs.company.pfxBytes,
       "TDFeCapicomDelphiSoap não suporta carga de Certificado por DadosPFX.\r\nUtilize \"NumeroSerie\" ou \"ArquivoPFX\""},
      {libCapicom, store, "", "/nao/existe.pfx", "", "Certificado Digital não encontrado!"},
      {libCapicom, store, "", certs.company.pfxPath, "", ""},  // ArquivoPFX with the facade's Senha
      // ArquivoPFX outside the store is held to the same rule, by every back end.
      {libCapicom, store, "", looseFile + "/empresa.pfx", "", "O arquivo " + looseFile +
           "/empresa.pfx pode ser lido por outros usuários; o repositório de certificados deve ser "
           "acessível somente ao dono (chmod 600)"},
      {libOpenSSL, store, "", looseFile + "/empresa.pfx", "", "O arquivo " + looseFile +
           "/empresa.pfx pode ser lido por outros usuários; o repositório de certificados deve ser "
           "acessível somente ao dono (chmod 600)"},
      {libOpenSSL, store, "", certs.company.pfxPath, "", ""},
  };
  // Every case sets all five inputs on a fresh facade, with empty strings for the unused ones; an
  // empty error means loading must succeed, checked through CertCNPJ, which loads on demand.
  for (const auto& c : cases) {
    TDFeSSL ssl;
    ssl.SetSSLLib(c.lib);
    ssl.SetPastaCertificados(c.pasta);
    ssl.SetSenha(TTestCertificates::kPfxPassword);
    ssl.SetNumeroSerie(c.serial);
    ssl.SetArquivoPFX(c.arquivo);
    ssl.SetDadosPFX(c.dados);
    if (c.error.empty()) {
      EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    } else {
      // CarregarCertificado is called directly so the exact message can be compared; after the
      // failure no certificate may count as loaded.
      EXPECT_EQ(MessageOf([&] { ssl.CarregarCertificado(); }), c.error);
      EXPECT_FALSE(ssl.CertificadoLido());
    }
  }
}

TEST(RepositorioCertificados, DefaultStoreComesFromTheEnvironment) {
  const std::string store = MakeStore();
  ::setenv("ORVIK_CERTIFICADOS", store.c_str(), 1);
  TDFeSSL ssl;
  ssl.SetSSLLib(libCapicomDelphiSoap);
  // No SetPastaCertificados call is made, so the effective store is taken from ORVIK_CERTIFICADOS.
  EXPECT_EQ(ssl.PastaCertificadosEfetiva(), store);
  ssl.SetNumeroSerie(TestCertificates().company.serial);
  EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
  ::unsetenv("ORVIK_CERTIFICADOS");
  ::setenv("XDG_DATA_HOME", "/dados", 1);
  // With ORVIK_CERTIFICADOS gone, the same facade now gives XDG_DATA_HOME plus
  // "/orvik/certificados", so the environment is read at each call rather than fixed at
  // construction: "/dados" gives "/dados/orvik/certificados".
  EXPECT_EQ(ssl.PastaCertificadosEfetiva(), "/dados/orvik/certificados");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(RepositorioCertificados, OtherNameCnpjAndVerificationMessages) {
  const auto& certs = TestCertificates();
  TDFeSSL ssl;
  ssl.SetSSLLib(libCapicom);
  // No store folder is set: an ArquivoPFX is enough for libCapicom, and the expected CNPJ differs
  // from the company one, so it is read from this certificate.
  ssl.SetArquivoPFX(certs.companyAltName.pfxPath);
  ssl.SetSenha(TTestCertificates::kPfxPassword);
  EXPECT_EQ(ssl.CertCNPJ(), "11444777000161");

  const std::string signedXml = ssl.Assinar(test::MakeNFCe().WithItems(1).Xml(), "NFe", "infNFe");
  std::string withoutKeyInfo = signedXml;
  const size_t k = withoutKeyInfo.find("<KeyInfo>");
  // Erases from "<KeyInfo>" through the end of "</KeyInfo>" (10 characters); the signed document
  // is expected to hold such an element, or find gives npos.
  withoutKeyInfo.erase(k, withoutKeyInfo.find("</KeyInfo>") + 10 - k);
  const struct {
    std::string xml, msg;
  } cases[] = {
      {"<NFe>", "Não foi possível carregar o arquivo."},
      {test::MakeNFCe().WithItems(1).Xml(), "Não foi possível carregar ou ler a assinatura (.//ds:Signature)"},
      {withoutKeyInfo, "Erro ao ler KeyInfo."},
  };
  // Each input makes verification return false with its own message: text that does not parse, a
  // document with no signature, and a signature with no KeyInfo.
  for (const auto& c : cases) {
    std::string msg;
    EXPECT_FALSE(ssl.VerificarAssinatura(c.xml, msg, "infNFe"));
    EXPECT_EQ(msg, c.msg);
  }
  std::string msg;
  // For XML that does not parse, the message adds the parser's error code, line and column after
  // the loading message, joined by CRLF.
  EXPECT_FALSE(ssl.Validar("<NFe><a></NFe>", test::SchemaNFe(), msg));
  EXPECT_EQ(msg, "Não foi possível carregar o arquivo.\r\nErr: 77, Lin: 1, Pos: 15 - "
                 "Premature end of data in tag NFe line 1");
}

}  // namespace
}  // namespace orvik
