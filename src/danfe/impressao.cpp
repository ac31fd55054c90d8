// Printing a DANFE PDF through CUPS and showing it in the desktop's viewer: the
// viewer is the desktop entry registered for application/pdf, started and waited for.
// libcups is loaded at the first print, so the runs that only write the PDF do not
// load it and its thirty-odd dependencies at start.
#include "danfe/impressao.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

#include "fiscal/text.h"
#include "model/errors.h"

extern char** environ;

namespace orvik {
namespace {

// The CUPS calls of the printing, from libcups loaded once.
struct TCups {
  // Each pointer takes the exact type of the cups.h declaration, so calls are type-checked at
  // compile time, yet nothing binds to libcups until dlsym fills them.
  decltype(&cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&cupsFreeDests) FreeDests = nullptr;
  decltype(&cupsAddOption) AddOption = nullptr;
  decltype(&cupsFreeOptions) FreeOptions = nullptr;
  decltype(&cupsPrintFile) PrintFile = nullptr;
  decltype(&cupsLastErrorString) LastErrorString = nullptr;
  // Holds only the first failure (library or symbol). It is empty only when the library opened and
  // every symbol resolved.
  std::string erro;  // why it could not be loaded
};

const TCups& Cups() {
  // A function-local static, so the library is opened once, on the first call, with initialisation
  // that C++ makes thread-safe. The handle is never passed to dlclose, so the pointers stay valid
  // for the life of the process.
  static const TCups cups = [] {
    TCups c;
    void* lib = dlopen(CUPS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* e = dlerror();
      // dlerror can return null, and the library name then stands in as the reason.
      c.erro = e != nullptr ? e : CUPS_SONAME;
      return c;
    }
    const auto simbolo = [&](auto& funcao, const char* nome) {
      // The cast targets the member's own pointer type. A missing symbol leaves that member null
      // and records only the first such name.
      funcao = reinterpret_cast<std::remove_reference_t<decltype(funcao)>>(dlsym(lib, nome));
      if (funcao == nullptr && c.erro.empty()) c.erro = std::string(nome) + " ausente em " + CUPS_SONAME;
    };
    simbolo(c.GetNamedDest, "cupsGetNamedDest");
    simbolo(c.FreeDests, "cupsFreeDests");
    simbolo(c.AddOption, "cupsAddOption");
    simbolo(c.FreeOptions, "cupsFreeOptions");
    simbolo(c.PrintFile, "cupsPrintFile");
    simbolo(c.LastErrorString, "cupsLastErrorString");
    return c;
  }();
  return cups;
}

// Frees the single destination returned by GetNamedDest. It is used only after Cups() has loaded
// without error, so FreeDests is set.
struct CupsDestFree { void operator()(cups_dest_t* d) const noexcept { Cups().FreeDests(1, d); } };
using CupsDestPtr = std::unique_ptr<cups_dest_t, CupsDestFree>;

struct PipeClose { void operator()(FILE* f) const noexcept { pclose(f); } };

std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v == nullptr ? std::string() : std::string(v);
}

// The desktop entry registered for PDF files, e.g. "org.gnome.Evince.desktop".
std::string AplicativoPDF() {
  // Reads the desktop entry name from xdg-mime's standard output, with errors discarded. A failed
  // popen or no output gives "".
  std::unique_ptr<FILE, PipeClose> p(popen("xdg-mime query default application/pdf 2>/dev/null", "r"));
  if (!p) return {};
  char buffer[512];
  std::string saida;
  while (std::fgets(buffer, sizeof buffer, p.get()) != nullptr) saida += buffer;
  return TrimText(saida);
}

// The Exec line of a desktop entry, looked up in the XDG data directories.
std::string LinhaExec(const std::string& entrada) {
  // A name with '/' is rejected so that the lookup stays inside the applications directories.
  if (entrada.empty() || entrada.find('/') != std::string::npos) return {};
  std::vector<std::string> diretorios;
  std::string home = Ambiente("XDG_DATA_HOME");
  // These follow the XDG Base Directory defaults. The user's data home goes first, so a user entry
  // wins over a system one of the same name.
  if (home.empty() && !Ambiente("HOME").empty()) home = Ambiente("HOME") + "/.local/share";
  if (!home.empty()) diretorios.push_back(home);
  std::string dados = Ambiente("XDG_DATA_DIRS");
  if (dados.empty()) dados = "/usr/local/share:/usr/share";
  std::stringstream lista(dados);
  for (std::string d; std::getline(lista, d, ':');) {
    if (!d.empty()) diretorios.push_back(d);
  }
  for (const std::string& d : diretorios) {
    std::ifstream arquivo(d + "/applications/" + entrada);
    if (!arquivo) continue;
    bool principal = false;
    for (std::string linha; std::getline(arquivo, linha);) {
      linha = TrimText(linha);
      // Only the Exec key of the [Desktop Entry] group counts. An Exec line under any other group,
      // such as a desktop action, is ignored.
      if (!linha.empty() && linha.front() == '[') principal = linha == "[Desktop Entry]";
      // Returns the first match, taken from the first directory that has the file.
      if (principal && linha.rfind("Exec=", 0) == 0) return linha.substr(5);
    }
  }
  return {};
}

// Splits an Exec line into arguments, replacing the file codes by the file.
std::vector<std::string> Argumentos(const std::string& exec, const std::string& arquivo) {
  std::vector<std::string> args;
  std::string atual;
  // temToken lets a quoted empty argument ("") still count as an argument. temArquivo records
  // whether a field code already inserted the file.
  bool aspas = false, temArquivo = false, temToken = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') {
      aspas = !aspas;
      temToken = true;
    } else if (c == '\\' && aspas && i + 1 < exec.size()) {
      atual += exec[++i];
    } else if (c == ' ' && !aspas) {
      if (temToken) args.push_back(atual);
      atual.clear();
      temToken = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      const char codigo = exec[++i];
      if (codigo == 'f' || codigo == 'F' || codigo == 'u' || codigo == 'U') {
        atual += arquivo;
        temArquivo = true;
        temToken = true;
      } else if (codigo == '%') {
        atual += '%';
        temToken = true;
      }
    } else {
      atual += c;
      temToken = true;
    }
  }
  if (temToken) args.push_back(atual);
  // An Exec line without a file code still gets the file as its last argument.
  if (!temArquivo) args.push_back(arquivo);
  return args;
}

// Starts the program and waits for it; false when it cannot be started.
bool ExecutarEEsperar(const std::vector<std::string>& args, int& status) {
  std::vector<char*> argv;
  // posix_spawnp needs non-const char pointers. The strings belong to args, which outlives the
  // call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0]. Depending on the C library, an exec failure may
  // instead show up as the child exiting with 127, which AbrirVisualizador checks.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // A signal that interrupts the wait is retried. Any other waitpid error counts as a failure to
  // run.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool ImprimirPDF(const std::string& arquivoPDF, const std::string& impressora, int copias, std::string& erro) {
  erro.clear();
  std::error_code ec;
  // A missing PDF is raised as an exception, while a missing library or printer is reported
  // through erro and false.
  if (!std::filesystem::is_regular_file(arquivoPDF, ec)) {
    throw EOrvikNFeException("Arquivo PDF do DANFE \"" + arquivoPDF + "\" não encontrado.");
  }
  const std::string nome = TrimText(impressora);
  const TCups& cups = Cups();
  if (!cups.erro.empty()) {
    erro = "Não foi possível carregar a biblioteca de impressão (" + cups.erro + ").";
    return false;
  }
  // A null name asks CUPS for the default destination.
  CupsDestPtr destino(cups.GetNamedDest(CUPS_HTTP_DEFAULT, nome.empty() ? nullptr : nome.c_str(), nullptr));
  if (!destino) {
    erro = nome.empty() ? "Nenhuma impressora padrão encontrada." : "Impressora \"" + nome + "\" não encontrada.";
    return false;
  }
  cups_option_t* opcoes = nullptr;
  int numOpcoes = 0;
  // Copies below 1 are raised to 1. AddOption returns the new option count and may reallocate
  // opcoes, so both are carried forward.
  numOpcoes = cups.AddOption("copies", std::to_string(copias < 1 ? 1 : copias).c_str(), numOpcoes, &opcoes);
  const int trabalho = cups.PrintFile(destino->name, arquivoPDF.c_str(), "DANFE", numOpcoes, opcoes);
  // The options are freed before the result is checked, so both paths release them.
  cups.FreeOptions(numOpcoes, opcoes);
  // cupsPrintFile returns 0 when the job could not be created.
  if (trabalho == 0) {
    throw EOrvikNFeException("Erro ao imprimir o DANFE na impressora \"" + std::string(destino->name) +
                             "\": " + cups.LastErrorString());
  }
  return true;
}

bool AbrirVisualizador(const std::string& arquivoPDF, std::string& erro) {
  erro.clear();
  // Without an X11 or Wayland display no graphical viewer can start.
  if (Ambiente("DISPLAY").empty() && Ambiente("WAYLAND_DISPLAY").empty()) {
    erro = "Nenhuma tela disponível para visualizar o DANFE.";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(arquivoPDF, ec)) {
    erro = "Arquivo PDF do DANFE \"" + arquivoPDF + "\" não encontrado.";
    return false;
  }
  const std::string exec = LinhaExec(AplicativoPDF());
  std::vector<std::string> args =
      exec.empty() ? std::vector<std::string>{"xdg-open", arquivoPDF} : Argumentos(exec, arquivoPDF);
  int status = 0;
  // A viewer killed by a signal fails WIFEXITED, and 127 is the shell convention for "command not
  // found"; both count as failure.
  if (args.empty() || !ExecutarEEsperar(args, status) || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    erro = "Não foi possível abrir o visualizador de PDF.";
    return false;
  }
  return true;
}

std::string MensagemDANFESalvo(const std::string& erro, const std::string& arquivoPDF) {
  return erro + " O DANFE foi salvo em \"" + arquivoPDF + "\".";
}

}  // namespace orvik
