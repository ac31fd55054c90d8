// Owner-only files and folders: config.ini's creation, the toolbox's temporary
// folder and the database layer's lock folder, whatever the umask and whatever
// already stands at the name.
#include "driver/arquivos_privados.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "banco_teste.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink's own mode is read rather than its target's. The result is masked to
// the permission bits. If lstat fails, the EXPECT records it and the zeroed stat yields 0.
mode_t Modo(const fs::path& caminho) {
  struct stat st {};
  EXPECT_EQ(::lstat(caminho.c_str(), &st), 0) << caminho;
  return st.st_mode & 0777;
}

TEST(ArquivosPrivados, FileIsCreatedOwnerOnlyAndNeverOverOrThroughSomethingElse) {
  teste::TempDir dir;
  const fs::path novo = dir.Path() / "config.ini";
  // A umask of 0 means the 0600 checked below can only come from CriarArquivoPrivado itself, not
  // from the umask stripping bits.
  const mode_t anterior = ::umask(0);
  CriarArquivoPrivado(novo.string(), "[DADOS]\n");
  ::umask(anterior);
  EXPECT_EQ(Modo(novo), 0600u);
  std::ifstream in(novo);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[DADOS]\n");

  // A dangling link whose target does not exist yet.
  fs::create_symlink(dir.Path() / "alvo", dir.Path() / "link.ini");
  // An existing file and a symlink must both be refused with runtime_error, never written over or
  // through.
  for (const fs::path& ocupado : {novo, dir.Path() / "link.ini"}) {
    SCOPED_TRACE(ocupado);
    EXPECT_THROW(CriarArquivoPrivado(ocupado.string(), "x"), std::runtime_error);
  }
  // The target still missing proves the call did not follow the link to create it.
  EXPECT_FALSE(fs::exists(dir.Path() / "alvo"));
}

// A new folder, and an existing one that is too open, are both accepted and left at 0700. A
// symlink to a folder, a regular file, and a folder under a missing parent are refused.
TEST(ArquivosPrivados, FolderIsMadeOwnerOnlyOrRefused) {
  teste::TempDir dir;
  const fs::path d = dir.Path();
  fs::create_directory(d / "aberta");
  fs::permissions(d / "aberta", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(d / "alvo");
  fs::permissions(d / "alvo", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory_symlink(d / "alvo", d / "link");
  std::ofstream(d / "arquivo") << "x";
  const struct {
    const char* nome;
    bool aceita;
  } casos[] = {{"nova", true}, {"aberta", true}, {"link", false}, {"arquivo", false}, {"falta/nova", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(PrepararPastaPrivada((d / c.nome).string()), c.aceita);
    if (c.aceita) {
      EXPECT_EQ(Modo(d / c.nome), 0700u);
    }
  }
  // Refusing the link must not tighten the folder it points to.
  EXPECT_EQ(Modo(d / "alvo"), 0744u);  // the link's target is left as it was
  // The temporary folder's name starts with the given prefix and is created at 0700.
  const std::string temporaria = CriarPastaTemporariaPrivada((d / "nfe-util-").string());
  EXPECT_EQ(temporaria.rfind((d / "nfe-util-").string(), 0), 0u);
  EXPECT_EQ(Modo(temporaria), 0700u);
}

}  // namespace
}  // namespace orvik
