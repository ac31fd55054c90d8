// The round trip every writer fixture of the xml tests goes through: written,
// checked against its schema, read back and written again. Used by the 3.10, 4.00
// and reform round-trip tests.
#pragma once

#include <string>
#include <vector>

#include "model/nfe.h"

namespace orvik::test {

// The text of nfe with the signature element always present (as it is validated),
// with the writer's alerts.
std::string Gerar(TNFe& nfe, std::vector<std::string>& alertas);

// One line each.
std::string Juntar(const std::vector<std::string>& linhas);

// Writes original without alerts, validates it against arquivoXsd (a path; empty:
// not validated), reads it back into lida (the reader keeping its canonical form)
// and writes that again: the same text with the same alerts. Returns the text; each
// failure is reported through gtest.
std::string IdaEVolta(TNFe& original, const std::string& arquivoXsd, TNFe& lida);

}  // namespace orvik::test
