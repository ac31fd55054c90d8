// The embedded Firebird engine's search for the ICU libraries, made cheap: the
// programs that attach a database interpose dlopen (busca_icu.cpp). Called by
// the connection layer before the first attach.
#pragma once

namespace orvik {

// Lists once which ICU libraries the dynamic loader can find, so that every name
// the engine tries and no directory holds fails at once. Idempotent.
void PrepararBuscaIcu();

}  // namespace orvik
