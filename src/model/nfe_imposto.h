// Per-item tax groups of the NF-e document model (ICMS, IPI, II, PIS, COFINS, ISSQN and
// the destination share), held by TDetCollectionItem::Imposto and read by the item writer.
#pragma once

#include <cstdint>
#include <string>

#include "model/currency.h"
#include "model/enums.h"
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
};

// ICMS share of the destination state in interstate sales to final consumers.
class TICMSUFDest : public TGroup<TICMSUFDest> {
 public:
  Currency vBCUFDest;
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
};

}  // namespace orvik
