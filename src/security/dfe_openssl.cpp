// The OpenSSL back end: certificate loading from ArquivoPFX / DadosPFX, the
// template rule of its signing, its digest names and its HTTPS posting.
#include "security/dfe_openssl.h"

#include <sys/stat.h>

#include "model/errors.h"
#include "security/repositorio_certificados.h"

namespace orvik {

// Needs ArquivoPFX or DadosPFX. A serial number alone is refused with its own message, and an
// empty configuration with another.
void TDFeOpenSSL::CarregarCertificado() {
  if (FpDFeSSL.ArquivoPFX().empty() && FpDFeSSL.DadosPFX().empty()) {
    if (FpDFeSSL.NumeroSerie().empty())
      throw EOrvikDFeException("Certificado não informado.\r\nUtilize \"ArquivoPFX\" ou \"DadosPFX\"");
    throw EOrvikDFeException(
        "TDFeSSL não suporta carga de Certificado pelo número de série.\r\n"
        "Utilize \"ArquivoPFX\" ou \"DadosPFX\"");
  }
  if (!FpDFeSSL.ArquivoPFX().empty()) {
    struct stat st {};
    // An existing regular file replaces DadosPFX with its bytes. SetDadosPFX also unloads the
    // current certificate when the bytes differ.
    if (::stat(FpDFeSSL.ArquivoPFX().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Refused, as in the certificate store, when others can read it.
      FpDFeSSL.SetDadosPFX(LerArquivoPrivado(FpDFeSSL.ArquivoPFX()));
    } else if (FpDFeSSL.DadosPFX().empty()) {
      throw EOrvikDFeException("Arquivo: " + FpDFeSSL.ArquivoPFX() +
                               " não encontrado, e DadosPFX não informado");
    }
  }
  // Reached when the file existed but its bytes came back empty.
  if (FpDFeSSL.DadosPFX().empty()) throw EOrvikDFeException("Erro ao Carregar Certificado");

  // Unloads only after the bytes to decode are settled, so a configuration error above leaves any
  // loaded certificate in place.
  DescarregarCertificado();
  const std::string senha = FpDFeSSL.Senha();
  certificado_ = LerPkcs12(FpDFeSSL.DadosPFX(), senha);
  if (!certificado_)
    throw EOrvikDFeException(
        "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
  // The stored bytes are a copy of DadosPFX, so later changes to DadosPFX do not alter them.
  pkcs12_ = FpDFeSSL.DadosPFX();
  senhaPkcs12_ = senha;
  certificadoLido_ = true;
}

bool TDFeOpenSSL::InserirTemplate(const std::string& ConteudoXML,
                                  const std::string& SignatureNode) const {
  // Unlike the store back ends, any non-empty SignatureNode, including ".//ds:Signature", forces a
  // new template on signed XML.
  return !XmlEstaAssinado(ConteudoXML) || !SignatureNode.empty();
}

const char* TDFeOpenSSL::NomeDigest(TSSLDgst Digest) const {
  // Looked up by the position of the TSSLDgst value; every position has a name here.
  static constexpr const char* kNames[] = {"md2", "md4",  "md5",    "rmd160",
                                           "sha", "sha1", "sha256", "sha512"};
  return kNames[Digest];
}

std::string TDFeOpenSSL::Enviar(std::string& ConteudoXML, const std::string& URL,
                                const std::string& SoapAction, const std::string& MimeType) {
  // Builds the request and posts it with true as Postar's second argument, with no overridable
  // steps between.
  return Postar(Requisicao(ConteudoXML, URL, SoapAction, MimeType), true);
}

}  // namespace orvik
