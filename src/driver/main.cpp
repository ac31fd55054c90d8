// The emitter's program entry: "emissor MODELO ID_VENDA" as the point of sale
// starts it. See aplicacao.h for the sequence and emissao.h for the exit codes.
#include <string>
#include <vector>

#include "driver/aplicacao.h"

int main(int argc, char** argv) {
  std::vector<std::string> argumentos(argv + 1, argv + argc);
  return orvik::ExecutarEmissor(argumentos);
}
