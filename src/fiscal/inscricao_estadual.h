// Check of the state registration (inscrição estadual) by the length, prefix
// and check-digit rules of each of the 27 states. Used by the NF-e writer for
// the issuer, the recipient and the other parties of a document.
#pragma once

#include <string>

namespace orvik {

// True when ie is "ISENTO" (any case, trimmed) or a valid registration of the
// state uf ("EX" accepts only "ISENTO"). The characters ".", "/" and "-" are
// ignored. On failure error holds the reason; on success it is cleared.
bool IsValidIE(const std::string& ie, const std::string& uf, std::string& error);
bool IsValidIE(const std::string& ie, const std::string& uf);

}  // namespace orvik
