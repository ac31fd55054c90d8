// Layout 4.00 through the engine as the emission run uses it: generation, xmlsec
// signature, the NFC-e QR code (versions 2 and 3, online and offline) and validation
// against the official 4.00 schemas; an issuer with an alphanumeric CNPJ end to end.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>

#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"
#include "support/test_certs.h"
#include "webservices/nfe_webservices.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

// Set as the CSC in SetUp and appended to the version 2 QR data before hashing, so the expected
// hash depends on it.
constexpr const char* kCSC = "H1TESTECSC0123456789ABCDEFGHIJKL";
// This value must appear unchanged at key indexes 6 to 19 and in file and folder names.
constexpr const char* kCNPJAlfanumerico = "12ABC34501DE35";  // companyAlphanumeric

bool Contem(const std::string& texto, const std::string& trecho) {
  return texto.find(trecho) != std::string::npos;
}

// Computes SHA-1 over the bytes with OpenSSL's one-shot EVP_Digest and writes it through
// BytesToHex, reproducing the hash carried by the version 2 QR code.
std::string Sha1Hex(const std::string& dados) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  EVP_Digest(dados.data(), dados.size(), digest, &tamanho, EVP_sha1(), nullptr);
  return BytesToHex(std::string(reinterpret_cast<const char*>(digest), tamanho));
}

// Full taxation at the 2026 test rates of the one item of 100.00 (ICMS 18.00, PIS 1.65,
// COFINS 7.60): base 72.75, CBS 0.9 % = 0.65, IBS-UF 0.1 % = 0.07, IBS-Mun 0.
void ComReforma(TNFe& nfe) {
  // emplace creates the optional IBSCBS group on the single item and returns it for filling.
  TIBSCBS& ib = nfe.Det[0].Imposto.IBSCBS.emplace();
  ib.CST = "000";
  ib.cClassTrib = "000001";
  TgIBSCBS& g = ib.gIBSCBS.emplace();
  // 72.75 is 100.00 less ICMS 18.00, PIS 1.65 and COFINS 7.60.
  g.vBC = Currency(72.75);
  g.gIBSUF.pIBSUF = Currency(0.1);
  // 0.1 % of 72.75 is 0.07275, written as 0.07. The IBS total equals the UF share because IBS-Mun
  // is zero.
  g.gIBSUF.vIBSUF = Currency(0.07);
  g.vIBS = Currency(0.07);
  g.gCBS.pCBS = Currency(0.9);
  // 0.9 % of 72.75 is 0.65475, written as 0.65.
  g.gCBS.vCBS = Currency(0.65);

  // The total group repeats the single item's values, since the document has only that item.
  TIBSCBSTot& t = nfe.Total.IBSCBSTot.emplace();
  t.vBCIBSCBS = g.vBC;
  t.gIBS.emplace().gIBSUF.vIBSUF = g.gIBSUF.vIBSUF;
  t.gIBS->vIBS = g.vIBS;
  t.gCBS.emplace().vCBS = g.gCBS.vCBS;
  // 100.72 is 100.00 plus CBS 0.65 plus IBS 0.07.
  nfe.Total.vNFTot = Currency(100.72);
}

class Layout400Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own output folder named after it, so file checks never see another test's
    // files.
    pasta = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    engine = std::make_unique<TOrvikNFe>();
    test::ConfigurarEngine(*engine, pasta);
    TConfiguracoesNFe& conf = engine->Configuracoes();
    // The schema root: each layout takes its own package folder below it.
    conf.Arquivos().SetPathSchemas(std::filesystem::path(EMISSOR_SCHEMA_DIR).parent_path().string());
    conf.Geral().SetVersaoDF(ve400);
    // The version 2 QR expectation below ends its data with |1 for this id.
    conf.Geral().SetIdCSC("000001");
    conf.Geral().SetCSC(kCSC);
  }

  // A 4.00 document of the engine's list: PreencherNota's data issued on 2026-12-14, the NF-e
  // paid by bank slip on credit and carrying the reform groups.
  NotaFiscal& NovaNota(int modelo, int nNF = 4321) {
    // The model is set before Add because a new entry takes Ide.modelo from the configuration.
    engine->Configuracoes().Geral().SetModeloDF(modelo == 65 ? moNFCe : moNFe);
    NotaFiscal& nota = engine->NotasFiscais().Add();
    TNFe& nfe = nota.NFe();
    test::PreencherNota(nfe, modelo, nNF);
    // The version comes from the configured ve400, although PreencherNota's data describes a 3.10
    // document.
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 4.00);
    // 10:30 lies after the 10:00 dhCont of the offline NFC-e case, and its day, 14, reappears in
    // the offline QR data.
    nfe.Ide.dEmi = DateTime::Encode(2026, 12, 14, 10, 30, 0);
    if (modelo == 55) {
      // One payment of the full 100.00, on credit by bank slip.
      TpagCollectionItem& boleto = nfe.pag.Add();
      boleto.indPag = ipPrazo;
      boleto.tPag = fpBoletoBancario;
      boleto.vPag = Currency(100.0);
      // Only the NF-e gets the reform groups. The NFC-e keeps PreencherNota's cash payment.
      ComReforma(nfe);
    }
    return nota;
  }

  // Signed, the signature verifying, valid against the 4.00 schema, no alert.
  void AssinarEValidar(NotaFiscal& nota) {
    // Signing also writes the key-named file that the tests compare with the signed text.
    nota.Assinar();
    EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
    EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacaoCompleto();
    EXPECT_TRUE(nota.Alertas().empty()) << nota.Alertas();
  }

  std::string pasta;
  std::unique_ptr<TOrvikNFe> engine;
};

TEST_F(Layout400Test, SchemaOfLayout400ComesFromItsOwnPackage) {
  // The package folder follows the version argument, not the configured ve400, as the 3.10 call
  // shows.
  const std::string xsd = engine->GerarNomeArqSchema(LayNfeAutorizacao, 4.00);
  EXPECT_TRUE(xsd.ends_with("/PL_010_V1.30/nfe_v4.00.xsd")) << xsd;
  EXPECT_TRUE(engine->GerarNomeArqSchema(LayNfeAutorizacao, 3.10).ends_with("/PL_008i2/nfe_v3.10.xsd"));
}

TEST_F(Layout400Test, NFeWithReformGroupsIsSignedValidatedAndReadBackToTheSameText) {
  NotaFiscal& nota = NovaNota(55);
  AssinarEValidar(nota);
  const std::string xml = nota.XMLAssinado();
  // The Id attribute is NFe followed by the key that NumID returns.
  EXPECT_TRUE(Contem(xml, "<infNFe versao=\"4.00\" Id=\"NFe" + nota.NumID() + "\">"));
  EXPECT_TRUE(Contem(xml, "<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>72.75</vBC>"));
  EXPECT_TRUE(Contem(xml, "<vNFTot>100.72</vNFTot>"));
  EXPECT_FALSE(Contem(xml, "<infNFeSupl"));
  // The file written while signing holds exactly the signed text.
  EXPECT_EQ(test::LerArquivo(pasta + nota.NumID() + "-nfe.xml"), xml);

  NotaFiscal& lida = engine->NotasFiscais().Add();
  // Reading back the same text must restore the reform groups and keep the signature verifiable.
  ASSERT_TRUE(lida.LerXML(xml));
  ASSERT_TRUE(lida.NFe().Total.IBSCBSTot.has_value());
  EXPECT_EQ(lida.NFe().Det[0].Imposto.IBSCBS->gIBSCBS->gCBS.vCBS, Currency(0.65));
  EXPECT_TRUE(lida.VerificarAssinatura()) << lida.ErroValidacao();
  // Regenerating from the read tree reproduces the signed text apart from the declaration, so
  // reader and writer agree on every reform field.
  EXPECT_EQ(RemoveXmlDeclaration(lida.GerarXML()), RemoveXmlDeclaration(xml));

  // A changed reform value breaks the signature.
  std::string alterado = xml;
  // 17 is the length of <vCBS>0.65</vCBS>. The replacement has the same length and changes only
  // the value.
  alterado.replace(alterado.find("<vCBS>0.65</vCBS>"), 17, "<vCBS>0.66</vCBS>");
  NotaFiscal& adulterada = engine->NotasFiscais().Add();
  // SetXMLOriginal takes the edited text as it is, so the check runs against the old signature.
  adulterada.SetXMLOriginal(alterado);
  EXPECT_FALSE(adulterada.VerificarAssinatura());
}

// The QR code goes into infNFeSupl between infNFe and Signature, with urlChave; the document
// stays signed and valid. Returns the parameters after "?p=".
std::string ParametrosDoQRCode(NotaFiscal& nota) {
  const std::string xml = nota.XMLAssinado();
  const std::string& qr = nota.NFe().infNFeSupl.qrCode;
  const std::string prefixo = std::string(test::kURLQRCode400SP) + "?p=";
  // rfind at position 0 tests for a prefix: 0 means qr starts with the 4.00 QR page followed by
  // ?p=.
  EXPECT_EQ(qr.rfind(prefixo, 0), 0u) << qr;
  EXPECT_EQ(nota.NFe().infNFeSupl.urlChave, test::kURLChave400SP);
  // In 4.00 the supplement carries urlChave after the CDATA QR code and sits right before
  // Signature.
  EXPECT_TRUE(Contem(xml, "</infNFe><infNFeSupl><qrCode><![CDATA[" + qr + "]]></qrCode><urlChave>" +
                              test::kURLChave400SP + "</urlChave></infNFeSupl><Signature"))
      << xml;
  // First and last </Signature> coincide, so adding the supplement did not add a second signature.
  EXPECT_EQ(xml.find("</Signature>"), xml.rfind("</Signature>"));
  // A wrong prefix yields an empty string rather than a slice of an unrelated address, so the
  // callers' comparisons fail visibly.
  return qr.rfind(prefixo, 0) == 0 ? qr.substr(prefixo.size()) : "";
}

TEST_F(Layout400Test, NFCeGetsTheConfiguredQRCodeVersionOnlineAndOfflineInsideTheSignedValidDocument) {
  // Four documents: QR versions 2 and 3, each online and offline.
  for (const int versao : {2, 3}) {
    for (const TTipoEmissao tpEmis : {teNormal, teOffLine}) {
      SCOPED_TRACE(std::to_string(versao) + (tpEmis == teOffLine ? " offline" : " online"));
      engine->NotasFiscais().Clear();
      engine->Configuracoes().Geral().SetVersaoQRCode(versao);
      // nNF becomes 120, 121, 130 and 131, giving each round its own key and file.
      NotaFiscal& nota = NovaNota(65, 100 + versao * 10 + (tpEmis == teOffLine));
      TNFe& nfe = nota.NFe();
      nfe.Ide.tpEmis = tpEmis;
      if (tpEmis == teOffLine) {
        // Offline emission needs the contingency time and justification.
        nfe.Ide.dhCont = DateTime::Encode(2026, 12, 14, 10, 0, 0);
        nfe.Ide.xJust = "FALHA NA CONEXAO COM A SEFAZ AUTORIZADORA";
      }
      AssinarEValidar(nota);

      const std::string chave = nota.NumID();
      ASSERT_EQ(chave.size(), 44u);
      // Index 34 of the key follows tpEmis: '9' offline, '1' online.
      EXPECT_EQ(chave[34], tpEmis == teOffLine ? '9' : '1');
      const std::string p = ParametrosDoQRCode(nota);
      const std::string xml = nota.XMLAssinado();
      // The digest is read from the signed text because the offline version 2 data embeds it.
      const std::string digest = TextBetween(xml, "<DigestValue>", "</DigestValue>");
      ASSERT_FALSE(digest.empty());

      std::string dados = chave + "|" + std::to_string(versao) + "|2";
      // Offline data adds the day of issue, 14, and the total, 100.00.
      if (tpEmis == teOffLine) dados += "|14|100.00";
      if (versao == 2) {
        // The bytes of the digest text, as lower-case hex.
        if (tpEmis == teOffLine) dados += "|" + AsciiLower(BytesToHex(digest));
        dados += "|1";
        // Version 2 ends with the id 1 and the SHA-1 of the data with the CSC appended.
        EXPECT_EQ(p, dados + "|" + Sha1Hex(dados + kCSC));
      } else if (tpEmis == teNormal) {
        // Version 3 online carries the data alone, with no hash.
        EXPECT_EQ(p, dados);
      } else {
        dados += "||";  // anonymous consumer
        ASSERT_EQ(p.rfind(dados + "|", 0), 0u) << p;
        // Everything after the data and its separator is the signature. It is checked against the
        // company certificate rather than compared as text.
        const std::string assinatura = p.substr(dados.size() + 1);
        EXPECT_TRUE(test::AssinaturaRSASHA1Confere(dados, assinatura, test::TestCertificates().company.certPath));
      }
      // The saved file matches the final text, supplement included.
      EXPECT_EQ(test::LerArquivo(pasta + chave + "-nfe.xml"), xml);
    }
  }
}

// ---- Alphanumeric CNPJ issuer ------------------------------------------------------------

class CNPJAlfanumericoTest : public Layout400Test {
 protected:
  // Switches to the alphanumeric company's PFX so the issuer CNPJ matches the certificate. A
  // mismatch stops signing, as the list tests show.
  void SetUp() override {
    Layout400Test::SetUp();
    const test::TTestCertificate& cert = test::TestCertificates().companyAlphanumeric;
    engine->Configuracoes().Certificados().SetArquivoPFX(cert.pfxPath);
    engine->Configuracoes().Certificados().SetSenha(test::TTestCertificates::kPfxPassword);
  }

  NotaFiscal& NovaNotaAlfanumerica(int modelo) {
    NotaFiscal& nota = NovaNota(modelo);
    // Replaces PreencherNota's issuer before signing, so the key is built with the letters.
    nota.NFe().Emit.CNPJCPF = kCNPJAlfanumerico;
    return nota;
  }
};

TEST_F(CNPJAlfanumericoTest, IssuerWithLettersIsKeyedSignedValidatedAndReadBack) {
  // Both models run in one test, clearing the list between them.
  for (const int modelo : {55, 65}) {
    SCOPED_TRACE(modelo);
    engine->NotasFiscais().Clear();
    NotaFiscal& nota = NovaNotaAlfanumerica(modelo);
    AssinarEValidar(nota);

    const std::string chave = nota.NumID();
    ASSERT_EQ(chave.size(), 44u);
    // The issuer CNPJ sits at indexes 6 to 19 of the key, letters kept.
    EXPECT_EQ(chave.substr(6, 14), kCNPJAlfanumerico);
    int dv = -1;
    // The check digit is computed over the first 43 characters and must equal the key's last
    // digit.
    ASSERT_TRUE(AccessKeyCheckDigit(chave.substr(0, 43), dv));
    EXPECT_EQ(chave.back() - '0', dv);
    EXPECT_TRUE(IsValidAccessKey(chave));

    const std::string xml = nota.XMLAssinado();
    EXPECT_TRUE(Contem(xml, "<emit><CNPJ>" + std::string(kCNPJAlfanumerico) + "</CNPJ>"));
    EXPECT_TRUE(Contem(xml, "<Reference URI=\"#NFe" + chave + "\">"));
    // The signature's URI is stored without the NFe prefix that Reference URI shows.
    EXPECT_EQ(nota.NFe().signature.URI, chave);
    // The document file is named by the key with its letters.
    EXPECT_EQ(test::LerArquivo(pasta + chave + "-nfe.xml"), xml);
    if (modelo == 65) {
      // The QR parameters begin with the key and one separator: 44 + 1 = 45 characters.
      EXPECT_EQ(ParametrosDoQRCode(nota).substr(0, 45), chave + "|");
    }

    NotaFiscal& lida = engine->NotasFiscais().Add();
    ASSERT_TRUE(lida.LerXML(xml));
    EXPECT_EQ(lida.NFe().Emit.CNPJCPF, kCNPJAlfanumerico);
    EXPECT_EQ(lida.NumID(), chave);
    EXPECT_TRUE(lida.VerificarAssinatura()) << lida.ErroValidacao();
    EXPECT_EQ(RemoveXmlDeclaration(lida.GerarXML()), RemoveXmlDeclaration(xml));
  }
}

TEST_F(CNPJAlfanumericoTest, TheSameIssuerIsRefusedInLayout310) {
  // The certificate still matches in 3.10, so signing goes through. The refusal comes as an alert
  // and a schema error instead.
  engine->Configuracoes().Geral().SetVersaoDF(ve310);
  engine->Configuracoes().Geral().SetModeloDF(moNFe);
  NotaFiscal& nota = engine->NotasFiscais().Add();
  test::PreencherNota(nota.NFe(), 55);
  nota.NFe().Emit.CNPJCPF = kCNPJAlfanumerico;
  ASSERT_DOUBLE_EQ(nota.NFe().infNFe.Versao(), 3.10);

  nota.Assinar();
  EXPECT_TRUE(Contem(nota.Alertas(), "CNPJ com letras só é aceito a partir do leiaute 4.00")) << nota.Alertas();
  // Validar throws because the 3.10 schema pattern rejects the letters. The complete error text
  // names the value.
  EXPECT_THROW(nota.Validar(), EOrvikNFeException);
  EXPECT_TRUE(Contem(nota.ErroValidacaoCompleto(), "'12ABC34501DE35' is not accepted by the pattern"))
      << nota.ErroValidacaoCompleto();
}

TEST_F(CNPJAlfanumericoTest, KeysAndFoldersOfTheServicesKeepTheLetters) {
  std::string id;
  // BuildAccessKey fills id with a three-character prefix before the 44-character key, and
  // substr(3) keeps only the key.
  ASSERT_TRUE(BuildAccessKey(35, -1, kCNPJAlfanumerico, DateTime::Encode(2026, 12, 1), 1, 77, 1, 55, id));
  const std::string chave = id.substr(3);

  TNFeConsulta& consulta = engine->WebServices().Consulta();
  consulta.SetNFeChave(id);
  // SetNFeChave accepts the prefixed id and keeps only the key, letters included.
  EXPECT_EQ(consulta.NFeChave(), chave);

  // One folder per CNPJ: the document's, else the certificate's.
  TArquivosConfNFe& arquivos = engine->Configuracoes().Arquivos();
  arquivos.SetSepararPorCNPJ(true);
  // The punctuation of the formatted CNPJ is dropped for the folder name, while the letters are
  // kept.
  EXPECT_TRUE(Contem(arquivos.GetPathNFe("12.ABC.345/01DE-35"), "/12ABC34501DE35")) << arquivos.GetPathNFe();
  // Without an argument the folder comes from the certificate, which here belongs to the same
  // alphanumeric company.
  EXPECT_TRUE(Contem(arquivos.GetPathNFe(), "/12ABC34501DE35")) << arquivos.GetPathNFe();
}

// refNFe, refCTe and exportInd/chNFe take a key with letters from 4.00 on (valid against the
// schema); 3.10 keeps writing their digits only, as it always did.
TEST_F(CNPJAlfanumericoTest, ReferencedKeysWithLettersAreWrittenFromLayout400On) {
  std::string nfe, cte;
  // One key of model 55 and one of model 57, both from the same issuer.
  ASSERT_TRUE(BuildAccessKey(35, -1, kCNPJAlfanumerico, DateTime::Encode(2026, 11, 1), 1, 55, 1, 55, nfe));
  ASSERT_TRUE(BuildAccessKey(35, -1, kCNPJAlfanumerico, DateTime::Encode(2026, 11, 1), 1, 57, 1, 57, cte));
  const std::string chaveNFe = nfe.substr(3), chaveCTe = cte.substr(3);
  // Adds the same three references to any document, so the 4.00 and 3.10 outputs can be compared.
  const auto referenciar = [&](TNFe& n) {
    n.Ide.NFref.Add().refNFe = chaveNFe;
    n.Ide.NFref.Add().refCTe = chaveCTe;
    TdetExportCollectionItem& exp = n.Det[0].Prod.detExport.Add();
    exp.nRE = "261234567890";
    exp.chNFe = chaveNFe;
    exp.qExport = Currency(1.0);
  };

  NotaFiscal& nota = NovaNotaAlfanumerica(55);
  referenciar(nota.NFe());
  nota.Assinar();
  const std::string xml = nota.XMLAssinado();
  EXPECT_TRUE(Contem(xml, "<NFref><refNFe>" + chaveNFe + "</refNFe></NFref><NFref><refCTe>" + chaveCTe))
      << xml;
  EXPECT_TRUE(Contem(xml, "<chNFe>" + chaveNFe + "</chNFe>"));
  // In 4.00 no alert names any of the three fields.
  for (const char* campo : {"refNFe", "refCTe", "chNFe"}) EXPECT_FALSE(Contem(nota.Alertas(), campo)) << nota.Alertas();
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacaoCompleto();

  // A bare TNFe set to 3.10 goes through the writer TNFeW directly, without signing.
  TNFe antiga;
  test::PreencherNota(antiga, 55);
  antiga.infNFe.SetVersao(3.10);
  referenciar(antiga);
  TNFeW w(antiga);
  w.GerarXml();
  const std::string texto = w.Gerador.ArquivoFormatoXML;
  // OnlyDigits drops the letters, leaving what 3.10 writes for these fields.
  const std::string digitos = OnlyDigits(chaveNFe);
  EXPECT_TRUE(Contem(texto, "<refNFe>" + digitos + "</refNFe>")) << texto;
  EXPECT_TRUE(Contem(texto, "<refCTe>" + OnlyDigits(chaveCTe) + "</refCTe>"));
  EXPECT_TRUE(Contem(texto, "<chNFe>" + digitos + "</chNFe>"));
  // In 3.10 the writer's alerts mention refNFe.
  EXPECT_TRUE(Contem(w.Gerador.AlertasTexto(), "refNFe")) << w.Gerador.AlertasTexto();
}

}  // namespace
}  // namespace orvik
