// Entry points of the fuzzing harnesses: each reads one input as a reader of the
// system would. Used by the libFuzzer programs in alvos/ and by the regression
// test that replays the inputs kept in regressao/.
#pragma once

#include <string_view>

namespace orvik::fuzz {

// An NF-e, NFC-e or nfeProc through TNFeR, then written again by TNFeW.
void LerNFe(std::string_view texto);
// TLeitor over any text: extraction by level and item, fields of every kind, attributes.
void LerTexto(std::string_view texto);
// The authority's answers: SOAP envelope and every return-document reader.
void LerRetornos(std::string_view texto);
// An INI text (config.ini, the endpoint table) through TIniTexto.
void LerIni(std::string_view texto);

}  // namespace orvik::fuzz
