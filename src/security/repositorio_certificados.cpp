// Look-up of a certificate by serial number in the owner-only certificate
// store directory, with the permission checks of the store and its files.
#include "security/repositorio_certificados.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {

namespace {

// lstat does not follow a symbolic link, so a linked password file counts as present and
// LerArquivoPrivado then refuses it.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string LerArquivoPrivado(const std::string& path) {
  // With O_NOFOLLOW, a path that is a symbolic link fails to open and is reported as unreadable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EOrvikDFeException("Não foi possível ler o arquivo de certificado: " + path);
  struct stat st {};
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Accepted only when the file belongs to the effective user and has no group or other bits; mode
  // 0640 gives 0640 & 077 = 040 and is refused.
  const bool privado = ok && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  // Nothing is read from a file that fails either test.
  if (ok && privado) {
    char buffer[8192];
    // Reads until read returns 0 at end of file; a read cut short by a signal is retried, and any
    // other error ends the loop as unreadable.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // The descriptor is already closed; permissions that are too open get their own message,
  // separate from a read failure.
  if (ok && !privado)
    throw EOrvikDFeException("O arquivo " + path +
                             " pode ser lido por outros usuários; o repositório de certificados "
                             "deve ser acessível somente ao dono (chmod 600)");
  if (!ok) throw EOrvikDFeException("Não foi possível ler o arquivo de certificado: " + path);
  return bytes;
}

std::optional<TCertificadoDoRepositorio> BuscarNoRepositorio(const std::string& pasta,
                                                            const std::string& numeroSerie,
                                                            const std::string& senhaPadrao) {
  struct stat st {};
  // stat follows a link, so the store may be a symbolic link to a directory.
  if (::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EOrvikDFeException("Repositório de certificados não encontrado: " + pasta);
  // The directory gets the same owner-only rule as the files; e.g. mode 0750 is refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw EOrvikDFeException("A pasta " + pasta +
                             " pode ser lida por outros usuários; o repositório de certificados "
                             "deve ser acessível somente ao dono (chmod 700)");

  std::vector<std::string> files;
  // A directory that cannot be listed yields no candidates, and the search returns nullopt instead
  // of raising.
  if (DIR* dir = ::opendir(pasta.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      // The extension is matched without regard to case, but the name is kept as listed so that
      // the path opens.
      const std::string name = AsciiLower(entry->d_name);
      if (name.ends_with(".pfx") || name.ends_with(".p12")) files.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  // Sorted by bytes so that "first" is the same on every run whatever order readdir returns.
  std::sort(files.begin(), files.end());

  const std::string base = pasta.ends_with("/") ? pasta : pasta + "/";
  for (const auto& name : files) {
    TCertificadoDoRepositorio found;
    found.arquivo = base + name;
    // A candidate that cannot be read or is not owner-only raises and ends the whole search; it is
    // not skipped.
    found.pkcs12 = LerArquivoPrivado(found.arquivo);
    found.senha = senhaPadrao;
    if (const std::string sidecar = found.arquivo + ".senha"; FileExists(sidecar)) {
      found.senha = LerArquivoPrivado(sidecar);
      // One trailing "\n" and then one "\r" are dropped, so "pw\r\n" becomes "pw".
      if (found.senha.ends_with("\n")) found.senha.pop_back();
      if (found.senha.ends_with("\r")) found.senha.pop_back();
    }
    auto cert = LerPkcs12(found.pkcs12, found.senha);
    // Files that LerPkcs12 cannot open and certificates with another serial are both passed over.
    if (!cert || cert->numeroSerie != numeroSerie) continue;
    found.certificado = std::move(*cert);
    return found;
  }
  return std::nullopt;
}

}  // namespace orvik
