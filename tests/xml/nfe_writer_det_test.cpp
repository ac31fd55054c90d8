// Tests of the item part of the NF-e writer: the ICMS group of every CST and CSOSN,
// the other tax groups with their conditions, version and model differences, the
// product's special groups, the alerts of the item groups, and one NF-e 3.10 holding
// every item builder checked against the official schema.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe_fixtures.h"
#include "model/conversao.h"
#include "nfe_fixtures_itens.h"
#include "xml/nfe_writer.h"

namespace orvik {
namespace {

using test::PreencherItemSimples;

// Holds what one writer run produced, copied out of the writer's generator before the local writer
// in EscreverItens goes away.
struct Escrita {
  // Only the det elements, with no enclosing NFe or infNFe, so the prefix and ends_with checks
  // below see item text and nothing else.
  std::string xml;
  // Each alert is already formatted with the FormatoAlerta in force, so the tests compare whole
  // strings.
  std::vector<std::string> alertas;
};

// Writes the det groups only, with the version flag GerarXml would set.
Escrita EscreverItens(TNFe& nfe, const TNFeWOpcoes& opcoes = {}, std::string_view formatoAlerta = {}) {
  TNFeW w(nfe);
  w.Opcoes = opcoes;
  // An empty view keeps the writer's default format. That format gives "TAG:<path>
  // ID:<id>/<tag>(<description>) - <message>." with a closing period, as the CST 45 and 990-item
  // tests show.
  if (!formatoAlerta.empty()) w.Gerador.Opcoes.FormatoAlerta = formatoAlerta;
  // This flag is what makes rates four-decimal from 3.10 on: pICMS is written as 18.0000 in 3.10
  // and as 18.00 in 3.00 and 2.00.
  w.Usar_tcDe4 = w.Versao310OuMaior();
  // GerarDet writes only the item list. Grupo and Contem therefore never match text from ide, emit
  // or the totals.
  w.GerarDet();
  return {w.Gerador.ArquivoFormatoXML, w.Gerador.ListaDeAlertas};
}

// Sets only the three header fields the item writer looks at: the layout version, the model (the
// tests treat 65 as NFC-e) and the tax regime. The regime defaults to normal, which picks the CST
// groups rather than the CSOSN groups.
void Documento(TNFe& nfe, double versao, int modelo = 55, TCRT crt = crtRegimeNormal) {
  nfe.infNFe.SetVersao(versao);
  nfe.Ide.modelo = modelo;
  nfe.Emit.CRT = crt;
}

// Appends a fixture item worth 100.00. The returned reference is used right away, before any
// further Add.
TDetCollectionItem& Item(TNFe& nfe) {
  TDetCollectionItem& det = nfe.Det.Add();
  // Count() is read after Add, so it is this item's 1-based position; the first item is therefore
  // nItem="1" in alert paths.
  PreencherItemSimples(det, nfe.Det.Count(), Currency(100.0));
  return det;
}

// From the first "<tag>" (or "<tag ") to the last "</tag>", both included; "" when absent.
std::string Grupo(const std::string& xml, const std::string& tag) {
  // "<tag>" is tried first; "<tag " catches an opening tag that carries attributes, such as det.
  std::size_t ini = xml.find("<" + tag + ">");
  if (ini == std::string::npos) ini = xml.find("<" + tag + " ");
  // rfind takes the last closing tag, so a nested element of the same name is included. For CST 45
  // the span is <ICMS><ICMS>…</ICMS></ICMS>. With several items the span runs across all of them,
  // which is why the multi-item tests use Contem instead.
  const std::size_t fim = xml.rfind("</" + tag + ">");
  if (ini == std::string::npos || fim == std::string::npos) return {};
  // A closing tag "</tag>" is tag.size() + 3 characters long. For "IPI", "</IPI>" is 6 = 3 + 3, so
  // the substring ends just after it.
  return xml.substr(ini, fim + tag.size() + 3 - ini);
}

bool Contem(const std::string& xml, const std::string& parte) { return xml.find(parte) != std::string::npos; }

// The own-ICMS block as the fixture fills it: base 100.00 at 18% gives 18.00.
const std::string kProprio = "<modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>";
// The ST block: a 40% MVA on 100.00 gives a base of 140.00. That base at 18% is 25.20, and less
// the own 18.00 it leaves 7.20.
const std::string kST = "<modBCST>4</modBCST><pMVAST>40.0000</pMVAST><vBCST>140.00</vBCST>"
                        "<pICMSST>18.0000</pICMSST><vICMSST>7.20</vICMSST>";
// Same numbers as kST, but pMVAST has two decimals; the CST 90 and partition-90 groups write it
// this way in 3.10.
const std::string kSTpMVAST2 = "<modBCST>4</modBCST><pMVAST>40.00</pMVAST><vBCST>140.00</vBCST>"
                               "<pICMSST>18.0000</pICMSST><vICMSST>7.20</vICMSST>";
// Simples Nacional credit: 2.56% of 100.00 is 2.56.
const std::string kCreditoSN = "<pCredSN>2.5600</pCredSN><vCredICMSSN>2.56</vCredICMSSN>";

// Pairs one CST with the exact content expected inside the outer <ICMS> element.
struct CasoICMS {
  TCSTIcms cst;
  std::string interno;  // the inner group
};

// One 3.10 document per CST, each with a single item. Every case must give its exact group, raise
// no alert, leave the model's CST unchanged and give the same text on a second run.
TEST(NFeWriterDetICMS, EveryCSTWritesItsGroupIn310AndKeepsTheChosenCST) {
  // Several CSTs share one element: 41 and 50 write ICMS40 and keep their own CST text. Partition
  // 10 and 90 write ICMSPart with CST 10 or 90. Repasse 41 writes ICMSST. Other-UF and SN write a
  // bare inner ICMS.
  const std::vector<CasoICMS> casos = {
      {cst00, "<ICMS00><orig>0</orig><CST>00</CST>" + kProprio + "</ICMS00>"},
      {cst10, "<ICMS10><orig>0</orig><CST>10</CST>" + kProprio + kST + "</ICMS10>"},
      {cst20, "<ICMS20><orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>20.0000</pRedBC><vBC>80.00</vBC>"
              "<pICMS>18.0000</pICMS><vICMS>14.40</vICMS><vICMSDeson>3.60</vICMSDeson>"
              "<motDesICMS>9</motDesICMS></ICMS20>"},
      {cst30, "<ICMS30><orig>0</orig><CST>30</CST>" + kST + "</ICMS30>"},
      {cst40, "<ICMS40><orig>0</orig><CST>40</CST><vICMSDeson>18.00</vICMSDeson><motDesICMS>1</motDesICMS>"
              "</ICMS40>"},
      {cst41, "<ICMS40><orig>0</orig><CST>41</CST></ICMS40>"},
      {cst50, "<ICMS40><orig>0</orig><CST>50</CST></ICMS40>"},
      {cst51, "<ICMS51><orig>0</orig><CST>51</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS>"
              "<vICMSOp>18.00</vICMSOp><pDif>50.0000</pDif><vICMSDif>9.00</vICMSDif><vICMS>9.00</vICMS></ICMS51>"},
      {cst60, "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>100.00</vBCSTRet><vICMSSTRet>18.00</vICMSSTRet>"
              "</ICMS60>"},
      {cst70, "<ICMS70><orig>0</orig><CST>70</CST><modBC>3</modBC><pRedBC>20.0000</pRedBC><vBC>80.00</vBC>"
              "<pICMS>18.0000</pICMS><vICMS>14.40</vICMS>" + kST + "</ICMS70>"},
      {cst80, "<ICMS80><orig>0</orig><CST>80</CST></ICMS80>"},
      {cst81, "<ICMS81><orig>0</orig><CST>81</CST></ICMS81>"},
      {cst90, "<ICMS90><orig>0</orig><CST>90</CST>" + kProprio + kSTpMVAST2 + "</ICMS90>"},
      {cstPart10, "<ICMSPart><orig>0</orig><CST>10</CST>" + kProprio + kST +
                      "<pBCOp>100.0000</pBCOp><UFST>SP</UFST></ICMSPart>"},
      {cstPart90, "<ICMSPart><orig>0</orig><CST>90</CST>" + kProprio + kSTpMVAST2 +
                      "<pBCOp>100.0000</pBCOp><UFST>SP</UFST></ICMSPart>"},
      {cstRep41, "<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>100.00</vBCSTRet><vICMSSTRet>18.00</vICMSSTRet>"
                 "<vBCSTDest>100.00</vBCSTDest><vICMSSTDest>12.00</vICMSSTDest></ICMSST>"},
      {cstICMSOutraUF, "<ICMS><orig>0</orig><CST>90</CST></ICMS>"},
      {cstICMSSN, "<ICMS><orig>0</orig><CST>SN</CST></ICMS>"},
  };
  // A fresh TNFe per case, so items never pile up and Det[0] is always the case's item.
  for (const auto& caso : casos) {
    // The trace carries the CST code plus the first 12 characters of the expected group, so a
    // failure names its case.
    SCOPED_TRACE(EnumToCode(caso.cst) + " " + caso.interno.substr(0, 12));
    TNFe nfe;
    Documento(nfe, 3.10);
    test::ComICMS(Item(nfe), caso.cst);
    const Escrita e = EscreverItens(nfe);
    EXPECT_EQ(Grupo(e.xml, "ICMS"), "<ICMS>" + caso.interno + "</ICMS>");
    // gtest evaluates the streamed message only when the check fails, that is when the list is not
    // empty, so front() always has an element to return.
    EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
    // The partition and repasse choices stay in the model; a second run writes the same.
    EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CST, caso.cst);
    EXPECT_EQ(EscreverItens(nfe).xml, e.xml);
  }
}

// CST 45 has no inner group of its own. The writer falls back to a bare ICMS with an empty CST and
// one "no value" alert.
TEST(NFeWriterDetICMS, CST45HasAnEmptyCSTAndRaisesItsAlert) {
  TNFe nfe;
  Documento(nfe, 3.10);
  test::ComICMS(Item(nfe), cst45);
  const Escrita e = EscreverItens(nfe);
  // An outer ICMS wrapping an inner ICMS that holds only orig and an empty CST element.
  EXPECT_EQ(Grupo(e.xml, "ICMS"), "<ICMS><ICMS><orig>0</orig><CST/></ICMS></ICMS>");
  ASSERT_EQ(e.alertas.size(), 1u);
  // The path in the alert includes nItem="1" and the nested ICMS names. The text ends with the
  // default format's period.
  EXPECT_EQ(e.alertas[0], "TAG:<det nItem=\"1\"><imposto><ICMS><ICMS> ID:N12/CST(Código da situação tributária) - "
                          "Nenhum valor informado.");
}

// Simples Nacional regime: each CSOSN picks its own group, shares one with related codes, or falls
// back to a generic one.
TEST(NFeWriterDetICMS, EveryCSOSNWritesItsSimplesNacionalGroup) {
  struct CasoSN {
    TCSOSNIcms csosn;
    std::string interno;
  };
  // 103, 300 and 400 reuse ICMSSN102, and 203 reuses ICMSSN202, each keeping its own CSOSN text.
  // The empty CSOSN writes a generic ICMSSN with CSOSN 0.
  const std::vector<CasoSN> casos = {
      {csosn101, "<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN>" + kCreditoSN + "</ICMSSN101>"},
      {csosn102, "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>"},
      {csosn103, "<ICMSSN102><orig>0</orig><CSOSN>103</CSOSN></ICMSSN102>"},
      {csosn300, "<ICMSSN102><orig>0</orig><CSOSN>300</CSOSN></ICMSSN102>"},
      {csosn400, "<ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102>"},
      {csosn201, "<ICMSSN201><orig>0</orig><CSOSN>201</CSOSN>" + kST + kCreditoSN + "</ICMSSN201>"},
      {csosn202, "<ICMSSN202><orig>0</orig><CSOSN>202</CSOSN>" + kST + "</ICMSSN202>"},
      {csosn203, "<ICMSSN202><orig>0</orig><CSOSN>203</CSOSN>" + kST + "</ICMSSN202>"},
      {csosn500, "<ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>100.00</vBCSTRet>"
                 "<vICMSSTRet>18.00</vICMSSTRet></ICMSSN500>"},
      {csosn900, "<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN>" + kProprio + kST + kCreditoSN + "</ICMSSN900>"},
      {csosnVazio, "<ICMSSN><orig>0</orig><CSOSN>0</CSOSN></ICMSSN>"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(EnumToCode(caso.csosn));
    TNFe nfe;
    // crtSimplesNacional is what makes the writer read CSOSN instead of CST.
    Documento(nfe, 3.10, 55, crtSimplesNacional);
    test::ComCSOSN(Item(nfe), caso.csosn);
    const Escrita e = EscreverItens(nfe);
    EXPECT_EQ(Grupo(e.xml, "ICMS"), "<ICMS>" + caso.interno + "</ICMS>");
    EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
  }
}

// Two items in one document. CSOSN 500 with both retained-ST values zeroed drops that pair. CSOSN
// 900 with every ICMS field reset keeps only orig and CSOSN.
TEST(NFeWriterDetICMS, OptionalBlocksAreLeftOutWithoutValues) {
  TNFe nfe;
  Documento(nfe, 3.10, 55, crtSimplesNacional);
  test::ComCSOSN(Item(nfe), csosn500);
  nfe.Det[0].Imposto.ICMS.vBCSTRet = Currency();
  nfe.Det[0].Imposto.ICMS.vICMSSTRet = Currency();
  test::ComCSOSN(Item(nfe), csosn900);
  // Assign(TICMS()) copies a default ICMS over the fixture's, clearing every value; CSOSN is set
  // again on the next line.
  nfe.Det[1].Imposto.ICMS.Assign(TICMS());
  nfe.Det[1].Imposto.ICMS.CSOSN = csosn900;
  const Escrita e = EscreverItens(nfe);
  // Both items sit in one text, so Contem is used; Grupo would span from the first item's ICMS to
  // the second's.
  EXPECT_TRUE(Contem(e.xml, "<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN></ICMSSN500></ICMS>"));
  EXPECT_TRUE(Contem(e.xml, "<ICMS><ICMSSN900><orig>0</orig><CSOSN>900</CSOSN></ICMSSN900></ICMS>"));

  // Regular regime: CST 40 in 3.10 without relief and vICMS writes orig and CST only; the
  // excess-revenue regime uses the CST groups.
  TNFe normal;
  Documento(normal, 3.10, 55, crtSimplesExcessoReceita);
  test::ComICMS(Item(normal), cst40);
  normal.Det[0].Imposto.ICMS.vICMSDeson = Currency();
  test::ComICMS(Item(normal), cst90);
  normal.Det[1].Imposto.ICMS.Assign(TICMS());
  normal.Det[1].Imposto.ICMS.CST = cst90;
  const Escrita n = EscreverItens(normal);
  EXPECT_TRUE(Contem(n.xml, "<ICMS><ICMS40><orig>0</orig><CST>40</CST></ICMS40></ICMS>"));
  EXPECT_TRUE(Contem(n.xml, "<ICMS><ICMS90><orig>0</orig><CST>90</CST></ICMS90></ICMS>"));
}

// Compares the ICMS output of one item across layout versions 2.00, 3.00 and 3.10.
TEST(NFeWriterDetICMS, VersionsChangeRatesAndReliefFields) {
  // Builds a one-item document for the version and CST, runs the optional tweak on its ICMS, and
  // returns the ICMS group text. A default std::function is empty, so no tweak runs.
  auto icms = [](double versao, TCSTIcms cst, const std::function<void(TICMS&)>& ajuste = {}) {
    TNFe nfe;
    Documento(nfe, versao);
    test::ComICMS(Item(nfe), cst);
    if (ajuste) ajuste(nfe.Det[0].Imposto.ICMS);
    return Grupo(EscreverItens(nfe).xml, "ICMS");
  };
  // Relief of 5.00 with reason mdiOutros. The 3.10 CST 90 case shows this reason written as 9.
  const auto comDesoneracao = [](TICMS& i) {
    i.vICMSDeson = Currency(5.0);
    i.motDesICMS = mdiOutros;
  };
  // Rates: four decimals in 3.10, two before.
  EXPECT_TRUE(Contem(icms(3.10, cst00), "<pICMS>18.0000</pICMS>"));
  EXPECT_TRUE(Contem(icms(3.00, cst00), "<pICMS>18.00</pICMS>"));
  // In 2.00, as in 3.00, every rate has two decimals, and the ST fields follow the own vICMS
  // directly.
  EXPECT_TRUE(Contem(icms(2.00, cst10), "<pICMS>18.00</pICMS><vICMS>18.00</vICMS><modBCST>4</modBCST>"
                                        "<pMVAST>40.00</pMVAST><vBCST>140.00</vBCST><pICMSST>18.00</pICMSST>"));
  // pRedBC of the partition group for CST 10 keeps two decimals.
  EXPECT_TRUE(Contem(icms(3.10, cstPart10, [](TICMS& i) { i.pRedBC = Currency(20.0); }),
                     "<vBC>100.00</vBC><pRedBC>20.00</pRedBC><pICMS>18.0000</pICMS>"));
  // Relief pair: CST 20, 30, 40 and 90 from 3.10; CST 70 from 3.00.
  EXPECT_TRUE(Contem(icms(3.10, cst20), "<vICMSDeson>3.60</vICMSDeson><motDesICMS>9</motDesICMS>"));
  // In 3.00 CST 20 writes no relief pair, even though the fixture's 3.10 output carries 3.60.
  EXPECT_FALSE(Contem(icms(3.00, cst20), "vICMSDeson"));
  EXPECT_TRUE(Contem(icms(3.10, cst30, comDesoneracao), "<vICMSST>7.20</vICMSST><vICMSDeson>5.00</vICMSDeson>"));
  EXPECT_TRUE(Contem(icms(3.10, cst90, comDesoneracao), "<vICMSDeson>5.00</vICMSDeson><motDesICMS>9</motDesICMS>"));
  EXPECT_TRUE(Contem(icms(3.00, cst70, comDesoneracao), "<vICMSST>7.20</vICMSST><vICMSDeson>5.00</vICMSDeson>"));
  // 2.00 leaves out the relief pair for CST 70 even when values are set.
  EXPECT_FALSE(Contem(icms(2.00, cst70, comDesoneracao), "vICMSDeson"));
  // The partition group never writes relief, even in 3.10 with values set.
  EXPECT_FALSE(Contem(icms(3.10, cstPart90, comDesoneracao), "vICMSDeson"));
  // CST 40 before 3.10: vICMS and, when above zero, the reason as N28.
  EXPECT_EQ(icms(3.00, cst40, [](TICMS& i) { i.vICMS = Currency(10.0); }),
            "<ICMS><ICMS40><orig>0</orig><CST>40</CST><vICMS>10.00</vICMS><motDesICMS>1</motDesICMS></ICMS40></ICMS>");
  // CST 51: vICMS is required when a rate is set, optional otherwise.
  EXPECT_EQ(icms(3.10, cst51, [](TICMS& i) { i.Assign(TICMS()); i.CST = cst51; }),
            "<ICMS><ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC></ICMS51></ICMS>");
  // With the fixture's 18% rate, a zero vICMS is still written as 0.00. In the case above, with
  // every field reset and no rate, vICMS is left out and modBC writes its default 0.
  EXPECT_TRUE(Contem(icms(3.10, cst51, [](TICMS& i) { i.vICMS = Currency(); }), "<vICMS>0.00</vICMS>"));
}

// ---------------------------------------------------------------------------
// Product
// ---------------------------------------------------------------------------

TEST(NFeWriterDetProd, ProductFieldsInLayoutOrder) {
  // Checks the whole prod group field by field, including how the writer normalises punctuated
  // codes.
  TNFe nfe;
  Documento(nfe, 3.10);
  TDetCollectionItem& det = Item(nfe);
  // The det attribute takes Prod.nItem, not the item's position, so this single item is written as
  // nItem="7".
  det.Prod.nItem = 7;
  det.Prod.NVE.Add().NVE = "AA0001";
  // Dots are stripped from codes: "28.038.00" becomes 2803800, "5.102" becomes 5102 and "000.010"
  // becomes 000010.
  det.Prod.CEST = "28.038.00";
  det.Prod.EXTIPI = "01";
  det.Prod.CFOP = "5.102";
  // vUnCom is written with ten decimals; the fixture's vUnTrib of 100 appears as 100.0000000000.
  det.Prod.vUnCom = 33.3333333333;
  det.Prod.vFrete = Currency(1.5);
  det.Prod.vDesc = Currency(2.0);
  det.Prod.xPed = "PED-1";
  det.Prod.nItemPed = "000.010";
  det.Prod.nFCI = "B01F70AF-10BF-4B1F-848C-65FF57F616FE";
  det.infAdProd = "LOTE 5";
  const Escrita e = EscreverItens(nfe);
  // Everything before <imposto> must be exactly the det opening plus prod, so prod is the first
  // child of det.
  EXPECT_EQ(e.xml.substr(0, e.xml.find("<imposto>")),
            "<det nItem=\"7\"><prod><cProd>P1</cProd><cEAN/><xProd>PRODUTO DE TESTE 1</xProd><NCM>22030000</NCM>"
            "<NVE>AA0001</NVE><CEST>2803800</CEST><EXTIPI>01</EXTIPI><CFOP>5102</CFOP><uCom>UN</uCom>"
            "<qCom>1.0000</qCom><vUnCom>33.3333333333</vUnCom><vProd>100.00</vProd><cEANTrib/><uTrib>UN</uTrib>"
            "<qTrib>1.0000</qTrib><vUnTrib>100.0000000000</vUnTrib><vFrete>1.50</vFrete><vDesc>2.00</vDesc>"
            "<indTot>1</indTot><xPed>PED-1</xPed><nItemPed>000010</nItemPed>"
            "<nFCI>B01F70AF-10BF-4B1F-848C-65FF57F616FE</nFCI></prod>");
  // infAdProd comes after imposto as the last child of det.
  EXPECT_TRUE(e.xml.ends_with("</imposto><infAdProd>LOTE 5</infAdProd></det>"));
  EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
}

// For each model, two items under homologation. Only NFC-e replaces xProd, and only the first
// item's; the second item keeps its own description either way.
TEST(NFeWriterDetProd, HomologationTextReplacesOnlyTheFirstNFCeDescription) {
  const std::string kHomologacao = "<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>";
  for (int modelo : {55, 65}) {
    TNFe nfe;
    Documento(nfe, 3.10, modelo);
    nfe.Ide.tpAmb = taHomologacao;
    Item(nfe);
    Item(nfe);
    const Escrita e = EscreverItens(nfe);
    // Streams the model so a failure says which one it was.
    EXPECT_EQ(Contem(e.xml, kHomologacao), modelo == 65) << modelo;
    EXPECT_EQ(Contem(e.xml, "<xProd>PRODUTO DE TESTE 1</xProd>"), modelo == 55);
    EXPECT_TRUE(Contem(e.xml, "<xProd>PRODUTO DE TESTE 2</xProd>"));
  }
  // Production keeps every description.
  TNFe producao;
  // tpAmb is left unset here, and the test expects that default not to replace any description.
  Documento(producao, 3.10, 65);
  Item(producao);
  EXPECT_TRUE(Contem(EscreverItens(producao).xml, "<xProd>PRODUTO DE TESTE 1</xProd>"));
}

// An empty CFOP is still written as an empty element and raises two alerts, the invalid one first.
TEST(NFeWriterDetProd, EmptyCFOPIsWrittenEmptyWithBothAlerts) {
  TNFe nfe;
  Documento(nfe, 3.10);
  Item(nfe).Prod.CFOP = "";
  // This format has no description and no closing period, and the expected strings match it
  // exactly.
  const Escrita e = EscreverItens(nfe, {}, "%ID%/%TAG% - %MSG%");
  EXPECT_TRUE(Contem(e.xml, "<CFOP/>"));
  EXPECT_EQ(e.alertas,
            (std::vector<std::string>{"I08/CFOP - Conteúdo inválido", "I08/CFOP - Nenhum valor informado"}));
}

// Import declaration: which fields are written depends on the layout version and on the transport
// mode.
TEST(NFeWriterDetProd, ImportDeclarationByVersionAndTransport) {
  // One item built from the import fixture, with the first DI's transport mode and AFRMM value
  // replaced.
  auto di = [](double versao, TTipoViaTransp via, Currency vAFRMM) {
    TNFe nfe;
    Documento(nfe, versao);
    TDetCollectionItem& det = Item(nfe);
    test::ComImportacao(det);
    det.Prod.DI[0].tpViaTransp = via;
    det.Prod.DI[0].vAFRMM = vAFRMM;
    return EscreverItens(nfe);
  };
  // Sea transport writes vAFRMM even when it is zero.
  const Escrita maritima = di(3.10, tvMaritima, Currency());
  // The DI number and drawback come from the fixture helpers, so they pass the writer's checks and
  // no alert is raised.
  const std::string numero = test::NumeroDIValido();
  const std::string drawback = test::DrawbackValido();
  EXPECT_EQ(Grupo(maritima.xml, "DI"),
            "<DI><nDI>" + numero + "</nDI><dDI>2016-05-02</dDI><xLocDesemb>PORTO DE SANTOS</xLocDesemb>"
            "<UFDesemb>SP</UFDesemb><dDesemb>2016-05-04</dDesemb><tpViaTransp>1</tpViaTransp>"
            "<vAFRMM>0.00</vAFRMM><tpIntermedio>1</tpIntermedio><cExportador>EXP-0001</cExportador>"
            "<adi><nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic><cFabricante>FABRICANTE 1</cFabricante></adi>"
            "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic><cFabricante>FABRICANTE 2</cFabricante>"
            "<vDescDI>5.00</vDescDI><nDraw>" + drawback + "</nDraw></adi></DI>");
  EXPECT_TRUE(maritima.alertas.empty()) << maritima.alertas.front();
  // The item has CFOP 3102: the import tax follows ICMS.
  EXPECT_TRUE(Contem(maritima.xml, "</ICMS><II><vBC>100.00</vBC><vDespAdu>10.00</vDespAdu><vII>12.00</vII>"
                                   "<vIOF>0.38</vIOF></II><PIS>"));

  // Air transport with a zero AFRMM leaves vAFRMM out; with 3.00 it is written, and air is coded
  // as 4.
  EXPECT_FALSE(Contem(di(3.10, tvAerea, Currency()).xml, "vAFRMM"));
  EXPECT_TRUE(Contem(di(3.10, tvAerea, Currency(3.0)).xml, "<tpViaTransp>4</tpViaTransp><vAFRMM>3.00</vAFRMM>"));
  // 3.00 already writes tpViaTransp (10 for the fictitious entry/exit mode) and tpIntermedio.
  EXPECT_TRUE(Contem(di(3.00, tvEntradaSaidaFicta, Currency()).xml, "<tpViaTransp>10</tpViaTransp><tpIntermedio>"));
  // 2.00 writes none of tpViaTransp, vAFRMM or tpIntermedio, so dDesemb is followed directly by
  // cExportador.
  EXPECT_TRUE(Contem(di(2.00, tvMaritima, Currency(3.0)).xml,
                     "<dDesemb>2016-05-04</dDesemb><cExportador>EXP-0001</cExportador>"));
}

// An item with a CFOP starting with 3 gets an II group even when all its values are zero. The
// second item keeps the fixture's CFOP and gets none.
TEST(NFeWriterDetProd, ImportTaxForCFOP3WithoutValues) {
  TNFe nfe;
  Documento(nfe, 3.10);
  Item(nfe).Prod.CFOP = "3102";
  Item(nfe);
  const Escrita e = EscreverItens(nfe);
  EXPECT_TRUE(Contem(e.xml, "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>"));
  // find and rfind agreeing means "<II>" occurs exactly once.
  EXPECT_EQ(e.xml.find("<II>"), e.xml.rfind("<II>"));  // not for the CFOP 5102 item
}

// The first export entry has a registration number and key, so it writes exportInd. The second has
// only a drawback and writes nDraw alone.
TEST(NFeWriterDetProd, ExportWritesExportIndOnlyWithRegistrationOrKey) {
  TNFe nfe;
  Documento(nfe, 3.10);
  test::ComExportacao(Item(nfe));
  const Escrita e = EscreverItens(nfe);
  const std::string drawback = test::DrawbackValido();
  EXPECT_TRUE(Contem(e.xml, "<indTot>1</indTot><detExport><nDraw>" + drawback + "</nDraw><exportInd><nRE>" +
                                test::NumeroREValido() + "</nRE><chNFe>" + test::ChaveNFeValida() +
                                "</chNFe><qExport>1.0000</qExport></exportInd></detExport><detExport><nDraw>" +
                                drawback + "</nDraw></detExport></prod>"));
  EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
}

// Three fuel items. The first is complete. The second has its optional parts emptied. The third
// has cProdANP 0 and gets no comb group at all.
TEST(NFeWriterDetProd, FuelLeavesOutZeroTemperatureQuantityAndCIDE) {
  TNFe nfe;
  Documento(nfe, 3.10);
  test::ComCombustivel(Item(nfe));
  TDetCollectionItem& semValores = Item(nfe);
  test::ComCombustivel(semValores);
  // A zero qTemp, a default CIDE, a blank CODIF and nBico 0 each drop their element or subgroup.
  // The second comb keeps only cProdANP and UFCons.
  semValores.Prod.comb.qTemp = Currency();
  semValores.Prod.comb.CIDE.Assign(TCIDE());
  semValores.Prod.comb.CODIF = " ";
  semValores.Prod.comb.encerrante.nBico = 0;
  TDetCollectionItem& semComb = Item(nfe);
  // Setting UFcons alone does not bring the group back while cProdANP is 0.
  semComb.Prod.comb.UFcons = "SP";  // cProdANP 0: no group
  const Escrita e = EscreverItens(nfe);
  EXPECT_TRUE(Contem(e.xml, "<comb><cProdANP>320102001</cProdANP><CODIF>123456789</CODIF><qTemp>40.0000</qTemp>"
                            "<UFCons>SP</UFCons><CIDE><qBCProd>40.0000</qBCProd><vAliqProd>0.1000</vAliqProd>"
                            "<vCIDE>4.00</vCIDE></CIDE><encerrante><nBico>1</nBico><nBomba>2</nBomba>"
                            "<nTanque>3</nTanque><vEncIni>1000.000</vEncIni><vEncFin>1040.000</vEncFin>"
                            "</encerrante></comb>"));
  EXPECT_TRUE(Contem(e.xml, "<comb><cProdANP>320102001</cProdANP><UFCons>SP</UFCons></comb>"));
  // The search starts at item 3's det tag, so the comb groups of items 1 and 2 are not counted.
  EXPECT_EQ(e.xml.find("<comb>", e.xml.find("<det nItem=\"3\"")), std::string::npos);
  EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
}

// One item with a vehicle, medicine and weapon: the test expects them in the order veicProd, med,
// arma, with no alerts.
TEST(NFeWriterDetProd, SpecialGroupsFollowTheOrderGroup) {
  TNFe nfe;
  Documento(nfe, 3.10);
  TDetCollectionItem& det = Item(nfe);
  test::ComVeiculo(det);
  test::ComMedicamentos(det);
  test::ComArmas(det);
  // nRECOPI is emptied; the test expects no alert from the RECOPI check.
  det.Prod.nRECOPI = "";
  const Escrita e = EscreverItens(nfe);
  const std::size_t veic = e.xml.find("<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi>");
  const std::size_t med = e.xml.find("<med><nLote>LOTE1</nLote><qLote>10.500</qLote><dFab>2016-01-01</dFab>");
  const std::size_t arma = e.xml.find("<arma><tpArma>0</tpArma><nSerie>SER1</nSerie>");
  ASSERT_NE(veic, std::string::npos);
  ASSERT_NE(med, std::string::npos);
  ASSERT_NE(arma, std::string::npos);
  // Compares positions in the text, so the writer's order of special groups is checked, not just
  // their presence.
  EXPECT_LT(veic, med);
  EXPECT_LT(med, arma);
  EXPECT_TRUE(Contem(e.xml, "<lota>5</lota><tpRest>0</tpRest></veicProd>"));
  EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
}

TEST(NFeWriterDetProd, ChecksRaiseTheirAlerts) {
  // A single change to an otherwise valid item, and the one alert it must raise.
  struct Caso {
    std::function<void(TDetCollectionItem&)> ajuste;
    std::string alerta;
  };
  const std::vector<Caso> casos = {
      {[](TDetCollectionItem& d) { test::ComImportacao(d); d.Prod.DI[0].nDi = "123"; },
       "I19/nDI(Numero do Documento de Importação DI/DSI/DA) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { test::ComImportacao(d); d.Prod.DI[0].UFDesemb = "XX"; },
       "I22/UFDesemb(Sigla da UF onde ocorreu o Desembaraço Aduaneiro) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { test::ComImportacao(d); d.Prod.DI[0].UFTerceiro = "ZZ"; },
       "I23e/UFTerceiro(Sigla da UF) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { test::ComImportacao(d); d.Prod.DI[0].adi[1].nDraw = "123456789"; },
       "I29a/nDraw(Número do Drawback) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { test::ComExportacao(d); d.Prod.detExport[0].nRE = "991234567001"; },
       "I53/nRE(Número do Registro de Exportação) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) {
         test::ComExportacao(d);
         // Flips the key's last character between '0' and '1'. The last digit of an NF-e access
         // key is its check digit, so the key becomes invalid.
         d.Prod.detExport[0].chNFe.back() = d.Prod.detExport[0].chNFe.back() == '0' ? '1' : '0';
       },
       "I54/chNFe(Chave de acesso das NF-e referenciadas) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { test::ComCombustivel(d); d.Prod.comb.UFcons = "XX"; },
       "L120/UFcons(Sigla da UF de consumo) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) { d.Prod.nRECOPI = "12345678901234567890"; },
       "L109/nRECOPI(Número do RECOPI) - Conteúdo inválido"},
      {[](TDetCollectionItem& d) {
         // Nine NVE entries, one more than the maximum of 8 named in the alert.
         for (int i = 0; i < 9; ++i) d.Prod.NVE.Add().NVE = "AA0001";
       },
       "I05a/NVE(Numero do item) - Número de ocorrências maior que o máximo permitido - Máximo 8"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.alerta);
    TNFe nfe;
    Documento(nfe, 3.10);
    caso.ajuste(Item(nfe));
    // Each change must raise exactly its one alert and no other.
    EXPECT_EQ(EscreverItens(nfe, {}, "%ID%/%TAG%(%DESCRICAO%) - %MSG%").alertas,
              std::vector<std::string>{caso.alerta});
  }
}

// 991 items: one above the limit, yet every item is still written.
TEST(NFeWriterDetProd, MoreThan990ItemsRaiseOneAlertAndAllAreWritten) {
  TNFe nfe;
  Documento(nfe, 3.10);
  for (int i = 0; i < 991; ++i) Item(nfe);
  const Escrita e = EscreverItens(nfe);
  EXPECT_TRUE(Contem(e.xml, "<det nItem=\"991\">"));
  // The limit alert concerns the item list as a whole, so its TAG path is empty.
  EXPECT_EQ(e.alertas, std::vector<std::string>{"TAG: ID:H02/nItem(Numero do item) - Número de ocorrências maior "
                                                "que o máximo permitido - Máximo 990."});
  // A format with only %DESCRICAO% and %MSG% gives "Numero do item" and no closing period.
  const Escrita campo = EscreverItens(nfe, {}, "Campo:%DESCRICAO% - %MSG%");
  EXPECT_EQ(campo.alertas,
            std::vector<std::string>{
                "Campo:Numero do item - Número de ocorrências maior que o máximo permitido - Máximo 990"});
}

// ---------------------------------------------------------------------------
// IPI, PIS, COFINS, ISSQN, ICMSUFDest, impostoDevol
// ---------------------------------------------------------------------------

TEST(NFeWriterDetImposto, IPIGroupsAndConditions) {
  // A named case: model, the option for non-taxed IPI, the item change, and the expected prefix of
  // the IPI group.
  struct Caso {
    const char* nome;
    int modelo;
    bool gerarNaoTributado;
    std::function<void(TDetCollectionItem&)> ajuste;
    std::string ipi;  // "" when no IPI group
  };
  // Turning the option off drops only the non-taxed group, not the taxed one. NFC-e writes no IPI
  // at all. CST 00 writes a group only once cEnq is set, and then with zero values. clEnq,
  // CNPJProd, cSelo and qSelo come before cEnq.
  const std::vector<Caso> casos = {
      {"taxed by rate", 55, true, test::ComIPITributado,
       "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.0000</pIPI><vIPI>10.00</vIPI>"
       "</IPITrib></IPI>"},
      {"taxed by unit", 55, true, test::ComIPIPorUnidade,
       "<IPI><cEnq>999</cEnq><IPITrib><CST>99</CST><qUnid>1.0000</qUnid><vUnid>2.5000</vUnid><vIPI>2.50</vIPI>"
       "</IPITrib></IPI>"},
      {"not taxed", 55, true, test::ComIPINaoTributado,
       "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"},
      {"not taxed, option off", 55, false, test::ComIPINaoTributado, ""},
      {"taxed, option off", 55, false, test::ComIPITributado, "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST>"},
      {"NFC-e", 65, true, test::ComIPITributado, ""},
      {"CST 00 without values", 55, true, [](TDetCollectionItem&) {}, ""},
      {"CST 00 with cEnq", 55, true, [](TDetCollectionItem& d) { d.Imposto.IPI.cEnq = "301"; },
       "<IPI><cEnq>301</cEnq><IPITrib><CST>00</CST><vBC>0.00</vBC><pIPI>0.0000</pIPI><vIPI>0.00</vIPI>"
       "</IPITrib></IPI>"},
      {"seal and producer", 55, true,
       [](TDetCollectionItem& d) {
         test::ComIPITributado(d);
         d.Imposto.IPI.clEnq = "ABCDE";
         d.Imposto.IPI.CNPJProd = test::kCNPJDestinatario;
         d.Imposto.IPI.cSelo = "SELO1";
         d.Imposto.IPI.qSelo = 3;
       },
       "<IPI><clEnq>ABCDE</clEnq><CNPJProd>11444777000161</CNPJProd><cSelo>SELO1</cSelo><qSelo>3</qSelo>"
       "<cEnq>999</cEnq><IPITrib>"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TNFe nfe;
    Documento(nfe, 3.10, caso.modelo);
    TDetCollectionItem& det = Item(nfe);
    caso.ajuste(det);
    TNFeWOpcoes opcoes;
    // GerarTagIPIparaNaoTributado decides whether a non-taxed IPI group is written.
    opcoes.GerarTagIPIparaNaoTributado = caso.gerarNaoTributado;
    const std::string ipi = Grupo(EscreverItens(nfe, opcoes).xml, "IPI");
    // An empty expectation means there must be no IPI element at all. Otherwise only the prefix is
    // compared, so long groups can be cut short in the table.
    if (caso.ipi.empty())
      EXPECT_EQ(ipi, "");
    else
      EXPECT_EQ(ipi.substr(0, caso.ipi.size()), caso.ipi);
  }
}

// Item 1 is non-taxed with CST 52. Item 2 fills both the rate form and the unit form of the taxed
// IPI.
TEST(NFeWriterDetImposto, IPIFillsEmptyEnquadramentoAndWarnsOnMixedBases) {
  TNFe nfe;
  Documento(nfe, 3.10);
  TDetCollectionItem& det = Item(nfe);
  test::ComIPINaoTributado(det);
  det.Imposto.IPI.CST = ipi52;
  TDetCollectionItem& misto = Item(nfe);
  test::ComIPITributado(misto);
  misto.Imposto.IPI.qUnid = Currency(1.0);
  misto.Imposto.IPI.vUnid = Currency(2.5);
  const Escrita e = EscreverItens(nfe);
  // The writer stores "999" in the model's own cEnq, not just in the output.
  EXPECT_EQ(det.Imposto.IPI.cEnq, "999");
  EXPECT_TRUE(Contem(e.xml, "<IPI><cEnq>999</cEnq><IPINT><CST>52</CST></IPINT></IPI>"));
  // With both forms set, the unit form is written but vIPI keeps the rate-based 10.00, and one
  // alert names item 2.
  EXPECT_TRUE(Contem(e.xml, "<IPITrib><CST>50</CST><qUnid>1.0000</qUnid><vUnid>2.5000</vUnid><vIPI>10.00</vIPI>"));
  EXPECT_EQ(e.alertas, std::vector<std::string>{
                           "TAG:<det nItem=\"2\"><imposto><IPI> ID:O07/IPITrib(IPI Tributável) - As TAG <vBC> e "
                           "<pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>."});
}

// PIS and COFINS CST pairs, checked from the first <PIS> to </imposto>.
TEST(NFeWriterDetImposto, PISAndCOFINSGroupsByCST) {
  struct Caso {
    TCstPis pis;
    TCstCofins cofins;
    std::function<void(TDetCollectionItem&)> ajuste;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {pis01, cof01, test::ComPISCOFINSAliquota,
       "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISAliq></PIS>"
       "<COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
       "</COFINSAliq></COFINS>"},
      {pis03, cof03, test::ComPISCOFINSQuantidade,
       "<PIS><PISQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>5.00</vPIS>"
       "</PISQtde></PIS><COFINS><COFINSQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>1.2000</vAliqProd>"
       "<vCOFINS>12.00</vCOFINS></COFINSQtde></COFINS>"},
      {pis06, cof09, {}, "<PIS><PISNT><CST>06</CST></PISNT></PIS><COFINS><COFINSNT><CST>09</CST></COFINSNT></COFINS>"},
      {pis99, cof49, test::ComPISCOFINSAliquota,
       "<PIS><PISOutr><CST>99</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISOutr></PIS>"
       "<COFINS><COFINSOutr><CST>49</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
       "</COFINSOutr></COFINS>"},
      {pis50, cof98, test::ComPISCOFINSQuantidade,
       "<PIS><PISOutr><CST>50</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>5.00</vPIS>"
       "</PISOutr></PIS><COFINS><COFINSOutr><CST>98</CST><qBCProd>10.0000</qBCProd>"
       "<vAliqProd>1.2000</vAliqProd><vCOFINS>12.00</vCOFINS></COFINSOutr></COFINS>"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.esperado.substr(0, 20));
    TNFe nfe;
    Documento(nfe, 3.10);
    TDetCollectionItem& det = Item(nfe);
    if (caso.ajuste) caso.ajuste(det);
    // The CSTs are set after the fixture change, so the case's CST wins over whatever the fixture
    // set.
    det.Imposto.PIS.CST = caso.pis;
    det.Imposto.COFINS.CST = caso.cofins;
    const Escrita e = EscreverItens(nfe);
    // These items have no ST or ICMSUFDest, so PIS and COFINS are the last groups inside imposto.
    const std::size_t ini = e.xml.find("<PIS>");
    const std::size_t fim = e.xml.find("</imposto>");
    ASSERT_NE(ini, std::string::npos);
    EXPECT_EQ(e.xml.substr(ini, fim - ini), caso.esperado);
    EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
  }
}

TEST(NFeWriterDetImposto, NFCeLeavesOutPISAndCOFINSWithoutValues) {
  // Resets PIS and COFINS to defaults with only a CST, then returns the text between </ICMS> and
  // </imposto>; 7 is the length of "</ICMS>".
  auto grupos = [](int modelo, TCstPis pis, TCstCofins cofins) {
    TNFe nfe;
    Documento(nfe, 3.10, modelo);
    TDetCollectionItem& det = Item(nfe);
    det.Imposto.PIS.Assign(TPIS());
    det.Imposto.PIS.CST = pis;
    det.Imposto.COFINS.Assign(TCOFINS());
    det.Imposto.COFINS.CST = cofins;
    const std::string xml = EscreverItens(nfe).xml;
    return xml.substr(xml.find("</ICMS>") + 7, xml.find("</imposto>") - xml.find("</ICMS>") - 7);
  };
  // NFC-e with CST 01 and no values writes neither group, while model 55 writes both with zeros.
  EXPECT_EQ(grupos(65, pis01, cof01), "");
  EXPECT_EQ(grupos(55, pis01, cof01),
            "<PIS><PISAliq><CST>01</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISAliq></PIS>"
            "<COFINS><COFINSAliq><CST>01</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS>"
            "</COFINSAliq></COFINS>");
  // NFC-e always writes the non-taxed groups, since they carry no values.
  EXPECT_EQ(grupos(65, pis07, cof04),
            "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS>");
  // In NFC-e without values, CST 49 still writes its Outr group with zeros and CST 99 writes
  // nothing; this holds for both PIS and COFINS.
  EXPECT_EQ(grupos(65, pis49, cof99),
            "<PIS><PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS>");
  EXPECT_EQ(grupos(65, pis99, cof49),
            "<COFINS><COFINSOutr><CST>49</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS>"
            "</COFINSOutr></COFINS>");
}

// Uses 3.00, so rates here have two decimals. Each of the four groups mixes the rate form with the
// quantity form.
TEST(NFeWriterDetImposto, MixedBasesRaiseTheirAlertsAndSTWritesBothGroups) {
  TNFe nfe;
  Documento(nfe, 3.00);
  TDetCollectionItem& det = Item(nfe);
  test::ComPISCOFINSAliquota(det);
  det.Imposto.PIS.CST = pis99;
  // The rate form comes from the fixture; adding qBCProd to PIS and vAliqProd to COFINS makes each
  // group mixed.
  det.Imposto.PIS.qBCProd = Currency(10.0);
  det.Imposto.COFINS.CST = cof99;
  det.Imposto.COFINS.vAliqProd = Currency(1.0);
  test::ComPISCOFINSST(det);
  // In the ST groups, PISST gets both quantity fields and COFINSST only qBCProd.
  det.Imposto.PISST.qBCProd = Currency(2.0);
  det.Imposto.PISST.vAliqProd = Currency(0.5);
  det.Imposto.COFINSST.qBCProd = Currency(2.0);
  const Escrita e = EscreverItens(nfe, {}, "%ID%/%TAG%(%DESCRICAO%) - %MSG%");
  const std::string kPIS = "não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>";
  // The four alerts come in the writing order PIS, PISST, COFINS, COFINSST.
  EXPECT_EQ(e.alertas, (std::vector<std::string>{
                           "Q05/PISOutr(Grupo PIS outras operações) - As TAG <vBC> e <pPIS> " + kPIS,
                           "R01/PISST(Grupo PIS outras operações) - As TAG <vBC> e <pPIS> " + kPIS,
                           "S05/COFINSOutr(Grupo PIS outras operações) - As TAG <vBC> e <pCOFINS> " + kPIS,
                           "T01/COFINSST(Grupo de COFINS Substituição Tributária) - As TAG <vBC> e <pCOFINS> " +
                               kPIS}));
  // Outr groups fall to the quantity form; ST groups write both forms (rates in two decimals in 3.00).
  EXPECT_TRUE(Contem(e.xml, "<PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.0000</vAliqProd>"));
  // PISST is written twice, once in each form. vPIS is 1.65 in both copies.
  EXPECT_TRUE(Contem(e.xml, "</PIS><PISST><vBC>100.00</vBC><pPIS>1.65</pPIS><vPIS>1.65</vPIS></PISST>"
                            "<PISST><qBCProd>2.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>1.65</vPIS></PISST>"
                            "<COFINS>"));
  EXPECT_TRUE(Contem(e.xml, "</COFINS><COFINSST><vBC>100.00</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>7.60</vCOFINS>"
                            "</COFINSST><COFINSST><qBCProd>2.0000</qBCProd><vAliqProd>0.0000</vAliqProd>"
                            "<vCOFINS>7.60</vCOFINS></COFINSST></imposto>"));
}

// Service item with ISSQN: the fields written and the accepted code format of cListServ change by
// version.
TEST(NFeWriterDetImposto, ServiceItemISSQNByVersion) {
  struct Caso {
    double versao;
    std::string cListServ;
    std::string esperado;  // from "<imposto>" to "<PIS>"
  };
  // 3.10 takes "01.01" and adds vDeducao through indIncentivo. 3.00 takes "0101" and writes IPI
  // before ISSQN. 2.00 takes "101" and adds cSitTrib.
  const std::vector<Caso> casos = {
      {3.10, "01.01",
       "<imposto><ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
       "<cListServ>01.01</cListServ><vDeducao>1.00</vDeducao><indISS>1</indISS><cServico>0101</cServico>"
       "<cMun>3550308</cMun><cPais>1058</cPais><indIncentivo>2</indIncentivo></ISSQN><PIS>"},
      {3.00, "0101",
       "<imposto><IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI><vIPI>10.00</vIPI>"
       "</IPITrib></IPI><ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
       "<cListServ>0101</cListServ></ISSQN><PIS>"},
      {2.00, "101",
       "<imposto><ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
       "<cListServ>101</cListServ><cSitTrib>N</cSitTrib></ISSQN><PIS>"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.versao);
    TNFe nfe;
    Documento(nfe, caso.versao);
    TDetCollectionItem& det = Item(nfe);
    test::ComServicoISSQN(det);
    det.Imposto.ISSQN.cListServ = caso.cListServ;
    if (caso.versao < 3.10) test::ComIPITributado(det);  // written from 3.00 only
    TNFeWOpcoes opcoes;
    // With the list check on, each case's code must be valid for its version, since no alert is
    // allowed.
    opcoes.ValidarListaServicos = true;
    const Escrita e = EscreverItens(nfe, opcoes);
    const std::size_t ini = e.xml.find("<imposto>");
    // 5 is the length of "<PIS>", so the slice ends just after it.
    EXPECT_EQ(e.xml.substr(ini, e.xml.find("<PIS>") + 5 - ini), caso.esperado);
    EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
  }
}

TEST(NFeWriterDetImposto, ServiceListCodeCheckAndServiceRecognition) {
  TNFeWOpcoes validar;
  validar.ValidarListaServicos = true;
  TNFe nfe;
  Documento(nfe, 3.10);
  test::ComServicoISSQN(Item(nfe));
  // "99.99" is not an accepted code, and with the check on it raises a U06 alert.
  nfe.Det[0].Imposto.ISSQN.cListServ = "99.99";
  EXPECT_EQ(EscreverItens(nfe, validar, "%ID%/%TAG% - %MSG%").alertas,
            std::vector<std::string>{"U06/cListServ - Conteúdo inválido"});
  EXPECT_TRUE(EscreverItens(nfe, {}).alertas.empty());  // the check is optional

  // In 3.10 a service-list code alone makes a service item; before, cSitTrib decides.
  TNFe antigo;
  Documento(antigo, 3.00);
  test::ComServicoISSQN(Item(antigo));
  // In 3.00 an empty cSitTrib plus CST 41 makes the item an ICMS item, even though its
  // service-list code is filled.
  antigo.Det[0].Imposto.ISSQN.cSitTrib = ISSQNcSitTribVazio;
  antigo.Det[0].Imposto.ICMS.CST = cst41;
  const std::string xml = EscreverItens(antigo).xml;
  EXPECT_TRUE(Contem(xml, "<imposto><ICMS><ICMS40>"));
  EXPECT_FALSE(Contem(xml, "<ISSQN>"));
}

// Item 1 has PIS/COFINS ST and ICMSUFDest. Item 2 has ICMSUFDest with a zero partition share.
TEST(NFeWriterDetImposto, ICMSUFDestAfterCOFINSSTOnlyWithSharePercentage) {
  TNFe nfe;
  Documento(nfe, 3.10);
  TDetCollectionItem& det = Item(nfe);
  test::ComPISCOFINSST(det);
  test::ComICMSUFDest(det);
  TDetCollectionItem& semPartilha = Item(nfe);
  test::ComICMSUFDest(semPartilha);
  // A zero pICMSInterPart drops the whole ICMSUFDest group for item 2.
  semPartilha.Imposto.ICMSUFDest.pICMSInterPart = Currency();
  const Escrita e = EscreverItens(nfe);
  // The numbers agree: the FCP of 2% on 100.00 is 2.00. The rate gap of 18% minus 12% is 6.00,
  // split 40% to the destination (2.40) and 60% to the sender (3.60). Note that pICMSInter has two
  // decimals.
  EXPECT_TRUE(Contem(e.xml, "</COFINSST><ICMSUFDest><vBCUFDest>100.00</vBCUFDest><pFCPUFDest>2.0000</pFCPUFDest>"
                            "<pICMSUFDest>18.0000</pICMSUFDest><pICMSInter>12.00</pICMSInter>"
                            "<pICMSInterPart>40.0000</pICMSInterPart><vFCPUFDest>2.00</vFCPUFDest>"
                            "<vICMSUFDest>2.40</vICMSUFDest><vICMSUFRemet>3.60</vICMSUFRemet></ICMSUFDest>"
                            "</imposto></det><det nItem=\"2\">"));
  // Only item 1 writes an ICMSUFDest group.
  EXPECT_EQ(e.xml.find("<ICMSUFDest>"), e.xml.rfind("<ICMSUFDest>"));
}

TEST(NFeWriterDetImposto, ReturnedGoodsGroupAfterTaxes) {
  TNFe nfe;
  Documento(nfe, 3.10);
  TDetCollectionItem& det = Item(nfe);
  det.pDevol = Currency(100.0);
  det.vIPIDevol = Currency(10.0);
  det.infAdProd = "DEVOLUCAO";
  // vIPIDevol without pDevol writes no impostoDevol group.
  Item(nfe).vIPIDevol = Currency(5.0);  // no pDevol: no group
  const Escrita e = EscreverItens(nfe);
  // impostoDevol sits between imposto and infAdProd.
  EXPECT_TRUE(Contem(e.xml, "</imposto><impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>10.00</vIPIDevol>"
                            "</IPI></impostoDevol><infAdProd>DEVOLUCAO</infAdProd></det>"));
  EXPECT_EQ(e.xml.find("<impostoDevol>"), e.xml.rfind("<impostoDevol>"));
  EXPECT_TRUE(e.alertas.empty()) << e.alertas.front();
}

// ---------------------------------------------------------------------------
// Schema
// ---------------------------------------------------------------------------

struct XmlDocFree {
  // Deleters for std::unique_ptr. unique_ptr never calls a deleter on null, so a failed libxml2
  // call can be wrapped without a check.
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
struct XmlSchemaFree {
  void operator()(xmlSchema* s) const noexcept { xmlSchemaFree(s); }
};
struct XmlSchemaParserFree {
  void operator()(xmlSchemaParserCtxt* c) const noexcept { xmlSchemaFreeParserCtxt(c); }
};
struct XmlSchemaValidFree {
  void operator()(xmlSchemaValidCtxt* c) const noexcept { xmlSchemaFreeValidCtxt(c); }
};

// libxml2 structured-error callback. dados is the vector given at registration; each error becomes
// "line N: message".
void ColetarErro(void* dados, xmlErrorPtr erro) {
  // A null message is recorded as "?", and the trailing newlines libxml2 adds are stripped.
  std::string msg = erro->message ? erro->message : "?";
  while (!msg.empty() && msg.back() == '\n') msg.pop_back();
  static_cast<std::vector<std::string>*>(dados)->push_back("line " + std::to_string(erro->line) + ": " + msg);
}

// Every error of xml against nfe_v3.10.xsd; empty when it validates.
std::vector<std::string> ErrosNFe310(const std::string& xml) {
  // The schema is loaded and parsed again on each call, from a directory fixed at compile time.
  const std::string xsd = std::string(EMISSOR_SCHEMA_DIR) + "/nfe_v3.10.xsd";
  std::unique_ptr<xmlSchemaParserCtxt, XmlSchemaParserFree> parser(xmlSchemaNewParserCtxt(xsd.c_str()));
  // The schema is parsed only if the parser context was created. Either failure leaves the pointer
  // null.
  std::unique_ptr<xmlSchema, XmlSchemaFree> schema(parser ? xmlSchemaParse(parser.get()) : nullptr);
  // A missing schema returns a non-empty list, so the callers count it as a failure.
  if (!schema) return {"schema not loaded: " + xsd};
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, XML_PARSE_NONET));
  if (!doc) return {"not well-formed"};
  std::vector<std::string> erros;
  std::unique_ptr<xmlSchemaValidCtxt, XmlSchemaValidFree> valid(xmlSchemaNewValidCtxt(schema.get()));
  // Every validation error is routed into erros through ColetarErro.
  xmlSchemaSetValidStructuredErrors(valid.get(), &ColetarErro, &erros);
  // A non-zero result with no collected message still adds "invalid", so a rejected document never
  // returns an empty list.
  if (xmlSchemaValidateDoc(valid.get(), doc.get()) != 0 && erros.empty()) erros.push_back("invalid");
  return erros;
}

// Joins the lines, each ending with a newline, for failure messages.
std::string Linhas(const std::vector<std::string>& linhas) {
  std::string r;
  for (const auto& l : linhas) r += l + "\n";
  return r;
}

// Builds one full 3.10 NF-e, with an item for each CST and each item builder, and validates the
// whole of it against the schema.
TEST(NFeWriterDetSchema, OneNFe310WithEveryItemBuilderValidates) {
  TNFe nfe;
  test::NFeBuilder b(nfe);
  b.NFe310();
  // One item per CST of the 3.10 layout, each set by ComICMS.
  for (TCSTIcms cst : test::CSTsLayout310())
    b.ComItem(Currency(100.0), [cst](TDetCollectionItem& d) { test::ComICMS(d, cst); });
  using Ajuste = void (*)(TDetCollectionItem&);
  for (Ajuste ajuste : {test::ComImportacao, test::ComExportacao, test::ComVeiculo, test::ComMedicamentos,
                        test::ComArmas, test::ComCombustivel, test::ComServicoISSQN, test::ComIPITributado,
                        test::ComIPIPorUnidade, test::ComIPINaoTributado, test::ComPISCOFINSAliquota,
                        test::ComPISCOFINSQuantidade, test::ComPISCOFINSST, test::ComICMSUFDest})
    b.ComItem(Currency(100.0), ajuste);
  // The last item combines a taxed IPI with a returned-goods group and its own infAdProd.
  b.ComItem(Currency(100.0), [](TDetCollectionItem& d) {
    test::ComIPITributado(d);
    d.pDevol = Currency(50.0);
    d.vIPIDevol = Currency(5.0);
    d.infAdProd = "DEVOLUCAO PARCIAL";
  });

  TNFeW w(nfe);
  w.Opcoes.GerarTagAssinatura = taSempre;
  // GerarXml writes the whole document; on failure the alerts are printed one per line.
  EXPECT_TRUE(w.GerarXml()) << Linhas(w.Gerador.ListaDeAlertas);
  const std::string& xml = w.Gerador.ArquivoFormatoXML;
  const auto erros = ErrosNFe310(xml);
  // On failure the schema errors are printed, followed by the full XML.
  EXPECT_TRUE(erros.empty()) << Linhas(erros) << xml;
  // The check is not vacuous: a group out of order is rejected.
  std::string trocado = xml;
  // A zero-length replace inserts text. The last item sets infAdProd, so find succeeds. The copy
  // lands before the first infAdProd, and the test expects the schema to reject the result.
  trocado.replace(trocado.find("<infAdProd>"), 0, "<impostoDevol><pDevol>1.00</pDevol><IPI><vIPIDevol>0.00"
                                                  "</vIPIDevol></IPI></impostoDevol>");
  EXPECT_FALSE(ErrosNFe310(trocado).empty());
  // Item 29 must exist: the 14 builder items and the return item follow the CST items, so the last
  // items were written too.
  EXPECT_TRUE(Contem(xml, "<det nItem=\"29\">"));
  EXPECT_TRUE(Contem(xml, "<impostoDevol>"));
}

}  // namespace
}  // namespace orvik
