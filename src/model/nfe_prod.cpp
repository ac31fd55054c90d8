// Items of the NF-e document model: the product with its specific groups (imports, export,
// vehicle, medicine, weapons, fuel) and the item collection TDetCollection.
#include "model/nfe_prod.h"

#include <array>
#include <charconv>
#include <string_view>

namespace orvik {

namespace {

constexpr std::array<std::string_view, 18> kCombDescricao = {
    "01 - ALCOOL",
    "02 - GASOLINA",
    "03 - DIESEL",
    "04 - GASOGENIO",
    "05 - GAS METANO",
    "06 - ELETRICO/FONTE INTERNA",
    "07 - ELETRICO/FONTE EXTERNA",
    "08 - GASOL/GAS NATURAL COMBUSTIVEL",
    "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
    "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
    "11 - VIDE/CAMPO/OBSERVACAO",
    "12 - ALCOOL/GAS NATURAL VEICULAR",
    "13 - GASOLINA/GAS NATURAL VEICULAR",
    "14 - DIESEL/GAS NATURAL VEICULAR",
    "15 - GAS NATURAL VEICULAR",
    "16 - ALCOOL/GASOLINA",
    "17 - GASOLINA/ALCOOL/GAS NATURAL",
    "18 - GASOLINA/ELETRICO",
};

// Whole text as a decimal integer (optional sign), 0 when it is not one.
int CodeOrZero(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && end == text.data() + text.size()) ? value : 0;
}

}  // namespace

std::string TveicProd::CombDescricao() const {
  const int code = CodeOrZero(tpComb);
  if (code >= 1 && code <= static_cast<int>(kCombDescricao.size()))
    return std::string(kCombDescricao[static_cast<std::size_t>(code - 1)]);
  return tpComb;
}

void TNVECollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TNVECollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  NVE = s->NVE;
}

void TAdiCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TAdiCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nAdicao = s->nAdicao;
  nSeqAdi = s->nSeqAdi;
  cFabricante = s->cFabricante;
  vDescDI = s->vDescDI;
  nDraw = s->nDraw;
}

void TDICollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TDICollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nDi = s->nDi;
  dDi = s->dDi;
  xLocDesemb = s->xLocDesemb;
  UFDesemb = s->UFDesemb;
  dDesemb = s->dDesemb;
  tpViaTransp = s->tpViaTransp;
  vAFRMM = s->vAFRMM;
  tpIntermedio = s->tpIntermedio;
  CNPJ = s->CNPJ;
  UFTerceiro = s->UFTerceiro;
  cExportador = s->cExportador;
  adi.Assign(s->adi);
}

void TdetExportCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TdetExportCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nDraw = s->nDraw;
  nRE = s->nRE;
  chNFe = s->chNFe;
  qExport = s->qExport;
}

void TveicProd::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TveicProd*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  tpOP = s->tpOP;
  chassi = s->chassi;
  cCor = s->cCor;
  xCor = s->xCor;
  pot = s->pot;
  Cilin = s->Cilin;
  pesoL = s->pesoL;
  pesoB = s->pesoB;
  nSerie = s->nSerie;
  tpComb = s->tpComb;
  nMotor = s->nMotor;
  CMT = s->CMT;
  dist = s->dist;
  anoMod = s->anoMod;
  anoFab = s->anoFab;
  tpPint = s->tpPint;
  tpVeic = s->tpVeic;
  espVeic = s->espVeic;
  VIN = s->VIN;
  condVeic = s->condVeic;
  cMod = s->cMod;
  cCorDENATRAN = s->cCorDENATRAN;
  lota = s->lota;
  tpRest = s->tpRest;
}

void TmedCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TmedCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nLote = s->nLote;
  qLote = s->qLote;
  dFab = s->dFab;
  dVal = s->dVal;
  vPMC = s->vPMC;
}

void TarmaCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TarmaCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  tpArma = s->tpArma;
  nSerie = s->nSerie;
  nCano = s->nCano;
  descr = s->descr;
}

void TCIDE::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TCIDE*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  qBCProd = s->qBCProd;
  vAliqProd = s->vAliqProd;
  vCIDE = s->vCIDE;
}

void TICMSComb::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TICMSComb*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBCICMS = s->vBCICMS;
  vICMS = s->vICMS;
  vBCICMSST = s->vBCICMSST;
  vICMSST = s->vICMSST;
}

void TICMSInter::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TICMSInter*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBCICMSSTDest = s->vBCICMSSTDest;
  vICMSSTDest = s->vICMSSTDest;
}

void TICMSCons::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TICMSCons*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  vBCICMSSTCons = s->vBCICMSSTCons;
  vICMSSTCons = s->vICMSSTCons;
  UFcons = s->UFcons;
}

void Tencerrante::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const Tencerrante*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  nBico = s->nBico;
  nBomba = s->nBomba;
  nTanque = s->nTanque;
  vEncIni = s->vEncIni;
  vEncFin = s->vEncFin;
}

void TComb::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TComb*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  cProdANP = s->cProdANP;
  pMixGN = s->pMixGN;
  CODIF = s->CODIF;
  qTemp = s->qTemp;
  UFcons = s->UFcons;
  CIDE.Assign(s->CIDE);
  ICMS.Assign(s->ICMS);
  ICMSInter.Assign(s->ICMSInter);
  ICMSCons.Assign(s->ICMSCons);
  encerrante.Assign(s->encerrante);
}

void TProd::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TProd*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  cProd = s->cProd;
  nItem = s->nItem;
  cEAN = s->cEAN;
  xProd = s->xProd;
  NCM = s->NCM;
  NVE.Assign(s->NVE);
  EXTIPI = s->EXTIPI;
  CFOP = s->CFOP;
  uCom = s->uCom;
  qCom = s->qCom;
  vUnCom = s->vUnCom;
  vProd = s->vProd;
  cEANTrib = s->cEANTrib;
  uTrib = s->uTrib;
  qTrib = s->qTrib;
  vUnTrib = s->vUnTrib;
  vFrete = s->vFrete;
  vSeg = s->vSeg;
  vDesc = s->vDesc;
  vOutro = s->vOutro;
  IndTot = s->IndTot;
  DI.Assign(s->DI);
  xPed = s->xPed;
  nItemPed = s->nItemPed;
  detExport.Assign(s->detExport);
  veicProd.Assign(s->veicProd);
  med.Assign(s->med);
  arma.Assign(s->arma);
  comb.Assign(s->comb);
  nRECOPI = s->nRECOPI;
  nFCI = s->nFCI;
  CEST = s->CEST;
}

void TDetCollectionItem::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TDetCollectionItem*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  Prod.Assign(s->Prod);
  Imposto.Assign(s->Imposto);
  pDevol = s->pDevol;
  vIPIDevol = s->vIPIDevol;
  infAdProd = s->infAdProd;
}

}  // namespace orvik
