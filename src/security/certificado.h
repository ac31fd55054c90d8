// A certificate read from PKCS#12 bytes: its private key, the fields the facade
// shows and the xmlsec signing key. Used by both back ends (file and store).
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "model/datetime.h"
#include "security/c_handles.h"

namespace orvik {

struct TCertificadoPkcs12 {
  EvpPkeyPtr chave;           // private key, for CalcHash signatures
  XmlSecKeyPtr chaveXmlSec;   // key and certificate, duplicated for every signing
  std::string numeroSerie;    // serial bytes as upper-case hexadecimal pairs
  std::string subjectName;    // "C=BR, O=..., CN=name:CNPJ"
  std::string razaoSocial;
  std::string cnpj;
  std::string certificadoBase64;  // DER, standard Base64, one line
  DateTime dataInicio;            // notBefore, as written (UTC)
  DateTime dataVenc;              // notAfter, as written (UTC)
  std::time_t inicio = 0, fim = 0;  // the same two instants, seconds since the epoch
};

// Decodes PKCS#12 bytes with the password; nothing when the bytes are no
// PKCS#12, the password is wrong or they hold no key and certificate.
// Starts the XML libraries to build the xmlsec key.
std::optional<TCertificadoPkcs12> LerPkcs12(const std::string& der, const std::string& senha);

// Raises EOrvikDFeException, with the validity dates, when `agora` lies outside
// the certificate's validity: nothing may be signed with it.
void VerificarValidadeParaAssinar(const TCertificadoPkcs12& certificado, std::time_t agora);

// CNPJ of the ICP-Brasil otherName 2.16.76.1.3.3 in subjectAltName; "" when absent.
std::string CNPJDoOtherName(X509* cert);

// CNPJ of a certificate: from the subject's common name, else the otherName.
std::string CNPJDoCertificado(X509* cert);

}  // namespace orvik
