// Tax-reform groups of the layout 4.00 document model: the item's IBS/CBS and selective tax,
// their totals, government purchase and prepayment references. Held by nfe.h, nfe_imposto.h
// and nfe_fechamento.h; read by the writer, the reader and the DANFE.
#pragma once

#include <optional>
#include <string>

#include "model/currency.h"
#include "model/enums.h"
#include "model/persistent.h"

namespace orvik {

// An optional group is a std::optional member: absent when empty, written (even with zero
// values) when present. CST and class codes are texts from the official class table
// (CST three digits, cClassTrib six).

// ---- Document header ---------------------------------------------------------------

// Government purchase (ide/gCompraGov).
class TgCompraGov : public TGroup<TgCompraGov> {
 public:
  TEnteGov tpEnteGov = egUniao;
  Currency pRedutor;  // rate reduction of the public buyer, percent
  TOperCompraGov tpOperGov = ocgFornecimento;
};

// Key of a document whose prepayment this one settles.
class TrefNFeAntecipadoCollectionItem : public TGroup<TrefNFeAntecipadoCollectionItem, TCollectionItem> {
 public:
  std::string refNFe;
};

// Prepayment references (ide/gPagAntecipado): absent when empty, 1-99 keys.
class TgPagAntecipado : public TOwnedCollection<TrefNFeAntecipadoCollectionItem> {};

// ---- Item: selective tax ----------------------------------------------------------------

// Selective tax of an item (imposto/IS). The calculation sequence (vBCIS .. vIS) is written
// when Calculo is set.
class TIS : public TGroup<TIS> {
 public:
  std::string CSTIS;
  std::string cClassTribIS;
  bool Calculo = false;
  Currency vBCIS;
  Currency pIS;
  std::optional<Currency> pISEspec;
  std::string uTrib;  // with qTrib, written when not empty
  Currency qTrib;
  Currency vIS;
};

// ---- Item: IBS and CBS --------------------------------------------------------------------

// Deferral of a rate.
class TgDif : public TGroup<TgDif> {
 public:
  Currency pDif;
  Currency vDif;
};

// Tax returned.
class TgDevTrib : public TGroup<TgDevTrib> {
 public:
  Currency vDevTrib;
};

// Rate reduction.
class TgRed : public TGroup<TgRed> {
 public:
  Currency pRedAliq;
  Currency pAliqEfet;
};

// State IBS of an item.
class TgIBSUF : public TGroup<TgIBSUF> {
 public:
  Currency pIBSUF;
  std::optional<TgDif> gDif;
  std::optional<TgDevTrib> gDevTrib;
  std::optional<TgRed> gRed;
  Currency vIBSUF;
};

// Municipal IBS of an item.
class TgIBSMun : public TGroup<TgIBSMun> {
 public:
  Currency pIBSMun;
  std::optional<TgDif> gDif;
  std::optional<TgDevTrib> gDevTrib;
  std::optional<TgRed> gRed;
  Currency vIBSMun;
};

// CBS of an item.
class TgCBS : public TGroup<TgCBS> {
 public:
  Currency pCBS;
  std::optional<TgDif> gDif;
  std::optional<TgDevTrib> gDevTrib;
  std::optional<TgRed> gRed;
  Currency vCBS;
};

// Regular taxation shown beside a reduced or exempt one.
class TgTribRegular : public TGroup<TgTribRegular> {
 public:
  std::string CSTReg;
  std::string cClassTribReg;
  Currency pAliqEfetRegIBSUF;
  Currency vTribRegIBSUF;
  Currency pAliqEfetRegIBSMun;
  Currency vTribRegIBSMun;
  Currency pAliqEfetRegCBS;
  Currency vTribRegCBS;
};

// Taxation that a government purchase would have had.
class TgTribCompraGov : public TGroup<TgTribCompraGov> {
 public:
  Currency pAliqIBSUF;
  Currency vTribIBSUF;
  Currency pAliqIBSMun;
  Currency vTribIBSMun;
  Currency pAliqCBS;
  Currency vTribCBS;
};

// Rate-based IBS and CBS of an item (IBSCBS/gIBSCBS).
class TgIBSCBS : public TGroup<TgIBSCBS> {
 public:
  Currency vBC;
  TgIBSUF gIBSUF;
  TgIBSMun gIBSMun;
  Currency vIBS;
  TgCBS gCBS;
  std::optional<TgTribRegular> gTribRegular;
  std::optional<TgTribCompraGov> gTribCompraGov;
};

// Single-phase fuel taxation: standard, withheld, previously withheld, deferred.
class TgMonoPadrao : public TGroup<TgMonoPadrao> {
 public:
  Currency qBCMono;
  Currency adRemIBS;
  Currency adRemCBS;
  Currency vIBSMono;
  Currency vCBSMono;
};

class TgMonoReten : public TGroup<TgMonoReten> {
 public:
  Currency qBCMonoReten;
  Currency adRemIBSReten;
  Currency vIBSMonoReten;
  Currency adRemCBSReten;
  Currency vCBSMonoReten;
};

class TgMonoRet : public TGroup<TgMonoRet> {
 public:
  Currency qBCMonoRet;
  Currency adRemIBSRet;
  Currency vIBSMonoRet;
  Currency adRemCBSRet;
  Currency vCBSMonoRet;
};

class TgMonoDif : public TGroup<TgMonoDif> {
 public:
  Currency pDifIBS;
  Currency vIBSMonoDif;
  Currency pDifCBS;
  Currency vCBSMonoDif;
};

class TgIBSCBSMono : public TGroup<TgIBSCBSMono> {
 public:
  std::optional<TgMonoPadrao> gMonoPadrao;
  std::optional<TgMonoReten> gMonoReten;
  std::optional<TgMonoRet> gMonoRet;
  std::optional<TgMonoDif> gMonoDif;
  Currency vTotIBSMonoItem;
  Currency vTotCBSMonoItem;
};

// Credit transfer.
class TgTransfCred : public TGroup<TgTransfCred> {
 public:
  Currency vIBS;
  Currency vCBS;
};

// Adjustment of the assessment period; competApur is "AAAA-MM".
class TgAjusteCompet : public TGroup<TgAjusteCompet> {
 public:
  std::string competApur;
  Currency vIBS;
  Currency vCBS;
};

// Credit reversal.
class TgEstornoCred : public TGroup<TgEstornoCred> {
 public:
  Currency vIBSEstCred;
  Currency vCBSEstCred;
};

// Presumed credit of IBS or CBS: vCredPres, or vCredPresCondSus under a suspensive condition.
class TgCredPres : public TGroup<TgCredPres> {
 public:
  Currency pCredPres;
  Currency vCredPres;
  bool CondicaoSuspensiva = false;  // write the value as vCredPresCondSus
};

// Presumed credit of the operation.
class TgCredPresOper : public TGroup<TgCredPresOper> {
 public:
  Currency vBCCredPres;
  std::string cCredPres;  // two digits
  std::optional<TgCredPres> gIBSCredPres;
  std::optional<TgCredPres> gCBSCredPres;
};

// Presumed IBS credit in the Manaus free-trade zone.
class TgCredPresIBSZFM : public TGroup<TgCredPresIBSZFM> {
 public:
  std::string competApur;
  TTpCredPresIBSZFM tpCredPresIBSZFM = cpzSemCredito;
  Currency vCredPresIBSZFM;
};

// IBS and CBS of an item (imposto/IBSCBS). At most one of gIBSCBS, gIBSCBSMono,
// gTransfCred, gAjusteCompet, and one of gCredPresOper, gCredPresIBSZFM.
class TIBSCBS : public TGroup<TIBSCBS> {
 public:
  std::string CST;
  std::string cClassTrib;
  bool indDoacao = false;  // written as 1 when set
  std::optional<TgIBSCBS> gIBSCBS;
  std::optional<TgIBSCBSMono> gIBSCBSMono;
  std::optional<TgTransfCred> gTransfCred;
  std::optional<TgAjusteCompet> gAjusteCompet;
  std::optional<TgEstornoCred> gEstornoCred;
  std::optional<TgCredPresOper> gCredPresOper;
  std::optional<TgCredPresIBSZFM> gCredPresIBSZFM;
};

// Document referenced by an item (det/DFeReferenciado): the group is absent when chaveAcesso
// is empty.
class TDFeReferenciado : public TGroup<TDFeReferenciado> {
 public:
  std::string chaveAcesso;
  std::string nItem;  // item of the referenced document (1-990); absent when empty
};

// ---- Totals -------------------------------------------------------------------------------

// Selective tax total.
class TISTot : public TGroup<TISTot> {
 public:
  Currency vIS;
};

class TgIBSUFTot : public TGroup<TgIBSUFTot> {
 public:
  Currency vDif;
  Currency vDevTrib;
  Currency vIBSUF;
};

class TgIBSMunTot : public TGroup<TgIBSMunTot> {
 public:
  Currency vDif;
  Currency vDevTrib;
  Currency vIBSMun;
};

class TgIBSTot : public TGroup<TgIBSTot> {
 public:
  TgIBSUFTot gIBSUF;
  TgIBSMunTot gIBSMun;
  Currency vIBS;
  Currency vCredPres;
  Currency vCredPresCondSus;
};

class TgCBSTot : public TGroup<TgCBSTot> {
 public:
  Currency vDif;
  Currency vDevTrib;
  Currency vCBS;
  Currency vCredPres;
  Currency vCredPresCondSus;
};

class TgMonoTot : public TGroup<TgMonoTot> {
 public:
  Currency vIBSMono;
  Currency vCBSMono;
  Currency vIBSMonoReten;
  Currency vCBSMonoReten;
  Currency vIBSMonoRet;
  Currency vCBSMonoRet;
};

class TgEstornoCredTot : public TGroup<TgEstornoCredTot> {
 public:
  Currency vIBSEstCred;
  Currency vCBSEstCred;
};

// IBS and CBS totals (total/IBSCBSTot).
class TIBSCBSTot : public TGroup<TIBSCBSTot> {
 public:
  Currency vBCIBSCBS;
  std::optional<TgIBSTot> gIBS;
  std::optional<TgCBSTot> gCBS;
  std::optional<TgMonoTot> gMono;
  std::optional<TgEstornoCredTot> gEstornoCred;
};

}  // namespace orvik
