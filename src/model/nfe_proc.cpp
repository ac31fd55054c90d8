// Protocol data of an NF-e document (TNFe::procNFe): the authorisation answer and the
// sources from which the nfeProc element is assembled.
#include "model/nfe_proc.h"

namespace orvik {

void TProcNFe::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TProcNFe*>(&source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  PathNFe = s->PathNFe;
  PathRetConsReciNFe = s->PathRetConsReciNFe;
  PathRetConsSitNFe = s->PathRetConsSitNFe;
  tpAmb = s->tpAmb;
  verAplic = s->verAplic;
  chNFe = s->chNFe;
  dhRecbto = s->dhRecbto;
  nProt = s->nProt;
  digVal = s->digVal;
  cStat = s->cStat;
  xMotivo = s->xMotivo;
  Versao = s->Versao;
  XML_NFe = s->XML_NFe;
  XML_prot = s->XML_prot;
}

}  // namespace orvik
