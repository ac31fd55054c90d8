// Closing groups of the NF-e document model: totals, transport, billing, payments,
// additional information, export, public purchase and sugar-cane supply.
#include "model/nfe_fechamento.h"

namespace orvik {

// Copies this totals group from source member by member, but only when source is a TICMSTot or a
// class derived from it.
void TICMSTot::Assign(const TPersistent& source) {
  // source is a reference, so its address is never null; the cast yields null only when the
  // object's dynamic type is not TICMSTot or derived from it, as when a TISSQNtot is passed here.
  const auto* s = dynamic_cast<const TICMSTot*>(&source);
  if (s == nullptr) {
    // Any other type goes to the base class Assign, and the return keeps the member copies below
    // from running on it.
    TPersistent::Assign(source);
    return;
  }
  // Only the members named from here on are written. Any member of the class not named keeps the
  // value the target already had, so a member added to the class is copied only once it is also
  // listed here.
  vBC = s->vBC;
  vICMS = s->vICMS;
  vICMSDeson = s->vICMSDeson;
  vFCPUFDest = s->vFCPUFDest;
  vICMSUFDest = s->vICMSUFDest;
  vICMSUFRemet = s->vICMSUFRemet;
  vBCST = s->vBCST;
  vST = s->vST;
  vProd = s->vProd;
  vFrete = s->vFrete;
  vSeg = s->vSeg;
  vDesc = s->vDesc;
  vII = s->vII;
  vIPI = s->vIPI;
  vPIS = s->vPIS;
  vCOFINS = s->vCOFINS;
  vOutro = s->vOutro;
  vNF = s->vNF;
  vTotTrib = s->vTotTrib;
}

// Follows the same pattern as TICMSTot::Assign: on a type mismatch it falls back to the base
// Assign, otherwise it copies member by member.
void TISSQNtot::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TISSQNtot*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vServ = s->vServ;
  vBC = s->vBC;
  vISS = s->vISS;
  vPIS = s->vPIS;
  vCOFINS = s->vCOFINS;
  // dCompet is a DateTime and cRegTrib an enumeration; both are copied by plain assignment, like
  // the Currency values.
  dCompet = s->dCompet;
  vDeducao = s->vDeducao;
  vOutro = s->vOutro;
  vDescIncond = s->vDescIncond;
  vDescCond = s->vDescCond;
  vISSRet = s->vISSRet;
  cRegTrib = s->cRegTrib;
}

void TretTrib::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TretTrib*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vRetPIS = s->vRetPIS;
  vRetCOFINS = s->vRetCOFINS;
  vRetCSLL = s->vRetCSLL;
  vBCIRRF = s->vBCIRRF;
  vIRRF = s->vIRRF;
  vBCRetPrev = s->vBCRetPrev;
  vRetPrev = s->vRetPrev;
}

// Nested groups are copied through their own Assign rather than by assignment, so each subgroup
// applies its own type check and its own list of copied members.
void TTotal::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TTotal*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // A member object's dynamic type is its declared type, so these calls always take the copy
  // branch of the nested Assign and never the base fallback.
  ICMSTot.Assign(s->ICMSTot);
  ISSQNtot.Assign(s->ISSQNtot);
  retTrib.Assign(s->retTrib);
}

// Carrier data is all strings, so the copy is plain string assignment with no nested group.
void TTransporta::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TTransporta*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  CNPJCPF = s->CNPJCPF;
  xNome = s->xNome;
  IE = s->IE;
  xEnder = s->xEnder;
  xMun = s->xMun;
  UF = s->UF;
}

void TretTransp::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TretTransp*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vServ = s->vServ;
  vBCRet = s->vBCRet;
  pICMSRet = s->pICMSRet;
  vICMSRet = s->vICMSRet;
  CFOP = s->CFOP;
  cMunFG = s->cMunFG;
}

void TveicTransp::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TveicTransp*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  placa = s->placa;
  UF = s->UF;
  RNTC = s->RNTC;
}

// Copies the same three values as TveicTransp::Assign. The two classes are distinct, so neither
// Assign accepts the other type, and a vehicle passed here goes to the base Assign.
void TreboqueCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TreboqueCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  placa = s->placa;
  UF = s->UF;
  RNTC = s->RNTC;
}

void TLacresCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TLacresCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nLacre = s->nLacre;
}

void TVolCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TVolCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  qVol = s->qVol;
  esp = s->esp;
  marca = s->marca;
  nVol = s->nVol;
  pesoL = s->pesoL;
  pesoB = s->pesoB;
  // The seal list is copied through the collection's own Assign rather than item by item here.
  Lacres.Assign(s->Lacres);
}

// Transport uses all three copy forms. modFrete, vagao and balsa are assigned directly; the
// carrier, withholding and vehicle groups go through their Assign; and the volume and trailer
// lists go through the collection Assign.
void TTransp::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TTransp*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  modFrete = s->modFrete;
  Transporta.Assign(s->Transporta);
  retTransp.Assign(s->retTransp);
  veicTransp.Assign(s->veicTransp);
  Vol.Assign(s->Vol);
  Reboque.Assign(s->Reboque);
  vagao = s->vagao;
  balsa = s->balsa;
}

void TFat::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TFat*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nFat = s->nFat;
  vOrig = s->vOrig;
  vDesc = s->vDesc;
  vLiq = s->vLiq;
}

void TDupCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TDupCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nDup = s->nDup;
  dVenc = s->dVenc;
  vDup = s->vDup;
}

// Billing holds no plain values. Both the invoice group and the instalment list are copied by
// delegation.
void TCobr::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCobr*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  Fat.Assign(s->Fat);
  Dup.Assign(s->Dup);
}

// The card values CNPJ, tBand and cAut are copied whatever tpIntegra holds; this method does not
// check it.
void TpagCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TpagCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  tPag = s->tPag;
  vPag = s->vPag;
  tpIntegra = s->tpIntegra;
  CNPJ = s->CNPJ;
  tBand = s->tBand;
  cAut = s->cAut;
}

void TobsContCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TobsContCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xCampo = s->xCampo;
  xTexto = s->xTexto;
}

void TobsFiscoCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TobsFiscoCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xCampo = s->xCampo;
  xTexto = s->xTexto;
}

void TprocRefCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TprocRefCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nProc = s->nProc;
  indProc = s->indProc;
}

// Copies the two free-text strings, then three separate lists through their collection Assign.
// obsCont and obsFisco items have the same two members but are different types, so neither accepts
// the other.
void TInfAdic::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TInfAdic*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  infAdFisco = s->infAdFisco;
  infCpl = s->infCpl;
  obsCont.Assign(s->obsCont);
  obsFisco.Assign(s->obsFisco);
  procRef.Assign(s->procRef);
}

// Both name sets declared for export are copied, the layout 2.00 pair and the later names, so a
// source filled under either carries over.
void TExporta::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TExporta*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  UFembarq = s->UFembarq;
  xLocEmbarq = s->xLocEmbarq;
  UFSaidaPais = s->UFSaidaPais;
  xLocExporta = s->xLocExporta;
  xLocDespacho = s->xLocDespacho;
}

void TCompra::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCompra*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xNEmp = s->xNEmp;
  xPed = s->xPed;
  xCont = s->xCont;
}

void TForDiaCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TForDiaCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  dia = s->dia;
  qtde = s->qtde;
}

void TDeducCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TDeducCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  xDed = s->xDed;
  vDed = s->vDed;
}

// Members are copied in declaration order, with scalars and lists interleaved. The daily and
// deduction lists go through their collection Assign, the three qTot values are doubles and the
// value totals are Currency.
void TCana::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCana*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  safra = s->safra;
  ref = s->ref;
  fordia.Assign(s->fordia);
  qTotMes = s->qTotMes;
  qTotAnt = s->qTotAnt;
  qTotGer = s->qTotGer;
  deduc.Assign(s->deduc);
  // vFor, vTotDed and vLiqFor are copied as stored; nothing here derives vLiqFor from vFor and
  // vTotDed.
  vFor = s->vFor;
  vTotDed = s->vTotDed;
  vLiqFor = s->vLiqFor;
}

}  // namespace orvik
