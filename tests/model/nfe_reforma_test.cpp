// Layout 4.00 groups of the document model: absent optional groups, and deep copies of a
// document with the reform and the other 4.00 groups filled.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/errors.h"
#include "model/nfe.h"

namespace orvik {
namespace {

// One item with every 4.00 group of an item filled, the reform's in several forms.
void FillItem400(TDetCollectionItem& det, int n) {
  // n numbers the item and scales its amounts (vBC = 100·n, vItem = 110·n), so the copies of items
  // 1 and 2 can be told apart.
  const std::string sn = std::to_string(n);
  TProd& p = det.Prod;
  p.cProd = "P" + sn;
  p.indEscala = escNaoRelevante;
  p.CNPJFab = "12ABC34501DE35";
  p.cBenef = "SP123456";
  // Two credits per item, worth 1.5 and 3.0. The copy test changes the second one in the copy and
  // expects 3.0 still in the source.
  for (int c = 0; c < 2; ++c) {
    auto& cred = p.gCred.Add();
    cred.cCredPresumido = "CRED" + sn + std::to_string(c);
    cred.vCredPresumido = Currency(1.5 * (c + 1));
  }
  p.tpCredPresIBSZFM = cpzBensCapital;
  auto& lote = p.rastro.Add();
  lote.nLote = "L" + sn;
  lote.dVal = DateTime::Encode(2027, 1, 31);
  p.med.Add().cProdANVISA = "1234567890123";
  p.comb.descANP = "GLP";
  auto& orig = p.comb.origComb.Add();
  orig.indImport = imImportado;
  orig.cUFOrig = 35;

  TImposto& t = det.Imposto;
  t.ICMS.CST = cst61;
  t.ICMS.vFCPSTRet = Currency(0.12);
  t.ICMS.vICMSMonoRet = Currency(3.4);
  t.ICMS.indDeduzDeson = inoSim;

  // emplace fills an absent optional group in place and returns it. Chained calls reach nested
  // optional groups, such as gDif inside gIBSUF.
  TIBSCBS& ibscbs = t.IBSCBS.emplace();
  ibscbs.CST = "000";
  ibscbs.cClassTrib = "000001";
  TgIBSCBS& g = ibscbs.gIBSCBS.emplace();
  g.vBC = Currency(100.0 * n);
  g.gIBSUF.pIBSUF = Currency(0.1);
  g.gIBSUF.gDif.emplace().pDif = Currency(10.0);
  g.gIBSMun.gRed.emplace().pRedAliq = Currency(60.0);
  g.gCBS.pCBS = Currency(0.9);
  g.gCBS.gDevTrib.emplace().vDevTrib = Currency(0.5);
  g.gTribRegular.emplace().cClassTribReg = "200001";
  ibscbs.gCredPresOper.emplace().gCBSCredPres.emplace().CondicaoSuspensiva = true;

  TIS& is = t.IS.emplace();
  is.CSTIS = "000";
  is.vIS = Currency(2.0);
  det.obsItem.obsCont.xCampo = "campo" + sn;
  det.vItem = Currency(110.0 * n);
  det.DFeReferenciado.chaveAcesso = "35261212ABC34501DE35550010000000011000000010";
}

void FillDocument400(TNFe& nfe) {
  // Sets layout 4.00 and a debit note with its type, so the document carries the 4.00 header
  // fields the fresh-document test expects empty.
  nfe.infNFe.SetVersao(4.00);
  nfe.Ide.finNFe = fnNotaDebito;
  nfe.Ide.tpNFDebito = tndPagamentoAntecipado;
  nfe.Ide.cMunFGIBS = 3550308;
  nfe.Ide.indIntermed = iitPlataformaTerceiros;
  nfe.Ide.gCompraGov.emplace().tpEnteGov = egMunicipio;
  // Two prepayment references. The copy test rewrites the first one in the copy and expects this
  // key in the source.
  nfe.Ide.gPagAntecipado.Add().refNFe = "35261212ABC34501DE35550010000000021000000020";
  nfe.Ide.gPagAntecipado.Add().refNFe = "35261212ABC34501DE35550010000000031000000030";
  nfe.Emit.CRT = crtSimplesNacionalMEI;
  nfe.Entrega.email = "entrega@example.com";
  // The items are filled with n = 1 and n = 2, so their vBC are 100 and 200.
  for (int n = 1; n <= 2; ++n) FillItem400(nfe.Det.Add(), n);
  nfe.Total.ICMSTot.vFCP = Currency(1.23);
  nfe.Total.ICMSTot.vIPIDevol = Currency(0.9);
  nfe.Total.ISTot.emplace().vIS = Currency(4.0);
  TIBSCBSTot& tot = nfe.Total.IBSCBSTot.emplace();
  // 300 is the sum of the two items' vBC, 100 + 200.
  tot.vBCIBSCBS = Currency(300.0);
  tot.gIBS.emplace().gIBSUF.vIBSUF = Currency(0.3);
  tot.gCBS.emplace().vCBS = Currency(2.7);
  nfe.Total.vNFTot = Currency(303.0);
  auto& pag = nfe.pag.Add();
  pag.indPag = ipPrazo;
  pag.tPag = fpPIXDinamico;
  pag.dPag = DateTime::Encode(2026, 12, 14);
  pag.tpIntegra = tiPagIntegrado;
  pag.CNPJReceb = "12ABC34501DE35";
  nfe.vTroco = Currency(0.0);
  nfe.infIntermed.CNPJ = "11222333000181";
  nfe.InfAdic.procRef.Add().tpAto = tacConvenioICMS;
  nfe.infRespTec.CNPJ = "11222333000181";
  nfe.infRespTec.idCSRT = "01";
  nfe.infRespTec.hashCSRT = "aWV0ZQ==";
  nfe.agropecuario.defensivo.Add().nReceituario = "R1";
  nfe.infNFeSupl.urlChave = "www.fazenda.sp.gov.br/nfce/consulta";
}

// A new document and a new item hold no 4.00 optional group. Their collections are empty, their
// enumerations are at their Vazio values and their texts are empty.
TEST(NFe400ModelTest, FreshDocumentHasNo400Groups) {
  TNFe nfe;
  const TDetCollectionItem& det = nfe.Det.Add();
  EXPECT_FALSE(det.Imposto.IBSCBS.has_value());
  EXPECT_FALSE(det.Imposto.IS.has_value());
  EXPECT_FALSE(det.vItem.has_value());
  EXPECT_FALSE(det.Prod.tpCredPresIBSZFM.has_value());
  EXPECT_TRUE(det.DFeReferenciado.chaveAcesso.empty());
  EXPECT_FALSE(nfe.Ide.gCompraGov.has_value());
  EXPECT_EQ(nfe.Ide.gPagAntecipado.Count(), 0);
  EXPECT_EQ(nfe.Ide.tpNFDebito, tndVazio);
  EXPECT_EQ(nfe.Ide.indIntermed, iitVazio);
  EXPECT_FALSE(nfe.Total.ISTot.has_value());
  EXPECT_FALSE(nfe.Total.IBSCBSTot.has_value());
  EXPECT_FALSE(nfe.Total.vNFTot.has_value());
  EXPECT_FALSE(nfe.vTroco.has_value());
  EXPECT_FALSE(nfe.agropecuario.guiaTransito.has_value());
  EXPECT_TRUE(nfe.infRespTec.CNPJ.empty());
}

// Assign and the compiler's copy give a document equal to the source that shares nothing
// with it: changing, emptying or adding to the copy's optional groups and collections
// leaves the source as filled.
TEST(NFe400ModelTest, CopiesAreDeep) {
  TNFe source;
  FillDocument400(source);
  // The target starts with an item holding a CST "old" group. If Assign appended instead of
  // replacing, the Count of 2 checked below would fail.
  const auto assign = [](const TNFe& s) {
    auto target = std::make_unique<TNFe>();
    target->Det.Add().Imposto.IBSCBS.emplace().CST = "old";
    target->Assign(s);
    return target;
  };
  const auto construct = [](const TNFe& s) { return std::make_unique<TNFe>(s); };
  // Unary + turns each captureless lambda into a function pointer, so both fit one initializer
  // list of a single type.
  for (const auto& copyOf : {+assign, +construct}) {
    const std::unique_ptr<TNFe> owned = copyOf(source);
    TNFe& copy = *owned;
    ASSERT_EQ(copy.Det.Count(), 2);
    for (int n = 0; n < 2; ++n) {
      const TDetCollectionItem& det = copy.Det.Items(n);
      // Each copied item must report the copy's collection as its owner, not the source's.
      EXPECT_EQ(det.Collection(), &copy.Det);
      ASSERT_TRUE(det.Imposto.IBSCBS.has_value());
      ASSERT_TRUE(det.Imposto.IBSCBS->gIBSCBS.has_value());
      EXPECT_EQ(det.Imposto.IBSCBS->gIBSCBS->vBC, Currency(100.0 * (n + 1)));
      EXPECT_EQ(det.Imposto.IBSCBS->gIBSCBS->gIBSUF.gDif->pDif, Currency(10.0));
      EXPECT_TRUE(det.Imposto.IBSCBS->gCredPresOper->gCBSCredPres->CondicaoSuspensiva);
      ASSERT_EQ(det.Prod.gCred.Count(), 2);
      for (const auto& cred : det.Prod.gCred) EXPECT_EQ(cred.Collection(), &det.Prod.gCred);
      for (const auto& lote : det.Prod.rastro) EXPECT_EQ(lote.Collection(), &det.Prod.rastro);
      for (const auto& o : det.Prod.comb.origComb) EXPECT_EQ(o.Collection(), &det.Prod.comb.origComb);
      EXPECT_EQ(det.vItem, Currency(110.0 * (n + 1)));
    }
    for (const auto& ref : copy.Ide.gPagAntecipado) EXPECT_EQ(ref.Collection(), &copy.Ide.gPagAntecipado);
    EXPECT_EQ(copy.Ide.gPagAntecipado.Count(), 2);
    EXPECT_EQ(copy.Total.IBSCBSTot->gCBS->vCBS, Currency(2.7));
    EXPECT_EQ(copy.vTroco, Currency(0.0));
    EXPECT_EQ(copy.pag.Items(0).indPag, ipPrazo);
    EXPECT_EQ(copy.infRespTec.hashCSRT, "aWV0ZQ==");

    // Every kind of change is made to the copy: a value set, optional groups reset, items added
    // and cleared, an optional field emptied. The checks below then expect the source unchanged.
    TDetCollectionItem& det0 = copy.Det.Items(0);
    det0.Imposto.IBSCBS->gIBSCBS->gIBSUF.gDif->pDif = Currency(1.0);
    det0.Imposto.IBSCBS->gIBSCBS->gTribRegular.reset();
    det0.Imposto.IS.reset();
    det0.Prod.gCred.Items(1).vCredPresumido = Currency(9.0);
    det0.Prod.rastro.Add();
    det0.Prod.comb.origComb.Clear();
    det0.vItem.reset();
    copy.Ide.gPagAntecipado.Items(0).refNFe = "changed";
    copy.Ide.gCompraGov->tpEnteGov = egUniao;
    copy.Total.IBSCBSTot->gIBS.reset();
    copy.Total.vNFTot = Currency(1.0);
    copy.agropecuario.defensivo.Add();
    copy.pag.Items(0).indPag.reset();

    const TDetCollectionItem& src0 = source.Det.Items(0);
    EXPECT_EQ(src0.Imposto.IBSCBS->gIBSCBS->gIBSUF.gDif->pDif, Currency(10.0));
    EXPECT_TRUE(src0.Imposto.IBSCBS->gIBSCBS->gTribRegular.has_value());
    EXPECT_TRUE(src0.Imposto.IS.has_value());
    // 3.0 is the second credit's value, 1.5·(1 + 1), as FillItem400 set it.
    EXPECT_EQ(src0.Prod.gCred.Items(1).vCredPresumido, Currency(3.0));
    EXPECT_EQ(src0.Prod.rastro.Count(), 1);
    EXPECT_EQ(src0.Prod.comb.origComb.Count(), 1);
    // 110.0 is item 1's vItem, 110·1.
    EXPECT_EQ(src0.vItem, Currency(110.0));
    EXPECT_EQ(source.Ide.gPagAntecipado.Items(0).refNFe, "35261212ABC34501DE35550010000000021000000020");
    EXPECT_EQ(source.Ide.gCompraGov->tpEnteGov, egMunicipio);
    EXPECT_TRUE(source.Total.IBSCBSTot->gIBS.has_value());
    EXPECT_EQ(source.Total.vNFTot, Currency(303.0));
    EXPECT_EQ(source.agropecuario.defensivo.Count(), 1);
    EXPECT_EQ(source.pag.Items(0).indPag, ipPrazo);
  }
}

// A reform group assigns from its own class only, as every group does.
TEST(NFe400ModelTest, ReformGroupAssign) {
  TIBSCBS source;
  source.CST = "200";
  source.gIBSCBSMono.emplace().gMonoPadrao.emplace().adRemCBS = Currency(1.2);
  TIBSCBS target;
  target.Assign(source);
  EXPECT_EQ(target.CST, "200");
  EXPECT_EQ(target.gIBSCBSMono->gMonoPadrao->adRemCBS, Currency(1.2));

  TIS other;
  // Assigning from another group class throws EAssignError, and the target keeps the CST it held
  // before.
  EXPECT_THROW(target.Assign(other), EAssignError);
  EXPECT_EQ(target.CST, "200");
}

}  // namespace
}  // namespace orvik
