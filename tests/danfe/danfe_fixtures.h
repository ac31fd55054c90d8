// Helpers of the DANFE tests: authorised NF-e / NFC-e documents with their key and
// protocol, temporary files, and the text of a PDF as pdftotext -layout gives it.
#pragma once

#include <string>

#include "model/nfe.h"

namespace orvik::test {

// The builder's NF-e (or NFC-e) with n items, the access key in infNFe.ID and an
// authorisation protocol.
void DocumentoAutorizado(TNFe& nfe, bool nfce, int itens, bool homologacao);

// Turns such a document into layout 4.00, built in memory: payments (card and cash)
// with change 4,50 in pag/vTroco, FCP totals 1,11 / 2,22 / 3,33, IBSCBSTot with base
// 123,45, IBS 0,12 and CBS 1,11, ISTot 5,55, vNFTot, and for the NFC-e urlChave. A
// non-empty cnpjEmitente replaces the issuer and the key is built again for it.
void Leiaute400(TNFe& nfe, const std::string& cnpjEmitente = {});
inline constexpr const char* kUrlChave400 = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica";

// A fresh path in the temporary directory of the test run.
std::string ArquivoTemporario(const std::string& nome);

// pdftotext -layout of the file ("" when it cannot be read).
std::string TextoPDF(const std::string& arquivoPDF);

// Occurrences of a text.
int Ocorrencias(const std::string& texto, const std::string& procurado);

// The shipped invoice template.
std::string ModeloPadrao();

}  // namespace orvik::test
