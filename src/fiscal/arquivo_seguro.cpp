// Crash-safe, owner-only file writing with POSIX calls (mkstemp, fsync, rename).
#include "fiscal/arquivo_seguro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orvik {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Falhar(const std::string& oque, const std::string& caminho, int erro) {
  throw std::runtime_error(oque + " " + caminho + ": " + std::strerror(erro));
}

// Closes fd on scope exit unless it is -1; code that closes by hand sets fd to -1 first so it is
// not closed twice.
struct TDescritor {
  int fd = -1;
  ~TDescritor() {
    if (fd >= 0) ::close(fd);
  }
};

// Flushes the directory entry so the rename survives a crash; open or fsync failures are ignored.
// An empty path stands for the current directory.
void SincronizarPasta(const std::string& pasta) {
  TDescritor d;
  d.fd = ::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

void CriarPastaPrivada(const std::string& pasta) {
  if (pasta.empty()) return;
  fs::path atual;
  for (const fs::path& parte : fs::path(pasta).lexically_normal()) {
    atual /= parte;
    if (parte.empty() || parte == "/") continue;
    // chmod follows because mkdir's mode is reduced by the umask; directories that already exist
    // keep their mode.
    if (::mkdir(atual.c_str(), 0700) == 0) {
      ::chmod(atual.c_str(), 0700);
    } else if (errno != EEXIST) {
      Falhar("Não foi possível criar a pasta", atual.string(), errno);
    }
  }
  struct stat st {};
  // A plain file with that name passes the loop as EEXIST, so this final test catches it.
  if (::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Falhar("Pasta inválida", pasta, ENOTDIR);
}

void GravarArquivoSeguro(const std::string& caminho, std::string_view conteudo) {
  const fs::path destino(caminho);
  const std::string pasta = destino.parent_path().string();
  CriarPastaPrivada(pasta);
  std::string temporario(".");
  temporario += destino.filename().string();
  // The temporary name sits in the target's own directory so the rename stays within one
  // filesystem.
  temporario += ".XXXXXX";
  std::string modelo = (destino.parent_path() / temporario).string();
  TDescritor f;
  f.fd = ::mkstemp(modelo.data());
  if (f.fd < 0) Falhar("Não foi possível criar o arquivo", caminho, errno);
  const auto descartar = [&](const char* oque, int erro) {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(modelo.c_str());
    Falhar(oque, caminho, erro);
  };
  if (::fchmod(f.fd, 0600) != 0) descartar("Não foi possível proteger o arquivo", errno);
  const char* p = conteudo.data();
  std::size_t resta = conteudo.size();
  // write may store fewer bytes than asked; the loop resumes after them, retries on EINTR and
  // treats a zero-byte write as EIO.
  while (resta > 0) {
    const ssize_t n = ::write(f.fd, p, resta);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) descartar("Não foi possível gravar o arquivo", n < 0 ? errno : EIO);
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) descartar("Não foi possível gravar o arquivo", errno);
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) {
    const int erro = errno;
    ::unlink(modelo.c_str());
    Falhar("Não foi possível gravar o arquivo", caminho, erro);
  }
  // rename replaces any existing file at caminho in one step, so readers see either the old
  // content or the whole new content.
  if (::rename(modelo.c_str(), caminho.c_str()) != 0) {
    const int erro = errno;
    ::unlink(modelo.c_str());
    Falhar("Não foi possível gravar o arquivo", caminho, erro);
  }
  SincronizarPasta(pasta);
}

}  // namespace orvik
