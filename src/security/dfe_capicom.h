// TDFeCapicom and TDFeCapicomDelphiSoap: the back ends for libCapicom and
// libCapicomDelphiSoap (the engine's default). The certificate comes from the
// certificate store directory by NumeroSerie, or from ArquivoPFX. Created by TDFeSSL.
#pragma once

#include "security/dfe_xmlsec_base.h"

namespace orvik {

class TDFeCapicom : public TDFeSSLXmlSec {
 public:
  explicit TDFeCapicom(TDFeSSL& dfeSSL) : TDFeSSLXmlSec(dfeSSL) {}

  void CarregarCertificado() override;
  std::string Enviar(std::string& ConteudoXML, const std::string& URL,
                     const std::string& SoapAction, const std::string& MimeType) override;

  // The request of one post, and its execution into the answer body.
  virtual THttpsRequest ConfigurarReqResp(std::string& ConteudoXML, const std::string& URL,
                                          const std::string& SoapAction,
                                          const std::string& MimeType);
  virtual std::string Executar(const THttpsRequest& request);

  // File the loaded certificate came from ("" while nothing is loaded).
  const std::string& ArquivoCarregado() const { return arquivo_; }

  void DescarregarCertificado() override;

 protected:
  TEstiloMensagens Estilo() const override { return TEstiloMensagens::Repositorio; }
  bool InserirTemplate(const std::string& ConteudoXML,
                       const std::string& SignatureNode) const override;
  const char* NomeDigest(TSSLDgst Digest) const override;

 private:
  std::string arquivo_;
};

// Same operations; transport failures pass to the caller unchanged.
class TDFeCapicomDelphiSoap : public TDFeCapicom {
 public:
  explicit TDFeCapicomDelphiSoap(TDFeSSL& dfeSSL) : TDFeCapicom(dfeSSL) {}

  THttpsRequest ConfigurarReqResp(std::string& ConteudoXML, const std::string& URL,
                                  const std::string& SoapAction,
                                  const std::string& MimeType) override;
  std::string Executar(const THttpsRequest& request) override;
};

}  // namespace orvik
