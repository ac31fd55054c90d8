// The taxed test item shared by the document fixtures: one unit of product "P1"
// at the given value with ICMS 00 at 18 %, PIS 1.65 % and COFINS 7.6 %, and the
// document's ICMS totals to match.
#pragma once

#include "model/currency.h"
#include "model/nfe.h"

namespace orvik::test {

// Adds the item to nfe.Det and sets nfe.Total.ICMSTot (valor must be 100.00:
// the tax values are fixed).
void AdicionarItemTributado(TNFe& nfe, Currency valor);

}  // namespace orvik::test
