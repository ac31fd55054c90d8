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
  void LerIde();
  void LerNFref();
  void LerEmit();
  void LerAvulsa();
  void LerDest();
  void LerRetirada();
  void LerEntrega();
  void LerAutXML();
  void LerItens(const std::string& itens);
  void LerDet(TDetCollectionItem& det);
  void LerProd(TProd& prod);
  void LerComb(TComb& comb);
  void LerImposto(TImposto& imposto);
  void LerICMS(TICMS& icms);
  void LerTotal();
  void LerTransp();
  void LerCobr();
  void LerPag();
  void LerInfAdic();
  void LerExporta();
  void LerCompra();
  void LerCana();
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
