// The identifiers of an event and of a voided range, written into their Id attributes
// and into the names of their proof files.
#include "model/nfe_evento.h"

#include <cstdio>

namespace orvik {
namespace {

std::string Zeros(long long valor, int largura) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", largura, valor < 0 ? 0LL : valor);
  return buf;
}

}  // namespace

std::string TInfEvento::Id() const { return "ID" + CodigoEvento() + chNFe + Zeros(nSeqEvento, 2); }

std::string TInfInut::Id() const {
  return "ID" + Zeros(cUF, 2) + Zeros(ano % 100, 2) + CNPJ + Zeros(modelo, 2) + Zeros(serie, 3) + Zeros(nNFIni, 9) +
         Zeros(nNFFin, 9);
}

}  // namespace orvik
