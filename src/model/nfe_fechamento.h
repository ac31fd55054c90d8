// Closing groups of the NF-e document model: totals, transport, billing, payments,
// intermediary, additional information, export, public purchase, sugar-cane supply,
// technical responsible and the other closing groups of layout 4.00.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/enums.h"
#include "model/nfe_reforma.h"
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
  Currency vFCP;  // layout 4.00
  Currency vBCST;
  Currency vST;
  Currency vFCPST;     // layout 4.00 from here to vICMSMonoRet
  Currency vFCPSTRet;
  Currency qBCMono;
  Currency vICMSMono;
  Currency qBCMonoReten;
  Currency vICMSMonoReten;
  Currency qBCMonoRet;
  Currency vICMSMonoRet;
  Currency vProd;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vII;
  Currency vIPI;
  Currency vIPIDevol;  // layout 4.00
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
  std::optional<TISTot> ISTot;            // layout 4.00
  std::optional<TIBSCBSTot> IBSCBSTot;    // layout 4.00
  std::optional<Currency> vNFTot;         // layout 4.00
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

// Payment (pag in layout 3.10, pag/detPag from 4.00). The card group is written when
// tpIntegra is informed.
class TpagCollectionItem : public TGroup<TpagCollectionItem, TCollectionItem> {
 public:
  std::optional<TIndicadorPagamento> indPag;  // layout 4.00: ipVista or ipPrazo
  TFormaPagamento tPag = fpDinheiro;
  std::string xPag;   // layout 4.00
  Currency vPag;
  DateTime dPag;      // layout 4.00
  std::string CNPJPag;  // layout 4.00, with UFPag
  std::string UFPag;
  TtpIntegra tpIntegra = tiNaoInformado;
  std::string CNPJ;  // card acquirer
  TBandeiraCartao tBand = bcVisa;
  std::string cAut;
  std::string CNPJReceb;  // layout 4.00
  std::string idTermPag;  // layout 4.00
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
  TTipoAtoConcessorio tpAto = tacVazio;  // layout 4.00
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

// Intermediary (marketplace) of the sale, absent when CNPJ is empty.
class TinfIntermed : public TGroup<TinfIntermed> {
 public:
  std::string CNPJ;
  std::string idCadIntTran;
};

// Technical responsible for the issuing system, absent when CNPJ is empty. idCSRT and
// hashCSRT (Base64 of the SHA-1 of CSRT + key) are written when idCSRT is not empty.
class TinfRespTec : public TGroup<TinfRespTec> {
 public:
  std::string CNPJ;
  std::string xContato;
  std::string email;
  std::string fone;
  std::string idCSRT;
  std::string hashCSRT;
};

// Request of the authority's invoice form, absent when xSolic is empty.
class TinfSolicNFF : public TGroup<TinfSolicNFF> {
 public:
  std::string xSolic;
};

// Pesticide prescription.
class TdefensivoCollectionItem : public TGroup<TdefensivoCollectionItem, TCollectionItem> {
 public:
  std::string nReceituario;
  std::string CPFRespTec;
};

class TdefensivoCollection : public TOwnedCollection<TdefensivoCollectionItem> {};

// Animal or plant transit document.
class TguiaTransito : public TGroup<TguiaTransito> {
 public:
  TTipoGuiaTransito tpGuia = tgGTA;
  std::string UFGuia;
  std::string serieGuia;
  std::string nGuia;
};

// Agricultural products: pesticides (1-20) or a transit document, absent when neither.
class Tagropecuario : public TGroup<Tagropecuario> {
 public:
  TdefensivoCollection defensivo;
  std::optional<TguiaTransito> guiaTransito;
};

// Signature of the signature-and-authorisation provider (PAA), absent when CNPJPAA is empty.
class TinfPAA : public TGroup<TinfPAA> {
 public:
  std::string CNPJPAA;
  std::string SignatureValue;  // Base64, as the three values below
  std::string Modulus;
  std::string Exponent;
};

}  // namespace orvik
