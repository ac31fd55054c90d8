// Shared base of the back ends that sign with xmlsec, validate with libxml2 and
// hash with OpenSSL: the loaded certificate, its getters and those operations.
// Base of TDFeOpenSSL (PKCS#12 file or bytes) and TDFeCapicom (certificate store).
#pragma once

#include <optional>
#include <string>

#include "security/certificado.h"
#include "security/dfe_ssl.h"
#include "security/https_transport.h"
#include "security/xml_security.h"

namespace orvik {

class TDFeSSLXmlSec : public TDFeSSLClass {
 public:
  explicit TDFeSSLXmlSec(TDFeSSL& dfeSSL) : TDFeSSLClass(dfeSSL) {}

  DateTime CertDataVenc() override;
  std::string CertNumeroSerie() override;
  std::string CertSubjectName() override;
  std::string CertRazaoSocial() override;
  std::string CertCNPJ() override;
  int HTTPResultCode() override { return httpResultCode_; }
  int InternalErrorCode() override { return internalErrorCode_; }

  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode,
                      const std::string& SelectionNamespaces,
                      const std::string& IdSignature) override;
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
               std::string& MsgErro) override;
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement, const std::string& SignatureNode,
                           const std::string& SelectionNamespaces) override;
  std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assinar) override;
  void DescarregarCertificado() override;

 protected:
  virtual TEstiloMensagens Estilo() const = 0;
  // Whether a document that already holds a signature gets a new template.
  virtual bool InserirTemplate(const std::string& ConteudoXML,
                               const std::string& SignatureNode) const = 0;
  // OpenSSL name of the digest; nullptr when this back end refuses it.
  virtual const char* NomeDigest(TSSLDgst Digest) const = 0;

  const TCertificadoPkcs12& Certificado();  // loads when needed
  // Request with the facade's proxy, time-out and server-check settings, and
  // the client certificate when UseCertificateHTTP is on.
  THttpsRequest Requisicao(std::string& ConteudoXML, const std::string& URL,
                           const std::string& SoapAction, const std::string& MimeType);
  // Posts on the kept connection; 200 and 202 give the body, any other status raises
  // "Erro Interno: %d\r\nErro HTTP: %d". Transport failures raise the same
  // text followed by a line break and the reason, or pass unchanged.
  std::string Postar(const THttpsRequest& request, bool envolverFalhaDeTransporte);

  std::optional<TCertificadoPkcs12> certificado_;
  // The last text signed directly and its tree, when parsing that text gives the
  // same tree: a validation of that very text that follows uses the tree.
  std::string textoAssinado_;
  XmlDocPtr arvoreAssinada_;
  std::string pkcs12_, senhaPkcs12_;  // client certificate of the TLS layer
  // Kept between the posts of one run (the lot, its receipt queries, the key
  // consultation) while the settings stay; closed with the certificate.
  THttpsConnection conexao_;
  int httpResultCode_ = 0, internalErrorCode_ = 0;
};

}  // namespace orvik
