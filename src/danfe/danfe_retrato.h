// The invoice DANFE (NF-e, model 55): an A4 portrait PDF drawn from a template
// (DANFeRetrato.fr3) with cairo and pango, CODE-128C barcode of the key by zint, and
// paging of the product table. Used by the engine's invoice DANFE component.
#pragma once

#include <string>

#include "danfe/modelo_danfe.h"
#include "danfe/opcoes_danfe.h"
#include "model/nfe.h"

namespace orvik {

// Writes the DANFE of the document to arquivoPDF (created or replaced). Raises
// EOrvikNFeException when the document has no valid 44-digit key or the file cannot be written.
void GerarPDFDANFe(const TNFe& nfe, const TDANFeOpcoes& opcoes, const TModeloDANFe& modelo,
                   const std::string& arquivoPDF);

// Number of sheets the document takes with the template (the FOLHA x/y total).
int ContarFolhasDANFe(const TNFe& nfe, const TDANFeOpcoes& opcoes, const TModeloDANFe& modelo);

// The PDF file of a document: the PDF directory (with a trailing separator when not
// empty) followed by the 44-digit key and "-nfe.pdf".
std::string NomeArquivoPDFDANFe(const std::string& pathPDF, const TNFe& nfe);

}  // namespace orvik
