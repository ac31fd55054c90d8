// Owner-only files and folders of the driver (see arquivos_privados.h).
#include "driver/arquivos_privados.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orvik {

namespace {

// Closes the descriptor on every exit from the enclosing scope, including throws. A negative fd
// from a failed open is skipped.
struct TDescritor {
  int fd;
  ~TDescritor() {
    if (fd >= 0) ::close(fd);
  }
};

// Callers pass errno straight in, before any other call can change it.
std::string Falha(const std::string& texto, int erro) { return texto + ": " + std::strerror(erro); }

}  // namespace

void CriarArquivoPrivado(const std::string& caminho, const std::string& conteudo) {
  // With O_CREAT, O_EXCL fails on any existing path, including a symbolic link, so no file is ever
  // overwritten.
  TDescritor f{::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) throw std::runtime_error(Falha("Não foi possível criar " + caminho, errno));
  // open's mode is narrowed by the umask; fchmod on the descriptor sets exactly 0600.
  if (::fchmod(f.fd, 0600) != 0) throw std::runtime_error(Falha("Não foi possível proteger " + caminho, errno));
  std::size_t feito = 0;
  while (feito < conteudo.size()) {
    const ssize_t n = ::write(f.fd, conteudo.data() + feito, conteudo.size() - feito);
    // Interrupted writes are retried, and short writes loop until every byte is written. A return
    // of 0 counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(Falha("Não foi possível gravar " + caminho, errno));
    feito += static_cast<std::size_t>(n);
  }
}

bool PrepararPastaPrivada(const std::string& caminho) {
  // EEXIST lets an existing path continue to the ownership and type checks below.
  if (::mkdir(caminho.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Opened without following a link, so the checks and the mode apply to the folder itself.
  TDescritor d{::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // The mode is changed only when some group or other bit is set.
  return (st.st_mode & 077) == 0 || ::fchmod(d.fd, 0700) == 0;
}

std::string CriarPastaTemporariaPrivada(const std::string& prefixo) {
  // mkdtemp replaces the six X characters in place, so the string returned is the created path.
  std::string modelo = prefixo + "XXXXXX";
  if (::mkdtemp(modelo.data()) == nullptr)
    throw std::runtime_error(Falha("Não foi possível criar uma pasta temporária em " + prefixo, errno));
  return modelo;
}

}  // namespace orvik
