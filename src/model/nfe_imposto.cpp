// Per-item tax groups of the NF-e document model (ICMS, IPI, II, PIS, COFINS, ISSQN and
// the destination share), held by TDetCollectionItem::Imposto and read by the item writer.
#include "model/nfe_imposto.h"

namespace orvik {

// Copies the item's ICMS values when source is a TICMS or derives from it; any other type goes to
// the base Assign, and nothing below runs.
void TICMS::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TICMS*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  orig = s->orig;
  // Both the regular-regime CST and the Simples Nacional CSOSN are copied, whichever of them the
  // source actually uses.
  CST = s->CST;
  CSOSN = s->CSOSN;
  modBC = s->modBC;
  pRedBC = s->pRedBC;
  vBC = s->vBC;
  pICMS = s->pICMS;
  vICMS = s->vICMS;
  modBCST = s->modBCST;
  pMVAST = s->pMVAST;
  pRedBCST = s->pRedBCST;
  vBCST = s->vBCST;
  pICMSST = s->pICMSST;
  vICMSST = s->vICMSST;
  // UFST is the only string among the members copied here; every other one is a Currency or an
  // enumeration.
  UFST = s->UFST;
  pBCOp = s->pBCOp;
  vBCSTRet = s->vBCSTRet;
  vICMSSTRet = s->vICMSSTRet;
  motDesICMS = s->motDesICMS;
  pCredSN = s->pCredSN;
  vCredICMSSN = s->vCredICMSSN;
  vBCSTDest = s->vBCSTDest;
  vICMSSTDest = s->vICMSSTDest;
  vICMSDeson = s->vICMSDeson;
  vICMSOp = s->vICMSOp;
  pDif = s->pDif;
  vICMSDif = s->vICMSDif;
}

// Destination-share values are all Currency and are copied one to one.
void TICMSUFDest::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TICMSUFDest*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBCUFDest = s->vBCUFDest;
  pFCPUFDest = s->pFCPUFDest;
  pICMSUFDest = s->pICMSUFDest;
  pICMSInter = s->pICMSInter;
  pICMSInterPart = s->pICMSInterPart;
  vFCPUFDest = s->vFCPUFDest;
  vICMSUFDest = s->vICMSUFDest;
  vICMSUFRemet = s->vICMSUFRemet;
}

// Copies the text codes, the integer seal count and the CST before the Currency amounts.
void TIPI::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TIPI*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  clEnq = s->clEnq;
  CNPJProd = s->CNPJProd;
  cSelo = s->cSelo;
  qSelo = s->qSelo;
  cEnq = s->cEnq;
  CST = s->CST;
  vBC = s->vBC;
  qUnid = s->qUnid;
  vUnid = s->vUnid;
  pIPI = s->pIPI;
  vIPI = s->vIPI;
}

// The import tax has four Currency values and no enumeration, so the copy is four plain
// assignments.
void TII::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TII*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBc = s->vBc;
  vDespAdu = s->vDespAdu;
  vII = s->vII;
  vIOF = s->vIOF;
}

// Both the percentage-based pair (vBC, pPIS) and the quantity-based pair (qBCProd, vAliqProd) are
// copied, whichever one the source filled.
void TPIS::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TPIS*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CST = s->CST;
  vBC = s->vBC;
  pPIS = s->pPIS;
  vPIS = s->vPIS;
  qBCProd = s->qBCProd;
  vAliqProd = s->vAliqProd;
}

// The substitution variant has no CST, so the copy covers only the base, rate, quantity and value
// members.
void TPISST::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TPISST*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBc = s->vBc;
  pPis = s->pPis;
  qBCProd = s->qBCProd;
  vAliqProd = s->vAliqProd;
  vPIS = s->vPIS;
}

// COFINS carries vBCProd alongside qBCProd, and both are copied.
void TCOFINS::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCOFINS*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CST = s->CST;
  vBC = s->vBC;
  pCOFINS = s->pCOFINS;
  vCOFINS = s->vCOFINS;
  vBCProd = s->vBCProd;
  vAliqProd = s->vAliqProd;
  qBCProd = s->qBCProd;
}

void TCOFINSST::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCOFINSST*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBC = s->vBC;
  pCOFINS = s->pCOFINS;
  qBCProd = s->qBCProd;
  vAliqProd = s->vAliqProd;
  vCOFINS = s->vCOFINS;
}

// The service tax group mixes Currency values, integer municipality and country codes, strings and
// indicator enums, and copies each one by plain assignment.
void TISSQN::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TISSQN*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBC = s->vBC;
  vAliq = s->vAliq;
  vISSQN = s->vISSQN;
  cMunFG = s->cMunFG;
  cListServ = s->cListServ;
  cSitTrib = s->cSitTrib;
  vDeducao = s->vDeducao;
  vOutro = s->vOutro;
  vDescIncond = s->vDescIncond;
  vDescCond = s->vDescCond;
  indISSRet = s->indISSRet;
  vISSRet = s->vISSRet;
  indISS = s->indISS;
  cServico = s->cServico;
  cMun = s->cMun;
  cPais = s->cPais;
  nProcesso = s->nProcesso;
  indIncentivo = s->indIncentivo;
}

// Copies the item's total tax estimate directly, then each tax group through its own Assign. The
// members have exactly those types, so each nested call takes its copy branch.
void TImposto::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TImposto*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vTotTrib = s->vTotTrib;
  // Each nested Assign writes only its own group, so the order of these calls does not change the
  // result.
  ICMS.Assign(s->ICMS);
  IPI.Assign(s->IPI);
  II.Assign(s->II);
  PIS.Assign(s->PIS);
  PISST.Assign(s->PISST);
  COFINS.Assign(s->COFINS);
  COFINSST.Assign(s->COFINSST);
  ISSQN.Assign(s->ISSQN);
  ICMSUFDest.Assign(s->ICMSUFDest);
}

}  // namespace orvik
