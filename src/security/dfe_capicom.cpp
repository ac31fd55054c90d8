// The certificate-store back ends: loading by serial number from the store
// directory or from ArquivoPFX, their template and digest rules, and posting.
#include "security/dfe_capicom.h"

#include <sys/stat.h>

#include <utility>

#include "model/errors.h"
#include "security/repositorio_certificados.h"

namespace orvik {

// Serial number takes precedence: a non-empty NumeroSerie searches the effective store directory
// with the current password, even when ArquivoPFX is also set. DadosPFX is never used here. It is
// only checked to choose which error to raise when neither a serial nor a file is given.
void TDFeCapicom::CarregarCertificado() {
  const std::string serial = FpDFeSSL.NumeroSerie();
  DescarregarCertificado();
  if (!serial.empty()) {
    // The search result supplies the decoded certificate, the raw PKCS#12 bytes, the password that
    // opened them and the file they came from. These are moved into the members below.
    auto found = BuscarNoRepositorio(FpDFeSSL.PastaCertificadosEfetiva(), serial, FpDFeSSL.Senha());
    if (!found) throw EOrvikDFeException("Certificado Digital não encontrado!");
    certificado_ = std::move(found->certificado);
    pkcs12_ = std::move(found->pkcs12);
    senhaPkcs12_ = std::move(found->senha);
    arquivo_ = found->arquivo;
  } else if (FpDFeSSL.ArquivoPFX().empty()) {
    // With no serial and no file, an empty DadosPFX means nothing was configured. Non-empty
    // DadosPFX gets a different message naming the supported options.
    if (FpDFeSSL.DadosPFX().empty())
      throw EOrvikDFeException("Número de Série do Certificado Digital não especificado !");
    throw EOrvikDFeException(ClassName() +
                             " não suporta carga de Certificado por DadosPFX.\r\n"
                             "Utilize \"NumeroSerie\" ou \"ArquivoPFX\"");
  } else {
    // The path must exist and be a regular file; a directory or missing path gives the same "not
    // found" error.
    struct stat st {};
    if (::stat(FpDFeSSL.ArquivoPFX().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw EOrvikDFeException("Certificado Digital não encontrado!");
    // Refused, as in the store, when others can read it.
    std::string bytes = LerArquivoPrivado(FpDFeSSL.ArquivoPFX());
    const std::string senha = FpDFeSSL.Senha();
    // An empty result covers bad bytes, a wrong password or no key and certificate inside; the
    // message only suggests the password.
    certificado_ = LerPkcs12(bytes, senha);
    if (!certificado_)
      throw EOrvikDFeException(
          "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
    // The raw bytes and password are kept only after decoding succeeded.
    pkcs12_ = std::move(bytes);
    senhaPkcs12_ = senha;
    arquivo_ = FpDFeSSL.ArquivoPFX();
  }
  // Reached only through one of the two successful branches; every failure above throws first.
  certificadoLido_ = true;
}

// Besides the base unload, clears the file name so ArquivoCarregado reports "" while nothing is
// loaded.
void TDFeCapicom::DescarregarCertificado() {
  TDFeSSLXmlSec::DescarregarCertificado();
  arquivo_.clear();
}

// A template is inserted when the XML has no signature yet, or when a SignatureNode other than the
// default ".//ds:Signature" is given. Example: an already signed document with ".//ds:Signature"
// gives false, so the existing Signature element is used.
bool TDFeCapicom::InserirTemplate(const std::string& ConteudoXML,
                                  const std::string& SignatureNode) const {
  return !XmlEstaAssinado(ConteudoXML) ||
         (!SignatureNode.empty() && SignatureNode != ".//ds:Signature");
}

// Looked up by the position of the TSSLDgst value. Position 3 has no name here, while the OpenSSL
// table gives "rmd160" there, and positions 4 and 5 both give "sha1".
const char* TDFeCapicom::NomeDigest(TSSLDgst Digest) const {
  static constexpr const char* kNames[] = {"md2",     "md4",  "md5",    nullptr,
                                           "sha1",    "sha1", "sha256", "sha512"};
  return kNames[Digest];
}

std::string TDFeCapicom::Enviar(std::string& ConteudoXML, const std::string& URL,
                                const std::string& SoapAction, const std::string& MimeType) {
  // Routing through the two virtuals lets TDFeCapicomDelphiSoap change only the execution step.
  return Executar(ConfigurarReqResp(ConteudoXML, URL, SoapAction, MimeType));
}

THttpsRequest TDFeCapicom::ConfigurarReqResp(std::string& ConteudoXML, const std::string& URL,
                                             const std::string& SoapAction,
                                             const std::string& MimeType) {
  return Requisicao(ConteudoXML, URL, SoapAction, MimeType);
}

// The only difference from TDFeCapicomDelphiSoap::Executar is the true passed to Postar.
std::string TDFeCapicom::Executar(const THttpsRequest& request) { return Postar(request, true); }

THttpsRequest TDFeCapicomDelphiSoap::ConfigurarReqResp(std::string& ConteudoXML,
                                                       const std::string& URL,
                                                       const std::string& SoapAction,
                                                       const std::string& MimeType) {
  return Requisicao(ConteudoXML, URL, SoapAction, MimeType);
}

std::string TDFeCapicomDelphiSoap::Executar(const THttpsRequest& request) {
  return Postar(request, false);
}

}  // namespace orvik
