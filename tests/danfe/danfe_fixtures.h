// Helpers of the DANFE tests: authorised NF-e / NFC-e documents with their key and
// protocol, temporary files, and the text of a PDF as pdftotext -layout gives it.
#pragma once

#include <string>

#include "model/nfe.h"

namespace orvik::test {

// The builder's NF-e (or NFC-e) with n items, the access key in infNFe.ID and an
// authorisation protocol.
void DocumentoAutorizado(TNFe& nfe, bool nfce, int itens, bool homologacao);

// A fresh path in the temporary directory of the test run.
std::string ArquivoTemporario(const std::string& nome);

// pdftotext -layout of the file ("" when it cannot be read).
std::string TextoPDF(const std::string& arquivoPDF);

// Occurrences of a text.
int Ocorrencias(const std::string& texto, const std::string& procurado);

// The shipped invoice template.
std::string ModeloPadrao();

}  // namespace orvik::test
