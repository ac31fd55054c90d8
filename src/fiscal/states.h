// The 27 Brazilian states with their two-letter siglas and IBGE codes, and the
// conversions between them. Used by the access key, the field checks, the
// writer and the endpoint table.
#pragma once

#include <string>

namespace orvik {

// Exact, case-sensitive lookup among the 27 siglas; -1 when none matches.
int UFSiglaToCode(const std::string& sigla);
// Sigla of the first state with that code; "" when none has it.
std::string UFCodeToSigla(int code);
// Sigla for the 27 codes, "DF" for 90 and 91, else "".
std::string UFSiglaForCode(int code);
// Code of one of the 27 siglas; 0 for "EX" and for any other text.
int UFCodeForSigla(const std::string& sigla);
// True for the 27 codes, 90 and 91.
bool IsValidUFCode(int code);
// True for the 27 siglas and "EX".
bool IsValidUFSigla(const std::string& sigla);

}  // namespace orvik
