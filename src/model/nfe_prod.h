// Items of the NF-e document model: the product with its specific groups (imports, export,
// batches, vehicle, medicine, weapons, fuel) and the item collection TDetCollection.
#pragma once

#include <cstdint>
#include <optional>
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
  std::string CNPJ;  // acquirer or orderer: a CNPJ, or in layout 4.00 a CPF (11 digits)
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

// Medicine: a batch up to layout 3.10; from 4.00 the first item only, with the ANVISA
// code, the batches going to rastro.
class TmedCollectionItem : public TGroup<TmedCollectionItem, TCollectionItem> {
 public:
  std::string cProdANVISA;     // layout 4.00
  std::string xMotivoIsencao;  // layout 4.00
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

// Presumed ICMS credit of an item (prod/gCred, up to 4).
class TgCredCollectionItem : public TGroup<TgCredCollectionItem, TCollectionItem> {
 public:
  std::string cCredPresumido;
  Currency pCredPresumido;
  Currency vCredPresumido;
};

class TgCredCollection : public TOwnedCollection<TgCredCollectionItem> {};

// Batch tracking of an item (prod/rastro, up to 500).
class TrastroCollectionItem : public TGroup<TrastroCollectionItem, TCollectionItem> {
 public:
  std::string nLote;
  Currency qLote;
  DateTime dFab;
  DateTime dVal;
  std::string cAgreg;
};

class TrastroCollection : public TOwnedCollection<TrastroCollectionItem> {};

// Product of the invoice issued by the tax authority's form (prod/infProdNFF), absent when
// cProdFisco is empty.
class TinfProdNFF : public TGroup<TinfProdNFF> {
 public:
  std::string cProdFisco;
  std::string cOperNFF;
};

// Packaging of the product (prod/infProdEmb), absent when xEmb is empty.
class TinfProdEmb : public TGroup<TinfProdEmb> {
 public:
  std::string xEmb;
  Currency qVolEmb;
  std::string uEmb;
};

// Origin of a fuel (comb/origComb, up to 30).
class TorigCombCollectionItem : public TGroup<TorigCombCollectionItem, TCollectionItem> {
 public:
  TIndImportacao indImport = imNacional;
  std::int32_t cUFOrig = 0;
  Currency pOrig;
};

class TorigCombCollection : public TOwnedCollection<TorigCombCollectionItem> {};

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
  std::string descANP;  // layout 4.00 from here to vPart
  Currency pGLP;
  Currency pGNn;
  Currency pGNi;
  Currency vPart;
  std::string CODIF;
  Currency qTemp;
  std::string UFcons;
  TCIDE CIDE;
  TICMSComb ICMS;
  TICMSInter ICMSInter;
  TICMSCons ICMSCons;
  Tencerrante encerrante;
  Currency pBio;                  // layout 4.00
  TorigCombCollection origComb;   // layout 4.00
};

// Product of an item and its specific groups.
class TProd : public TGroup<TProd> {
 public:
  std::string cProd;
  std::int32_t nItem = 0;  // 1-based position, set by the filler
  std::string cEAN;
  std::string cBarra;  // layout 4.00
  std::string xProd;
  std::string NCM;
  TNVECollection NVE;
  std::string CEST;
  TIndEscala indEscala = escVazio;  // layout 4.00
  std::string CNPJFab;              // layout 4.00
  std::string cBenef;               // layout 4.00
  TgCredCollection gCred;           // layout 4.00
  std::optional<TTpCredPresIBSZFM> tpCredPresIBSZFM;  // layout 4.00
  std::string EXTIPI;
  std::string CFOP;
  std::string uCom;
  Currency qCom;
  double vUnCom = 0.0;  // up to ten decimals
  Currency vProd;
  std::string cEANTrib;
  std::string cBarraTrib;  // layout 4.00
  std::string uTrib;
  Currency qTrib;
  double vUnTrib = 0.0;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vOutro;
  TIndicadorTotal IndTot = itSomaTotalNFe;
  bool indBemMovelUsado = false;  // layout 4.00, written as 1 when set
  TDICollection DI;
  std::string xPed;
  std::string nItemPed;
  TdetExportCollection detExport;
  TrastroCollection rastro;  // layout 4.00
  TinfProdNFF infProdNFF;    // layout 4.00
  TinfProdEmb infProdEmb;    // layout 4.00
  TveicProd veicProd;
  TmedCollection med;
  TarmaCollection arma;
  TComb comb;
  std::string nRECOPI;
  std::string nFCI;
};

// Observation of an item for the taxpayer or the authority (det/obsItem), absent when
// xCampo is empty.
class TobsItemCampo : public TGroup<TobsItemCampo> {
 public:
  std::string xCampo;
  std::string xTexto;
};

class TobsItem : public TGroup<TobsItem> {
 public:
  TobsItemCampo obsCont;
  TobsItemCampo obsFisco;
};

// One line of the document; the order of the items is the order of the XML.
class TDetCollectionItem : public TGroup<TDetCollectionItem, TCollectionItem> {
 public:
  TProd Prod;
  TImposto Imposto;
  Currency pDevol;
  Currency vIPIDevol;
  std::string infAdProd;
  TobsItem obsItem;                    // layout 4.00
  std::optional<Currency> vItem;       // layout 4.00
  TDFeReferenciado DFeReferenciado;    // layout 4.00
};

class TDetCollection : public TOwnedCollection<TDetCollectionItem> {};

}  // namespace orvik
