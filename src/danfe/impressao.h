// Output of a DANFE PDF: printing through CUPS and showing it in the desktop's viewer
// while the caller waits. Used by the engine's DANFE components and the emission run.
#pragma once

#include <string>

namespace orvik {

// Sends the PDF to the CUPS printer named impressora (empty: the default printer) with
// the number of copies (at least 1). Returns false with the reason in erro when the
// printer does not exist or no print server answers, so that the caller can say where
// the PDF is instead; raises EOrvikNFeException when the PDF is missing or the printer
// refuses the job.
bool ImprimirPDF(const std::string& arquivoPDF, const std::string& impressora, int copias, std::string& erro);

// Opens the PDF in the desktop's PDF viewer and waits until the viewer is closed.
// Returns false with the reason in erro when there is no display, the PDF is missing
// or no viewer can be started.
bool AbrirVisualizador(const std::string& arquivoPDF, std::string& erro);

// The reason of a failed output followed by where the PDF was saved:
// "<erro> O DANFE foi salvo em "<arquivoPDF>"."
std::string MensagemDANFESalvo(const std::string& erro, const std::string& arquivoPDF);

}  // namespace orvik
