// Modal message boxes of the emitter. On a terminal the text is shown and the
// operator acknowledges it with Enter; started unattended (no terminal) the text
// goes to standard error and the run goes on. Used by the start-up, the run and the data module.
#pragma once

#include <iosfwd>
#include <string>

namespace orvik {

// Caption of every box: the application title.
inline constexpr const char* kTituloAplicacao = "Emissor de Documento Fiscal";

enum class TTipoMensagem { tmInformacao, tmAviso, tmErro };

// Shows Texto and waits for the acknowledgement when there is an operator.
void MostrarMensagem(const std::string& texto, TTipoMensagem tipo = TTipoMensagem::tmInformacao);
inline void MensagemInformacao(const std::string& texto) { MostrarMensagem(texto, TTipoMensagem::tmInformacao); }
inline void MensagemAviso(const std::string& texto) { MostrarMensagem(texto, TTipoMensagem::tmAviso); }

// While destino is set, every text goes there and nobody is waited for (the
// toolbox finishing sales through the emission run); null restores the boxes.
void DesviarMensagens(std::ostream* destino);

// True when both standard input and standard output are terminals.
bool HaOperador();

}  // namespace orvik
