// The interposed dlopen of the programs that attach a database: the ICU the
// system holds still loads, the versions it lacks fail with the loader's error,
// and other names are untouched.
#include <dlfcn.h>
#include <glob.h>
#include <gtest/gtest.h>

#include <string>

#include "driver/busca_icu.h"

namespace orvik {
namespace {

// "libicuuc.so.72" for the ICU installed, found the loader's way.
std::string IcuInstalada() {
  glob_t g{};
  std::string nome;
  if (::glob("/usr/lib/*-linux-gnu/libicuuc.so.[0-9][0-9]", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
    nome = g.gl_pathv[0];
    nome = nome.substr(nome.rfind('/') + 1);
  }
  ::globfree(&g);
  return nome;
}

TEST(BuscaIcuTest, InstalledIcuLoadsAndMissingVersionsFailWithTheLoadersError) {
  PrepararBuscaIcu();
  const std::string instalada = IcuInstalada();
  ASSERT_FALSE(instalada.empty()) << "no libicuuc.so.NN under /usr/lib";
  const std::string versao = instalada.substr(instalada.rfind('.') + 1);

  void* uc = dlopen(instalada.c_str(), RTLD_LAZY);
  ASSERT_NE(uc, nullptr) << dlerror();
  EXPECT_NE(dlsym(uc, ("u_errorName_" + versao).c_str()), nullptr);
  void* i18n = dlopen(("libicui18n.so." + versao).c_str(), RTLD_LAZY);
  EXPECT_NE(i18n, nullptr) << dlerror();

  for (const char* ausente : {"libicuuc.so.4_19", "libicuuc.so.419", "libicui18n.so.5_2", "libicuuc.so.5"}) {
    SCOPED_TRACE(ausente);
    dlerror();
    EXPECT_EQ(dlopen(ausente, RTLD_LAZY), nullptr);
    const char* erro = dlerror();
    ASSERT_NE(erro, nullptr);
    EXPECT_NE(std::string(erro).find(std::string(ausente) + ": cannot open shared object file"), std::string::npos)
        << erro;
    // Failed at once in ICU's own directory, not after the loader's whole search.
    EXPECT_EQ(erro[0], '/') << erro;
  }

  // Other names keep the loader's own search.
  void* z = dlopen("libz.so.1", RTLD_LAZY);
  EXPECT_NE(z, nullptr) << dlerror();
  EXPECT_EQ(dlopen("libnao-existe-nenhuma.so.1", RTLD_LAZY), nullptr);
  EXPECT_NE(dlerror(), nullptr);
  for (void* h : {uc, i18n, z}) {
    if (h != nullptr) dlclose(h);
  }
}

}  // namespace
}  // namespace orvik
