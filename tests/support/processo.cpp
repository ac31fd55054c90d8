// Starting and waiting for the project's programs in tests: posix_spawn, the
// outputs in files (ExecutarPrograma: in a private temporary folder).
#include "support/processo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Declared here so the child can be given this process's environment after the caller's extra
// entries.
extern char** environ;

namespace orvik::test {

namespace {

// A missing or unreadable file gives an empty string, because the failed stream yields no
// characters.
std::string Ler(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int IniciarPrograma(const std::vector<std::string>& args, const std::string& saida, const std::string& erro,
                    const std::vector<std::string>& ambiente) {
  // posix_spawn needs char* pointers, so the strings are copied into buffers that stay alive until
  // the spawn returns.
  std::vector<std::string> copia = args;
  std::vector<char*> argv;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variaveis = ambiente;
  std::vector<char*> envp;
  for (auto& v : variaveis) envp.push_back(v.data());
  // The caller's entries come first and the inherited environment follows them.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in order, so stdout is already open on the file when it is duplicated onto
  // stderr. Both streams then go into saida.
  if (erro.empty())
    posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // argv[0] is used as a path as given, with no PATH search.
  const int iniciado = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  return iniciado == 0 ? pid : -1;
}

int EsperarPrograma(int pid, int limiteSegundos) {
  if (pid <= 0) return -1;
  int status = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(limiteSegundos);
  // Polls every 20 ms instead of blocking, so that the deadline can be checked.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TResultadoProcesso ExecutarPrograma(const std::vector<std::string>& args, const std::vector<std::string>& ambiente,
                                    int limiteSegundos) {
  TResultadoProcesso r;
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
  std::string pasta = (std::filesystem::temp_directory_path() / "processo-XXXXXX").string();
  // When the folder cannot be made, the result keeps codigo -1 and empty outputs.
  if (::mkdtemp(pasta.data()) == nullptr) return r;
  const std::string saida = pasta + "/saida", erro = pasta + "/erro";
  const int pid = IniciarPrograma(args, saida, erro, ambiente);
  if (pid > 0) {
    r.codigo = EsperarPrograma(pid, limiteSegundos);
    r.saida = Ler(saida);
    r.erro = Ler(erro);
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of the test.
  std::filesystem::remove_all(pasta, ec);
  return r;
}

}  // namespace orvik::test
