// Document model: constructor defaults, version text, fuel description, deep copy (Assign
// and the compiler's copy and move), collection access and the assignment error between groups.
#include "model/nfe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "model/errors.h"

namespace orvik {
namespace {

// Groups, items and their collections are values; the bases stay non-copyable, and so does a
// collection of items that are not values (the engine's document entries).
struct EngineEntry : TCollectionItem {};
// The document, an item and the item collection must be copyable, because the copy and move ways
// in kCopyWays construct and assign TNFe directly; a failure here stops the build rather than a
// test.
static_assert(std::is_copy_constructible_v<TNFe> && std::is_copy_assignable_v<TNFe>);
static_assert(std::is_copy_constructible_v<TDetCollectionItem> && std::is_copy_constructible_v<TDetCollection>);
// The bases TPersistent and TCollectionItem refuse copy construction and copy assignment, so
// copying has to go through a concrete group or item class, or through Assign.
static_assert(!std::is_copy_constructible_v<TPersistent> && !std::is_copy_assignable_v<TPersistent>);
static_assert(!std::is_copy_constructible_v<TCollectionItem> && !std::is_copy_assignable_v<TCollectionItem>);
// EngineEntry adds nothing to TCollectionItem, so it keeps the base's non-copyability; a
// TOwnedCollection is copyable only when its item type is, as TDetCollection shows above.
static_assert(!std::is_copy_constructible_v<TOwnedCollection<EngineEntry>>);
static_assert(!std::is_copy_assignable_v<TOwnedCollection<EngineEntry>>);

// ---- Builders ------------------------------------------------------------------

void FillItem(TDetCollectionItem& det, int n) {
  // The suffix makes every string differ between items, so a copy that put item 2's data into slot
  // 1 fails in ExpectItem.
  const std::string sn = std::to_string(n);
  TProd& p = det.Prod;
  p.nItem = n;
  p.cProd = "P" + sn;
  p.xProd = "Produto " + sn;
  p.CFOP = "5102";
  // Values scale with n: n = 2 gives qCom 3.0 and vProd 20.5. vUnCom and vUnTrib are plain doubles
  // with ten decimals, and ExpectItem compares them exactly, so a copy that passed them through
  // Currency's four decimals would be caught.
  p.qCom = Currency(1.5 * n);
  p.vUnCom = 0.1234567891 * n;
  p.vProd = Currency(10.25 * n);
  p.vUnTrib = 3.3333333333;
  // These are non-default codes (a fresh item has itSomaTotalNFe, oeNacional, cst00, csosnVazio),
  // so a copy that left the defaults in place is caught.
  p.IndTot = itNaoSomaTotalNFe;
  p.CEST = "01003" + sn;
  // NVE and DI are collections inside the item, and DI's adi is one level deeper, so copying has
  // to recurse through two levels of ownership.
  p.NVE.Add().NVE = "AA000" + sn;
  auto& di = p.DI.Add();
  di.nDi = "DI" + sn;
  di.tpViaTransp = tvAerea;
  di.cExportador = "EXP" + sn;
  // The two adi entries set different fields, so ExpectItem checks their order as well as their
  // content.
  di.adi.Add().nAdicao = n;
  di.adi.Add().cFabricante = "FAB" + sn;
  p.detExport.Add().qExport = Currency(2.0);
  p.veicProd.tpComb = "02";
  p.veicProd.tpRest = n;
  p.med.Add().vPMC = Currency(9.99);
  p.arma.Add().tpArma = taUsoRestrito;
  p.comb.cProdANP = 210203001;
  p.comb.CIDE.vCIDE = Currency(0.5);
  p.comb.ICMSCons.UFcons = "SP";
  p.comb.encerrante.vEncFin = Currency(1000.0 + n);

  // Every tax group gets at least one field away from its default, so a group skipped by the copy
  // shows up.
  TImposto& t = det.Imposto;
  t.vTotTrib = Currency(1.11 * n);
  t.ICMS.orig = oeEstrangeiraImportacaoDireta;
  t.ICMS.CST = cst60;
  t.ICMS.CSOSN = csosn500;
  t.ICMS.UFST = "RS";
  t.ICMS.vICMSDif = Currency(0.01 * n);
  t.IPI.cEnq = "999";
  t.IPI.CST = ipi50;
  t.IPI.vIPI = Currency(2.5);
  t.II.vIOF = Currency(0.3);
  t.PIS.CST = pis99;
  t.PIS.vAliqProd = Currency(0.65);
  t.PISST.vPIS = Currency(0.7);
  t.COFINS.CST = cof99;
  t.COFINS.qBCProd = Currency(3.0);
  t.COFINSST.vCOFINS = Currency(0.8);
  t.ISSQN.cListServ = "14.01";
  t.ISSQN.indIncentivo = iiNao;
  t.ICMSUFDest.vICMSUFRemet = Currency(4.4);
  det.vIPIDevol = Currency(0.9);
  det.infAdProd = "Obs " + sn;
}

// Mirrors FillItem for the same n but checks only a subset of the fields; each ASSERT on a count
// returns from this helper before Items(0) could throw EListError on an empty collection.
void ExpectItem(const TDetCollectionItem& det, int n) {
  // ExpectDocument calls this three times, so the trace says which item failed.
  SCOPED_TRACE("item " + std::to_string(n));
  const std::string sn = std::to_string(n);
  const TProd& p = det.Prod;
  EXPECT_EQ(p.nItem, n);
  EXPECT_EQ(p.cProd, "P" + sn);
  EXPECT_EQ(p.xProd, "Produto " + sn);
  EXPECT_EQ(p.qCom, Currency(1.5 * n));
  // Both sides evaluate the same expression 0.1234567891 * n, so exact equality holds unless the
  // stored double changed.
  EXPECT_EQ(p.vUnCom, 0.1234567891 * n);
  EXPECT_EQ(p.vUnTrib, 3.3333333333);
  EXPECT_EQ(p.IndTot, itNaoSomaTotalNFe);
  EXPECT_EQ(p.CEST, "01003" + sn);
  ASSERT_EQ(p.NVE.Count(), 1);
  EXPECT_EQ(p.NVE.Items(0).NVE, "AA000" + sn);
  ASSERT_EQ(p.DI.Count(), 1);
  EXPECT_EQ(p.DI.Items(0).tpViaTransp, tvAerea);
  EXPECT_EQ(p.DI.Items(0).cExportador, "EXP" + sn);
  ASSERT_EQ(p.DI.Items(0).adi.Count(), 2);
  EXPECT_EQ(p.DI.Items(0).adi.Items(0).nAdicao, n);
  EXPECT_EQ(p.DI.Items(0).adi.Items(1).cFabricante, "FAB" + sn);
  ASSERT_EQ(p.detExport.Count(), 1);
  EXPECT_EQ(p.veicProd.tpRest, n);
  ASSERT_EQ(p.med.Count(), 1);
  EXPECT_EQ(p.med.Items(0).vPMC, Currency(9.99));
  ASSERT_EQ(p.arma.Count(), 1);
  EXPECT_EQ(p.arma.Items(0).tpArma, taUsoRestrito);
  EXPECT_EQ(p.comb.ICMSCons.UFcons, "SP");
  EXPECT_EQ(p.comb.encerrante.vEncFin, Currency(1000.0 + n));

  const TImposto& t = det.Imposto;
  EXPECT_EQ(t.vTotTrib, Currency(1.11 * n));
  EXPECT_EQ(t.ICMS.orig, oeEstrangeiraImportacaoDireta);
  EXPECT_EQ(t.ICMS.CST, cst60);
  EXPECT_EQ(t.ICMS.CSOSN, csosn500);
  EXPECT_EQ(t.ICMS.UFST, "RS");
  EXPECT_EQ(t.ICMS.vICMSDif, Currency(0.01 * n));
  EXPECT_EQ(t.IPI.cEnq, "999");
  EXPECT_EQ(t.IPI.vIPI, Currency(2.5));
  EXPECT_EQ(t.II.vIOF, Currency(0.3));
  EXPECT_EQ(t.PIS.vAliqProd, Currency(0.65));
  EXPECT_EQ(t.PISST.vPIS, Currency(0.7));
  EXPECT_EQ(t.COFINS.qBCProd, Currency(3.0));
  EXPECT_EQ(t.COFINSST.vCOFINS, Currency(0.8));
  EXPECT_EQ(t.ISSQN.cListServ, "14.01");
  EXPECT_EQ(t.ISSQN.indIncentivo, iiNao);
  EXPECT_EQ(t.ICMSUFDest.vICMSUFRemet, Currency(4.4));
  EXPECT_EQ(det.vIPIDevol, Currency(0.9));
  EXPECT_EQ(det.infAdProd, "Obs " + sn);
}

// Monthly sugar-cane totals that a rounding copy would change.
constexpr double kQTotMes = 1234.56789012345;
// 0.1 + 0.2 is not exactly 0.3 as a double, and 1e-9 is below Currency's step of 0.0001, so
// rounding through Currency would change the first and turn the second into zero.
constexpr double kQTotAnt = 0.1 + 0.2;
constexpr double kQTotGer = 1e-9;

// A document with a little of every group: three items with taxes, two references,
// one volume with two seals, two payments.
void FillDocument(TNFe& nfe) {
  nfe.infNFe.ID = "NFe35160912345678000190550010000000011000000010";
  // A non-default version, so that ExpectDocument's "versao=\"3.10\"" catches a copy that fell
  // back to the unset 2.00.
  nfe.infNFe.SetVersao(3.10);
  nfe.Ide.cNF = 12345678;
  nfe.Ide.natOp = "VENDA";
  nfe.Ide.modelo = 65;
  nfe.Ide.dEmi = DateTime::Encode(2016, 9, 22, 10, 30);
  nfe.Ide.tpNF = tnSaida;
  nfe.Ide.tpEmis = teOffLine;
  nfe.Ide.tpAmb = taHomologacao;
  nfe.Ide.xJust = "Sem rede";
  // The first reference sets refNFe; the second sets three nested subgroups at once, so a single
  // collection item carries several groups through the copy.
  auto& r1 = nfe.Ide.NFref.Add();
  r1.refNFe = "35160912345678000190550010000000021000000020";
  auto& r2 = nfe.Ide.NFref.Add();
  r2.RefNF.nNF = 77;
  r2.RefNFP.modelo = "04";
  r2.RefECF.nCOO = "000123";
  nfe.Emit.CNPJCPF = "12345678000190";
  nfe.Emit.EnderEmit.xLgr = "Rua A";
  nfe.Emit.EnderEmit.fone = "1133334444";
  nfe.Emit.CRT = crtSimplesNacional;
  nfe.Avulsa.dPag = DateTime::Encode(2016, 9, 23);
  nfe.Dest.xNome = "Cliente";
  nfe.Dest.EnderDest.CEP = 1310100;
  nfe.Dest.indIEDest = inNaoContribuinte;
  nfe.Dest.Email = "c@example.com";
  nfe.Retirada.UF = "SP";
  nfe.Entrega.UF = "RJ";
  nfe.autXML.Add().CNPJCPF = "11111111000191";
  // Add returns a reference to the new stored item, which is filled in place; the items are
  // numbered 1 to 3 in order.
  for (int n = 1; n <= 3; ++n) FillItem(nfe.Det.Add(), n);
  // 61.5 is the sum of the two payments (20.0 + 41.5) and matches Fat.vLiq; the model stores it as
  // given.
  nfe.Total.ICMSTot.vNF = Currency(61.5);
  nfe.Total.ICMSTot.vTotTrib = Currency(6.66);
  nfe.Total.ISSQNtot.cRegTrib = RTISSMEEPP;
  nfe.Total.retTrib.vRetPrev = Currency(1.0);
  nfe.Transp.modFrete = mfSemFrete;
  nfe.Transp.Transporta.UF = "MG";
  nfe.Transp.retTransp.cMunFG = 3550308;
  nfe.Transp.veicTransp.RNTC = "RNTC1";
  nfe.Transp.Reboque.Add().placa = "ABC1234";
  // One volume with two seals puts a collection inside a collection item of Transp.
  auto& vol = nfe.Transp.Vol.Add();
  vol.qVol = 2;
  vol.pesoB = Currency(12.345);
  vol.Lacres.Add().nLacre = "L1";
  vol.Lacres.Add().nLacre = "L2";
  nfe.Transp.balsa = "B1";
  nfe.Cobr.Fat.vLiq = Currency(61.5);
  nfe.Cobr.Dup.Add().dVenc = DateTime::Encode(2016, 10, 22);
  auto& pg1 = nfe.pag.Add();
  pg1.tPag = fpDinheiro;
  pg1.vPag = Currency(20.0);
  auto& pg2 = nfe.pag.Add();
  pg2.tPag = fpCartaoCredito;
  pg2.vPag = Currency(41.5);
  pg2.tBand = bcMasterCard;
  pg2.cAut = "AUT9";
  nfe.InfAdic.infCpl = "Complementar";
  nfe.InfAdic.obsCont.Add().xTexto = "Cont";
  nfe.InfAdic.obsFisco.Add().xCampo = "Fisco";
  nfe.InfAdic.procRef.Add().indProc = ipJusticaFederal;
  nfe.exporta.xLocDespacho = "Santos";
  nfe.compra.xCont = "CT-1";
  nfe.cana.safra = "2016/2017";
  nfe.cana.fordia.Add().qtde = Currency(3.5);
  nfe.cana.qTotMes = kQTotMes;
  nfe.cana.qTotAnt = kQTotAnt;
  nfe.cana.qTotGer = kQTotGer;
  nfe.cana.deduc.Add().vDed = Currency(0.25);
  nfe.cana.vLiqFor = Currency(100.0);
  nfe.infNFeSupl.qrCode = "https://qr?chNFe=1";
  nfe.signature.URI = "35160912345678000190550010000000011000000010";
  // DigestValue is left empty here, while WithLeftovers sets it to "old"; the copy test expects it
  // empty, so the copy must overwrite it with the source's empty value.
  nfe.signature.X509Certificate = "MIIC";
  // The protocol fields travel with the document, so the copy has to carry them too.
  nfe.procNFe.nProt = "135160000000001";
  nfe.procNFe.cStat = 100;
  nfe.procNFe.tpAmb = taHomologacao;
  nfe.procNFe.XML_prot = "<protNFe/>";
}

// Checks a subset of what FillDocument sets, plus constructor defaults it never touches (cPais
// 1058, xPais "BRASIL"), so a copy must carry untouched defaults as well as filled fields.
void ExpectDocument(const TNFe& nfe) {
  EXPECT_EQ(nfe.infNFe.ID, "NFe35160912345678000190550010000000011000000010");
  EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"3.10\"");
  EXPECT_EQ(nfe.Ide.cNF, 12345678);
  EXPECT_EQ(nfe.Ide.natOp, "VENDA");
  EXPECT_EQ(nfe.Ide.dEmi, DateTime::Encode(2016, 9, 22, 10, 30));
  EXPECT_EQ(nfe.Ide.tpEmis, teOffLine);
  EXPECT_EQ(nfe.Ide.xJust, "Sem rede");
  ASSERT_EQ(nfe.Ide.NFref.Count(), 2);
  EXPECT_EQ(nfe.Ide.NFref.Items(0).refNFe, "35160912345678000190550010000000021000000020");
  EXPECT_EQ(nfe.Ide.NFref.Items(1).RefNF.nNF, 77);
  EXPECT_EQ(nfe.Ide.NFref.Items(1).RefNFP.modelo, "04");
  EXPECT_EQ(nfe.Ide.NFref.Items(1).RefECF.nCOO, "000123");
  EXPECT_EQ(nfe.Emit.EnderEmit.xLgr, "Rua A");
  EXPECT_EQ(nfe.Emit.EnderEmit.fone, "1133334444");
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Emit.CRT, crtSimplesNacional);
  EXPECT_EQ(nfe.Avulsa.dPag, DateTime::Encode(2016, 9, 23));
  EXPECT_EQ(nfe.Dest.EnderDest.CEP, 1310100);
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
  EXPECT_EQ(nfe.Dest.Email, "c@example.com");
  EXPECT_EQ(nfe.Retirada.UF, "SP");
  EXPECT_EQ(nfe.Entrega.UF, "RJ");
  ASSERT_EQ(nfe.autXML.Count(), 1);
  ASSERT_EQ(nfe.Det.Count(), 3);
  // Item n sits at index n - 1, which checks that the three items keep their order.
  for (int n = 1; n <= 3; ++n) ExpectItem(nfe.Det.Items(n - 1), n);
  EXPECT_EQ(nfe.Total.ICMSTot.vTotTrib, Currency(6.66));
  EXPECT_EQ(nfe.Total.ISSQNtot.cRegTrib, RTISSMEEPP);
  EXPECT_EQ(nfe.Total.retTrib.vRetPrev, Currency(1.0));
  EXPECT_EQ(nfe.Transp.modFrete, mfSemFrete);
  EXPECT_EQ(nfe.Transp.retTransp.cMunFG, 3550308);
  EXPECT_EQ(nfe.Transp.veicTransp.RNTC, "RNTC1");
  ASSERT_EQ(nfe.Transp.Reboque.Count(), 1);
  ASSERT_EQ(nfe.Transp.Vol.Count(), 1);
  EXPECT_EQ(nfe.Transp.Vol.Items(0).pesoB, Currency(12.345));
  ASSERT_EQ(nfe.Transp.Vol.Items(0).Lacres.Count(), 2);
  EXPECT_EQ(nfe.Transp.Vol.Items(0).Lacres.Items(0).nLacre, "L1");
  EXPECT_EQ(nfe.Transp.Vol.Items(0).Lacres.Items(1).nLacre, "L2");
  EXPECT_EQ(nfe.Transp.balsa, "B1");
  EXPECT_EQ(nfe.Cobr.Fat.vLiq, Currency(61.5));
  ASSERT_EQ(nfe.Cobr.Dup.Count(), 1);
  ASSERT_EQ(nfe.pag.Count(), 2);
  EXPECT_EQ(nfe.pag.Items(0).vPag, Currency(20.0));
  EXPECT_EQ(nfe.pag.Items(1).tBand, bcMasterCard);
  EXPECT_EQ(nfe.pag.Items(1).cAut, "AUT9");
  EXPECT_EQ(nfe.InfAdic.infCpl, "Complementar");
  ASSERT_EQ(nfe.InfAdic.procRef.Count(), 1);
  EXPECT_EQ(nfe.InfAdic.procRef.Items(0).indProc, ipJusticaFederal);
  EXPECT_EQ(nfe.exporta.xLocDespacho, "Santos");
  EXPECT_EQ(nfe.compra.xCont, "CT-1");
  EXPECT_EQ(nfe.cana.safra, "2016/2017");
  ASSERT_EQ(nfe.cana.fordia.Count(), 1);
  EXPECT_EQ(nfe.cana.qTotMes, kQTotMes);  // exact: no rounding to four decimals
  EXPECT_EQ(nfe.cana.qTotAnt, kQTotAnt);
  EXPECT_EQ(nfe.cana.qTotGer, kQTotGer);
  ASSERT_EQ(nfe.cana.deduc.Count(), 1);
  EXPECT_EQ(nfe.cana.vLiqFor, Currency(100.0));
  EXPECT_EQ(nfe.infNFeSupl.qrCode, "https://qr?chNFe=1");
  EXPECT_EQ(nfe.signature.X509Certificate, "MIIC");
  EXPECT_EQ(nfe.procNFe.nProt, "135160000000001");
  EXPECT_EQ(nfe.procNFe.cStat, 100);
  EXPECT_EQ(nfe.procNFe.tpAmb, taHomologacao);
  EXPECT_EQ(nfe.procNFe.XML_prot, "<protNFe/>");
}

// ---- Defaults and version ------------------------------------------------------

TEST(NFeModelTest, FreshDocumentDefaults) {
  // A default-constructed document shows the defaults that later tests rely on.
  const TNFe nfe;
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
  EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);
  EXPECT_EQ(nfe.Ide.tpNF, tnEntrada);
  EXPECT_EQ(nfe.Ide.tpEmis, teNormal);
  EXPECT_EQ(nfe.Ide.tpAmb, taProducao);
  EXPECT_EQ(nfe.Transp.modFrete, mfContaEmitente);
  // Versao reads 2.00 while no version has been set.
  EXPECT_EQ(nfe.infNFe.Versao(), 2.00);
  EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"2.00\"");
  // One sum of seven counts: zero means every listed collection is empty, though a failure does
  // not say which one.
  EXPECT_EQ(nfe.Ide.NFref.Count() + nfe.autXML.Count() + nfe.Det.Count() + nfe.pag.Count() +
                nfe.Transp.Vol.Count() + nfe.Cobr.Dup.Count() + nfe.cana.fordia.Count(),
            0);
  EXPECT_TRUE(nfe.signature.DigestValue.empty());
  EXPECT_TRUE(nfe.procNFe.nProt.empty());
}

// Most codes start at a real value; only CSOSN and ISSQN cSitTrib start at their Vazio members.
TEST(NFeModelTest, FreshItemHasEmptyTaxesAndOrdinalZeroCodes) {
  TNFe nfe;
  const TDetCollectionItem& det = nfe.Det.Add();
  EXPECT_EQ(det.Prod.IndTot, itSomaTotalNFe);
  const TICMS& icms = det.Imposto.ICMS;
  EXPECT_EQ(icms.orig, oeNacional);
  EXPECT_EQ(icms.CST, cst00);
  EXPECT_EQ(icms.CSOSN, csosnVazio);
  EXPECT_EQ(icms.modBC, dbiMargemValorAgregado);
  EXPECT_EQ(icms.modBCST, dbisPrecoTabelado);
  EXPECT_EQ(icms.motDesICMS, mdiTaxi);
  EXPECT_TRUE(icms.vICMS.IsZero());
  EXPECT_EQ(det.Imposto.IPI.CST, ipi00);
  EXPECT_EQ(det.Imposto.PIS.CST, pis01);
  EXPECT_EQ(det.Imposto.COFINS.CST, cof01);
  EXPECT_EQ(det.Imposto.ISSQN.cSitTrib, ISSQNcSitTribVazio);
  EXPECT_EQ(det.Imposto.ISSQN.cPais, 0);
  EXPECT_TRUE(det.Imposto.ICMSUFDest.vICMSUFRemet.IsZero());
  // Add hands back the stored object itself, not a copy: its address equals Items(0), and
  // Collection() points back to the owning collection.
  EXPECT_EQ(&nfe.Det.Items(0), &det);
  EXPECT_EQ(det.Collection(), &nfe.Det);
}

// stored is passed to SetVersao, read is what Versao returns, and text is VersaoStr. Zero and
// negative stored values read as 2.00, positive ones are kept, and the text always has two
// decimals: 3.1 gives "3.10", 1234.5 gives "1234.50".
TEST(NFeModelTest, VersaoStrAndEffectiveVersion) {
  const struct {
    double stored;
    double read;
    const char* text;
  } cases[] = {
      {0, 2.00, "versao=\"2.00\""},    {-1, 2.00, "versao=\"2.00\""},
      {2.00, 2.00, "versao=\"2.00\""}, {3.00, 3.00, "versao=\"3.00\""},
      {3.10, 3.10, "versao=\"3.10\""}, {3.1, 3.1, "versao=\"3.10\""},
      {3, 3, "versao=\"3.00\""},       {1234.5, 1234.5, "versao=\"1234.50\""},
  };
  for (const auto& c : cases) {
    TInfNFe inf;
    inf.SetVersao(c.stored);
    // The streamed value names the failing row.
    EXPECT_EQ(inf.Versao(), c.read) << c.stored;
    EXPECT_EQ(inf.VersaoStr(), c.text) << c.stored;
  }
}

// The source never set a version, so it reads 2.00; Assign replaces the target's 3.10 with that
// effective 2.00 rather than leaving 3.10 or an unset value.
TEST(NFeModelTest, CopyOfUnsetVersionStoresTwo) {
  TNFe source;
  source.infNFe.ID = "NFe1";
  TNFe copy;
  copy.infNFe.SetVersao(3.10);
  copy.Assign(source);
  EXPECT_EQ(copy.infNFe.Versao(), 2.00);
  EXPECT_EQ(copy.infNFe.VersaoStr(), "versao=\"2.00\"");
  EXPECT_EQ(copy.infNFe.ID, "NFe1");
}

// ---- Deep copy -----------------------------------------------------------------

// Every item of the collections that FillDocument fills belongs to its own collection.
void ExpectItemsOwnedBy(const TNFe& nfe) {
  // Each loop compares every item's Collection() back-pointer with the address of the collection
  // inside this same document; a copy that duplicated the items but kept pointers to the source's
  // collections fails here.
  for (const auto& ref : nfe.Ide.NFref) EXPECT_EQ(ref.Collection(), &nfe.Ide.NFref);
  for (const auto& aut : nfe.autXML) EXPECT_EQ(aut.Collection(), &nfe.autXML);
  for (const auto& det : nfe.Det) {
    EXPECT_EQ(det.Collection(), &nfe.Det);
    const TProd& p = det.Prod;
    for (const auto& nve : p.NVE) EXPECT_EQ(nve.Collection(), &p.NVE);
    for (const auto& di : p.DI) {
      EXPECT_EQ(di.Collection(), &p.DI);
      // An adi item must point to the adi of its own DI item, not to DI or to Det.
      for (const auto& adi : di.adi) EXPECT_EQ(adi.Collection(), &di.adi);
    }
    for (const auto& ex : p.detExport) EXPECT_EQ(ex.Collection(), &p.detExport);
    for (const auto& med : p.med) EXPECT_EQ(med.Collection(), &p.med);
    for (const auto& arma : p.arma) EXPECT_EQ(arma.Collection(), &p.arma);
  }
  for (const auto& reb : nfe.Transp.Reboque) EXPECT_EQ(reb.Collection(), &nfe.Transp.Reboque);
  for (const auto& vol : nfe.Transp.Vol) {
    EXPECT_EQ(vol.Collection(), &nfe.Transp.Vol);
    for (const auto& lacre : vol.Lacres) EXPECT_EQ(lacre.Collection(), &vol.Lacres);
  }
  for (const auto& dup : nfe.Cobr.Dup) EXPECT_EQ(dup.Collection(), &nfe.Cobr.Dup);
  for (const auto& pag : nfe.pag) EXPECT_EQ(pag.Collection(), &nfe.pag);
  for (const auto& obs : nfe.InfAdic.obsCont) EXPECT_EQ(obs.Collection(), &nfe.InfAdic.obsCont);
  for (const auto& obs : nfe.InfAdic.obsFisco) EXPECT_EQ(obs.Collection(), &nfe.InfAdic.obsFisco);
  for (const auto& proc : nfe.InfAdic.procRef) EXPECT_EQ(proc.Collection(), &nfe.InfAdic.procRef);
  for (const auto& dia : nfe.cana.fordia) EXPECT_EQ(dia.Collection(), &nfe.cana.fordia);
  for (const auto& ded : nfe.cana.deduc) EXPECT_EQ(ded.Collection(), &nfe.cana.deduc);
}

// A target holding leftovers that a copy must replace, not merge.
std::unique_ptr<TNFe> WithLeftovers() {
  // Made on the heap so that every copy way returns the same unique_ptr type. The leftovers are
  // one item, one volume and a DigestValue of "old"; against the source's three items and one
  // volume, a merge would show four items, two volumes or "old".
  auto target = std::make_unique<TNFe>();
  target->Det.Add().Prod.xProd = "old";
  target->Transp.Vol.Add();
  target->signature.DigestValue = "old";
  return target;
}

// The ways a document is copied: Assign, and the copy and move the compiler writes.
using CopyOf = std::unique_ptr<TNFe> (*)(const TNFe&);
const struct {
  const char* way;
  CopyOf copy;
} kCopyWays[] = {
    {"Assign",
     [](const TNFe& source) {
       auto target = WithLeftovers();
       target->Assign(source);
       return target;
     }},
    {"copy constructor", [](const TNFe& source) { return std::make_unique<TNFe>(source); }},
    {"copy assignment",
     [](const TNFe& source) {
       auto target = WithLeftovers();
       *target = source;
       return target;
     }},
    {"move constructor",
     [](const TNFe& source) {
       // The source is const, so it is copied first and the copy is moved; the moved-from object
       // is destroyed when the lambda returns, which tests that the moved document's items now
       // point to its own collections.
       TNFe copy(source);
       return std::make_unique<TNFe>(std::move(copy));
     }},
    {"move assignment",
     [](const TNFe& source) {
       auto target = WithLeftovers();
       // As in the move constructor, a fresh copy is moved, here into a target that holds
       // leftovers.
       TNFe copy(source);
       *target = std::move(copy);
       return target;
     }},
};

TEST(NFeModelTest, CopyingWholeDocumentSharesNothing) {
  TNFe source;
  FillDocument(source);
  for (const auto& w : kCopyWays) {
    SCOPED_TRACE(w.way);
    // Each way starts from the same source, which the previous iteration changed only through its
    // own copy.
    const std::unique_ptr<TNFe> owned = w.copy(source);
    TNFe& copy = *owned;
    {
      SCOPED_TRACE("copy");
      ExpectDocument(copy);
      ExpectItemsOwnedBy(copy);
    }
    // Empty because the source's empty DigestValue replaced the leftover "old".
    EXPECT_TRUE(copy.signature.DigestValue.empty());
    // Different addresses show the first item was duplicated rather than shared.
    EXPECT_NE(&copy.Det.Items(0), &source.Det.Items(0));

    // Change the copy everywhere a shared object would show through.
    copy.Det.Items(0).Prod.xProd = "changed";
    // The changes reach several depths: an item field, an adi inside a DI, a tax group, a nested
    // reference group, a seal, a payment and plain values.
    copy.Det.Items(1).Prod.DI.Items(0).adi.Items(1).cFabricante = "changed";
    copy.Det.Items(2).Imposto.ICMS.UFST = "changed";
    copy.Ide.NFref.Items(1).RefNFP.modelo = "changed";
    copy.Transp.Vol.Items(0).Lacres.Items(1).nLacre = "changed";
    // Add and Clear change collection sizes, which ExpectDocument asserts on the source.
    copy.Transp.Vol.Items(0).Lacres.Add();
    copy.pag.Items(1).cAut = "changed";
    copy.cana.qTotMes = 1;
    copy.procNFe.nProt.clear();
    copy.Det.Add();
    copy.InfAdic.procRef.Clear();
    {
      SCOPED_TRACE("source after changing the copy");
      // The source must still match in full, and its back-pointers must be unchanged.
      ExpectDocument(source);
      ExpectItemsOwnedBy(source);
    }
  }
}

// Self-copy at document, collection and item level and through operator=; an implementation that
// cleared the target before reading the source would empty the document here.
TEST(NFeModelTest, SelfCopyKeepsTheDocument) {
  TNFe nfe;
  FillDocument(nfe);
  nfe.Assign(nfe);
  nfe.Det.Assign(nfe.Det);
  nfe.Det.Items(1).Assign(nfe.Det.Items(1));
  // The alias makes the next statement assign through another name rather than write a literal
  // self-assignment.
  TNFe& same = nfe;
  nfe = same;
  ExpectDocument(nfe);
  ExpectItemsOwnedBy(nfe);
}

// Two volumes with three seals each; a seal number such as "1-2" means volume 1, seal 2, so order
// and nesting are checked together.
TEST(NFeModelTest, CollectionAssignKeepsOrderAndNesting) {
  TTransp source;
  for (int v = 0; v < 2; ++v) {
    auto& vol = source.Vol.Add();
    vol.nVol = "V" + std::to_string(v);
    for (int l = 0; l < 3; ++l) vol.Lacres.Add().nLacre = std::to_string(v) + "-" + std::to_string(l);
  }
  TTransp copy;
  copy.Assign(source);
  ASSERT_EQ(copy.Vol.Count(), 2);
  for (int v = 0; v < 2; ++v) {
    const auto& vol = copy.Vol.Items(v);
    EXPECT_EQ(vol.nVol, "V" + std::to_string(v));
    ASSERT_EQ(vol.Lacres.Count(), 3);
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(vol.Lacres.Items(l).nLacre, std::to_string(v) + "-" + std::to_string(l));
      // Every seal is a new object, not one shared with the source.
      EXPECT_NE(&vol.Lacres.Items(l), &source.Vol.Items(v).Lacres.Items(l));
    }
  }
}

TEST(NFeModelTest, TotalsAreKeptAsStored) {
  TNFe nfe;
  FillItem(nfe.Det.Add(), 1);
  // FillItem(…, 1) sets the item's vProd to 10.25; the total of 999.99 disagrees with it on
  // purpose.
  nfe.Total.ICMSTot.vProd = Currency(999.99);  // not the sum of the items
  TNFe copy;
  copy.Assign(nfe);
  // Assign copies the stored total instead of recomputing it from the items.
  EXPECT_EQ(copy.Total.ICMSTot.vProd, Currency(999.99));
}

// ---- Collections ---------------------------------------------------------------

TEST(NFeModelTest, ItemsOutsideRangeFail) {
  TNFe nfe;
  // Items throws EListError on an empty collection, at index Count and at a negative index.
  EXPECT_THROW(nfe.Det.Items(0), EListError);
  nfe.Det.Add();
  nfe.Det.Add();
  EXPECT_NO_THROW(nfe.Det.Items(1));
  EXPECT_THROW(nfe.Det.Items(2), EListError);
  EXPECT_THROW(nfe.Det.Items(-1), EListError);
  // SetItems out of range throws as well and does not grow the collection; the count stays 2.
  EXPECT_THROW(nfe.Det.SetItems(2, TDetCollectionItem()), EListError);
  EXPECT_EQ(nfe.Det.Count(), 2);
}

TEST(NFeModelTest, StoringIntoItemsCopiesTheItem) {
  TNFe nfe;
  nfe.Det.Add();
  // A reference to the stored item, used to check that SetItems writes into this same object.
  TDetCollectionItem& stored = nfe.Det.Items(0);
  TDetCollectionItem mine;
  FillItem(mine, 7);
  // SetItems copies mine's content into the stored item; mine stays loose and keeps a null
  // Collection().
  nfe.Det.SetItems(0, mine);
  EXPECT_EQ(&nfe.Det.Items(0), &stored);  // same object, new content
  ExpectItem(nfe.Det.Items(0), 7);
  EXPECT_EQ(stored.Collection(), &nfe.Det);
  EXPECT_EQ(mine.Collection(), nullptr);
  // A copy of a stored item belongs to no collection.
  const TDetCollectionItem loose(stored);
  EXPECT_EQ(loose.Collection(), nullptr);
  ExpectItem(loose, 7);
  // Changing mine after SetItems, including clearing its med collection, leaves the stored copy
  // untouched: the copy was deep.
  mine.Prod.xProd = "mine";
  mine.Prod.med.Clear();
  EXPECT_EQ(nfe.Det.Items(0).Prod.xProd, "Produto 7");
  EXPECT_EQ(nfe.Det.Items(0).Prod.med.Count(), 1);
}

// ---- Assignment between different classes --------------------------------------

TEST(NFeModelTest, AssignFromOtherClassFailsAndChangesNothing) {
  // Each Assign here takes an object of a different class and throws EAssignError with "Cannot
  // assign a <source class> to a <target class>".
  TNFe nfe;
  nfe.Emit.CNPJCPF = "12345678000190";
  nfe.Emit.EnderEmit.xLgr = "Rua A";
  nfe.Dest.CNPJCPF = "98765432100";
  nfe.Dest.EnderDest.xLgr = "Rua B";
  try {
    nfe.Emit.Assign(nfe.Dest);
    FAIL() << "no error";
  } catch (const EAssignError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TDest to a TEmit");
  }
  // The failed Assign left every field of the target unchanged, including its constructor
  // defaults.
  EXPECT_EQ(nfe.Emit.CNPJCPF, "12345678000190");
  EXPECT_EQ(nfe.Emit.EnderEmit.xLgr, "Rua A");
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Emit.CRT, crtRegimeNormal);

  // Groups with the same members are still different classes.
  const auto message = [](TPersistent& target, const TPersistent& source) -> std::string {
    try {
      target.Assign(source);
    } catch (const EAssignError& e) {
      return e.what();
    }
    return "no error";
  };
  TTransp transp;
  transp.Reboque.Add();
  nfe.Det.Add();
  // TenderEmit and TenderDest are different classes even though their members are alike, so Assign
  // refuses to copy between them.
  EXPECT_EQ(message(nfe.Emit.EnderEmit, nfe.Dest.EnderDest), "Cannot assign a TenderDest to a TenderEmit");
  EXPECT_EQ(message(nfe.Retirada, nfe.Entrega), "Cannot assign a TEntrega to a TRetirada");
  // A collection item cannot be assigned into a group.
  EXPECT_EQ(message(transp.veicTransp, transp.Reboque.Items(0)),
            "Cannot assign a TreboqueCollectionItem to a TveicTransp");
  EXPECT_EQ(message(nfe.Det, nfe.Ide.NFref), "Cannot assign a TNFrefCollection to a TDetCollection");
  // The failed collection Assign keeps the target's one item.
  EXPECT_EQ(nfe.Det.Count(), 1);
  EXPECT_EQ(message(nfe.infNFe, nfe.infNFeSupl), "Cannot assign a TinfNFeSupl to a TInfNFe");
}

// ---- Read-only helpers ---------------------------------------------------------

TEST(NFeModelTest, CombDescricao) {
  // A code that names a known fuel gets " - " and the description appended, and "2" becomes "02"
  // first. Unknown codes ("19"), zeros, negatives, the empty string, codes with letters and a
  // digit string beyond the 64-bit range all come back unchanged.
  const struct {
    const char* tpComb;
    const char* text;
  } cases[] = {
      {"02", "02 - GASOLINA"},
      {"2", "02 - GASOLINA"},
      {"01", "01 - ALCOOL"},
      {"11", "11 - VIDE/CAMPO/OBSERVACAO"},
      {"18", "18 - GASOLINA/ELETRICO"},
      {"19", "19"},
      {"0", "0"},
      {"00", "00"},
      {"-2", "-2"},
      {"", ""},
      {"AB", "AB"},
      {"2A", "2A"},
      {"99999999999999999999", "99999999999999999999"},
  };
  for (const auto& c : cases) {
    TveicProd v;
    v.tpComb = c.tpComb;
    // The code is printed in quotes so that an empty code is visible in the failure message.
    EXPECT_EQ(v.CombDescricao(), c.text) << '"' << c.tpComb << '"';
  }
}

TEST(NFeModelTest, SignatureClearAndAssign) {
  TSignature sig;
  sig.URI = "3516";
  sig.DigestValue = "d";
  sig.SignatureValue = "s";
  sig.X509Certificate = "c";
  TSignature copy;
  // Assign copies all four fields.
  copy.Assign(sig);
  EXPECT_EQ(copy.URI, "3516");
  EXPECT_EQ(copy.DigestValue, "d");
  EXPECT_EQ(copy.SignatureValue, "s");
  EXPECT_EQ(copy.X509Certificate, "c");
  sig.Clear();
  EXPECT_TRUE(sig.URI.empty() && sig.DigestValue.empty() && sig.SignatureValue.empty() &&
              sig.X509Certificate.empty());
  // Clear empties only the original, so the copy keeps its value.
  EXPECT_EQ(copy.DigestValue, "d");
}

}  // namespace
}  // namespace orvik
