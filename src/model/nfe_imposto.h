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
class TICMS : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

// ICMS share of the destination state in interstate sales to final consumers.
class TICMSUFDest : public TPersistent {
 public:
  Currency vBCUFDest;
  Currency pFCPUFDest;
  Currency pICMSUFDest;
  Currency pICMSInter;
  Currency pICMSInterPart;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;

  void Assign(const TPersistent& source) override;
};

// IPI of an item.
class TIPI : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

// Import tax of an item.
class TII : public TPersistent {
 public:
  Currency vBc;
  Currency vDespAdu;
  Currency vII;
  Currency vIOF;

  void Assign(const TPersistent& source) override;
};

// PIS of an item.
class TPIS : public TPersistent {
 public:
  TCstPis CST = pis01;
  Currency vBC;
  Currency pPIS;
  Currency vPIS;
  Currency qBCProd;
  Currency vAliqProd;

  void Assign(const TPersistent& source) override;
};

// PIS by tax substitution.
class TPISST : public TPersistent {
 public:
  Currency vBc;
  Currency pPis;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vPIS;

  void Assign(const TPersistent& source) override;
};

// COFINS of an item.
class TCOFINS : public TPersistent {
 public:
  TCstCofins CST = cof01;
  Currency vBC;
  Currency pCOFINS;
  Currency vCOFINS;
  Currency vBCProd;
  Currency vAliqProd;
  Currency qBCProd;

  void Assign(const TPersistent& source) override;
};

// COFINS by tax substitution.
class TCOFINSST : public TPersistent {
 public:
  Currency vBC;
  Currency pCOFINS;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCOFINS;

  void Assign(const TPersistent& source) override;
};

// Service tax (ISSQN) of an item.
class TISSQN : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

// Taxes of one item.
class TImposto : public TPersistent {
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

  void Assign(const TPersistent& source) override;
};

}  // namespace orvik
