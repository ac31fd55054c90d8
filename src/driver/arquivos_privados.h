// Files and folders readable by their owner only: the emitter's config.ini, the
// toolbox's temporary folder and the database layer's lock folder. Used by the
// start-up, nfe-util and the Firebird client layer.
#pragma once

#include <string>

namespace orvik {

// Creates caminho with mode 0600 (whatever the umask) and writes conteudo. The
// file must not exist yet and a symbolic link is never followed; raises
// std::runtime_error naming the file otherwise.
void CriarArquivoPrivado(const std::string& caminho, const std::string& conteudo);

// Makes caminho a folder only its owner can use: created with mode 0700 when
// missing; an existing one is accepted only when it is a real folder (not a
// symbolic link) of the effective user, and is then set to 0700. False when it
// cannot be made so.
bool PrepararPastaPrivada(const std::string& caminho);

// A new folder "<prefixo>XXXXXX" with a unique suffix, mode 0700 (mkdtemp);
// raises std::runtime_error when it cannot be created.
std::string CriarPastaTemporariaPrivada(const std::string& prefixo);

}  // namespace orvik
