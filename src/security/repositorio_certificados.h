// The certificate store of the store back ends: a directory readable only by its
// owner, holding PKCS#12 files (.pfx, .p12), each optionally with a password
// file beside it ("<file>.senha"). Used by TDFeCapicom.
#pragma once

#include <optional>
#include <string>

#include "security/arquivo_privado.h"
#include "security/certificado.h"

namespace orvik {

struct TCertificadoDoRepositorio {
  std::string arquivo;  // path of the PKCS#12 file
  std::string pkcs12;   // its bytes
  std::string senha;    // the password that opened it
  TCertificadoPkcs12 certificado;
};


// First certificate of the store whose serial (upper-case hexadecimal) equals
// `numeroSerie`. Each file is opened with the password of its "<file>.senha"
// (one line) or, without one, with `senhaPadrao`; files that do not open are
// skipped. Raises EOrvikDFeException for a missing store or one that other
// users can reach.
std::optional<TCertificadoDoRepositorio> BuscarNoRepositorio(const std::string& pasta,
                                                            const std::string& numeroSerie,
                                                            const std::string& senhaPadrao);

}  // namespace orvik
