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

// args[0] is the program's path. ambiente: "NOME=valor" entries added to this
// process's environment. The program is killed after limiteSegundos.
TResultadoProcesso ExecutarPrograma(const std::vector<std::string>& args,
                                    const std::vector<std::string>& ambiente = {}, int limiteSegundos = 120);

}  // namespace orvik::test
