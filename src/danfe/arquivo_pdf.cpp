// The DANFE PDF file: cairo stream into a temporary file, checked writes, fsync and
// rename, so that a cut or failed PDF never stands at the destination.
#include "danfe/arquivo_pdf.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "danfe/desenho.h"
#include "model/errors.h"

namespace orvik {
namespace {

std::string Motivo(int erro) {
  switch (erro) {
    case ENOSPC: return "não há espaço no disco";
    case EDQUOT: return "cota de disco excedida";
    case EACCES:
    case EPERM: return "permissão negada";
    case ENOENT: return "pasta inexistente";
    case EROFS: return "sistema de arquivos somente leitura";
    case EIO: return "erro de entrada e saída";
    default: return std::strerror(erro);
  }
}

// The temporary file and what went wrong while writing it.
struct TSaidaPDF {
  int fd = -1;
  int erro = 0;
};

cairo_status_t Escrever(void* closure, const unsigned char* dados, unsigned int tamanho) {
  auto* saida = static_cast<TSaidaPDF*>(closure);
  while (tamanho > 0) {
    const ssize_t n = ::write(saida->fd, dados, tamanho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      saida->erro = n < 0 ? errno : ENOSPC;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    dados += n;
    tamanho -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Removes the temporary file unless it became the destination.
class TArquivoTemporario {
 public:
  explicit TArquivoTemporario(const std::string& destino) : nome_(destino + ".XXXXXX") {
    saida_.fd = ::mkstemp(nome_.data());
    if (saida_.fd < 0) saida_.erro = errno;
    pendente_ = saida_.fd >= 0;
  }
  ~TArquivoTemporario() {
    if (saida_.fd >= 0) ::close(saida_.fd);
    if (pendente_) ::unlink(nome_.c_str());
  }
  TArquivoTemporario(const TArquivoTemporario&) = delete;
  TArquivoTemporario& operator=(const TArquivoTemporario&) = delete;

  TSaidaPDF& Saida() { return saida_; }

  // fsync, close and rename; 0 or the errno of the failing step.
  int Concluir(const std::string& destino) {
    if (::fsync(saida_.fd) != 0) return errno;
    const int fd = saida_.fd;
    saida_.fd = -1;
    if (::close(fd) != 0) return errno;
    if (::rename(nome_.c_str(), destino.c_str()) != 0) return errno;
    pendente_ = false;
    // The rename itself reaches the disk with the folder.
    const std::string pasta = std::filesystem::path(destino).parent_path().string();
    const int dir = ::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return 0;
  }

 private:
  std::string nome_;
  TSaidaPDF saida_;
  bool pendente_ = false;  // a temporary file exists under nome_
};

[[noreturn]] void Falha(const std::string& arquivoPDF, const std::string& motivo) {
  throw EOrvikNFeException("Não foi possível gravar o PDF do DANFE \"" + arquivoPDF + "\": " + motivo);
}

}  // namespace

void GravarPDF(const std::string& arquivoPDF, double largura, double altura, const char* titulo,
               const std::function<void(cairo_surface_t*)>& desenhar) {
  TArquivoTemporario temporario(arquivoPDF);
  TSaidaPDF& saida = temporario.Saida();
  if (saida.fd < 0) Falha(arquivoPDF, Motivo(saida.erro));

  cairo_status_t estado;
  {
    CairoSurfacePtr superficie(cairo_pdf_surface_create_for_stream(Escrever, &saida, largura, altura));
    cairo_pdf_surface_set_metadata(superficie.get(), CAIRO_PDF_METADATA_TITLE, titulo);
    if (cairo_surface_status(superficie.get()) == CAIRO_STATUS_SUCCESS) desenhar(superficie.get());
    cairo_surface_finish(superficie.get());
    estado = cairo_surface_status(superficie.get());
  }
  if (saida.erro != 0) Falha(arquivoPDF, Motivo(saida.erro));
  if (estado != CAIRO_STATUS_SUCCESS) Falha(arquivoPDF, cairo_status_to_string(estado));
  if (const int erro = temporario.Concluir(arquivoPDF); erro != 0) Falha(arquivoPDF, Motivo(erro));
}

}  // namespace orvik
