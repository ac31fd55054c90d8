// Message boxes of the emitter on a terminal or, unattended, on standard error.
// Used by the start-up, the run and the data module.
#include "driver/mensagens.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace orvik {

namespace {
std::ostream* desvio = nullptr;
}  // namespace

void DesviarMensagens(std::ostream* destino) { desvio = destino; }

bool HaOperador() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

void MostrarMensagem(const std::string& texto, TTipoMensagem tipo) {
  if (desvio != nullptr) {
    *desvio << texto << std::endl;
    return;
  }
  if (!HaOperador()) {
    std::cerr << texto << std::endl;
    return;
  }
  const char* rotulo = tipo == TTipoMensagem::tmAviso  ? "Aviso"
                       : tipo == TTipoMensagem::tmErro ? "Erro"
                                                       : "Informação";
  std::cout << "\n[" << kTituloAplicacao << " - " << rotulo << "]\n"
            << texto << "\n[OK: tecle Enter]" << std::flush;
  std::string linha;
  std::getline(std::cin, linha);
}

}  // namespace orvik
