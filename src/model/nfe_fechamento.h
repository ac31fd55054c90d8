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
class TICMSTot : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

// Service tax totals.
class TISSQNtot : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

// Withheld federal taxes.
class TretTrib : public TPersistent {
 public:
  Currency vRetPIS;
  Currency vRetCOFINS;
  Currency vRetCSLL;
  Currency vBCIRRF;
  Currency vIRRF;
  Currency vBCRetPrev;
  Currency vRetPrev;

  void Assign(const TPersistent& source) override;
};

// Totals of the document.
class TTotal : public TPersistent {
 public:
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;

  void Assign(const TPersistent& source) override;
};

// Carrier.
class TTransporta : public TPersistent {
 public:
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  std::string xEnder;
  std::string xMun;
  std::string UF;

  void Assign(const TPersistent& source) override;
};

// ICMS withheld on the transport service.
class TretTransp : public TPersistent {
 public:
  Currency vServ;
  Currency vBCRet;
  Currency pICMSRet;
  Currency vICMSRet;
  std::string CFOP;
  std::int32_t cMunFG = 0;

  void Assign(const TPersistent& source) override;
};

// Tractor vehicle.
class TveicTransp : public TPersistent {
 public:
  std::string placa;
  std::string UF;
  std::string RNTC;

  void Assign(const TPersistent& source) override;
};

// Trailer.
class TreboqueCollectionItem : public TCollectionItem {
 public:
  std::string placa;
  std::string UF;
  std::string RNTC;

  void Assign(const TPersistent& source) override;
};

class TreboqueCollection : public TOwnedCollection<TreboqueCollectionItem> {};

// Seal of a volume.
class TLacresCollectionItem : public TCollectionItem {
 public:
  std::string nLacre;

  void Assign(const TPersistent& source) override;
};

class TLacresCollection : public TOwnedCollection<TLacresCollectionItem> {};

// Transported volume.
class TVolCollectionItem : public TCollectionItem {
 public:
  std::int32_t qVol = 0;
  std::string esp;
  std::string marca;
  std::string nVol;
  Currency pesoL;
  Currency pesoB;
  TLacresCollection Lacres;

  void Assign(const TPersistent& source) override;
};

class TVolCollection : public TOwnedCollection<TVolCollectionItem> {};

// Transport.
class TTransp : public TPersistent {
 public:
  TModalidadeFrete modFrete = mfContaEmitente;
  TTransporta Transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  TVolCollection Vol;
  TreboqueCollection Reboque;
  std::string vagao;
  std::string balsa;

  void Assign(const TPersistent& source) override;
};

// Invoice.
class TFat : public TPersistent {
 public:
  std::string nFat;
  Currency vOrig;
  Currency vDesc;
  Currency vLiq;

  void Assign(const TPersistent& source) override;
};

// Instalment.
class TDupCollectionItem : public TCollectionItem {
 public:
  std::string nDup;
  DateTime dVenc;
  Currency vDup;

  void Assign(const TPersistent& source) override;
};

class TDupCollection : public TOwnedCollection<TDupCollectionItem> {};

// Billing.
class TCobr : public TPersistent {
 public:
  TFat Fat;
  TDupCollection Dup;

  void Assign(const TPersistent& source) override;
};

// Payment.
class TpagCollectionItem : public TCollectionItem {
 public:
  TFormaPagamento tPag = fpDinheiro;
  Currency vPag;
  TtpIntegra tpIntegra = tiNaoInformado;
  std::string CNPJ;  // card acquirer
  TBandeiraCartao tBand = bcVisa;
  std::string cAut;

  void Assign(const TPersistent& source) override;
};

class TpagCollection : public TOwnedCollection<TpagCollectionItem> {};

// Observation for the taxpayer.
class TobsContCollectionItem : public TCollectionItem {
 public:
  std::string xCampo;
  std::string xTexto;

  void Assign(const TPersistent& source) override;
};

class TobsContCollection : public TOwnedCollection<TobsContCollectionItem> {};

// Observation for the tax authority.
class TobsFiscoCollectionItem : public TCollectionItem {
 public:
  std::string xCampo;
  std::string xTexto;

  void Assign(const TPersistent& source) override;
};

class TobsFiscoCollection : public TOwnedCollection<TobsFiscoCollectionItem> {};

// Referenced process.
class TprocRefCollectionItem : public TCollectionItem {
 public:
  std::string nProc;
  TIndicadorProcesso indProc = ipSEFAZ;

  void Assign(const TPersistent& source) override;
};

class TprocRefCollection : public TOwnedCollection<TprocRefCollectionItem> {};

// Additional information.
class TInfAdic : public TPersistent {
 public:
  std::string infAdFisco;
  std::string infCpl;
  TobsContCollection obsCont;
  TobsFiscoCollection obsFisco;
  TprocRefCollection procRef;

  void Assign(const TPersistent& source) override;
};

// Export; holds both the layout 2.00 and the layout 3.10 names.
class TExporta : public TPersistent {
 public:
  std::string UFembarq;    // layout 2.00
  std::string xLocEmbarq;  // layout 2.00
  std::string UFSaidaPais;
  std::string xLocExporta;
  std::string xLocDespacho;

  void Assign(const TPersistent& source) override;
};

// Public purchase.
class TCompra : public TPersistent {
 public:
  std::string xNEmp;
  std::string xPed;
  std::string xCont;

  void Assign(const TPersistent& source) override;
};

// Daily sugar-cane supply.
class TForDiaCollectionItem : public TCollectionItem {
 public:
  std::int32_t dia = 0;
  Currency qtde;

  void Assign(const TPersistent& source) override;
};

class TForDiaCollection : public TOwnedCollection<TForDiaCollectionItem> {};

// Deduction of the sugar-cane supply.
class TDeducCollectionItem : public TCollectionItem {
 public:
  std::string xDed;
  Currency vDed;

  void Assign(const TPersistent& source) override;
};

class TDeducCollection : public TOwnedCollection<TDeducCollectionItem> {};

// Sugar-cane supply.
class TCana : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

}  // namespace orvik
