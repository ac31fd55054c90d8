// ExecutarPrograma: posix_spawn with the outputs in a private temporary folder.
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

extern char** environ;

namespace orvik::test {

namespace {

std::string Ler(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TResultadoProcesso ExecutarPrograma(const std::vector<std::string>& args, const std::vector<std::string>& ambiente,
                                    int limiteSegundos) {
  TResultadoProcesso r;
  std::string pasta = (std::filesystem::temp_directory_path() / "processo-XXXXXX").string();
  if (::mkdtemp(pasta.data()) == nullptr) return r;
  const std::string saida = pasta + "/saida", erro = pasta + "/erro";

  std::vector<std::string> copia = args;
  std::vector<char*> argv;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variaveis = ambiente;
  std::vector<char*> envp;
  for (auto& v : variaveis) envp.push_back(v.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int iniciado = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  if (iniciado == 0) {
    int status = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(limiteSegundos);
    bool morto = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limite) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        morto = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.codigo = !morto && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.saida = Ler(saida);
    r.erro = Ler(erro);
  }
  std::error_code ec;
  std::filesystem::remove_all(pasta, ec);
  return r;
}

}  // namespace orvik::test
