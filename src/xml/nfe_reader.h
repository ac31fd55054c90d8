// TNFeR: reads the text of one NF-e or NFC-e, alone or wrapped in nfeProc, back
// into a document model. Used by the engine's document list when it loads a document.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "model/nfe.h"
#include "xml/leitor.h"

namespace orvik {

class TArvoreXml;

// The text TNFeR reads. Set to the document before LerXml; once a read got past the parse it
// reads as the document's canonical form (FormaCanonica), written only when first asked for.
class TTextoLido {
 public:
  TTextoLido& operator=(std::string texto) {
    texto_ = std::move(texto);
    canonizar_ = false;
    return *this;
  }
  const std::string& Texto() const;
  operator const std::string&() const { return Texto(); }
  friend bool operator==(const TTextoLido& a, std::string_view b) { return a.Texto() == b; }
  friend std::ostream& operator<<(std::ostream& os, const TTextoLido& t);

 private:
  friend class TNFeR;
  mutable std::string texto_;
  mutable bool canonizar_ = false;
};

class TNFeR {
 public:
  explicit TNFeR(TNFe& nfe);
  ~TNFeR();
  TNFeR(const TNFeR&) = delete;
  TNFeR& operator=(const TNFeR&) = delete;

  // Holds the text to read in Arquivo; Arquivo is the whole text, in canonical
  // form, after LerXml.
  struct TEntrada {
    TTextoLido Arquivo;
  } Leitor;
  // The model being filled (not owned); expected freshly constructed.
  TNFe& NFe;

  // Reads Leitor.Arquivo into NFe; true when the whole text was read. The text is
  // parsed as FormaCanonica parses it (EDocumentoXml for a refused document) and
  // read from the parsed tree. Raises EOrvikNFeException
  // "Não encontrei o atributo: Id" / "...: versao" when the infNFe attributes
  // cannot be read, and "Tag <tag> com código desconhecido: valor" for a coded
  // field whose code its table does not know (an absent one reads as the
  // table's first value).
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

  // The item-th element tag of the level nivel - 1 group becomes level nivel and
  // the group whose fields are read; false (and no group to read) when absent.
  bool Extrai(int nivel, std::string_view tag, int item = 1);
  void LerItens(const TArvoreXml& arvore, std::uint32_t de, std::uint32_t ate);

  class Campos;  // field reads on the group last extracted
  std::unique_ptr<Campos> campos_;
  double versao_ = 0.0;
};

}  // namespace orvik
