// Protocol data of an NF-e document (TNFe::procNFe): the authorisation answer and the
// sources from which the nfeProc element is assembled.
#pragma once

#include <cstdint>
#include <string>

#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"

namespace orvik {

// Authorisation protocol of a document and the sources of its nfeProc.
class TProcNFe : public TGroup<TProcNFe> {
 public:
  std::string PathNFe;  // file mode: the signed NF-e
  std::string PathRetConsReciNFe;
  std::string PathRetConsSitNFe;
  TTipoAmbiente tpAmb = taProducao;
  std::string verAplic;
  std::string chNFe;
  DateTime dhRecbto;
  std::string nProt;
  std::string digVal;
  std::int32_t cStat = 0;
  std::string xMotivo;
  std::string Versao;    // version of the nfeProc, "0.00" with a point
  std::string XML_NFe;   // emission flow: the signed NF-e
  std::string XML_prot;  // emission flow: the whole protNFe element
};

// A protocol status that denies the document's use (110, 301, 302, 303).
constexpr bool CStatUsoDenegado(std::int32_t cStat) {
  return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303;
}

}  // namespace orvik
