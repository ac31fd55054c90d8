// Owner-only, crash-safe files: a whole file written to a temporary name beside
// it, flushed to disk and renamed over the final name. Used for documents,
// nfeProc and web-service logs by the engine and the driver.
#pragma once

#include <string>
#include <string_view>

namespace orvik {

// Creates the directory and its missing parents, each new one with mode 0700
// whatever the umask. Raises std::runtime_error with the reason.
void CriarPastaPrivada(const std::string& pasta);

// Writes Conteudo to Caminho atomically: a temporary file (mode 0600 whatever
// the umask) in the same directory, fsync, rename, fsync of the directory. A
// failure leaves any earlier file untouched and raises std::runtime_error with
// the system's reason (for example "No space left on device").
void GravarArquivoSeguro(const std::string& caminho, std::string_view conteudo);

}  // namespace orvik
