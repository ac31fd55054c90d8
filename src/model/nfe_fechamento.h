// Closing groups of the NF-e document model: totals, transport, billing, payments,
// additional information, export, public purchase and sugar-cane supply.
#pragma once

#include <cstdint>
#include <string>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"

namespace orvik {

// Document totals as stored by the filler; never recomputed from the items.
class TICMSTot : public TGroup<TICMSTot> {
 public:
  Currency vBC;
  Currency vICMS;
  Currency vICMSDeson;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;
  Currency vBCST;
  Currency vST;
  Currency vProd;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vII;
  Currency vIPI;
  Currency vPIS;
  Currency vCOFINS;
  Currency vOutro;
  Currency vNF;
  Currency vTotTrib;
};

// Service tax totals.
class TISSQNtot : public TGroup<TISSQNtot> {
 public:
  Currency vServ;
  Currency vBC;
  Currency vISS;
  Currency vPIS;
  Currency vCOFINS;
  DateTime dCompet;
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  Currency vISSRet;
  TRegTribISSQN cRegTrib = RTISSMicroempresaMunicipal;
};

// Withheld federal taxes.
class TretTrib : public TGroup<TretTrib> {
 public:
  Currency vRetPIS;
  Currency vRetCOFINS;
  Currency vRetCSLL;
  Currency vBCIRRF;
  Currency vIRRF;
  Currency vBCRetPrev;
  Currency vRetPrev;
};

// Totals of the document.
class TTotal : public TGroup<TTotal> {
 public:
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;
};

// Carrier.
class TTransporta : public TGroup<TTransporta> {
 public:
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  std::string xEnder;
  std::string xMun;
  std::string UF;
};

// ICMS withheld on the transport service.
class TretTransp : public TGroup<TretTransp> {
 public:
  Currency vServ;
  Currency vBCRet;
  Currency pICMSRet;
  Currency vICMSRet;
  std::string CFOP;
  std::int32_t cMunFG = 0;
};

// Tractor vehicle.
class TveicTransp : public TGroup<TveicTransp> {
 public:
  std::string placa;
  std::string UF;
  std::string RNTC;
};

// Trailer.
class TreboqueCollectionItem : public TGroup<TreboqueCollectionItem, TCollectionItem> {
 public:
  std::string placa;
  std::string UF;
  std::string RNTC;
};

class TreboqueCollection : public TOwnedCollection<TreboqueCollectionItem> {};

// Seal of a volume.
class TLacresCollectionItem : public TGroup<TLacresCollectionItem, TCollectionItem> {
 public:
  std::string nLacre;
};

class TLacresCollection : public TOwnedCollection<TLacresCollectionItem> {};

// Transported volume.
class TVolCollectionItem : public TGroup<TVolCollectionItem, TCollectionItem> {
 public:
  std::int32_t qVol = 0;
  std::string esp;
  std::string marca;
  std::string nVol;
  Currency pesoL;
  Currency pesoB;
  TLacresCollection Lacres;
};

class TVolCollection : public TOwnedCollection<TVolCollectionItem> {};

// Transport.
class TTransp : public TGroup<TTransp> {
 public:
  TModalidadeFrete modFrete = mfContaEmitente;
  TTransporta Transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  TVolCollection Vol;
  TreboqueCollection Reboque;
  std::string vagao;
  std::string balsa;
};

// Invoice.
class TFat : public TGroup<TFat> {
 public:
  std::string nFat;
  Currency vOrig;
  Currency vDesc;
  Currency vLiq;
};

// Instalment.
class TDupCollectionItem : public TGroup<TDupCollectionItem, TCollectionItem> {
 public:
  std::string nDup;
  DateTime dVenc;
  Currency vDup;
};

class TDupCollection : public TOwnedCollection<TDupCollectionItem> {};

// Billing.
class TCobr : public TGroup<TCobr> {
 public:
  TFat Fat;
  TDupCollection Dup;
};

// Payment.
class TpagCollectionItem : public TGroup<TpagCollectionItem, TCollectionItem> {
 public:
  TFormaPagamento tPag = fpDinheiro;
  Currency vPag;
  TtpIntegra tpIntegra = tiNaoInformado;
  std::string CNPJ;  // card acquirer
  TBandeiraCartao tBand = bcVisa;
  std::string cAut;
};

class TpagCollection : public TOwnedCollection<TpagCollectionItem> {};

// Observation for the taxpayer.
class TobsContCollectionItem : public TGroup<TobsContCollectionItem, TCollectionItem> {
 public:
  std::string xCampo;
  std::string xTexto;
};

class TobsContCollection : public TOwnedCollection<TobsContCollectionItem> {};

// Observation for the tax authority.
class TobsFiscoCollectionItem : public TGroup<TobsFiscoCollectionItem, TCollectionItem> {
 public:
  std::string xCampo;
  std::string xTexto;
};

class TobsFiscoCollection : public TOwnedCollection<TobsFiscoCollectionItem> {};

// Referenced process.
class TprocRefCollectionItem : public TGroup<TprocRefCollectionItem, TCollectionItem> {
 public:
  std::string nProc;
  TIndicadorProcesso indProc = ipSEFAZ;
};

class TprocRefCollection : public TOwnedCollection<TprocRefCollectionItem> {};

// Additional information.
class TInfAdic : public TGroup<TInfAdic> {
 public:
  std::string infAdFisco;
  std::string infCpl;
  TobsContCollection obsCont;
  TobsFiscoCollection obsFisco;
  TprocRefCollection procRef;
};

// Export; holds both the layout 2.00 and the layout 3.10 names.
class TExporta : public TGroup<TExporta> {
 public:
  std::string UFembarq;    // layout 2.00
  std::string xLocEmbarq;  // layout 2.00
  std::string UFSaidaPais;
  std::string xLocExporta;
  std::string xLocDespacho;
};

// Public purchase.
class TCompra : public TGroup<TCompra> {
 public:
  std::string xNEmp;
  std::string xPed;
  std::string xCont;
};

// Daily sugar-cane supply.
class TForDiaCollectionItem : public TGroup<TForDiaCollectionItem, TCollectionItem> {
 public:
  std::int32_t dia = 0;
  Currency qtde;
};

class TForDiaCollection : public TOwnedCollection<TForDiaCollectionItem> {};

// Deduction of the sugar-cane supply.
class TDeducCollectionItem : public TGroup<TDeducCollectionItem, TCollectionItem> {
 public:
  std::string xDed;
  Currency vDed;
};

class TDeducCollection : public TOwnedCollection<TDeducCollectionItem> {};

// Sugar-cane supply.
class TCana : public TGroup<TCana> {
 public:
  std::string safra;
  std::string ref;
  TForDiaCollection fordia;
  double qTotMes = 0.0;
  double qTotAnt = 0.0;
  double qTotGer = 0.0;
  TDeducCollection deduc;
  Currency vFor;
  Currency vTotDed;
  Currency vLiqFor;
};

}  // namespace orvik
