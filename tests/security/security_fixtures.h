// Helpers of the security tests: private temporary directories, files, the
// independent `xmlsec1 --verify` check and facades set up with a test certificate.
#pragma once

#include <memory>
#include <string>

#include "security/dfe_ssl.h"
#include "support/test_certs.h"

namespace orvik::test {

// Fresh directory with mode 0700 below the test temporary directory.
std::string NovaPastaPrivada(const std::string& nome);
void GravarArquivo(const std::string& path, const std::string& bytes, unsigned mode = 0600);
std::string LerArquivo(const std::string& path);

struct TResultadoComando {
  int status = -1;
  std::string saida;
};
// Runs `xmlsec1 --verify` on the document, trusting the test CA, with the Id
// attribute of elementoId ("namespace:name", or a bare name) declared; status 0
// means the signature verified.
TResultadoComando VerificarComXmlsec1(
    const std::string& xml, const std::string& elementoId = "http://www.portalfiscal.inf.br/nfe:infNFe");

std::string SchemaNFe();
// PKCS#12 bytes (no password) of a PEM certificate and key.
std::string Pkcs12DoPem(const std::string& certPath, const std::string& keyPath);  // path of nfe_v3.10.xsd

// Facade with libOpenSSL and the given certificate from its PKCS#12 file.
std::unique_ptr<TDFeSSL> FacadeOpenSSL(const TTestCertificate& cert);

}  // namespace orvik::test
