// Per-item tax groups of the NF-e document model (ICMS, IPI, II, PIS, COFINS, ISSQN, the
// destination share and the reform's IS and IBS/CBS), held by TDetCollectionItem::Imposto
// and read by the item writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/currency.h"
#include "model/enums.h"
#include "model/nfe_reforma.h"
#include "model/persistent.h"

namespace orvik {

// ICMS of an item: regular regime by CST, Simples Nacional by CSOSN.
class TICMS : public TGroup<TICMS> {
 public:
  TOrigemMercadoria orig = oeNacional;
  TCSTIcms CST = cst00;           // regular regime
  TCSOSNIcms CSOSN = csosnVazio;  // Simples Nacional
  TDeterminacaoBaseIcms modBC = dbiMargemValorAgregado;
  Currency pRedBC;
  Currency vBC;
  Currency pICMS;
  Currency vICMS;
  TDeterminacaoBaseIcmsST modBCST = dbisPrecoTabelado;
  Currency pMVAST;
  Currency pRedBCST;
  Currency vBCST;
  Currency pICMSST;
  Currency vICMSST;
  std::string UFST;  // state to which the ST is due
  Currency pBCOp;
  Currency vBCSTRet;
  Currency vICMSSTRet;
  TMotivoDesoneracaoICMS motDesICMS = mdiTaxi;
  Currency pCredSN;
  Currency vCredICMSSN;
  Currency vBCSTDest;
  Currency vICMSSTDest;
  Currency vICMSDeson;
  Currency vICMSOp;
  Currency pDif;
  Currency vICMSDif;
  // Layout 4.00: poverty-fund (FCP) values, own and by substitution.
  Currency vBCFCP;
  Currency pFCP;
  Currency vFCP;
  Currency vBCFCPST;
  Currency pFCPST;
  Currency vFCPST;
  Currency vBCFCPSTRet;
  Currency pFCPSTRet;
  Currency vFCPSTRet;
  Currency pFCPDif;
  Currency vFCPDif;
  Currency vFCPEfet;
  // ST previously withheld and effective taxation (CST 60, ICMSST, CSOSN 500).
  Currency pST;
  Currency vICMSSubstituto;
  Currency pRedBCEfet;
  Currency vBCEfet;
  Currency pICMSEfet;
  Currency vICMSEfet;
  // Relief.
  TIndicadorOpcional indDeduzDeson = inoVazio;
  Currency vICMSSTDeson;
  TMotivoDesoneracaoICMS motDesICMSST = mdiTaxi;
  std::string cBenefRBC;  // benefit code of the base reduction (CST 51, 90)
  // Single-phase fuel ICMS (CST 02, 15, 53, 61).
  Currency qBCMono;
  Currency adRemICMS;
  Currency vICMSMono;
  Currency qBCMonoReten;
  Currency adRemICMSReten;
  Currency vICMSMonoReten;
  Currency pRedAdRem;
  TMotivoRedAdRem motRedAdRem = mraTransporteColetivo;
  Currency vICMSMonoOp;
  Currency vICMSMonoDif;
  Currency qBCMonoDif;
  Currency adRemICMSDif;
  Currency qBCMonoRet;
  Currency adRemICMSRet;
  Currency vICMSMonoRet;
};

// ICMS share of the destination state in interstate sales to final consumers.
class TICMSUFDest : public TGroup<TICMSUFDest> {
 public:
  Currency vBCUFDest;
  Currency vBCFCPUFDest;  // layout 4.00
  Currency pFCPUFDest;
  Currency pICMSUFDest;
  Currency pICMSInter;
  Currency pICMSInterPart;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;
};

// IPI of an item.
class TIPI : public TGroup<TIPI> {
 public:
  std::string clEnq;
  std::string CNPJProd;
  std::string cSelo;
  std::int32_t qSelo = 0;
  std::string cEnq;
  TCstIpi CST = ipi00;
  Currency vBC;
  Currency qUnid;
  Currency vUnid;
  Currency pIPI;
  Currency vIPI;
};

// Import tax of an item.
class TII : public TGroup<TII> {
 public:
  Currency vBc;
  Currency vDespAdu;
  Currency vII;
  Currency vIOF;
};

// PIS of an item.
class TPIS : public TGroup<TPIS> {
 public:
  TCstPis CST = pis01;
  Currency vBC;
  Currency pPIS;
  Currency vPIS;
  Currency qBCProd;
  Currency vAliqProd;
};

// PIS by tax substitution.
class TPISST : public TGroup<TPISST> {
 public:
  Currency vBc;
  Currency pPis;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vPIS;
  TIndicadorOpcional indSomaPISST = inoVazio;  // layout 4.00
};

// COFINS of an item.
class TCOFINS : public TGroup<TCOFINS> {
 public:
  TCstCofins CST = cof01;
  Currency vBC;
  Currency pCOFINS;
  Currency vCOFINS;
  Currency vBCProd;
  Currency vAliqProd;
  Currency qBCProd;
};

// COFINS by tax substitution.
class TCOFINSST : public TGroup<TCOFINSST> {
 public:
  Currency vBC;
  Currency pCOFINS;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCOFINS;
  TIndicadorOpcional indSomaCOFINSST = inoVazio;  // layout 4.00
};

// Service tax (ISSQN) of an item.
class TISSQN : public TGroup<TISSQN> {
 public:
  Currency vBC;
  Currency vAliq;
  Currency vISSQN;
  std::int32_t cMunFG = 0;
  std::string cListServ;
  TISSQNcSitTrib cSitTrib = ISSQNcSitTribVazio;  // layout 2.00
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  TindISSRet indISSRet = iirSim;
  Currency vISSRet;
  TindISS indISS = iiExigivel;
  std::string cServico;
  std::int32_t cMun = 0;
  std::int32_t cPais = 0;
  std::string nProcesso;
  TindIncentivo indIncentivo = iiSim;
};

// Taxes of one item.
class TImposto : public TGroup<TImposto> {
 public:
  Currency vTotTrib;
  TICMS ICMS;
  TIPI IPI;
  TII II;
  TPIS PIS;
  TPISST PISST;
  TCOFINS COFINS;
  TCOFINSST COFINSST;
  TISSQN ISSQN;
  TICMSUFDest ICMSUFDest;
  std::optional<TIS> IS;          // layout 4.00
  std::optional<TIBSCBS> IBSCBS;  // layout 4.00
};

}  // namespace orvik
