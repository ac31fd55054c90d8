// Tests of the document list and its entries with the real writer, the OpenSSL
// back end, the official schemas and real files: defaults, signing with the
// read-back and the NFC-e QR code, signature checks, validation texts, file names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>

#include "engine/danfe_class.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "fiscal/text.h"
#include "fiscal/timezone.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Runs f and returns the Message of a caught E. Other exception types propagate. If nothing is
// thrown, the marker text is returned so an EXPECT_EQ shows it.
template <class E = EOrvikDFeException, class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(sem exceção)";
}

bool Contem(const std::string& texto, const std::string& trecho) {
  return texto.find(trecho) != std::string::npos;
}

class NotasFiscaisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder named after it, so one test's saved files never meet another's.
    pasta = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    engine = std::make_unique<TOrvikNFe>();
    test::ConfigurarEngine(*engine, pasta);
  }

  NotaFiscal& NovaNota(int modelo, int nNF = 4321) {
    // The model goes into the configuration before Add, since a new entry copies it into
    // Ide.modelo.
    engine->Configuracoes().Geral().SetModeloDF(modelo == 65 ? moNFCe : moNFe);
    NotaFiscal& nota = engine->NotasFiscais().Add();
    test::PreencherNota(nota.NFe(), modelo, nNF);
    return nota;
  }

  std::string pasta;
  std::unique_ptr<TOrvikNFe> engine;
};

TEST_F(NotasFiscaisTest, NewEntryTakesItsDefaultsFromTheConfigurationAndTheDANFE) {
  TConfiguracoesNFe& conf = engine->Configuracoes();
  // Each value set here must surface in the new entry: model 65, version 3.00, SVCAN emission and
  // production.
  conf.Geral().SetModeloDF(moNFCe);
  conf.Geral().SetVersaoDF(ve300);
  conf.Geral().SetFormaEmissao(teSVCAN);
  conf.WebServices().SetAmbiente(taProducao);
  TOrvikNFeDANFEClass danfe;
  // The DANFE's TipoDANFE becomes the new entry's tpImp.
  danfe.TipoDANFE = tiNFCe;
  engine->SetDANFE(&danfe);

  const TNFe& nfe = engine->NotasFiscais().Add().NFe();
  EXPECT_EQ(nfe.Ide.modelo, 65);
  EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.00);
  EXPECT_EQ(nfe.Ide.tpNF, tnSaida);
  EXPECT_EQ(nfe.Ide.indPag, ipVista);
  EXPECT_EQ(nfe.Ide.verProc, "OrvikNFe");
  EXPECT_EQ(nfe.Ide.tpAmb, taProducao);
  EXPECT_EQ(nfe.Ide.tpEmis, teSVCAN);
  EXPECT_EQ(nfe.Ide.tpImp, tiNFCe);
  // Address fields start with these fixed defaults: number SEM NUMERO, country code 1058 and
  // BRASIL.
  EXPECT_EQ(nfe.Emit.EnderEmit.nro, "SEM NUMERO");
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");

  engine->SetDANFE(nullptr);
  // Without a DANFE, the default print type is tiSemGeracao.
  EXPECT_EQ(engine->NotasFiscais().Add().NFe().Ide.tpImp, tiSemGeracao);
}

TEST_F(NotasFiscaisTest, SignedDocumentReadsItsSignatureBackVerifiesValidatesAndIsSavedUnderItsKey) {
  NotaFiscal& nota = NovaNota(55);
  nota.Assinar();

  const std::string chave = nota.NumID();
  ASSERT_EQ(chave.size(), 44u);
  const std::string assinado = nota.XMLAssinado();
  // After signing, the original text is the signed text itself.
  EXPECT_EQ(nota.XMLOriginal(), assinado);
  // rfind at 0 tests the prefix: the text starts with the upper-case UTF-8 declaration.
  EXPECT_EQ(assinado.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

  const TSignature& sig = nota.NFe().signature;
  // URI holds the key without the NFe prefix of the Id attribute.
  EXPECT_EQ(sig.URI, chave);
  EXPECT_FALSE(sig.DigestValue.empty());
  // The tree's signature fields match the values in the signed text.
  EXPECT_EQ(sig.DigestValue, TextBetween(assinado, "<DigestValue>", "</DigestValue>"));
  EXPECT_EQ(sig.SignatureValue, TextBetween(assinado, "<SignatureValue>", "</SignatureValue>"));
  EXPECT_FALSE(sig.X509Certificate.empty());

  // Arquivos.Salvar (default) writes the signed file while signing.
  const std::string arquivo = pasta + chave + "-nfe.xml";
  ASSERT_TRUE(test::ArquivoExiste(arquivo));
  EXPECT_EQ(test::LerArquivo(arquivo), assinado);

  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  EXPECT_NO_THROW(nota.Validar());
  EXPECT_TRUE(nota.Alertas().empty()) << nota.Alertas();

  // A later save without arguments writes the same name again.
  std::remove(arquivo.c_str());
  EXPECT_TRUE(nota.GravarXML());
  // With no arguments, the stored name is the same key-named path used at signing.
  EXPECT_EQ(nota.NomeArq(), arquivo);
  EXPECT_EQ(test::LerArquivo(arquivo), assinado);

  // Signing again (as Enviar does) re-signs the existing signature element.
  nota.Assinar();
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  // First and last </Signature> coincide, so re-signing left a single signature element.
  EXPECT_EQ(nota.XMLAssinado().find("</Signature>"), nota.XMLAssinado().rfind("</Signature>"));
}

TEST_F(NotasFiscaisTest, SavingOnlyProcessedDocumentsSkipsTheFileWhenSigning) {
  // With only processed documents saved, signing writes no file.
  engine->Configuracoes().Arquivos().SetSalvarApenasNFeProcessadas(true);
  NotaFiscal& nota = NovaNota(55);
  nota.Assinar();
  EXPECT_FALSE(test::ArquivoExiste(pasta + nota.NumID() + "-nfe.xml"));
}

TEST_F(NotasFiscaisTest, GenerationUsesTheEngineTimeZoneAndWriterSettings) {
  // Accents are kept when RetirarAcentos is off.
  engine->Configuracoes().Geral().SetRetirarAcentos(false);
  NotaFiscal& nota = NovaNota(55);
  nota.NFe().InfAdic.infCpl = "OBSERVAÇÃO";
  const std::string xml = nota.GerarXML();
  // The -03:00 offset comes from the fixed time zone that ConfigurarEngine sets.
  EXPECT_TRUE(Contem(xml, "<dhEmi>2016-05-10T10:30:00-03:00</dhEmi>")) << xml;
  EXPECT_TRUE(Contem(xml, "OBSERVAÇÃO"));
  EXPECT_FALSE(nota.XMLAssinado().empty()) << "reading the signed XML signs";
}

// Two engines of one process with different time-zone settings: each writes
// its own offset, in dhEmi and in the NFC-e QR code, also in a QR code built
// right after the other engine generated a document (a DANFE drawn from a
// document without one).
TEST_F(NotasFiscaisTest, EachEngineWritesTheOffsetOfItsOwnTimeZoneSettings) {
  // A second engine in the same process, with its own folder and a -05:00 zone.
  TOrvikNFe outro;
  test::ConfigurarEngine(outro, test::NovaPasta("outro-fuso"));
  outro.Configuracoes().WebServices().TimeZoneConf().SetTimeZoneStr("-05:00");
  outro.Configuracoes().Geral().SetModeloDF(moNFCe);
  engine->Configuracoes().Geral().SetModeloDF(moNFCe);

  const DateTime emissao = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  // The QR code carries dhEmi as the hex of its text, lower-cased and set between & separators.
  auto dhEmiNoQRCode = [](const std::string& fuso) {  // SP writes the hex in lower case
    std::string hex = BytesToHex("2016-05-10T10:30:00" + fuso);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "&dhEmi=" + hex + "&";
  };
  auto qrCode = [&](TOrvikNFe& motor) {
    // Built directly with fixed arguments, so only the engine's own time-zone setting can change
    // the offset.
    return motor.GetURLQRCode(35, taHomologacao, std::string(44, '1'), "", emissao, Currency(100.0),
                              Currency(18.0), "ZGlnZXN0");
  };
  // A new NFC-e of the engine, signed, with the offset checked where it is written.
  auto assinar = [&](TOrvikNFe& motor, int nNF, const std::string& fuso) {
    SCOPED_TRACE(fuso);
    // Clearing keeps the list at one entry per round.
    motor.NotasFiscais().Clear();
    NotaFiscal& n = motor.NotasFiscais().Add();
    test::PreencherNota(n.NFe(), 65, nNF);
    n.Assinar();
    EXPECT_TRUE(Contem(n.XMLAssinado(), "<dhEmi>2016-05-10T10:30:00" + fuso + "</dhEmi>")) << n.XMLAssinado();
    EXPECT_TRUE(Contem(n.NFe().infNFeSupl.qrCode, dhEmiNoQRCode(fuso))) << n.NFe().infNFeSupl.qrCode;
    EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao();
  };
  // Two rounds alternate the engines, so each QR code is built right after the other engine
  // generated a document. Any time-zone state shared between the engines would show up as the
  // other engine's offset.
  for (int rodada = 0; rodada < 2; ++rodada) {
    SCOPED_TRACE(rodada);
    assinar(outro, 12 + rodada, "-05:00");
    EXPECT_TRUE(Contem(qrCode(*engine), dhEmiNoQRCode("-03:00"))) << qrCode(*engine);
    assinar(*engine, 11 + rodada, "-03:00");
    EXPECT_TRUE(Contem(qrCode(outro), dhEmiNoQRCode("-05:00"))) << qrCode(outro);
  }
}

TEST_F(NotasFiscaisTest, IssuerOfAnotherCompanyIsRefusedBeforeAnythingIsSigned) {
  NotaFiscal& nota = NovaNota(55);
  // The recipient's CNPJ differs from the certificate's.
  nota.NFe().Emit.CNPJCPF = test::kCNPJDestinatario;
  EXPECT_EQ(MensagemDe([&] { nota.Assinar(); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  // Both stay empty because the check runs before any text is generated or signed.
  EXPECT_TRUE(nota.XMLOriginal().empty());
  EXPECT_TRUE(nota.NFe().signature.DigestValue.empty());
}

TEST_F(NotasFiscaisTest, AlteredSignedDocumentFailsTheSignatureCheck) {
  std::string erros;
  // An empty list fails with a fixed message.
  EXPECT_FALSE(engine->NotasFiscais().VerificarAssinatura(erros));
  EXPECT_EQ(erros, "Nenhuma NFe carregada");

  NotaFiscal& boa = NovaNota(55, 1);
  NotaFiscal& alterada = NovaNota(55, 2);
  // Both entries are signed first, then one signed text is edited.
  boa.Assinar();
  alterada.Assinar();
  std::string xml = alterada.XMLAssinado();
  const std::size_t pos = xml.find("PRODUTO DE TESTE");
  ASSERT_NE(pos, std::string::npos);
  // 16 is the length of PRODUTO DE TESTE, and PRODUTO ALTERADO has the same length.
  xml.replace(pos, 16, "PRODUTO ALTERADO");
  // The edited text keeps its old Signature element.
  alterada.SetXMLOriginal(xml);
  EXPECT_EQ(alterada.XMLAssinado(), xml) << "a text with a signature counts as signed";

  EXPECT_TRUE(boa.VerificarAssinatura());
  EXPECT_FALSE(alterada.VerificarAssinatura());
  // The message names the entry by its nNF, 2, followed by CRLF.
  EXPECT_EQ(alterada.ErroValidacao().rfind("Falha na validação da assinatura da nota: 2\r\n", 0), 0u)
      << alterada.ErroValidacao();
  EXPECT_GT(alterada.ErroValidacao().size(), 46u) << "the checker's message follows";

  EXPECT_FALSE(engine->NotasFiscais().VerificarAssinatura(erros));
  // The list gathers each failing entry's message plus CRLF. The valid first entry adds nothing.
  EXPECT_EQ(erros, alterada.ErroValidacao() + "\r\n");
}

TEST_F(NotasFiscaisTest, SchemaFailureRaisesTheLayoutTextWithOrWithoutTheValidatorMessage) {
  for (const bool exibirErroSchema : {false, true}) {
    SCOPED_TRACE(exibirErroSchema);
    engine->NotasFiscais().Clear();
    // ExibirErroSchema decides only which of the two texts the exception carries.
    engine->Configuracoes().Geral().SetExibirErroSchema(exibirErroSchema);
    NotaFiscal& nota = NovaNota(55, 77);
    nota.NFe().Emit.xNome = "";  // required: an alert and a schema error
    nota.Assinar();

    const std::string msg = MensagemDe<EOrvikNFeException>([&] { nota.Validar(); });
    ASSERT_FALSE(nota.Alertas().empty());
    EXPECT_TRUE(Contem(nota.Alertas(), "xNome")) << nota.Alertas();
    // ErroValidacao is a fixed prefix with the nNF, 77, followed by CRLF and the alerts.
    EXPECT_EQ(nota.ErroValidacao(), "Falha na validação dos dados da nota: 77\r\n" + nota.Alertas());
    // The complete text is longer than ErroValidacao plus CRLF, so it must add the validator's
    // message.
    ASSERT_GT(nota.ErroValidacaoCompleto().size(), nota.ErroValidacao().size() + 2);
    EXPECT_EQ(nota.ErroValidacaoCompleto().rfind(nota.ErroValidacao() + "\r\n", 0), 0u);
    EXPECT_EQ(msg, exibirErroSchema ? nota.ErroValidacaoCompleto() : nota.ErroValidacao());
  }
}

TEST_F(NotasFiscaisTest, ProcessedDocumentValidatesOnlyItsNFeElement) {
  NotaFiscal& nota = NovaNota(55);
  nota.Assinar();
  const std::string corpo = RemoveXmlDeclaration(nota.XMLAssinado());
  // Wraps the signed NFe in nfeProc, with a protNFe carrying only cStat 100.
  const std::string proc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"3.10\" "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
      corpo + "<protNFe versao=\"3.10\"><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
  nota.SetXMLOriginal(proc);
  // A processed text is returned as it is, not re-signed.
  EXPECT_EQ(nota.XMLAssinado(), proc);
  EXPECT_NO_THROW(nota.Validar());
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
}

TEST_F(NotasFiscaisTest, NFCeQRCodeIsAddedAfterSigningAndTheDocumentStaysSignedAndValid) {
  for (const bool incluirQRCode : {true, false}) {
    SCOPED_TRACE(incluirQRCode);
    engine->NotasFiscais().Clear();
    // The flag decides whether the QR code goes into the XML at all.
    engine->Configuracoes().Geral().SetIncluirQRCodeXMLNFCe(incluirQRCode);
    // nNF 10 and 11 give each round its own key and file.
    NotaFiscal& nota = NovaNota(65, incluirQRCode ? 10 : 11);
    nota.Assinar();
    const std::string xml = nota.XMLAssinado();
    const TNFe& nfe = nota.NFe();

    if (incluirQRCode) {
      // The expected QR code includes the signature's digest, so it can only be added once the
      // document is signed.
      const std::string esperado = engine->GetURLQRCode(35, taHomologacao, nota.NumID(), "", nfe.Ide.dEmi,
                                                        Currency(100.0), Currency(18.0),
                                                        nfe.signature.DigestValue);
      EXPECT_EQ(nfe.infNFeSupl.qrCode, esperado);
      // In this layout the supplement holds only the CDATA QR code, with no urlChave.
      EXPECT_TRUE(Contem(xml, "<infNFeSupl><qrCode><![CDATA[" + esperado + "]]></qrCode></infNFeSupl>"));
    } else {
      EXPECT_FALSE(Contem(xml, "<infNFeSupl"));
    }
    // Adding the supplement leaves a single signature.
    EXPECT_EQ(xml.find("</Signature>"), xml.rfind("</Signature>"));
    EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
    EXPECT_NO_THROW(nota.Validar());
    EXPECT_TRUE(nota.Alertas().empty()) << nota.Alertas();
    // The saved file matches the final text, so it reflects the QR choice.
    EXPECT_EQ(test::LerArquivo(pasta + nota.NumID() + "-nfe.xml"), xml);
  }
}

TEST_F(NotasFiscaisTest, FileNamesFollowTheNameAndDirectoryRules) {
  NotaFiscal& nota = NovaNota(55);
  // Before any generation the entry has no key, so no name can be built.
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.CalcularNomeArquivoCompleto(); }),
            "ID Inválido. Impossível Salvar XML");
  // A key read from a document names the file only when it has its 44 digits.
  for (const std::string& id : {std::string("NFe3516"), "NFe../../" + std::string(43, '1'), "NFe" + std::string(45, '1')}) {
    nota.NFe().infNFe.ID = id;
    EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.CalcularNomeArquivoCompleto(); }),
              "ID Inválido. Impossível Salvar XML")
        << id;
  }
  // Clearing the Id lets GerarXML build a proper key.
  nota.NFe().infNFe.ID.clear();

  nota.GerarXML();
  const std::string chave = nota.NumID();
  // A name with a directory wins over the path. A bare name goes into the path, or into PathSalvar
  // (pasta) when the path is empty. An empty name becomes key-nfe.xml, and a trailing slash is not
  // doubled.
  const struct {
    std::string nome, path, esperado;
  } casos[] = {
      {"x.xml", "", pasta + "x.xml"},
      {"/tmp/a/b.xml", "/outra", "/tmp/a/b.xml"},
      {"", "/dir/sub", "/dir/sub/" + chave + "-nfe.xml"},
      {"y.xml", "/dir/", "/dir/y.xml"},
      {"", "", pasta + chave + "-nfe.xml"},
  };
  for (const auto& c : casos) EXPECT_EQ(nota.CalcularNomeArquivoCompleto(c.nome, c.path), c.esperado);

  // A new key after a save moves the name along, in the same directory.
  const std::string outra = test::NovaPasta("outra");
  // NovaPasta's result ends with a separator, so names are appended to it directly.
  ASSERT_TRUE(nota.GravarXML("", outra));
  EXPECT_EQ(nota.NomeArq(), outra + chave + "-nfe.xml");
  // Changing nNF changes the key on the next generation.
  nota.NFe().Ide.nNF = 9999;
  nota.GerarXML();
  ASSERT_NE(nota.NumID(), chave);
  // NomeArq follows the new key but stays in outra.
  EXPECT_EQ(nota.NomeArq(), outra + nota.NumID() + "-nfe.xml");

  // The list saves every entry with the directory and name of its argument.
  NotaFiscal& segunda = NovaNota(55, 5);
  // One path for every entry, so each entry is written to the same file in turn.
  EXPECT_TRUE(engine->NotasFiscais().GravarXML(outra + "lote.xml"));
  EXPECT_EQ(nota.NomeArq(), outra + "lote.xml");
  EXPECT_EQ(segunda.NomeArq(), outra + "lote.xml");
  // The file holds the second entry's text, the last one written.
  EXPECT_EQ(test::LerArquivo(outra + "lote.xml"), segunda.XMLOriginal());
}

TEST_F(NotasFiscaisTest, LerXMLFillsAFreshTreeAndKeepsTheSignedText) {
  NotaFiscal& origem = NovaNota(55, 321);
  origem.Assinar();
  NotaFiscal& lida = engine->NotasFiscais().Add();
  // A leftover field that the read must clear.
  lida.NFe().Ide.xJust = "resto de outro documento";
  ASSERT_TRUE(lida.LerXML(origem.XMLAssinado()));
  EXPECT_EQ(lida.NFe().Ide.nNF, 321);
  // LerXML starts from a fresh tree, so xJust comes back empty.
  EXPECT_EQ(lida.NFe().Ide.xJust, "");
  EXPECT_EQ(lida.NumID(), origem.NumID());
  // The read keeps the signed text it was given.
  EXPECT_EQ(lida.XMLAssinado(), origem.XMLAssinado());
  EXPECT_TRUE(lida.VerificarAssinatura());
}

TEST_F(NotasFiscaisTest, ProtocolStatusDecidesConfirmedProcessedAndCancelled) {
  NotaFiscal& nota = engine->NotasFiscais().Add();
  // Confirmada and Processada agree on every status here. 100, 110, 150, 301 and 303 confirm; 101
  // and 155 cancel; 204 and 0 are neither.
  const struct {
    int cStat;
    bool confirmada, cancelada;
  } casos[] = {{100, true, false}, {110, true, false}, {150, true, false}, {301, true, false},
               {303, true, false}, {101, false, true}, {155, false, true}, {204, false, false},
               {0, false, false}};
  for (const auto& c : casos) {
    nota.NFe().procNFe.cStat = c.cStat;
    nota.NFe().procNFe.xMotivo = "motivo " + std::to_string(c.cStat);
    EXPECT_EQ(nota.Confirmada(), c.confirmada) << c.cStat;
    EXPECT_EQ(nota.Processada(), c.confirmada) << c.cStat;
    EXPECT_EQ(nota.Cancelada(), c.cancelada) << c.cStat;
    // Msg returns the protocol's xMotivo.
    EXPECT_EQ(nota.Msg(), "motivo " + std::to_string(c.cStat));
  }
}

}  // namespace
}  // namespace orvik
