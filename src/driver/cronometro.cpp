// Phase times of one emitter run for the emission benchmark (see cronometro.h).
#include "driver/cronometro.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orvik {

namespace {

// Clock time as milliseconds in a double. For example, tv_sec 2 with tv_nsec 500000000 gives
// 2500.0.
double Milissegundos(clockid_t relogio) {
  timespec t{};
  clock_gettime(relogio, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct TFase {
  const char* nome;
  double parede;
  double cpu;
};

struct TCronometro {
  // Read once, when the object is built, so setting the variable later in the run has no effect.
  // parede and cpu hold the time of the last mark.
  bool ativo = std::getenv(kVariavelTempos) != nullptr;
  double cpuAntesDoMain = Milissegundos(CLOCK_PROCESS_CPUTIME_ID);
  double parede = Milissegundos(CLOCK_MONOTONIC);
  double cpu = cpuAntesDoMain;
  std::vector<TFase> fases;
};

TCronometro& Cronometro() {
  // A function-local static is built on the first call, and kIniciado forces that first call
  // during static initialisation.
  static TCronometro c;
  return c;
}

// Started before main, so that the first phase counts from there.
[[maybe_unused]] const bool kIniciado = (Cronometro(), true);

}  // namespace

void MarcarFase(const char* fase) {
  TCronometro& c = Cronometro();
  if (!c.ativo) return;
  const double parede = Milissegundos(CLOCK_MONOTONIC), cpu = Milissegundos(CLOCK_PROCESS_CPUTIME_ID);
  TFase* f = nullptr;
  // Linear search by name. Only the pointer is kept, so a phase name must stay valid until
  // GravarFases.
  for (TFase& existente : c.fases)
    if (std::strcmp(existente.nome, fase) == 0) f = &existente;
  if (f == nullptr) f = &c.fases.emplace_back(TFase{fase, 0, 0});
  // The time since the previous mark is added to the phase, and then the mark moves to now.
  f->parede += parede - c.parede;
  f->cpu += cpu - c.cpu;
  c.parede = parede;
  c.cpu = cpu;
}

void GravarFases() {
  const TCronometro& c = Cronometro();
  const char* arquivo = std::getenv(kVariavelTempos);
  // With the variable set but empty, phases are still timed but nothing is written.
  if (!c.ativo || arquivo == nullptr || *arquivo == '\0') return;
  char numero[64];
  std::snprintf(numero, sizeof numero, "inicio=%.2f", c.cpuAntesDoMain);
  std::string linha = numero;
  for (const TFase& f : c.fases) {
    std::snprintf(numero, sizeof numero, "=%.2f/%.2f", f.parede, f.cpu);
    linha.append(" ").append(f.nome).append(numero);
  }
  linha.append("\n");
  // Opened in append mode, so each run adds a line. A file that cannot be opened is skipped
  // silently.
  if (std::FILE* out = std::fopen(arquivo, "a")) {
    std::fputs(linha.c_str(), out);
    std::fclose(out);
  }
}

}  // namespace orvik
