// Helpers of the engine tests: an engine set up with the test company
// certificate, the official schemas, a private output folder and a small
// endpoint table, and valid NF-e / NFC-e documents filled into list entries.
#pragma once

#include <string>
#include <vector>

#include "engine/orvik_nfe.h"
#include "model/nfe.h"

namespace orvik::test {

inline constexpr const char* kCNPJEmitente = "11222333000181";  // the test certificate's CNPJ
inline constexpr const char* kCNPJDestinatario = "11444777000161";
inline constexpr const char* kURLQRCodeSP =
    "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx";
inline constexpr const char* kURLQRCodeMG = "https://nfce.fazenda.mg.gov.br/portalnfce/qrcode.xhtml?p=1";
// Layout 4.00 pages of SP homologation in the tests' table (section NFCe4_SP_H).
inline constexpr const char* kURLQRCode400SP = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
inline constexpr const char* kURLChave400SP = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";

// Fresh empty directory below this process's temporary folder (removed at exit).
std::string NovaPasta(const std::string& nome);
std::string LerArquivo(const std::string& path);
bool ArquivoExiste(const std::string& path);

// Endpoint table of the tests (QR-code and consultation addresses of 3.10 and 4.00,
// plus the given extra lines).
std::vector<std::string> TabelaServicosTeste(const std::vector<std::string>& extras = {});

// OpenSSL back end with the test company certificate, PathSchemas = the official
// schemas, PathSalvar = pastaSaida, homologation in SP, time zone fixed at -03:00,
// CSC "CSC-TESTE-123" with IdCSC 1.
// Without comCertificado no certificate is generated or set.
void ConfigurarEngine(TOrvikNFe& engine, const std::string& pastaSaida,
                      const std::vector<std::string>& extrasServicos = {}, bool comCertificado = true);

// A valid 3.10 document of model 55 (to a company in RJ) or 65 (anonymous
// consumer, paid in cash) with one taxed item of 100.00, number nNF.
void PreencherNota(TNFe& nfe, int modelo, int nNF = 4321);

}  // namespace orvik::test
