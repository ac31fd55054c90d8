// Phase times of one emitter run (wall and process CPU), written when the
// EMISSOR_TEMPOS variable names a file. Marked by aplicacao.cpp and emissao.cpp;
// read by scripts/bench-emissao.sh.
#pragma once

namespace orvik {

constexpr const char* kVariavelTempos = "EMISSOR_TEMPOS";

// Closes the phase that ran since the previous mark (or since main) under `fase`;
// marks with the same name add up. Does nothing unless EMISSOR_TEMPOS is set.
void MarcarFase(const char* fase);

// Appends one line "inicio=CPU fase=WALL/CPU ..." (milliseconds) to the file named by
// EMISSOR_TEMPOS; "inicio" is the CPU the process spent before main.
void GravarFases();

}  // namespace orvik
