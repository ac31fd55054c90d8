// Tests of the crash-safe, owner-only file writing: modes whatever the umask and
// no temporary left behind (a full disk is in the driver's fault matrix).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fiscal/arquivo_seguro.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

std::string Ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the permission bits are kept; a failed stat leaves st zeroed, so the result is 0.
mode_t Modo(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class ArquivoSeguroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "arquivo-seguro-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, giving each test its own directory that TearDown
    // removes.
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    dir_ = modelo;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ArquivoSeguroTest, OwnerOnlyWhateverTheUmaskAndNothingLeftBehind) {
  // Umask 0 would leave group and other bits and 0277 would drop owner write, so the expected 0600
  // and 0700 hold only if the modes are set regardless of the umask.
  for (const mode_t mascara : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mascara);
    const mode_t anterior = ::umask(mascara);
    // Both directory levels are new, so GravarArquivoSeguro must create them, and each must end as
    // 0700.
    const fs::path pasta = dir_ / ("m" + std::to_string(mascara)) / "NFe";
    const fs::path arquivo = pasta / "chave-nfe.xml";
    GravarArquivoSeguro(arquivo.string(), "<NFe/>");
    GravarArquivoSeguro(arquivo.string(), "<nfeProc/>");
    ::umask(anterior);
    EXPECT_EQ(Ler(arquivo), "<nfeProc/>");
    EXPECT_EQ(Modo(arquivo), 0600u);
    EXPECT_EQ(Modo(pasta), 0700u);
    EXPECT_EQ(Modo(pasta.parent_path()), 0700u);
    int itens = 0;
    // Any entry other than the file adds 100, so a leftover temporary makes the count at least
    // 101.
    for (const auto& e : fs::directory_iterator(pasta)) itens += e.path() == arquivo ? 1 : 100;
    EXPECT_EQ(itens, 1);
  }
}

}  // namespace
}  // namespace orvik
