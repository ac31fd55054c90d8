// The printed correction letter (CC-e, event 110110): an A4 page with the issuer, the
// document's key and its barcode, the event's sequence, dates and protocol, the
// correction and the conditions of use. Used by the toolbox's danfe command.
#pragma once

#include <string>

#include "model/nfe_evento.h"

namespace orvik {

struct TCartaCorrecaoOpcoes {
  std::string NomeEmitente;  // the issuer's name when known; empty leaves it out
  std::string Logo;          // PNG file; missing or unreadable: no logo
};

// Writes the letter of a correction-letter event read from its procEventoNFe to
// arquivoPDF (created or replaced). Raises EOrvikNFeException when the event is not a
// 110110 of a 44-character key, or the file cannot be written.
void GerarPDFCartaCorrecao(const TProcEventoNFeItem& evento, const TCartaCorrecaoOpcoes& opcoes,
                           const std::string& arquivoPDF);

// The letter's file: the PDF folder (with a trailing separator when not empty), the
// key, "-110110-", the sequence in two digits and "-cce.pdf".
std::string NomeArquivoPDFCartaCorrecao(const std::string& pathPDF, const TProcEventoNFeItem& evento);

}  // namespace orvik
