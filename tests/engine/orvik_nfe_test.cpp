// Tests of the engine component: the NFC-e QR code (versions 1 to 3) and urlChave, the
// contingency key, the lot checks of Enviar, owner checks, the DANFE link and printing
// through a recording DANFE, design-time values and the layout lookups.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/danfe_class.h"
#include "engine/notas_fiscais.h"
#include "engine/orvik_nfe.h"
#include "engine_fixtures.h"
#include "model/errors.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

// Runs f and returns the Message() of the first exception of type E it throws (EOrvikDFeException
// unless a test names a subtype). If f returns normally, the sentinel "(sem exceção)" is returned,
// so a test that expects an error fails with a readable string mismatch. Exceptions of any other
// type are not caught and leave the test.
template <class E = EOrvikDFeException, class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(sem exceção)";
}

// Records the print calls it receives.
class TDANFEGravador : public TOrvikNFeDANFEClass {
 public:
  // One entry per call, in call order, pairing the overridden method's name with the note pointer
  // it received. The printing test expects nullptr for the calls made on the whole list and the
  // note's own TNFe for the calls made on a single note.
  std::vector<std::pair<std::string, const TNFe*>> chamadas;
  void ImprimirDANFE(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFE", NFE); }
  void ImprimirDANFEResumido(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFEResumido", NFE); }
  void ImprimirDANFEPDF(TNFe* NFE) override { chamadas.emplace_back("ImprimirDANFEPDF", NFE); }
  void ImprimirDANFEResumidoPDF(TNFe* NFE) override {
    chamadas.emplace_back("ImprimirDANFEResumidoPDF", NFE);
  }
};

// Each test gets a fresh engine and its own folder, named after the running test so files written
// by different tests never mix. The empty list passed to ConfigurarEngine adds no extra lines to
// the endpoint table; the RJ address test passes such lines to build a partial section.
class OrvikNFeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    engine = std::make_unique<TOrvikNFe>();
    test::ConfigurarEngine(*engine, pasta, {}, false);  // nothing here signs
  }

  std::string pasta;
  std::unique_ptr<TOrvikNFe> engine;
};

// ---- QR code ------------------------------------------------------------------

TEST_F(OrvikNFeTest, QRCodeHexCaseFollowsTheStateAndTheHashCoversParametersAndToken) {
  // The expected dhEmi and digVal parameters are hex strings: lowercase in the SP case and
  // uppercase in the MG case, which is the per-state hex case the test name refers to.
  const std::string digest = "HkP0S1uV1JgVbKvBHK9y7Pt2j8A=";
  const DateTime emissao = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  // Two states, one per environment. SP homologation has no recipient. MG production has a
  // recipient padded with spaces, which must appear trimmed as cDest. The SP base is followed by
  // '?' and the MG base by '&'. vNF 1234.5 must be written as "1234.50" and a zero vICMS as
  // "0.00".
  const struct {
    int cUF;
    TTipoAmbiente amb;
    std::string chave, destinatario;
    Currency vNF, vICMS;
    std::string esperado;
  } casos[] = {
      {35, taHomologacao, "NFe35160511222333000181650010000043211123456789", "", Currency(100.0),
       Currency(18.0),
       std::string(test::kURLQRCodeSP) +
           "?chNFe=35160511222333000181650010000043211123456789&nVersao=100&tpAmb=2"
           "&dhEmi=323031362d30352d31305431303a33303a30302d30333a3030&vNF=100.00&vICMS=18.00"
           "&digVal=486b503053317556314a6756624b7642484b3979375074326a38413d&cIdToken=000001"
           "&cHashQRCode=EE93C2E9F5FB453245A4DF04D7A7D8BCCFB77FE4"},
      {31, taProducao, "31160511222333000181650010000043211123456789", "  11144477735 ", Currency(1234.5),
       Currency(0.0),
       std::string(test::kURLQRCodeMG) +
           "&chNFe=31160511222333000181650010000043211123456789&nVersao=100&tpAmb=1&cDest=11144477735"
           "&dhEmi=323031362D30352D31305431303A33303A30302D30333A3030&vNF=1234.50&vICMS=0.00"
           "&digVal=486B503053317556314A6756624B7642484B3979375074326A38413D&cIdToken=000001"
           "&cHashQRCode=92183C204E0704D4347C60E619F0E6C0E5E0A92A"},
  };
  // Every case shares the same digest and emission instant, so the different 40-digit cHashQRCode
  // values come only from the other parameters and the configured token.
  for (const auto& c : casos) {
    EXPECT_EQ(engine->GetURLQRCode(c.cUF, c.amb, c.chave, c.destinatario, emissao, c.vNF, c.vICMS, digest),
              c.esperado);
  }
}

// The missing-CSC message is the one raised even though the key "1" and the digest "x" are
// meaningless, so this check comes first.
TEST_F(OrvikNFeTest, QRCodeWithoutCSCIsRefused) {
  engine->Configuracoes().Geral().SetCSC("");
  EXPECT_EQ(MensagemDe([&] {
              engine->GetURLQRCode(35, taHomologacao, "1", "", DateTime::Encode(2016, 5, 10), Currency(1.0),
                                   Currency(0.0), "x");
            }),
            "CSC não informado. Impossível gerar o QR-Code da NFC-e");
}

// The consultation page for SP homologation is read from the endpoint table that the fixture set
// up.
TEST_F(OrvikNFeTest, ConsultationAddressComesFromTheEndpointTable) {
  EXPECT_EQ(engine->GetURLConsultaNFCe(35, taHomologacao),
            "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
}

// ---- QR code of layout 4.00 (versions 2 and 3) and urlChave ----------------------

constexpr const char* kCSC400 = "H1TESTECSC0123456789ABCDEFGHIJKL";

// NFC-e 4.00 of the QR-code vectors: homologation, issued on the 14th, 34.99.
TNFe NFCe400(const std::string& chave, TTipoEmissao tpEmis) {
  // Builds a model 65 note on layout 4.00. Its ID is "NFe" followed by the key, and its emission
  // day (14), total (34.99) and Base64 digest are the values that appear in the offline version 2
  // vector below.
  TNFe nfe;
  test::PreencherNota(nfe, 65);
  // The 4.00 version is what sends GetURLQRCode(nfe) down the version 2/3 path. With 3.10 the same
  // call produces the version 1 URL, as Version1StaysWithLayout310 shows.
  nfe.infNFe.SetVersao(4.00);
  nfe.infNFe.ID = "NFe" + chave;
  nfe.Ide.tpEmis = tpEmis;
  nfe.Ide.dEmi = DateTime::Encode(2026, 12, 14, 9, 5, 0);
  nfe.Total.ICMSTot.vNF = Currency(34.99);
  nfe.signature.DigestValue = "W/hjQd4rOqf0vLUkdSgx3HvHtJc=";
  return nfe;
}

// The version 2 hashes depend on both the token id and the CSC, so both are set after the base
// setup and before any test body runs.
class QRCode400Test : public OrvikNFeTest {
 protected:
  void SetUp() override {
    OrvikNFeTest::SetUp();
    engine->Configuracoes().Geral().SetIdCSC("000001");
    engine->Configuracoes().Geral().SetCSC(kCSC400);
  }
};

TEST_F(QRCode400Test, Version2VectorsOnlineAndOffline) {
  // The online vector is key|2|environment|token|hash. The offline vector (tpEmis teOffLine) also
  // carries the day, the total and the digest in hex. The token id configured as "000001" appears
  // as "1".
  const struct {
    const char *chave;
    TTipoEmissao tpEmis;
    const char* parametros;
  } casos[] = {
      {"35261227489136000163650010000000011000010011", teNormal,
       "35261227489136000163650010000000011000010011|2|2|1|AFD9606B865AF4F40F3A7A8F14DD4C8A82DEAEC1"},
      {"35261227489136000163650010000000011900010018", teOffLine,
       "35261227489136000163650010000000011900010018|2|2|14|34.99|"
       "572f686a516434724f716630764c556b6453677833487648744a633d|1|B072ED1C0E756E458DDD5FC5C34C7A175C789221"},
  };
  // ParametrosQRCode with version 2 passed explicitly and GetURLQRCode with the configured version
  // must agree. The URL is the state's 4.00 base, then "?p=", then the parameters.
  for (const auto& c : casos) {
    const TNFe nfe = NFCe400(c.chave, c.tpEmis);
    EXPECT_EQ(engine->ParametrosQRCode(nfe, 2), c.parametros);
    // The configured version (2 by default) on the state's 4.00 base.
    EXPECT_EQ(engine->GetURLQRCode(nfe), std::string(test::kURLQRCode400SP) + "?p=" + c.parametros);
  }

  // Version 2 refuses an empty CSC with the same message as version 1.
  engine->Configuracoes().Geral().SetCSC("");
  EXPECT_EQ(MensagemDe([&] { engine->GetURLQRCode(NFCe400(casos[0].chave, teNormal)); }),
            "CSC não informado. Impossível gerar o QR-Code da NFC-e");
}

TEST_F(QRCode400Test, Version3OfflineIsSignedWithTheIssuersCertificate) {
  // Calling ConfigurarEngine without the trailing arguments loads the company certificate, which
  // version 3 needs for the offline signature.
  test::ConfigurarEngine(*engine, pasta);  // now with the company certificate
  engine->Configuracoes().Geral().SetVersaoQRCode(3);
  const std::string online = "35261227489136000163650010000000011000010011";
  const std::string offline = "35261227489136000163650010000000011900010018";

  // Online: key, version and environment only (no CSC, no hash).
  EXPECT_EQ(engine->GetURLQRCode(NFCe400(online, teNormal)), std::string(test::kURLQRCode400SP) + "?p=" + online + "|3|2");

  // Each buyer setup gives an identification type and a document. CNPJ gives 1, CPF gives 2, and a
  // foreign id or a foreign country code (1600) without a document gives 3 with an empty cDest. No
  // buyer leaves both fields empty, giving just "|".
  const struct {
    const char* nome;
    std::function<void(TDest&)> comprador;
    std::string destinatario;  // tp_idDest|cDest
  } casos[] = {
      {"CNPJ", [](TDest& d) { d.CNPJCPF = test::kCNPJDestinatario; }, std::string("1|") + test::kCNPJDestinatario},
      {"CPF", [](TDest& d) { d.CNPJCPF = "11144477735"; }, "2|11144477735"},
      {"estrangeiro", [](TDest& d) { d.idEstrangeiro = "AB1234567"; }, "3|"},
      {"estrangeiro sem documento", [](TDest& d) { d.EnderDest.cPais = 1600; }, "3|"},
      {"não identificado", [](TDest&) {}, "|"},
  };
  // The certificate whose key signs the parameters is also used to verify the signature.
  const std::string& certificado = test::TestCertificates().company.certPath;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe nfe = NFCe400(offline, teOffLine);
    c.comprador(nfe.Dest);
    const std::string p = engine->ParametrosQRCode(nfe, 3);
    const std::string assinado = offline + "|3|2|14|34.99|" + c.destinatario;
    // rfind(prefix, 0) == 0 tests for a prefix. ASSERT ends this case on failure, because the
    // substr below would cut the wrong text.
    ASSERT_EQ(p.rfind(assinado + "|", 0), 0u) << p;
    // The signature is everything after the '|' that follows the signed text.
    const std::string assinatura = p.substr(assinado.size() + 1);
    // A 2048-bit signature is 256 bytes, and ceil(256/3) * 4 = 344 Base64 characters.
    EXPECT_EQ(assinatura.size(), 344u);  // RSA-2048 in Base64
    EXPECT_TRUE(test::AssinaturaRSASHA1Confere(assinado, assinatura, certificado));
    // Changing the signed text by one character must make verification fail, which shows that the
    // verifier really checks the signature.
    EXPECT_FALSE(test::AssinaturaRSASHA1Confere(assinado + "0", assinatura, certificado));
    EXPECT_EQ(engine->GetURLQRCode(nfe), std::string(test::kURLQRCode400SP) + "?p=" + p);
  }
}

// A note on layout 3.10 keeps version 1 whatever version is configured. GetURLQRCode(nfe) must
// equal the long-form call built from the note's own fields.
TEST_F(QRCode400Test, Version1StaysWithLayout310) {
  TNFe nfe = NFCe400("35261227489136000163650010000000011000010011", teNormal);
  nfe.infNFe.SetVersao(3.10);
  const std::string v1 = engine->GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, nfe.infNFe.ID, "", nfe.Ide.dEmi,
                                              nfe.Total.ICMSTot.vNF, nfe.Total.ICMSTot.vICMS,
                                              nfe.signature.DigestValue);
  // The version 1 URL starts with the SP base followed by "?chNFe=".
  ASSERT_EQ(v1.rfind(std::string(test::kURLQRCodeSP) + "?chNFe=", 0), 0u);
  for (int versao : {2, 3}) {
    engine->Configuracoes().Geral().SetVersaoQRCode(versao);
    EXPECT_EQ(engine->GetURLQRCode(nfe), v1) << versao;
  }
  // ParametrosQRCode accepts only versions 2 and 3. Version 1 raises the NF-e exception subtype
  // with the allowed range in its message.
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { engine->ParametrosQRCode(nfe, 1); }),
            "Versão do QR-Code da NFC-e inválida: 1 (use 2 ou 3)");
}

// The 4.00 addresses are looked up in a section named NFCe4_<state>_<H|P>. The fixture's table has
// no MG production section, so the error names NFCe4_MG_P and the resource.
TEST_F(QRCode400Test, AddressesOfTheStatesAndClearErrorsForMissingOnes) {
  EXPECT_EQ(engine->GetURLQRCodeBase(35, taHomologacao), test::kURLQRCode400SP);
  EXPECT_EQ(engine->GetURLChave(35, taHomologacao), test::kURLChave400SP);

  // A table without the 4.00 section of the state, and one whose section lacks the page.
  EXPECT_EQ(MensagemDe([&] { engine->GetURLChave(31, taProducao); }),
            "Sessão \"NFCe4_MG_P\", não encontrada no arquivo \"OrvikNFeServicos\"");
  // This engine's table holds an RJ production section with only URL-ConsultaNFCe. The QR base
  // lookup then fails with a message that names both the missing key and the section.
  TOrvikNFe outro;
  test::ConfigurarEngine(outro, pasta, {"[NFCe4_RJ_P]", "URL-ConsultaNFCe=www.fazenda.rj.gov.br/nfce/consulta"}, false);
  EXPECT_EQ(MensagemDe([&] { outro.GetURLQRCodeBase(33, taProducao); }),
            "Endereço do QR-Code da NFC-e (URL-QRCode) não encontrado na seção \"NFCe4_RJ_P\" do arquivo "
            "\"OrvikNFeServicos\"");

  // The built-in table: states with their own pages, served by SVRS or not.
  TOrvikNFe padrao;
  // Pointing the services file at a path that does not exist makes these lookups fall back to the
  // built-in table. The RJ key page is returned without a scheme, exactly as stored.
  padrao.Configuracoes().Arquivos().SetIniServicos(pasta + "nao-existe.ini");
  const struct {
    int cUF;
    TTipoAmbiente amb;
    const char *qr, *chave;
  } casos[] = {
      {35, taProducao, "https://www.nfce.fazenda.sp.gov.br/qrcode",
       "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"},
      {33, taProducao, "https://consultadfe.fazenda.rj.gov.br/consultaNFCe/QRCode",
       "www.fazenda.rj.gov.br/nfce/consulta"},
      {29, taHomologacao, "http://hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx",
       "http://hinternet.sefaz.ba.gov.br/nfce/consulta"},
      {31, taHomologacao, "https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
       "https://hportalsped.fazenda.mg.gov.br/portalnfce"},
  };
  // The state code is streamed with each failure so the case that failed can be identified.
  for (const auto& c : casos) {
    EXPECT_EQ(padrao.GetURLQRCodeBase(c.cUF, c.amb), c.qr) << c.cUF;
    EXPECT_EQ(padrao.GetURLChave(c.cUF, c.amb), c.chave) << c.cUF;
  }
}

// ---- Contingency key ------------------------------------------------------------

TEST_F(OrvikNFeTest, ContingencyKeyCarriesPlaceFormRecipientTotalFlagsDayAndCheckDigit) {
  TNFe domestica;
  test::PreencherNota(domestica, 55);
  domestica.Ide.tpNF = tnSaida;
  domestica.Ide.tpEmis = teContingencia;
  // 1234.565 must enter the key as ...123456 (rounded half to even, downward). 1234.575 in the
  // exterior note enters as ...123458 (upward).
  domestica.Total.ICMSTot.vNF = Currency(1234.565);  // half a cent: to even (down)
  domestica.Total.ICMSTot.vICMS = Currency(18.0);

  TNFe exterior;
  test::PreencherNota(exterior, 55);
  // The recipient state "EX" makes the key start with 99 and zeroes the recipient document.
  exterior.Dest.EnderDest.UF = "EX";
  exterior.Ide.tpEmis = teNormal;
  exterior.Ide.dEmi = DateTime::Encode(2016, 5, 5, 9, 0, 0);
  exterior.Total.ICMSTot.vNF = Currency(1234.575);  // half a cent: to even (up)
  exterior.Total.ICMSTot.vICMS = Currency(0.0);
  exterior.Total.ICMSTot.vST = Currency(3.0);

  EXPECT_EQ(engine->GerarChaveContingencia(domestica), "332114447770001610000000012345612104");
  EXPECT_EQ(engine->GerarChaveContingencia(exterior), "990000000000000000000000012345821056");

  // An alphanumeric recipient CNPJ keeps its letters, each weighing its ASCII code - 48.
  TNFe alfanumerica = domestica;
  // The check digit changes from 4 to 1 when the letters are weighed by their ASCII code minus 48.
  alfanumerica.Dest.CNPJCPF = "12.ABC.345/01DE-35";
  EXPECT_EQ(engine->GerarChaveContingencia(alfanumerica), "33212ABC34501DE350000000012345612101");

  // An incoming document takes the issuer's city.
  domestica.Ide.tpNF = tnEntrada;
  // Only the first two digits are compared. They change from 33 to 35 when the direction is
  // incoming.
  EXPECT_EQ(engine->GerarChaveContingencia(domestica).substr(0, 2), "35");
}

// ---- Enviar -------------------------------------------------------------------------

TEST_F(OrvikNFeTest, EnviarChecksTheLotSizeBeforeAnythingElse) {
  std::vector<std::string> log;
  bool tratar = false;
  // The hook records every log message and sets tratado from tratar. While tratar is false the
  // error is still raised, and the logged text carries one more "ERRO: " prefix than the exception
  // message.
  engine->SetOnGerarLog([&](const std::string& msg, bool& tratado) {
    log.push_back(msg);
    tratado = tratar;
  });

  // An empty list is rejected before the lot number is used.
  EXPECT_EQ(MensagemDe([&] { engine->Enviar("1"); }), "ERRO: Nenhuma NF-e adicionada ao Lote");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "ERRO: ERRO: Nenhuma NF-e adicionada ao Lote");

  // 51 notes is one above the 50-note limit. The message reports the current count, and the
  // integer lot overload goes through the same check.
  for (int i = 0; i < 51; ++i) engine->NotasFiscais().Add();
  EXPECT_EQ(MensagemDe([&] { engine->Enviar(7); }),
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");

  tratar = true;  // the hook absorbs the error: false, nothing signed or sent
  EXPECT_FALSE(engine->Enviar("1"));
  // The first note has no XMLOriginal, so the size check ran before any signing.
  EXPECT_TRUE(engine->NotasFiscais().Items(0).XMLOriginal().empty());
}

// ---- Owners and the DANFE link ----------------------------------------------------------

TEST_F(OrvikNFeTest, OwnersMustBeTheNFeEngine) {
  TOrvikDFe base;
  // Both a plain TOrvikDFe owner and a null owner are refused, with the same message.
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { TNotasFiscais lista(&base); }),
            "AOwner deve ser do tipo TOrvikNFe");
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { TNotasFiscais lista(nullptr); }),
            "AOwner deve ser do tipo TOrvikNFe");
  TOrvikNFeDANFEClass danfe;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { danfe.SetOrvikNFe(&base); }),
            "OrvikDANFE.NFE deve ser do tipo TOrvikNFe");
  // A refused SetOrvikNFe leaves the DANFE unlinked.
  EXPECT_EQ(danfe.OrvikNFe(), nullptr);
}

TEST_F(OrvikNFeTest, DANFELinkIsKeptOnBothSidesAndClearedWhenEitherSideGoes) {
  TOrvikNFe outro;
  {
    TDANFEGravador danfe;
    // SetDANFE also sets the DANFE's back pointer, so the link is kept from both sides.
    engine->SetDANFE(&danfe);
    EXPECT_EQ(danfe.OrvikNFe(), engine.get());

    // Moving the DANFE to another engine clears the first engine's DANFE pointer.
    danfe.SetOrvikNFe(&outro);
    EXPECT_EQ(engine->DANFE(), nullptr);
    EXPECT_EQ(outro.DANFE(), &danfe);

    TDANFEGravador segundo;
    // Giving outro a second DANFE detaches the first DANFE, which is then relinked to engine
    // before the scope ends.
    outro.SetDANFE(&segundo);
    EXPECT_EQ(danfe.OrvikNFe(), nullptr);
    EXPECT_EQ(segundo.OrvikNFe(), &outro);
    danfe.SetOrvikNFe(engine.get());
  }
  // Both DANFEs were destroyed at the closing brace, and their destruction cleared both engines'
  // pointers.
  EXPECT_EQ(engine->DANFE(), nullptr);
  EXPECT_EQ(outro.DANFE(), nullptr);

  TDANFEGravador sobrevivente;
  {
    TOrvikNFe temporario;
    sobrevivente.SetOrvikNFe(&temporario);
  }
  // Destroying the engine clears the back pointer of a DANFE that outlives it.
  EXPECT_EQ(sobrevivente.OrvikNFe(), nullptr);
}

TEST_F(OrvikNFeTest, PrintingGoesThroughTheDANFEOrFailsWithoutOne) {
  TNotasFiscais& notas = engine->NotasFiscais();
  NotaFiscal& nota = notas.Add();
  const std::string semDANFE = "Componente DANFE não associado.";
  // Each printing entry point raises the same message while no DANFE is linked.
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.Imprimir(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { nota.ImprimirPDF(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { notas.Imprimir(); }), semDANFE);
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { notas.ImprimirResumidoPDF(); }), semDANFE);

  TDANFEGravador danfe;
  engine->SetDANFE(&danfe);
  nota.Imprimir();
  nota.ImprimirPDF();
  notas.Imprimir();
  notas.ImprimirResumido();
  notas.ImprimirPDF();
  notas.ImprimirResumidoPDF();
  // Calls on a single note pass that note's TNFe. Calls on the list pass nullptr, and
  // ImprimirResumido on the list maps to ImprimirDANFEResumido.
  const std::vector<std::pair<std::string, const TNFe*>> esperado = {
      {"ImprimirDANFE", &nota.NFe()}, {"ImprimirDANFEPDF", &nota.NFe()},
      {"ImprimirDANFE", nullptr},     {"ImprimirDANFEResumido", nullptr},
      {"ImprimirDANFEPDF", nullptr},  {"ImprimirDANFEResumidoPDF", nullptr}};
  EXPECT_EQ(danfe.chamadas, esperado);
}

TEST(OrvikNFeDANFEClass, BaseOperationsRaiseAndSettingsKeepTheirRules) {
  TDANFEGravador gravador;
  // The message of an unimplemented operation names the runtime class (TDANFEGravador here), not
  // the base class.
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { gravador.ImprimirEVENTO(); }),
            "ImprimirEVENTO não implementado em: TDANFEGravador");
  TOrvikNFeDANFEClass base;
  EXPECT_EQ(MensagemDe<EOrvikNFeException>([&] { base.ImprimirDANFE(); }),
            "ImprimirDANFE não implementado em: TOrvikNFeDANFEClass");

  base.SetPathPDF("/saida/pdf");
  // A blank path is ignored, and the kept path gains a trailing '/'.
  base.SetPathPDF("   ");
  EXPECT_EQ(base.PathPDF(), "/saida/pdf/");
  base.CasasDecimais.Set_qCom(7);
  base.CasasDecimais.Set_vUnCom(10);
  // 7 is not kept for qCom, which stays 2, while 10 is kept for vUnCom.
  EXPECT_EQ(base.CasasDecimais._qCom(), 2);
  EXPECT_EQ(base.CasasDecimais._vUnCom(), 10);

  // Codes are trimmed. The EAN is used only when UsaCodigoEanImpressao is set and the trimmed EAN
  // is not empty.
  EXPECT_EQ(base.ManterCodigo(" 789 ", " P1 "), "P1");
  base.UsaCodigoEanImpressao = true;
  EXPECT_EQ(base.ManterCodigo(" 789 ", " P1 "), "789");
  EXPECT_EQ(base.ManterCodigo("  ", " P1 "), "P1");
  base.ImprimeNomeFantasia = true;
  // The trade name is printed only when ImprimeNomeFantasia is set and the trade name is not
  // empty.
  EXPECT_EQ(base.ManterNomeImpresso("RAZAO", "FANTASIA"), "FANTASIA");
  EXPECT_EQ(base.ManterNomeImpresso("RAZAO", ""), "RAZAO");
}

TEST(OrvikNFeDANFEClass, QuantitiesAndUnitPricesUseTheDecimalSettings) {
  TOrvikNFeDANFEClass danfe;
  const struct {
    TDetFormato formato;
    int qCom;
    std::string mascara;
    double valor;
    bool forcar;
    std::string quantidade;
  } casos[] = {
      {tdetInteger, 2, "", 1234.5, true, "1.234,50"},
      {tdetInteger, 2, "", 5.0, false, "5"},
      {tdetInteger, 2, "", 5.25, false, "5,25"},
      {tdetInteger, 2, "", 5.0, true, "5,00"},
      {tdetInteger, 3, "", -1234567.5, true, "-1.234.567,500"},
      {tdetInteger, 0, "", 2.6, true, "3"},
      {tdetMascara, 2, "###,###,##0.000", 1234567.1234, true, "1.234.567,123"},
      {tdetMascara, 2, "0.00", 1234.5, true, "1234,50"},
  };
  // Integer format uses '.' for thousands and ',' for decimals with qCom places. With forcar false
  // a whole value drops its decimals ("5"), and 0 places rounds 2.6 to "3". A mask wins over qCom:
  // "###,###,##0.000" gives three places although qCom is 2. Masks are set only for the mask
  // cases, which come last, so no earlier case sees a stale mask.
  for (const auto& c : casos) {
    danfe.CasasDecimais.SetFormato(c.formato);
    danfe.CasasDecimais.Set_qCom(c.qCom);
    danfe.CasasDecimais.Set_vUnCom(c.qCom);
    if (!c.mascara.empty()) {
      danfe.CasasDecimais.Set_Mask_qCom(c.mascara);
      danfe.CasasDecimais.Set_Mask_vUnCom(c.mascara);
    }
    EXPECT_EQ(danfe.FormatQuantidade(c.valor, c.forcar), c.quantidade) << c.valor;
    if (c.forcar) {
      // The unit price is compared only for the forced cases, where it matches the quantity
      // formatting.
      EXPECT_EQ(danfe.FormatValorUnitario(c.valor), c.quantidade) << c.valor;
    }
  }
}

// ---- Design-time values and lookups ------------------------------------------------------

TEST(OrvikNFe1, DesignTimeValuesOverrideTheClassDefaults) {
  // The factory's design-time values replace the class defaults. The contingency emission form
  // maps to code 2.
  const auto engine = CriarOrvikNFe1();
  const TConfiguracoesNFe& conf = engine->Configuracoes();
  EXPECT_EQ(conf.Geral().SSLLib(), libCapicomDelphiSoap);
  EXPECT_EQ(conf.Geral().FormaEmissao(), teContingencia);
  EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 2);
  EXPECT_FALSE(conf.Geral().ValidarDigest());
  EXPECT_FALSE(conf.Geral().IncluirQRCodeXMLNFCe());
  EXPECT_EQ(conf.WebServices().UF(), "SP");
  EXPECT_EQ(conf.WebServices().AguardarConsultaRet(), 15000u);
  EXPECT_TRUE(conf.WebServices().AjustaAguardaConsultaRet());
  EXPECT_EQ(conf.WebServices().ResourceName(), "OrvikNFeServicos");
  EXPECT_EQ(conf.WebServices().TimeZoneConf().ModoDeteccao(), tzTabela);
  EXPECT_EQ(engine->SSL().NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(engine->Status(), stIdle);
  EXPECT_EQ(engine->DANFE(), nullptr);
}

TEST_F(OrvikNFeTest, ModelNamesLayoutChoiceAndSchemaFiles) {
  EXPECT_EQ(engine->GetNomeModeloDFe(), "NFe");
  engine->Configuracoes().Geral().SetModeloDF(moNFCe);
  EXPECT_EQ(engine->GetNomeModeloDFe(), "NFCe");

  // Authorization depends on the layout version, the model and the state together. For example,
  // 3.00 counts as authorization for NFC-e in state 35 but not for NF-e.
  EXPECT_FALSE(engine->EhAutorizacao(ve310, moNFCe, 13));
  EXPECT_TRUE(engine->EhAutorizacao(ve300, moNFCe, 35));
  EXPECT_FALSE(engine->EhAutorizacao(ve300, moNFe, 35));
  EXPECT_TRUE(engine->EhAutorizacao(ve310, moNFe, 13));

  const std::string dir = std::string(EMISSOR_SCHEMA_DIR) + "/";
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeAutorizacao, 3.10), dir + "nfe_v3.10.xsd");
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeRetAutorizacao, 3.10), dir + "retEnviNFe_v3.10.xsd");
  // The status service at 4.00 still maps to the v3.10 schema file, and Recepcao at 2.00 has no
  // schema, giving "".
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeStatusServico, 4.00), dir + "consStatServ_v3.10.xsd");
  EXPECT_EQ(engine->GerarNomeArqSchema(LayNfeRecepcao, 2.00), "");
}

}  // namespace
}  // namespace orvik
