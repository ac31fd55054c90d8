// TNFeR: reads the text of one NF-e or NFC-e, alone or wrapped in nfeProc, back
// into a document model. Used by the engine's document list when it loads a document.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/nfe.h"
#include "xml/leitor.h"

namespace orvik {

class TNFeR {
 public:
  explicit TNFeR(TNFe& nfe);
  ~TNFeR();
  TNFeR(const TNFeR&) = delete;
  TNFeR& operator=(const TNFeR&) = delete;

  // Holds the text to read in Arquivo; Arquivo is the whole text, in canonical
  // form, after LerXml.
  TLeitor Leitor;
  // The model being filled (not owned); expected freshly constructed.
  TNFe& NFe;

  // Reads Leitor.Arquivo into NFe; true when the whole text was read. The text
  // is first replaced by its canonical form (FormaCanonica, which raises
  // EDocumentoXml for a refused document). Raises EOrvikNFeException
  // "Não encontrei o atributo: Id" / "...: versao" when the infNFe attributes
  // cannot be read.
  bool LerXml();

 private:
  // One function per group, in layout order; each reads the group last
  // extracted, and the caller extracts it.
  void LerIde();
  void LerNFref();
  void LerRefNF(TRefNF& ref);
  void LerRefNFP(TRefNFP& ref);
  void LerRefECF(TRefECF& ref);
  void LerEmit();
  void LerEnderEmit(TenderEmit& e);
  void LerAvulsa();
  void LerDest();
  void LerEnderDest(TenderDest& e);
  void LerRetirada();
  void LerEntrega();
  void LerAutXML();
  void LerItens(const std::string& itens);
  void LerDet(TDetCollectionItem& det);
  void LerProd(TProd& prod);
  void LerDI(TDICollectionItem& di);
  void LerAdi(TAdiCollectionItem& adi);
  void LerDetExport(TdetExportCollectionItem& ex);
  void LerExportInd(TdetExportCollectionItem& ex);
  void LerVeicProd(TveicProd& v);
  void LerMed(TmedCollectionItem& med);
  void LerRastro(TrastroCollectionItem& r);
  void LerGCred(TgCredCollectionItem& cred);
  void LerOrigComb(TorigCombCollectionItem& o);
  void LerObsItem(TobsItem& obs);
  void LerArma(TarmaCollectionItem& arma);
  void LerComb(TComb& comb);
  void LerCIDE(TCIDE& cide);
  void LerEncerrante(Tencerrante& enc);
  void LerICMSComb(TICMSComb& icms);
  void LerICMSInter(TICMSInter& icms);
  void LerICMSCons(TICMSCons& icms);
  void LerImposto(TImposto& imposto);
  void LerICMS(TICMS& icms);
  void LerICMSUFDest(TICMSUFDest& u);
  void LerIPI(TIPI& ipi);
  void LerIPITrib(TIPI& ipi);
  void LerIPINT(TIPI& ipi);
  void LerII(TII& ii);
  void LerPIS(TPIS& pis);
  void LerPISST(TPISST& st);
  void LerCOFINS(TCOFINS& cof);
  void LerCOFINSST(TCOFINSST& st);
  void LerISSQN(TISSQN& iss);
  void LerImpostoDevol(TDetCollectionItem& det);
  void LerTotal();
  void LerICMSTot(TICMSTot& t);
  void LerISSQNtot(TISSQNtot& t);
  void LerRetTrib(TretTrib& t);
  void LerTransp();
  void LerTransporta(TTransporta& t);
  void LerRetTransp(TretTransp& r);
  void LerVeicTransp(TveicTransp& v);
  void LerReboque(TreboqueCollectionItem& r);
  void LerVol(TVolCollectionItem& v);
  void LerCobr();
  void LerFat(TFat& fat);
  void LerDup(TDupCollectionItem& dup);
  void LerPag();
  void LerPag400();
  void LerDetPag(TpagCollectionItem& pag);
  void LerInfIntermed();
  void LerInfAdic();
  void LerObsCont(TobsContCollectionItem& obs);
  void LerObsFisco(TobsFiscoCollectionItem& obs);
  void LerProcRef(TprocRefCollectionItem& proc);
  void LerExporta();
  void LerCompra();
  void LerCana();
  void LerInfRespTec();
  void LerInfSolicNFF();
  void LerAgropecuario();
  void LerInfPAA();
  void LerAssinatura();
  void LerInfNFeSupl();
  void LerProtNFe();

  // Leitor.rExtrai that also indexes the new group for the field reads.
  bool Extrai(int nivel, std::string_view tag, int item = 1, std::string_view tagFim = {});
  // Indexes Leitor.Arquivo as level 0.
  void IndexarArquivo();

  class Campos;  // field reads on the group last extracted
  std::unique_ptr<Campos> campos_;
  double versao_ = 0.0;
};

}  // namespace orvik
