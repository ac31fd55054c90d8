// Runs a program of the project as the point of sale or an operator starts it
// (standard input from /dev/null, outputs captured), for the tests that check
// the real executables' exit codes and messages.
#pragma once

#include <string>
#include <vector>

namespace orvik::test {

struct TResultadoProcesso {
  int codigo = -1;  // exit code; -1 on a signal, a failed start or the time limit
  std::string saida, erro;
};

// Starts args[0] with standard input from /dev/null, standard output into the
// file saida and standard error into erro (into saida as well when erro is
// empty); ambiente: "NOME=valor" entries added to this process's environment.
// The process id, or -1 when it could not start.
int IniciarPrograma(const std::vector<std::string>& args, const std::string& saida, const std::string& erro = "",
                    const std::vector<std::string>& ambiente = {});

// Exit code of a started program; -1 when it died of a signal or outlived
// limiteSegundos (then it is killed).
int EsperarPrograma(int pid, int limiteSegundos = 120);

// Both of the above with the outputs captured in a private temporary folder.
// args[0] is the program's path. The program is killed after limiteSegundos.
TResultadoProcesso ExecutarPrograma(const std::vector<std::string>& args,
                                    const std::vector<std::string>& ambiente = {}, int limiteSegundos = 120);

}  // namespace orvik::test
