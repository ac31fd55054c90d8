// Reading of the files that hold secrets (PKCS#12 files and their passwords):
// used by the certificate back ends and the toolbox.
#pragma once

#include <string>

namespace orvik {

// Reads a PKCS#12 file or its password file (the store's, ArquivoPFX of the
// back ends, the toolbox's "<file>.senha"); refuses one that group or others
// can read, that belongs to another user or that is a symbolic link.
std::string LerArquivoPrivado(const std::string& path);

}  // namespace orvik
