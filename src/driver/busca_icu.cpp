// dlopen interposed for the embedded Firebird engine's ICU search. On its first
// attach the engine tries libicuuc.so.4, .4_19, .419 ... upwards until a name
// loads (about 470 calls for ICU 72); each failed call maps and unmaps the
// loader's cache and searches every library directory, some 40 ms of CPU per
// process. Here a name that no library directory holds fails at once, through
// the real dlopen of that name in the directory where ICU lives (one failed open,
// the loader's own error); every other call, and every ICU name that exists, goes
// to the real dlopen unchanged. The real dlopen then takes this program for the
// caller, which matters only to $ORIGIN and RUNPATH: neither the programs nor
// the Firebird libraries use them.
#include "driver/busca_icu.h"

#include <dirent.h>
#include <dlfcn.h>
#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvik {
namespace {

using FuncaoDlopen = void* (*)(const char*, int);

FuncaoDlopen DlopenReal() {
  static const FuncaoDlopen real = reinterpret_cast<FuncaoDlopen>(dlsym(RTLD_NEXT, "dlopen"));
  return real;
}

bool NomeIcu(const char* nome) {
  return std::strncmp(nome, "libicuuc.so.", 12) == 0 || std::strncmp(nome, "libicui18n.so.", 14) == 0;
}

void Expandir(const std::string& padrao, std::vector<std::string>& saida) {
  glob_t g{};
  if (::glob(padrao.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) saida.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
}

// The directories of ld.so.conf and of the files it includes.
void LerLdSoConf(const std::string& arquivo, std::vector<std::string>& dirs, int nivel) {
  if (nivel > 8) return;
  std::ifstream in(arquivo);
  const std::string base = arquivo.substr(0, arquivo.find_last_of('/') + 1);
  for (std::string linha; std::getline(in, linha);) {
    if (const auto c = linha.find('#'); c != std::string::npos) linha.erase(c);
    const auto ini = linha.find_first_not_of(" \t");
    if (ini == std::string::npos) continue;
    linha = linha.substr(ini, linha.find_last_not_of(" \t\r") - ini + 1);
    if (linha.rfind("include", 0) == 0 && linha.size() > 7 && (linha[7] == ' ' || linha[7] == '\t')) {
      std::string padrao = linha.substr(linha.find_first_not_of(" \t", 7));
      if (padrao.front() != '/') padrao = base + padrao;
      std::vector<std::string> arquivos;
      Expandir(padrao, arquivos);
      for (const auto& a : arquivos) LerLdSoConf(a, dirs, nivel + 1);
    } else if (linha.rfind("hwcap", 0) != 0) {
      dirs.push_back(linha);
    }
  }
}

struct TBibliotecasIcu {
  std::set<std::string> nomes;  // file names starting with "libicu" in any library directory
  std::string dirUc;            // a directory holding a libicuuc.so.*
};

TBibliotecasIcu Listar() {
  std::vector<std::string> dirs;
  if (const char* ld = std::getenv("LD_LIBRARY_PATH"); ld != nullptr) {
    std::string atual;
    for (const char* p = ld;; ++p) {
      if (*p == ':' || *p == ';' || *p == '\0') {
        dirs.push_back(atual.empty() ? "." : atual);
        atual.clear();
        if (*p == '\0') break;
      } else {
        atual += *p;
      }
    }
  }
  LerLdSoConf("/etc/ld.so.conf", dirs, 0);
  for (const char* d : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"}) dirs.emplace_back(d);
  Expandir("/lib/*-linux-gnu*", dirs);
  Expandir("/usr/lib/*-linux-gnu*", dirs);
  // The loader's subdirectories for processor variants.
  const std::size_t principais = dirs.size();
  for (std::size_t i = 0; i < principais; ++i) {
    for (const char* sub : {"/glibc-hwcaps/*", "/tls", "/tls/*", "/x86_64", "/x86_64/*"}) Expandir(dirs[i] + sub, dirs);
  }

  TBibliotecasIcu r;
  std::set<std::pair<dev_t, ino_t>> vistos;  // /lib is often /usr/lib
  for (const auto& d : dirs) {
    struct stat st {};
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !vistos.emplace(st.st_dev, st.st_ino).second) continue;
    DIR* dir = ::opendir(d.c_str());
    if (dir == nullptr) continue;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strncmp(e->d_name, "libicu", 6) != 0) continue;
      r.nomes.insert(e->d_name);
      if (r.dirUc.empty() && std::strncmp(e->d_name, "libicuuc.so.", 12) == 0) r.dirUc = d;
    }
    ::closedir(dir);
  }
  return r;
}

const TBibliotecasIcu& Bibliotecas() {
  static const TBibliotecasIcu b = Listar();
  return b;
}

}  // namespace

void PrepararBuscaIcu() { (void)Bibliotecas(); }

}  // namespace orvik

// The program's own definition comes first in the global scope, so the engine's
// calls (and every library's) arrive here.
extern "C" void* dlopen(const char* nome, int modo) {
  using namespace orvik;
  if (nome != nullptr && NomeIcu(nome) && std::strchr(nome, '/') == nullptr) {
    const TBibliotecasIcu& b = Bibliotecas();
    // Without any libicuuc in sight the directories are not known: search as usual.
    if (!b.dirUc.empty() && b.nomes.count(nome) == 0)
      return DlopenReal()((b.dirUc + "/" + nome).c_str(), modo);
  }
  return DlopenReal()(nome, modo);
}
