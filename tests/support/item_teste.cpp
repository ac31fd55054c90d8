// The taxed test item of the document fixtures.
#include "support/item_teste.h"

namespace orvik::test {

// Appends one detail item and then assigns the document's ICMS totals from that item alone, so a
// second call adds another item but the totals still describe one item.
void AdicionarItemTributado(TNFe& nfe, Currency valor) {
  TDetCollectionItem& det = nfe.Det.Add();
  TProd& p = det.Prod;
  p.nItem = 1;
  p.cProd = "P1";
  p.xProd = "PRODUTO DE TESTE";
  p.NCM = "22030000";
  p.CFOP = "5102";
  p.uCom = "UN";
  p.qCom = Currency(1.0);
  p.vUnCom = 100.0;
  p.vProd = valor;
  p.uTrib = "UN";
  p.qTrib = Currency(1.0);
  p.vUnTrib = 100.0;
  p.IndTot = itSomaTotalNFe;
  TImposto& imp = det.Imposto;
  imp.ICMS.orig = oeNacional;
  imp.ICMS.CST = cst00;
  imp.ICMS.modBC = dbiValorOperacao;
  imp.ICMS.vBC = valor;
  imp.ICMS.pICMS = Currency(18.0);
  // ICMS is 18 % of a base of 100.00, so 100.00 × 0.18 = 18.00. The PIS line (1.65 % gives 1.65)
  // and the COFINS line (7.6 % gives 7.60) are derived the same way.
  imp.ICMS.vICMS = Currency(18.0);
  imp.PIS.CST = pis01;
  imp.PIS.vBC = valor;
  imp.PIS.pPIS = Currency(1.65);
  imp.PIS.vPIS = Currency(1.65);
  imp.COFINS.CST = cof01;
  imp.COFINS.vBC = valor;
  imp.COFINS.pCOFINS = Currency(7.6);
  imp.COFINS.vCOFINS = Currency(7.6);

  TICMSTot& t = nfe.Total.ICMSTot;
  t.vBC = valor;
  t.vICMS = Currency(18.0);
  t.vProd = valor;
  t.vPIS = Currency(1.65);
  t.vCOFINS = Currency(7.6);
  // The note total equals the product value because this function sets no discount, freight or
  // other additions.
  t.vNF = valor;
}

}  // namespace orvik::test
