// TDFeOpenSSL: the back end for SSLLib = libOpenSSL. Takes the certificate from
// a PKCS#12 file (ArquivoPFX) or PKCS#12 bytes (DadosPFX). Created by TDFeSSL.
#pragma once

#include "security/dfe_xmlsec_base.h"

namespace orvik {

class TDFeOpenSSL : public TDFeSSLXmlSec {
 public:
  explicit TDFeOpenSSL(TDFeSSL& dfeSSL) : TDFeSSLXmlSec(dfeSSL) {}

  void CarregarCertificado() override;
  std::string Enviar(std::string& ConteudoXML, const std::string& URL,
                     const std::string& SoapAction, const std::string& MimeType) override;

 protected:
  TEstiloMensagens Estilo() const override { return TEstiloMensagens::OpenSSL; }
  bool InserirTemplate(const std::string& ConteudoXML,
                       const std::string& SignatureNode) const override;
  const char* NomeDigest(TSSLDgst Digest) const override;
};

}  // namespace orvik
