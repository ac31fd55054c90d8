// Tests of the NF-e writer outside the items: structure by version and model, the
// parties, totals and closing groups, alerts in both templates, the key written back,
// the signature element, the nfeProc wrapper, and validation against the official XSD.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/timezone.h"
#include "model/errors.h"
#include "nfe_fixtures.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::NFeBuilder;

// ---- helpers ------------------------------------------------------------------

int Ocorrencias(const std::string& texto, const std::string& trecho) {
  // Counts overlapping matches, because each search restarts one character after the last hit:
  // "aa" occurs twice in "aaa". An empty trecho matches at every index, so it yields texto.size()
  // + 1.
  int n = 0;
  for (std::size_t pos = texto.find(trecho); pos != std::string::npos; pos = texto.find(trecho, pos + 1)) ++n;
  return n;
}

// A raw substring test. Assertions built on it depend on the writer's exact attribute order,
// spacing and escaping, not just on XML equivalence.
bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// Position of a tag, to check the order of elements.
std::size_t Pos(const std::string& xml, const std::string& trecho) {
  // On a miss, this records a failure but still returns npos. A following EXPECT_LT then compares
  // against npos instead of aborting the test.
  const std::size_t p = xml.find(trecho);
  EXPECT_NE(p, std::string::npos) << trecho;
  return p;
}

// These deleters let unique_ptr release each libxml2 object on every return path of the helpers
// below, including the early error returns.
struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct SchemaFree {
  void operator()(xmlSchema* s) const noexcept { xmlSchemaFree(s); }
};
struct SchemaParserFree {
  void operator()(xmlSchemaParserCtxt* c) const noexcept { xmlSchemaFreeParserCtxt(c); }
};
struct SchemaValidFree {
  void operator()(xmlSchemaValidCtxt* c) const noexcept { xmlSchemaFreeValidCtxt(c); }
};

// Structured error callback for libxml2 schema validation. dados is the vector that ErrosDeSchema
// registers as user data. A null message becomes empty text. Trailing newlines are stripped, so
// Juntar prints one line per error.
void ColetarErro(void* dados, const xmlError* erro) {
  auto* lista = static_cast<std::vector<std::string>*>(dados);
  std::string msg = "line " + std::to_string(erro->line) + ": " + (erro->message ? erro->message : "");
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  lista->push_back(msg);
}

// Every error of validating xml against a schema file (empty: valid).
std::vector<std::string> ErrosDeSchema(const std::string& xml, const std::string& arquivoXsd) {
  std::vector<std::string> erros;
  // Creates the parser context from the schema file path. If the context cannot be created,
  // parsing is skipped and schema stays null.
  std::unique_ptr<xmlSchemaParserCtxt, SchemaParserFree> parser(xmlSchemaNewParserCtxt(arquivoXsd.c_str()));
  std::unique_ptr<xmlSchema, SchemaFree> schema(parser ? xmlSchemaParse(parser.get()) : nullptr);
  // A missing or unparsable XSD comes back as one message instead of an empty list. Callers expect
  // an empty list, so a broken schema path still fails the test.
  if (!schema) return {"schema not loaded: " + arquivoXsd};
  // Parses from memory with XML_PARSE_NONET, so no network fetch happens during parsing. The name
  // "nfe.xml" only labels the document in error messages.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", "UTF-8", XML_PARSE_NONET));
  if (!doc) return {"document not well formed"};
  std::unique_ptr<xmlSchemaValidCtxt, SchemaValidFree> valid(xmlSchemaNewValidCtxt(schema.get()));
  // From here on, every validation error is appended to erros through ColetarErro.
  xmlSchemaSetValidStructuredErrors(valid.get(), reinterpret_cast<xmlStructuredErrorFunc>(ColetarErro), &erros);
  // A nonzero result with no collected message still gets an entry. This keeps "empty list means
  // valid" true even when validation fails without reporting through the callback.
  if (xmlSchemaValidateDoc(valid.get(), doc.get()) != 0 && erros.empty()) erros.push_back("invalid");
  return erros;
}

// Only well-formedness is checked here. No schema is applied.
bool BemFormado(const std::string& xml) {
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", "UTF-8", XML_PARSE_NONET));
  return doc != nullptr;
}

// Appends a newline after every entry, including the last. The result is used only to make failure
// output readable.
std::string Juntar(const std::vector<std::string>& linhas) {
  std::string s;
  for (const auto& l : linhas) s += l + "\n";
  return s;
}

// The alternative alert template. With it, an alert reads "Campo:<description> - <message>", with
// no TAG/ID prefix and no final period that the default format shows.
constexpr const char* kTemplateCampo = "Campo:%DESCRICAO% - %MSG%";

class NFeWriterTest : public ::testing::Test {
 protected:
  // Generates with a fresh writer whose UTC offset is fixed, so that date-times
  // are predictable; alerts go to *alertas when given.
  static std::string Gerar(TNFe& nfe, std::vector<std::string>* alertas = nullptr,
                           TTagAssinatura assinatura = taSomenteSeAssinada) {
    // A new writer per call keeps alerts and output from earlier calls out of the result. Tests
    // that reuse a writer (see the key test) show alerts accumulating instead.
    TNFeW w(nfe);
    // Manual detection with "-03:00" makes every date-time carry that suffix, e.g.
    // 2016-05-10T10:30:00-03:00 in the expectations below.
    w.TimeZoneConf.SetModoDeteccao(tzManual);
    w.TimeZoneConf.SetTimeZoneStr("-03:00");
    // Defaults to writing the signature element only for a document that is already signed. Schema
    // and nfeProc tests pass taSempre instead.
    w.Opcoes.GerarTagAssinatura = assinatura;
    w.GerarXml();
    // Alerts are copied out only when the caller asked for them. Otherwise they are dropped with
    // the writer.
    if (alertas) *alertas = w.Gerador.ListaDeAlertas;
    return w.Gerador.ArquivoFormatoXML;
  }
};

// ---- schema -------------------------------------------------------------------

TEST_F(NFeWriterTest, FullDocumentsValidateAgainstTheOfficialSchema) {
  // EMISSOR_SCHEMA_DIR must be defined by the build as the directory holding the schema files.
  const std::string xsd = std::string(EMISSOR_SCHEMA_DIR) + "/nfe_v3.10.xsd";
  // Each case pairs a trace label with the builder steps that shape the document.
  struct Caso {
    const char* nome;
    std::function<void(NFeBuilder&)> montar;
  };
  const std::vector<Caso> casos = {
      {"NF-e 3.10 complete",
       [](NFeBuilder& b) {
         // Chains the builder's optional groups so that references, two items, transport, billing,
         // additional data and export/purchase/cane all reach schema validation together.
         b.NFe310().ComReferencias().ComItem().ComItem(Currency(250.5)).ComTransporte().ComCobranca().ComInfAdic()
             .ComExportaCompraCana()
             .Com([](TNFe& n) {
               // The lambda fills the pick-up, delivery, authorised-party, ISSQN total and
               // withholding groups, which the builder steps above do not cover.
               n.Ide.dSaiEnt = DateTime::Encode(2016, 5, 11, 8, 0, 0);
               n.Retirada.CNPJCPF = test::kCNPJDestinatario;
               n.Retirada.xLgr = "RUA DA RETIRADA";
               n.Retirada.nro = "7";
               n.Retirada.xBairro = "CENTRO";
               n.Retirada.cMun = test::kMunSaoPaulo;
               n.Retirada.xMun = "SAO PAULO";
               n.Retirada.UF = "SP";
               n.Entrega.CNPJCPF = test::kCPFConsumidor;
               n.Entrega.xLgr = "RUA DA ENTREGA";
               n.Entrega.nro = "S/N";
               n.Entrega.xBairro = "BATEL";
               n.Entrega.cMun = test::kMunCuritiba;
               n.Entrega.xMun = "CURITIBA";
               n.Entrega.UF = "PR";
               n.autXML.Add().CNPJCPF = test::kCNPJTransportadora;
               n.autXML.Add().CNPJCPF = test::kCPFConsumidor;
               n.Total.ISSQNtot.vServ = Currency(10.0);
               n.Total.ISSQNtot.dCompet = DateTime::Encode(2016, 5, 10);
               n.Total.retTrib.vRetPIS = Currency(1.5);
             });
       }},
      {"NFC-e 3.10 anonymous with QR code",
       [](NFeBuilder& b) {
         // An NFC-e in homologation with no recipient. The QR code text is assembled with repeated
         // characters so that digVal and cHashQRCode have fixed lengths.
         b.NFCe310().Homologacao().ComItem().ComItem(Currency(3.99)).Com([](TNFe& n) {
           n.infNFeSupl.qrCode =
               "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx"
               "?chNFe=35160511222333000181650010000043211123456789&nVersao=100&tpAmb=2"
               "&dhEmi=323031362d30352d31305431303a33303a30302d30333a3030&vNF=103.99&vICMS=18.72"
               "&digVal=" + std::string(56, 'a') + "&cIdToken=000001&cHashQRCode=" + std::string(40, 'F');
         });
       }},
      {"NFC-e 3.10 to a CPF paid by card",
       [](NFeBuilder& b) { b.NFCe310().ComCPF().ComItem().ComPagamentoCartao().ComInfAdic(); }},
  };
  // Each case builds a fresh TNFe, so no state leaks between cases. SCOPED_TRACE tags any failure
  // with the case name.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TNFe nfe;
    NFeBuilder b(nfe);
    caso.montar(b);
    std::vector<std::string> alertas;
    // taSempre forces the signature element into the document, so it is covered by the schema
    // check even though nothing is signed.
    const std::string xml = Gerar(nfe, &alertas, taSempre);
    // A document meant to be valid must also produce no writer alerts. Alerts and schema errors
    // are checked separately.
    EXPECT_TRUE(alertas.empty()) << Juntar(alertas);
    const auto erros = ErrosDeSchema(xml, xsd);
    // The whole document is printed on failure, so schema line numbers can be matched against it.
    EXPECT_TRUE(erros.empty()) << Juntar(erros) << xml;
  }
}

// The protocol data in procNFe makes the writer wrap the NFe in nfeProc with a protNFe sibling.
TEST_F(NFeWriterTest, DocumentWithProtocolValidatesAsNfeProc) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem();
  TProcNFe& p = nfe.procNFe;
  p.tpAmb = taProducao;
  p.verAplic = "SP_NFE_PL_008i2";
  p.chNFe = "35160511222333000181550010000043211123456789";
  // dhRecbto is written with the fixed -03:00 offset, as the expected string on the following
  // lines shows.
  p.dhRecbto = DateTime::Encode(2016, 5, 10, 10, 31, 5);
  p.nProt = "135160000123456";
  p.digVal = "HkP0S1uV1JgVbKvBHK9y7Pt2j8A=";
  p.cStat = 100;
  p.xMotivo = "Autorizado o uso da NF-e";
  // taSempre keeps a Signature element inside NFe, as the procNFe schema check expects of the
  // document.
  const std::string xml = Gerar(nfe, nullptr, taSempre);

  // rfind(..., 0) == 0 is a prefix test. nfeProc must be the very first text of the output, with
  // no XML declaration before it.
  EXPECT_EQ(xml.rfind("<nfeProc versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns=", 0), 0u);
  EXPECT_TRUE(Contem(xml,
                     "</NFe><protNFe versao=\"3.10\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>"
                     "<chNFe>35160511222333000181550010000043211123456789</chNFe>"
                     "<dhRecbto>2016-05-10T10:31:05-03:00</dhRecbto><nProt>135160000123456</nProt>"
                     "<digVal>HkP0S1uV1JgVbKvBHK9y7Pt2j8A=</digVal><cStat>100</cStat>"
                     "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>"));
  // Validates the wrapped document against the proc schema, not the plain NFe schema.
  const auto erros = ErrosDeSchema(xml, std::string(EMISSOR_SCHEMA_DIR) + "/procNFe_v3.10.xsd");
  EXPECT_TRUE(erros.empty()) << Juntar(erros);
}

// ---- identification, key and versions ----------------------------------------------

TEST_F(NFeWriterTest, KeyIsRebuiltWrittenBackAndKeptAcrossGenerations) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().Com([](TNFe& n) {
    // The test below checks that the drawn cNF is nonzero and appears inside the key.
    n.Ide.cNF = 0;  // a random code is drawn
    n.Emit.xNome = "";  // one alert per generation
  });
  // A single writer is reused for both generations, so its alert list is never reset between
  // calls.
  TNFeW w(nfe);
  // GerarXml returns false whenever an alert was raised. The empty emitter name guarantees one per
  // call.
  EXPECT_FALSE(w.GerarXml());
  const std::string primeiro = w.Gerador.ArquivoFormatoXML;
  const std::string id = nfe.infNFe.ID;
  // 47 characters are "NFe" plus the 44-digit key. The key is cUF(2) AAMM(4) CNPJ(14) mod(2)
  // serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1), so cNF starts at 3+2+4+14+2+3+9+1 = 38 and cDV sits
  // at index 46.
  ASSERT_EQ(id.size(), 47u);
  EXPECT_EQ(id.substr(0, 3), "NFe");
  EXPECT_NE(nfe.Ide.cNF, 0);
  // The check digit written back to the model must equal the last digit of the ID.
  EXPECT_EQ(nfe.Ide.cDV, id.back() - '0');
  EXPECT_EQ(std::stoi(id.substr(38, 8)), nfe.Ide.cNF);
  EXPECT_TRUE(Contem(primeiro, "<infNFe versao=\"3.10\" Id=\"" + id + "\">"));
  EXPECT_TRUE(Contem(primeiro, "<cNF>" + id.substr(38, 8) + "</cNF>"));
  EXPECT_TRUE(Contem(primeiro, "<cDV>" + id.substr(46) + "</cDV>"));
  ASSERT_EQ(w.Gerador.ListaDeAlertas.size(), 1u);

  // The second run keeps the same ID and produces identical text, because cNF is no longer zero
  // and is not drawn again.
  EXPECT_FALSE(w.GerarXml());
  EXPECT_EQ(nfe.infNFe.ID, id);
  EXPECT_EQ(w.Gerador.ArquivoFormatoXML, primeiro);
  // Alerts are never cleared by GerarXml: the same single alert appears twice.
  EXPECT_EQ(w.Gerador.ListaDeAlertas.size(), 2u);  // alerts accumulate
}

// Each case lists fragments that must appear and tags that must not, per layout version.
TEST_F(NFeWriterTest, IdentificationDiffersByVersion) {
  struct Caso {
    double versao;
    std::vector<std::string> presentes, ausentes;
  };
  const std::vector<Caso> casos = {
      {2.00,
       {"<dEmi>2016-05-10</dEmi><dSaiEnt>2016-05-11</dSaiEnt><hSaiEnt>14:15:00</hSaiEnt><tpNF>1</tpNF>"
        "<cMunFG>3550308</cMunFG><NFref>",
        "<finNFe>1</finNFe><procEmi>0</procEmi>", "<IE>81234507</IE>"},
       {"<dhEmi>", "<idDest>", "<indFinal>", "<indPres>", "<indIEDest>", "<vICMSDeson>", "<dhSaiEnt>"}},
      {3.00,
       {"<dhEmi>2016-05-10T10:30:00-03:00</dhEmi><dhSaiEnt>2016-05-11T14:15:00-03:00</dhSaiEnt><tpNF>1</tpNF>"
        "<idDest>2</idDest><cMunFG>3550308</cMunFG><tpImp>",
        "<finNFe>1</finNFe><indFinal>0</indFinal><indPres>0</indPres><procEmi>0</procEmi>",
        "<verProc>Emissor 1.0</verProc><NFref>", "</NFref></ide>"},
       {"<dEmi>", "<hSaiEnt>", "<indIEDest>", "<vICMSDeson>", "<vFCPUFDest>"}},
      {3.10,
       {"<dhEmi>2016-05-10T10:30:00-03:00</dhEmi>", "</NFref></ide>", "<indIEDest>1</indIEDest><IE>81234507</IE>",
        "<vICMS>18.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCPUFDest>0.00</vFCPUFDest><vBCST>"},
       {"<dEmi>", "<hSaiEnt>", "<vICMSUFDest>"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.versao);
    TNFe nfe;
    // Every case starts from a 3.10 document and only swaps the version, so differences come from
    // the writer, not the data.
    NFeBuilder(nfe).NFe310().ComItem().Com([&](TNFe& n) {
      n.infNFe.SetVersao(c.versao);
      n.Ide.dSaiEnt = DateTime::Encode(2016, 5, 11, 14, 15, 0);
      // Only the time part of this value matters. It shows up as hSaiEnt 14:15:00 in the 2.00
      // output.
      n.Ide.hSaiEnt = DateTime::Encode(1899, 12, 30, 14, 15, 0);
      n.Ide.NFref.Add().refNFe = "35160511222333000181550010000012341123456789";
      // Starts every version as non-contributor. Only 3.10 sets contributor explicitly, so the
      // final model check passes for all three cases.
      n.Dest.indIEDest = inNaoContribuinte;
      if (c.versao == 3.10) n.Dest.indIEDest = inContribuinte;
    });
    const std::string xml = Gerar(nfe);
    // The present fragments span several adjacent elements, so they check element order as well as
    // presence.
    for (const auto& s : c.presentes) EXPECT_TRUE(Contem(xml, s)) << s << "\n" << xml;
    for (const auto& s : c.ausentes) EXPECT_FALSE(Contem(xml, s)) << s;
    // Below 3.10 the model's indIEDest is set to contributor.
    EXPECT_EQ(nfe.Dest.indIEDest, inContribuinte);
  }
}

// Layout 4.00 is written with its own version and a rebuilt key (its groups: nfe400_test.cpp).
TEST_F(NFeWriterTest, Layout400IsWrittenWithARebuiltKey) {
  TNFe nfe;
  // A stale ID is planted so the test can show that generation replaces it.
  NFeBuilder(nfe).NFe400().ComItem().Com([](TNFe& n) { n.infNFe.ID = "NFe-anterior"; });
  TNFeW w(nfe);
  w.GerarXml();
  EXPECT_EQ(w.Versao, "4.00");
  // The rebuilt key starts with cUF 35 and AAMM 1605, taken from the emission date 2016-05-10.
  EXPECT_EQ(nfe.infNFe.ID.substr(0, 9), "NFe351605");
  EXPECT_TRUE(Contem(w.Gerador.ArquivoFormatoXML, "<infNFe versao=\"4.00\" Id=\"" + nfe.infNFe.ID + "\">"));
}

// A layout above 4.00 is refused before anything is written or rebuilt.
TEST_F(NFeWriterTest, LayoutAbove400IsRefused) {
  TNFe nfe;
  // The version is set above the supported maximum, and a stale ID is planted to prove nothing is
  // rebuilt.
  NFeBuilder(nfe).NFe310().ComItem().Com([](TNFe& n) {
    n.infNFe.SetVersao(4.01);
    n.infNFe.ID = "NFe-anterior";
  });
  TNFeW w(nfe);
  // FAIL runs only if GerarXml returns normally. The exception message is compared exactly,
  // accents included.
  try {
    w.GerarXml();
    FAIL() << "4.01 written";
  } catch (const EOrvikNFeException& e) {
    EXPECT_STREQ(e.what(), "Leiaute 4.01 ainda não suportado pelo gerador da NF-e");
  }
  // Empty output and the untouched ID show that the version check runs before writing and before
  // key rebuilding.
  EXPECT_TRUE(w.Gerador.ArquivoFormatoXML.empty());
  EXPECT_EQ(nfe.infNFe.ID, "NFe-anterior");
}

TEST_F(NFeWriterTest, VersionTwoWritesAnEmptyRecipientIE) {
  TNFe nfe;
  // In 2.00 an empty recipient IE is still written, as the self-closing <IE/> right after
  // enderDest.
  NFeBuilder(nfe).NFe200().ComItem().Com([](TNFe& n) { n.Dest.IE = ""; });
  EXPECT_TRUE(Contem(Gerar(nfe), "</enderDest><IE/><email>"));
  // The same model at 3.10 writes no IE element, just indIEDest 1 followed by email.
  nfe.infNFe.SetVersao(3.10);
  EXPECT_TRUE(Contem(Gerar(nfe), "<indIEDest>1</indIEDest><email>"));
}

TEST_F(NFeWriterTest, ReferencesWriteEachPartAndMoreThan500RaiseOneAlert) {
  TNFe nfe;
  // The builder's references cover refNF, refNFP and refECF. Each must be written with all of its
  // parts and in layout order.
  NFeBuilder(nfe).NFe310().ComReferencias().ComItem();
  std::vector<std::string> alertas;
  std::string xml = Gerar(nfe, &alertas);
  EXPECT_TRUE(alertas.empty()) << Juntar(alertas);
  EXPECT_TRUE(Contem(xml,
                     "<NFref><refNF><cUF>35</cUF><AAMM>1604</AAMM><CNPJ>11444777000161</CNPJ><mod>01</mod>"
                     "<serie>2</serie><nNF>555</nNF></refNF></NFref>"));
  EXPECT_TRUE(Contem(xml,
                     "<NFref><refNFP><cUF>41</cUF><AAMM>1603</AAMM><CPF>11144477735</CPF><IE>1012345689</IE>"
                     "<mod>04</mod><serie>1</serie><nNF>77</nNF></refNFP></NFref>"));
  EXPECT_TRUE(Contem(xml, "<NFref><refECF><mod>2D</mod><nECF>005</nECF><nCOO>001234</nCOO></refECF></NFref>"));

  // Reuses the builder's first access-key reference for the 501 copies below.
  const std::string chave = nfe.Ide.NFref.Items(0).refNFe;
  nfe.Ide.NFref.Clear();
  // 501 references exceed the maximum of 500 by one. All 501 are still written, but exactly one
  // alert is raised.
  for (int i = 0; i < 501; ++i) nfe.Ide.NFref.Add().refNFe = chave;
  TNFeW w(nfe);
  // The field template makes the expected alert text free of TAG and ID parts.
  w.Gerador.Opcoes.FormatoAlerta = kTemplateCampo;
  EXPECT_FALSE(w.GerarXml());
  EXPECT_EQ(Ocorrencias(w.Gerador.ArquivoFormatoXML, "<NFref>"), 501);
  ASSERT_EQ(w.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_EQ(w.Gerador.ListaDeAlertas[0],
            "Campo:Quantidade de Documento Fiscal - Número de ocorrências maior que o máximo permitido - Máximo 500");
}

TEST_F(NFeWriterTest, AlertTextsInBothTemplates) {
  struct Caso {
    std::function<void(TNFe&)> estragar;
    std::string padrao;
    std::string campo;
  };
  // The QR code alert quotes the value as it is written: bracketed, inside a CDATA section.
  const std::string qr = "[<![CDATA[" + std::string(87, 'q') + "]]>]";
  const std::vector<Caso> casos = {
      {[](TNFe& n) { n.Ide.cUF = 99; },
       "TAG:<ide> ID:B02/cUF(Código do UF (Unidade da Federação)) - Conteúdo inválido.",
       "Campo:Código do UF (Unidade da Federação) - Conteúdo inválido"},
      {[](TNFe& n) { n.Emit.EnderEmit.UF = "XX"; },
       "TAG:<emit><enderEmit> ID:C12/UF(Sigla da UF) - Conteúdo inválido.",
       "Campo:Sigla da UF - Conteúdo inválido"},
      {[](TNFe& n) {
         auto& o = n.InfAdic.obsCont.Add();
         // 21 characters trip the maximum-length alert for xCampo.
         o.xCampo = std::string(21, 'c');
         o.xTexto = "T";
       },
       "TAG:<infAdic> ID:ZO5/xCampo(Identificação do Campo) - Tamanho maior que o máximo permitido.",
       "Campo:Identificação do Campo - Tamanho maior que o máximo permitido"},
      {[](TNFe& n) {
         auto& o = n.InfAdic.obsFisco.Add();
         // A blank xCampo counts as no value, so the field's "no value" alert appears rather than
         // a length alert.
         o.xCampo = "  ";
         o.xTexto = "T";
       },
       "TAG:<infAdic> ID:ZO8/xCampo(Identificação do Campo) - Nenhum valor informado.",
       "Campo:Identificação do Campo - Nenhum valor informado"},
      {[](TNFe& n) {
         // Six trailers exceed the maximum of five by one.
         for (int i = 0; i < 6; ++i) {
           auto& r = n.Transp.Reboque.Add();
           r.placa = "ABC1234";
           r.UF = "SP";
         }
       },
       "TAG:<transp> ID:X22/reboque(Reboque) - Número de ocorrências maior que o máximo permitido - Máximo 5.",
       "Campo:Reboque - Número de ocorrências maior que o máximo permitido - Máximo 5"},
      {[](TNFe& n) { n.Transp.veicTransp.placa = "ABC1234"; },
       "TAG:<transp><veicTransp> ID:X20/UF(Sigla da UF) - Nenhum valor informado.",
       "Campo:Sigla da UF - Nenhum valor informado"},
      {[](TNFe& n) { n.infNFeSupl.qrCode = std::string(87, 'q'); },
       "TAG:<infNFeSupl> ID:ZX02/qrCode(Texto com o QR-Code impresso no DANFE NFC-e.) - Tamanho menor que o "
       "mínimo permitido " + qr + ".",
       "Campo:Texto com o QR-Code impresso no DANFE NFC-e. - Tamanho menor que o mínimo permitido " + qr},
  };
  // Each case runs twice, once with the default template and once with kTemplateCampo, so both
  // formats are checked for the same fault.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.padrao);
    for (const bool padrao : {true, false}) {
      // A fresh model per run, because estragar mutates the document.
      TNFe nfe;
      NFeBuilder(nfe).NFe310().ComItem();
      c.estragar(nfe);
      TNFeW w(nfe);
      if (!padrao) w.Gerador.Opcoes.FormatoAlerta = kTemplateCampo;
      EXPECT_FALSE(w.GerarXml());
      // ASSERT stops the run before front() could be called on an empty list.
      ASSERT_FALSE(w.Gerador.ListaDeAlertas.empty());
      // Only the first alert is compared. A case may raise others after it.
      EXPECT_EQ(w.Gerador.ListaDeAlertas.front(), padrao ? c.padrao : c.campo) << Juntar(w.Gerador.ListaDeAlertas);
    }
  }
}

TEST_F(NFeWriterTest, QrCodeIsWrittenAsCDataAfterInfNFe) {
  TNFe nfe;
  // The '&' characters would need escaping in text content. Inside CDATA they are written
  // verbatim.
  NFeBuilder(nfe).NFCe310().ComItem().Com([](TNFe& n) { n.infNFeSupl.qrCode = "https://x/?a=1&b=2"; });
  const std::string xml = Gerar(nfe);
  // infNFeSupl sits after the closing infNFe and before the closing NFe.
  EXPECT_TRUE(Contem(xml, "</infNFe><infNFeSupl><qrCode><![CDATA[https://x/?a=1&b=2]]></qrCode></infNFeSupl></NFe>"));
}

// ---- parties -------------------------------------------------------------------

TEST_F(NFeWriterTest, ConsumerInvoiceRecipientRules) {
  {  // anonymous: no dest at all
    TNFe nfe;
    NFeBuilder(nfe).NFCe310().ComItem();
    EXPECT_FALSE(Contem(Gerar(nfe), "<dest>"));
  }
  {  // CPF only: optional name, no address, indIEDest, blank IE not written
    TNFe nfe;
    // A blank IE ("   ") is treated as empty: no IE element is written and no alert is raised.
    NFeBuilder(nfe).NFCe310().ComCPF().ComItem().Com([](TNFe& n) { n.Dest.IE = "   "; });
    std::vector<std::string> alertas;
    const std::string xml = Gerar(nfe, &alertas);
    EXPECT_TRUE(Contem(xml, "<dest><CPF>11144477735</CPF><indIEDest>9</indIEDest></dest>")) << xml;
    EXPECT_TRUE(alertas.empty()) << Juntar(alertas);
  }
  {  // a foreign state alone brings the group
    TNFe nfe;
    // An "EX" state alone is enough for an NFC-e to write the dest group, even without CPF or
    // name.
    NFeBuilder(nfe).NFCe310().ComItem().Com([](TNFe& n) { n.Dest.EnderDest.UF = "EX"; });
    EXPECT_TRUE(Contem(Gerar(nfe), "<dest>"));
  }
  {  // NF-e: required recipient even when empty
    TNFe nfe;
    // An NF-e always writes dest. An empty CNPJ/CPF becomes fourteen zeros and raises an alert.
    NFeBuilder(nfe).NFe310().ComItem().Com([](TNFe& n) { n.Dest.CNPJCPF = ""; });
    std::vector<std::string> alertas;
    EXPECT_TRUE(Contem(Gerar(nfe, &alertas), "<dest><CNPJ>00000000000000</CNPJ>"));
    EXPECT_FALSE(alertas.empty());
  }
}

TEST_F(NFeWriterTest, HomologationReplacesRecipientName) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().Homologacao().ComItem();
  // In homologation the written recipient name is replaced by the fixed warning text.
  const std::string xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome><enderDest>"));
  // The model's own name is left untouched, so the replacement exists only in the output.
  EXPECT_EQ(nfe.Dest.xNome, "CLIENTE DESTINATARIO LTDA");
}

TEST_F(NFeWriterTest, ForeignRecipientGetsIdEstrangeiroAndExteriorAddress) {
  // These settings make the recipient foreign: no CNPJ/CPF, a foreign ID, a non-Brazilian country,
  // CEP zero and no IE.
  const auto estrangeiro = [](TNFe& n) {
    n.Dest.CNPJCPF = "";
    n.Dest.idEstrangeiro = "P1234567";
    n.Dest.EnderDest.cPais = 1600;  // China
    n.Dest.EnderDest.xPais = "CHINA";
    // CEP zero produces no CEP element: the expected output goes straight from UF to cPais.
    n.Dest.EnderDest.CEP = 0;
    n.Dest.IE = "";
  };
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().Com(estrangeiro);
  std::vector<std::string> alertas;
  std::string xml = Gerar(nfe, &alertas);
  EXPECT_TRUE(Contem(xml, "<dest><idEstrangeiro>P1234567</idEstrangeiro><xNome>"));
  // A foreign address is written with municipality 9999999, EXTERIOR and UF EX, whatever the model
  // holds.
  EXPECT_TRUE(Contem(xml,
                     "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF><cPais>1600</cPais><xPais>CHINA</xPais>"));
  EXPECT_TRUE(alertas.empty()) << Juntar(alertas);
  EXPECT_EQ(nfe.Dest.EnderDest.cMun, test::kMunRio);  // the model keeps its own values

  // Brazilian recipient: CNPJ, own municipality and country code.
  TNFe br;
  // A Brazilian recipient keeps its own municipality and CEP, and is written with country 1058.
  NFeBuilder(br).NFe310().ComItem();
  xml = Gerar(br);
  EXPECT_TRUE(Contem(xml, "<dest><CNPJ>11444777000161</CNPJ>"));
  EXPECT_TRUE(Contem(xml, "<cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun><UF>RJ</UF><CEP>20040030</CEP>"
                          "<cPais>1058</cPais>"));

  // 2.00 has no idEstrangeiro: the CNPJ/CPF is written even for a foreign country.
  TNFe v2;
  // Applies the foreign settings, then restores a CPF, to show 2.00 writes it even for a foreign
  // country.
  NFeBuilder(v2).NFe200().ComItem().Com(estrangeiro).Com([](TNFe& n) { n.Dest.CNPJCPF = test::kCPFConsumidor; });
  EXPECT_TRUE(Contem(Gerar(v2), "<dest><CPF>11144477735</CPF>"));
}

TEST_F(NFeWriterTest, StreetNumberAdjustmentAndEmitterCountry) {
  struct Caso {
    const char* nro;
    bool ajustar;
    const char* escrito;
  };
  // With adjustment on, purely numeric values are trimmed and zero-padded to three digits (" 7 "
  // becomes "007"). "SN" and "12A" are not numeric and stay as given, and "123" already has three
  // digits. With adjustment off, "5" stays "5".
  const Caso casos[] = {{"5", true, "005"},     {"12", true, "012"}, {"123", true, "123"}, {" 7 ", true, "007"},
                        {"SN", true, "SN"},     {"12A", true, "12A"}, {"5", false, "5"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nro);
    TNFe nfe;
    NFeBuilder(nfe).NFe310().ComItem().Com([&](TNFe& n) {
      n.Emit.EnderEmit.nro = c.nro;
      n.Emit.EnderEmit.cPais = 0;  // the emitter always writes Brazil
      n.Dest.EnderDest.nro = c.nro;
    });
    TNFeW w(nfe);
    w.Opcoes.AjustarTagNro = c.ajustar;
    w.GerarXml();
    const std::string& xml = w.Gerador.ArquivoFormatoXML;
    // Emitter and recipient receive the same nro, so the adjusted value must appear exactly twice.
    EXPECT_EQ(Ocorrencias(xml, std::string("<nro>") + c.escrito + "</nro>"), 2);
    // cPais was set to zero, yet the emitter address is written with 1058 and BRASIL.
    EXPECT_TRUE(Contem(xml, "<cPais>1058</cPais><xPais>BRASIL</xPais><fone>1133334444</fone></enderEmit>"));
  }
}

TEST_F(NFeWriterTest, RegistrationChecksUseEachPartysState) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().ComTransporte();
  TNFeW w(nfe);
  // Turns on the IE check. The builder's registrations must pass it with no alerts.
  w.Opcoes.ValidarInscricoes = true;
  EXPECT_TRUE(w.GerarXml()) << w.Gerador.AlertasTexto();

  // Each IE is valid only for its own party's state.
  nfe.Emit.IE = "81234507";
  nfe.Dest.IE = "110042490114";
  nfe.Transp.Transporta.IE = "81234507";
  // "%ID%" reduces every alert to its field ID, so the list can be compared as C17, E17, X07, in
  // emitter, recipient, transporter order.
  w.Gerador.Opcoes.FormatoAlerta = "%ID%";
  EXPECT_FALSE(w.GerarXml());
  EXPECT_EQ(w.Gerador.ListaDeAlertas, (std::vector<std::string>{"C17", "E17", "X07"}));

  // A tax-office document skips the emitter's check; an empty IE is reported.
  w.Gerador.ListaDeAlertas.clear();
  nfe.Dest.IE = "81234507";
  nfe.Transp.Transporta.IE = "1012345689";
  // With the other two parties valid again, an empty emitter IE is the only alert, C17.
  nfe.Emit.IE = "";
  w.GerarXml();
  EXPECT_EQ(w.Gerador.ListaDeAlertas, (std::vector<std::string>{"C17"}));
  w.Gerador.ListaDeAlertas.clear();
  // A tax-office document skips the emitter check, so the same empty IE no longer raises an alert.
  nfe.Ide.procEmi = peAvulsaFisco;
  EXPECT_TRUE(w.GerarXml()) << w.Gerador.AlertasTexto();
}

TEST_F(NFeWriterTest, MunicipalityNamesFromLookupFile) {
  const std::string dir = ::testing::TempDir();
  {
    // The file name ends in 35, the state code of São Paulo, matching the key prefix seen above.
    // Each line holds a municipality code, a space and a name.
    std::ofstream f(dir + "MunIBGE-UF35.txt");
    // The name in the file carries an accent. The expected output has none.
    f << "3509502 CAMPINAS\n3550308 SÃO PAULO\n";
  }
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem();
  TNFeW w(nfe);
  w.Opcoes.NormatizarMunicipios = true;
  // The file name is appended directly to this path, relying on TempDir's trailing separator.
  w.Opcoes.PathArquivoMunicipios = dir;
  w.GerarXml();
  EXPECT_TRUE(Contem(w.Gerador.ArquivoFormatoXML, "<cMun>3550308</cMun><xMun>SAO PAULO</xMun>"));
  // Rio has no file: its name stays.
  EXPECT_TRUE(Contem(w.Gerador.ArquivoFormatoXML, "<xMun>RIO DE JANEIRO</xMun>"));
}

TEST_F(NFeWriterTest, PickUpDeliveryAndAuthorisedParties) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().Com([](TNFe& n) {
    n.Retirada.CNPJCPF = "123";  // not filled with zeros
    n.Retirada.xLgr = "RUA A";
    n.Retirada.nro = "1";
    n.Retirada.xBairro = "B";
    n.Retirada.cMun = test::kMunSaoPaulo;
    n.Retirada.xMun = "SAO PAULO";
    n.Retirada.UF = "SP";
    n.Entrega.xLgr = "   ";  // blank street: no group
    // Eleven authorised parties exceed the maximum of ten. All are still written, and one alert is
    // raised.
    for (int i = 0; i < 11; ++i) n.autXML.Add().CNPJCPF = test::kCPFConsumidor;
  });
  std::vector<std::string> alertas;
  const std::string xml = Gerar(nfe, &alertas);
  // nro "1" comes out as "001" because Gerar leaves the number adjustment option at its default.
  // The short CPF stays unpadded.
  EXPECT_TRUE(Contem(xml, "<retirada><CPF>123</CPF><xLgr>RUA A</xLgr><nro>001</nro><xBairro>B</xBairro>"
                          "<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF></retirada>"));
  EXPECT_FALSE(Contem(xml, "<entrega>"));
  EXPECT_EQ(Ocorrencias(xml, "<autXML><CPF>11144477735</CPF></autXML>"), 11);
  // Pick-up comes before authorised parties, which come before the first item.
  EXPECT_LT(Pos(xml, "</retirada>"), Pos(xml, "<autXML>"));
  EXPECT_LT(Pos(xml, "</autXML>"), Pos(xml, "<det nItem="));
  // This alert has an empty TAG and empty parentheses in place of a description.
  EXPECT_TRUE(Contem(Juntar(alertas),
                     "TAG: ID:G50/autXML() - Número de ocorrências maior que o máximo permitido - Máximo 10."))
      << Juntar(alertas);
}

// ---- totals, transport, billing, payment ----------------------------------------------

TEST_F(NFeWriterTest, TotalsByVersion) {
  TNFe nfe;
  // A 3.00 document with a service value and IRRF withholding. The expected output carries only
  // vServ inside ISSQNtot.
  NFeBuilder(nfe).NFe300().ComItem().Com([](TNFe& n) {
    n.Total.ISSQNtot.vServ = Currency(10.0);
    n.Total.ISSQNtot.cRegTrib = RTISSNenhum;
    n.Total.retTrib.vIRRF = Currency(2.5);
  });
  std::string xml = Gerar(nfe);
  // The single builder item yields a base of 100.00 and ICMS of 18.00.
  EXPECT_TRUE(Contem(xml, "<ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vBCST>0.00</vBCST>"));
  EXPECT_TRUE(Contem(xml, "<vNF>100.00</vNF></ICMSTot><ISSQNtot><vServ>10.00</vServ></ISSQNtot>"
                          "<retTrib><vIRRF>2.50</vIRRF></retTrib></total>"));

  // At 3.10 the competence date and tax regime are written too. RTISSMEI comes out as cRegTrib 5.
  nfe.infNFe.SetVersao(3.10);
  nfe.Total.ISSQNtot.dCompet = DateTime::Encode(2016, 5, 10);
  nfe.Total.ISSQNtot.cRegTrib = RTISSMEI;
  xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "<ISSQNtot><vServ>10.00</vServ><dCompet>2016-05-10</dCompet><cRegTrib>5</cRegTrib>"
                          "</ISSQNtot>"));
}

TEST_F(NFeWriterTest, TransportGroupsInLayoutOrder) {
  TNFe sem;
  NFeBuilder(sem).NFe310().ComItem();
  // With no transport data the group still appears, holding only modFrete 0.
  EXPECT_TRUE(Contem(Gerar(sem), "<transp><modFrete>0</modFrete></transp>"));

  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().ComTransporte().Com([](TNFe& n) {
    n.Transp.retTransp.vServ = Currency(50.0);
    // The dot is stripped when written: "5.352" becomes <CFOP>5352</CFOP>.
    n.Transp.retTransp.CFOP = "5.352";
    n.Transp.retTransp.cMunFG = test::kMunCuritiba;
    n.Transp.vagao = "VAG1";
  });
  const std::string xml = Gerar(nfe);
  // The expected string fixes the layout order: transporta, retTransp, veicTransp, reboque, vagao,
  // then vol with its lacres.
  EXPECT_TRUE(Contem(xml,
                     "<transp><modFrete>1</modFrete><transporta><CNPJ>61186680000174</CNPJ>"
                     "<xNome>TRANSPORTES CURITIBA LTDA</xNome><IE>1012345689</IE>"
                     "<xEnder>RUA XV DE NOVEMBRO 200</xEnder><xMun>CURITIBA</xMun><UF>PR</UF></transporta>"
                     "<retTransp><vServ>50.00</vServ><vBCRet>0.00</vBCRet><pICMSRet>0.00</pICMSRet>"
                     "<vICMSRet>0.00</vICMSRet><CFOP>5352</CFOP><cMunFG>4106902</cMunFG></retTransp>"
                     "<veicTransp><placa>ABC1234</placa><UF>PR</UF><RNTC>12345678</RNTC></veicTransp>"
                     "<reboque><placa>DEF5678</placa><UF>PR</UF></reboque><reboque><placa>GHI9012</placa>"
                     "<UF>PR</UF></reboque><vagao>VAG1</vagao>"
                     "<vol><qVol>10</qVol><esp>CAIXA</esp><marca>MARCA</marca><nVol>1</nVol><pesoL>12.500</pesoL>"
                     "<pesoB>13.250</pesoB><lacres><nLacre>L1A</nLacre></lacres><lacres><nLacre>L1B</nLacre>"
                     "</lacres></vol><vol>"))
      << xml;
}

TEST_F(NFeWriterTest, BillingWithInstalments) {
  TNFe nfe;
  // The builder gives a 300.00 invoice with three instalments of 100.00 each.
  NFeBuilder(nfe).NFe310().ComItem().ComCobranca();
  std::string xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "</transp><cobr><fat><nFat>FAT-4321</nFat><vOrig>300.00</vOrig><vLiq>300.00</vLiq></fat>"
                          "<dup><nDup>4321-1</nDup><dVenc>2016-06-10</dVenc><vDup>100.00</vDup></dup>"));
  EXPECT_EQ(Ocorrencias(xml, "<dup>"), 3);

  // Instalments alone: no fat group; more than 120 raise one alert.
  nfe.Cobr.Fat.nFat = "";
  nfe.Cobr.Fat.vOrig = nfe.Cobr.Fat.vLiq = Currency();
  // 3 builder instalments plus 118 added make 121, one over the limit of 120. This yields exactly
  // one alert.
  for (int i = 0; i < 118; ++i) nfe.Cobr.Dup.Add().vDup = Currency(1.0);
  std::vector<std::string> alertas;
  xml = Gerar(nfe, &alertas);
  EXPECT_TRUE(Contem(xml, "<cobr><dup>"));
  EXPECT_EQ(alertas, std::vector<std::string>{"TAG:<cobr> ID:Y07/dup(Numero do item) - Número de ocorrências "
                                              "maior que o máximo permitido - Máximo 120."});
}

TEST_F(NFeWriterTest, PaymentsOnlyForConsumerInvoiceFromVersion300) {
  const auto pagamentos = [](TNFe& n) {
    n.pag.Clear();
    auto& debito = n.pag.Add();  // no acquirer, integration not informed: no card group
    debito.tPag = fpCartaoDebito;
    debito.vPag = Currency(50.0);
    auto& credito = n.pag.Add();
    credito.tPag = fpCartaoCredito;
    credito.vPag = Currency(40.0);
    // The card group holds only tpIntegra.
    credito.tpIntegra = tiPagNaoIntegrado;  // integration alone: card without acquirer fields
    auto& cartao = n.pag.Add();
    cartao.tPag = fpCartaoCredito;
    cartao.vPag = Currency(10.0);
    cartao.CNPJ = test::kCNPJTransportadora;
    cartao.tBand = bcVisa;
    cartao.cAut = "A1";
  };
  TNFe nfce;
  // NFC-e 3.10 writes each payment in order. Debit comes out as tPag 04, credit as 03, and bcVisa
  // as tBand 01.
  NFeBuilder(nfce).NFCe310().ComItem().Com(pagamentos);
  const std::string xml = Gerar(nfce);
  EXPECT_TRUE(Contem(xml,
                     "</transp><pag><tPag>04</tPag><vPag>50.00</vPag></pag>"
                     "<pag><tPag>03</tPag><vPag>40.00</vPag><card><tpIntegra>2</tpIntegra></card></pag>"
                     "<pag><tPag>03</tPag><vPag>10.00</vPag><card><CNPJ>61186680000174</CNPJ><tBand>01</tBand>"
                     "<cAut>A1</cAut></card></pag>"))
      << xml;

  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().Com(pagamentos);
  // The same payments on an NF-e 3.10 produce no pag group.
  EXPECT_FALSE(Contem(Gerar(nfe), "<pag>"));

  // NFC-e below 3.00 produces no pag group either.
  nfce.infNFe.SetVersao(2.00);
  EXPECT_FALSE(Contem(Gerar(nfce), "<pag>"));
}

// ---- additional data and closing groups ------------------------------------------

TEST_F(NFeWriterTest, AdditionalInformationConditionsAndContent) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem();
  // With no additional data the infAdic group is left out entirely.
  EXPECT_FALSE(Contem(Gerar(nfe), "<infAdic>"));

  // A process reference alone brings the group. Its unset indProc is written as 0.
  nfe.InfAdic.procRef.Add().nProc = "P1";
  EXPECT_TRUE(Contem(Gerar(nfe), "<infAdic><procRef><nProc>P1</nProc><indProc>0</indProc></procRef></infAdic>"));

  TNFe completo;
  NFeBuilder(completo).NFe310().ComItem().ComInfAdic().Com([](TNFe& n) {
    n.InfAdic.obsCont.Items(0).xCampo = " Vendedor\"&";  // attribute text cannot break the markup
    n.InfAdic.obsFisco.Items(0).xCampo = " Regime ";     // obsFisco trims its attribute
  });
  const std::string xml = Gerar(completo);
  // obsCont keeps its leading space and escapes the quote and ampersand in the attribute. obsFisco
  // comes out trimmed.
  EXPECT_TRUE(Contem(xml,
                     "<infAdic><infAdFisco>INFORMACAO DE INTERESSE DO FISCO</infAdFisco>"
                     "<infCpl>PEDIDO 998 - ENTREGA EM HORARIO COMERCIAL</infCpl>"
                     "<obsCont xCampo=\" Vendedor&quot;&amp;\"><xTexto>JOAO</xTexto></obsCont>"
                     "<obsFisco xCampo=\"Regime\"><xTexto>ESPECIAL 12</xTexto></obsFisco>"
                     "<procRef><nProc>PROC-2016-001</nProc><indProc>1</indProc></procRef></infAdic>"))
      << xml;
  // Parsing the output confirms that the attribute escaping produced well-formed XML.
  EXPECT_TRUE(BemFormado(xml));
}

TEST_F(NFeWriterTest, ExportPurchaseAndSugarCaneByVersion) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().ComExportaCompraCana();
  std::string xml = Gerar(nfe);
  // At 3.10 exporta uses UFSaidaPais and adds xLocDespacho. Cane quantities are written with ten
  // decimals.
  EXPECT_TRUE(Contem(xml,
                     "<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>PORTO DE SANTOS</xLocExporta>"
                     "<xLocDespacho>RECINTO ALFANDEGADO</xLocDespacho></exporta>"
                     "<compra><xNEmp>2016NE000123</xNEmp><xPed>PED-77</xPed><xCont>CONTRATO 5/2016</xCont></compra>"
                     "<cana><safra>2015/2016</safra><ref>04/2016</ref>"
                     "<forDia dia=\"1\"><qtde>1500.5000000000</qtde></forDia>"))
      << xml;
  // The totals are consistent: qTotGer 14501.5 is 4501.5 plus 10000, and vLiqFor 8953.00 is
  // 9003.00 minus 50.00.
  EXPECT_TRUE(Contem(xml,
                     "<qTotMes>4501.5000000000</qTotMes><qTotAnt>10000.0000000000</qTotAnt>"
                     "<qTotGer>14501.5000000000</qTotGer><deduc><xDed>TAXA DE FRETE</xDed><vDed>50.00</vDed></deduc>"
                     "<vFor>9003.00</vFor><vTotDed>50.00</vTotDed><vLiqFor>8953.00</vLiqFor></cana></infNFe>"));

  // At 3.00 exporta falls back to UFEmbarq and xLocEmbarq, with no dispatch location.
  nfe.infNFe.SetVersao(3.00);
  xml = Gerar(nfe);
  EXPECT_TRUE(Contem(xml, "<exporta><UFEmbarq>SP</UFEmbarq><xLocEmbarq>PORTO DE SANTOS</xLocEmbarq></exporta>"));

  TNFe vazio;
  NFeBuilder(vazio).NFe310().ComItem();
  xml = Gerar(vazio);
  // Without the data, none of the three groups is written.
  EXPECT_FALSE(Contem(xml, "<exporta>"));
  EXPECT_FALSE(Contem(xml, "<compra>"));
  EXPECT_FALSE(Contem(xml, "<cana>"));
}

TEST_F(NFeWriterTest, SignatureElementByOptionAndStoredValues) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem();
  // Unsigned with the default option: no element.
  std::string xml = Gerar(nfe);
  EXPECT_FALSE(Contem(xml, "<Signature"));
  EXPECT_TRUE(Contem(xml, "</infNFe></NFe>"));
  // This option writes an empty signature skeleton for a document that is still unsigned.
  EXPECT_TRUE(Contem(Gerar(nfe, nullptr, taSomenteParaNaoAssinada), "</infNFe><Signature"));
  EXPECT_TRUE(Contem(Gerar(nfe, nullptr, taSempre), "</infNFe><Signature"));

  // Stored signature values mark the document as signed, which changes how each option behaves.
  nfe.signature.DigestValue = "DIGEST=";
  nfe.signature.SignatureValue = "SIGNATURE==";
  nfe.signature.X509Certificate = "CERT";
  xml = Gerar(nfe);
  // The URI written back to the model is the key without the "NFe" prefix. The Reference element
  // adds "#NFe" in front of it.
  const std::string chave = nfe.infNFe.ID.substr(3);
  EXPECT_EQ(nfe.signature.URI, chave);
  EXPECT_TRUE(Contem(xml, "<Reference URI=\"#NFe" + chave + "\">"));
  EXPECT_TRUE(Contem(xml, "<DigestValue>DIGEST=</DigestValue>"));
  EXPECT_TRUE(Contem(xml, "<X509Certificate>CERT</X509Certificate></X509Data></KeyInfo></Signature></NFe>"));
  // taNunca never writes the element. taSomenteParaNaoAssinada skips it now that the document is
  // signed.
  EXPECT_FALSE(Contem(Gerar(nfe, nullptr, taNunca), "<Signature"));
  EXPECT_FALSE(Contem(Gerar(nfe, nullptr, taSomenteParaNaoAssinada), "<Signature"));
}

TEST_F(NFeWriterTest, IndentedDocumentIsWellFormed) {
  TNFe nfe;
  NFeBuilder(nfe).NFe310().ComItem().ComTransporte().ComInfAdic();
  // A protocol number makes the writer wrap the output in nfeProc, so the NFe element gets
  // indented one level.
  nfe.procNFe.nProt = "135160000123456";
  TNFeW w(nfe);
  w.Opcoes.GerarTagAssinatura = taSempre;
  w.Gerador.Opcoes.IdentarXML = true;
  w.GerarXml();
  const std::string& xml = w.Gerador.ArquivoFormatoXML;
  EXPECT_TRUE(BemFormado(xml)) << xml;
  // Indented output uses CRLF line breaks and three spaces per level.
  EXPECT_TRUE(Contem(xml, "\r\n   <NFe xmlns="));
  // The indentation level is back at zero after generation, so a later run starts unindented.
  EXPECT_EQ(w.Gerador.Opcoes.NivelIdentacao, 0);
}

}  // namespace
}  // namespace orvik
