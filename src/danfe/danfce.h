// The consumer DANFE (NFC-e, model 65): a receipt-roll PDF (80 mm by default, as tall
// as its content) with items, totals, payments, the consultation address, the key,
// the consumer, the protocol and the QR code. Used by the engine's consumer DANFE component.
#pragma once

#include <string>

#include "danfe/opcoes_danfe.h"
#include "model/nfe.h"

namespace orvik {

// Writes the receipt of the document to arquivoPDF. urlConsulta is the state's
// consultation address printed after "Consulte pela Chave de Acesso em". The QR code
// holds infNFeSupl.qrCode, or opcoes.QRCode when the document has none; without either
// no QR code is drawn. Raises EOrvikNFeException when the document has no valid key or
// the file cannot be written.
void GerarPDFDANFCe(const TNFe& nfe, const TDANFCeOpcoes& opcoes, const std::string& urlConsulta,
                    const std::string& arquivoPDF);

}  // namespace orvik
