// Items of the NF-e document model: the product with its specific groups (imports, export,
// vehicle, medicine, weapons, fuel) and the item collection TDetCollection.
#pragma once

#include <cstdint>
#include <string>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/nfe_imposto.h"
#include "model/persistent.h"

namespace orvik {

// NVE code of a product.
class TNVECollectionItem : public TGroup<TNVECollectionItem, TCollectionItem> {
 public:
  std::string NVE;
};

class TNVECollection : public TOwnedCollection<TNVECollectionItem> {};

// Addition of an import declaration.
class TAdiCollectionItem : public TGroup<TAdiCollectionItem, TCollectionItem> {
 public:
  std::int32_t nAdicao = 0;
  std::int32_t nSeqAdi = 0;
  std::string cFabricante;
  Currency vDescDI;
  std::string nDraw;  // drawback act
};

class TAdiCollection : public TOwnedCollection<TAdiCollectionItem> {};

// Import declaration.
class TDICollectionItem : public TGroup<TDICollectionItem, TCollectionItem> {
 public:
  std::string nDi;
  DateTime dDi;
  std::string xLocDesemb;
  std::string UFDesemb;
  DateTime dDesemb;
  TTipoViaTransp tpViaTransp = tvMaritima;
  Currency vAFRMM;
  TTipoIntermedio tpIntermedio = tiContaPropria;
  std::string CNPJ;
  std::string UFTerceiro;
  std::string cExportador;
  TAdiCollection adi;
};

class TDICollection : public TOwnedCollection<TDICollectionItem> {};

// Export detail of an item.
class TdetExportCollectionItem : public TGroup<TdetExportCollectionItem, TCollectionItem> {
 public:
  std::string nDraw;
  std::string nRE;
  std::string chNFe;
  Currency qExport;
};

class TdetExportCollection : public TOwnedCollection<TdetExportCollectionItem> {};

// New vehicle. Weights, power and displacement are texts.
class TveicProd : public TGroup<TveicProd> {
 public:
  TTipoOperacao tpOP = toVendaConcessionaria;
  std::string chassi;
  std::string cCor;
  std::string xCor;
  std::string pot;
  std::string Cilin;
  std::string pesoL;
  std::string pesoB;
  std::string nSerie;
  std::string tpComb;  // two-digit fuel code
  std::string nMotor;
  std::string CMT;
  std::string dist;
  std::int32_t anoMod = 0;
  std::int32_t anoFab = 0;
  std::string tpPint;
  std::int32_t tpVeic = 0;
  std::int32_t espVeic = 0;
  std::string VIN;
  TCondicaoVeiculo condVeic = cvAcabado;
  std::string cMod;
  std::string cCorDENATRAN;
  std::int32_t lota = 0;
  std::int32_t tpRest = 0;

  // Description of tpComb: "NN - TEXT" for codes 1 to 18, tpComb itself otherwise.
  std::string CombDescricao() const;
};

// Medicine batch.
class TmedCollectionItem : public TGroup<TmedCollectionItem, TCollectionItem> {
 public:
  std::string nLote;
  Currency qLote;
  DateTime dFab;
  DateTime dVal;
  Currency vPMC;
};

class TmedCollection : public TOwnedCollection<TmedCollectionItem> {};

// Weapon.
class TarmaCollectionItem : public TGroup<TarmaCollectionItem, TCollectionItem> {
 public:
  TTipoArma tpArma = taUsoPermitido;
  std::string nSerie;
  std::string nCano;
  std::string descr;
};

class TarmaCollection : public TOwnedCollection<TarmaCollectionItem> {};

// CIDE of a fuel.
class TCIDE : public TGroup<TCIDE> {
 public:
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCIDE;
};

// ICMS of a fuel.
class TICMSComb : public TGroup<TICMSComb> {
 public:
  Currency vBCICMS;
  Currency vICMS;
  Currency vBCICMSST;
  Currency vICMSST;
};

// Interstate ICMS of a fuel.
class TICMSInter : public TGroup<TICMSInter> {
 public:
  Currency vBCICMSSTDest;
  Currency vICMSSTDest;
};

// ICMS of the state of consumption of a fuel.
class TICMSCons : public TGroup<TICMSCons> {
 public:
  Currency vBCICMSSTCons;
  Currency vICMSSTCons;
  std::string UFcons;
};

// Pump meter readings.
class Tencerrante : public TGroup<Tencerrante> {
 public:
  std::int32_t nBico = 0;
  std::int32_t nBomba = 0;
  std::int32_t nTanque = 0;
  Currency vEncIni;
  Currency vEncFin;
};

// Fuel.
class TComb : public TGroup<TComb> {
 public:
  std::int32_t cProdANP = 0;
  Currency pMixGN;
  std::string CODIF;
  Currency qTemp;
  std::string UFcons;
  TCIDE CIDE;
  TICMSComb ICMS;
  TICMSInter ICMSInter;
  TICMSCons ICMSCons;
  Tencerrante encerrante;
};

// Product of an item and its specific groups.
class TProd : public TGroup<TProd> {
 public:
  std::string cProd;
  std::int32_t nItem = 0;  // 1-based position, set by the filler
  std::string cEAN;
  std::string xProd;
  std::string NCM;
  TNVECollection NVE;
  std::string EXTIPI;
  std::string CFOP;
  std::string uCom;
  Currency qCom;
  double vUnCom = 0.0;  // up to ten decimals
  Currency vProd;
  std::string cEANTrib;
  std::string uTrib;
  Currency qTrib;
  double vUnTrib = 0.0;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vOutro;
  TIndicadorTotal IndTot = itSomaTotalNFe;
  TDICollection DI;
  std::string xPed;
  std::string nItemPed;
  TdetExportCollection detExport;
  TveicProd veicProd;
  TmedCollection med;
  TarmaCollection arma;
  TComb comb;
  std::string nRECOPI;
  std::string nFCI;
  std::string CEST;
};

// One line of the document; the order of the items is the order of the XML.
class TDetCollectionItem : public TGroup<TDetCollectionItem, TCollectionItem> {
 public:
  TProd Prod;
  TImposto Imposto;
  Currency pDevol;
  Currency vIPIDevol;
  std::string infAdProd;
};

class TDetCollection : public TOwnedCollection<TDetCollectionItem> {};

}  // namespace orvik
