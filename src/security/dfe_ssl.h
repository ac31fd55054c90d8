// The security facade TDFeSSL and the base TDFeSSLClass of its back ends:
// signing, signature check, schema validation, digests and HTTPS posting with
// the issuer's certificate. Used by the engine, the document list and the web services.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/datetime.h"
#include "model/persistent.h"
#include "security/ssl_types.h"

namespace orvik {

class TDFeSSL;

// Hook called before signing with a copy of the document; a handler that changes
// the copy has signed it itself and the changed copy is the result.
using TDFeSSLAntesDeAssinar =
    std::function<void(std::string& ConteudoXML, const std::string& docElement,
                       const std::string& infElement, const std::string& SignatureNode,
                       const std::string& SelectionNamespaces, const std::string& IdSignature)>;

// Base of every back end; every operation raises "not supported".
class TDFeSSLClass : public TPersistent {
 public:
  explicit TDFeSSLClass(TDFeSSL& dfeSSL);
  ~TDFeSSLClass() override = default;

  virtual DateTime CertDataVenc();
  virtual std::string CertNumeroSerie();
  virtual std::string CertSubjectName();
  virtual std::string CertRazaoSocial();
  virtual std::string CertCNPJ();
  virtual int HTTPResultCode();
  virtual int InternalErrorCode();
  virtual TSSLTipoCertificado CertTipo();

  // Signature template: RSA-SHA1, Canonical XML 1.0, enveloped signature.
  std::string ElementoSignature(const std::string& URI, bool AddX509Data,
                                const std::string& IdSignature) const;

  virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                              const std::string& infElement, const std::string& SignatureNode,
                              const std::string& SelectionNamespaces,
                              const std::string& IdSignature);
  virtual std::string Enviar(std::string& ConteudoXML, const std::string& URL,
                             const std::string& SoapAction, const std::string& MimeType);
  virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                       std::string& MsgErro);
  virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                   const std::string& infElement,
                                   const std::string& SignatureNode,
                                   const std::string& SelectionNamespaces);
  // Raw digest, or its RSA PKCS#1 signature with the certificate's key.
  virtual std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assinar);

  virtual void CarregarCertificado();
  virtual void DescarregarCertificado();
  virtual std::string SelecionarCertificado();

  bool CertificadoLido() const { return certificadoLido_; }

  // Inserts the template before the last end tag of docElement.
  std::string InserirElementoSignature(const std::string& ConteudoXML, bool AddX509Data,
                                       const std::string& docElement,
                                       const std::string& IdSignature) const;

 protected:
  TDFeSSL& FpDFeSSL;
  bool certificadoLido_ = false;
};

class TDFeSSL : public TPersistent {
 public:
  TDFeSSL();
  ~TDFeSSL() override;

  void Clear();

  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode = "",
                      const std::string& SelectionNamespaces = "",
                      const std::string& IdSignature = "");
  std::string Enviar(std::string& ConteudoXML, const std::string& URL,
                     const std::string& SoapAction, const std::string& MimeType = "");
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement = "",
                           const std::string& SignatureNode = "",
                           const std::string& SelectionNamespaces = "");

  // AStream null raises "Stream inválido"; empty raises "Stream vazio".
  std::string CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida = outHexa,
                       bool Assinar = false);
  std::string CalcHash(const std::string& BinaryString, TSSLDgst Digest,
                       TSSLHashOutput ModoSaida = outHexa, bool Assinar = false);
  // Lines saved as the string list writes them: each followed by CR LF.
  std::string CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                       TSSLHashOutput ModoSaida = outHexa, bool Assinar = false);
  std::string CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida = outHexa, bool Assinar = false);

  // Base64 of the RSA-SHA1 (PKCS#1 v1.5) signature of the text's bytes with the
  // certificate's private key; the offline NFC-e QR code of version 3 carries it.
  std::string AssinarTextoRSASHA1(const std::string& Texto);

  void CarregarCertificado();
  void DescarregarCertificado();
  std::string SelecionarCertificado();
  void ValidarCNPJCertificado(const std::string& CNPJDocumento);

  // Back end
  TSSLLib SSLLib() const { return sslLib_; }
  void SetSSLLib(TSSLLib value);
  TDFeSSLClass& SSLClass() const { return *sslClass_; }

  // Certificate settings; a change unloads the certificate.
  const std::string& ArquivoPFX() const { return arquivoPFX_; }
  void SetArquivoPFX(const std::string& value);
  const std::string& DadosPFX() const { return dadosPFX_; }
  void SetDadosPFX(const std::string& value);
  const std::string& NumeroSerie() const { return numeroSerie_; }
  void SetNumeroSerie(const std::string& value);
  std::string Senha() const;  // clear value, unscrambled on demand
  void SetSenha(const std::string& value);

  // Directory of the certificate store of the store back ends (libCapicom,
  // libCapicomDelphiSoap). Empty: $ORVIK_CERTIFICADOS, else
  // $XDG_DATA_HOME/orvik/certificados, else $HOME/.local/share/orvik/certificados.
  const std::string& PastaCertificados() const { return pastaCertificados_; }
  void SetPastaCertificados(const std::string& value);
  std::string PastaCertificadosEfetiva() const;

  // HTTPS
  const std::string& ProxyHost() const { return proxyHost_; }
  void SetProxyHost(const std::string& value) { proxyHost_ = value; }
  const std::string& ProxyPort() const { return proxyPort_; }
  void SetProxyPort(const std::string& value) { proxyPort_ = value; }
  const std::string& ProxyUser() const { return proxyUser_; }
  void SetProxyUser(const std::string& value) { proxyUser_ = value; }
  const std::string& ProxyPass() const { return proxyPass_; }
  void SetProxyPass(const std::string& value) { proxyPass_ = value; }
  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int value) { timeOut_ = value; }
  bool UseCertificateHTTP() const { return useCertificateHTTP_; }
  void SetUseCertificateHTTP(bool value) { useCertificateHTTP_ = value; }
  // Server certificate check of Enviar: always against the system CA store plus
  // these (PEM file, hashed directory), with host-name checking. Turning
  // VerificarServidor off is for tests against throw-away servers only.
  const std::string& ArquivoCA() const { return arquivoCA_; }
  void SetArquivoCA(const std::string& value) { arquivoCA_ = value; }
  const std::string& PastaCA() const { return pastaCA_; }
  void SetPastaCA(const std::string& value) { pastaCA_ = value; }
  bool VerificarServidor() const { return verificarServidor_; }
  void SetVerificarServidor(bool value) { verificarServidor_ = value; }
  // Trust anchors of VerificarAssinatura (the ICP-Brasil roots: a PEM/DER file,
  // a folder of such files). Both empty: the signing certificate's chain is not checked.
  const std::string& ArquivoCAAssinatura() const { return arquivoCAAssinatura_; }
  void SetArquivoCAAssinatura(const std::string& value) { arquivoCAAssinatura_ = value; }
  const std::string& PastaCAAssinatura() const { return pastaCAAssinatura_; }
  void SetPastaCAAssinatura(const std::string& value) { pastaCAAssinatura_ = value; }

  const std::string& NameSpaceURI() const { return nameSpaceURI_; }
  void SetNameSpaceURI(const std::string& value) { nameSpaceURI_ = value; }

  const TDFeSSLAntesDeAssinar& AntesDeAssinar() const { return antesDeAssinar_; }
  void SetAntesDeAssinar(TDFeSSLAntesDeAssinar value) { antesDeAssinar_ = std::move(value); }

  // Loaded certificate; reading one loads it when needed.
  bool CertificadoLido() const { return sslClass_->CertificadoLido(); }
  DateTime CertDataVenc() const { return sslClass_->CertDataVenc(); }
  std::string CertNumeroSerie() const { return sslClass_->CertNumeroSerie(); }
  std::string CertSubjectName() const { return sslClass_->CertSubjectName(); }
  std::string CertRazaoSocial() const { return sslClass_->CertRazaoSocial(); }
  std::string CertCNPJ() const { return sslClass_->CertCNPJ(); }
  TSSLTipoCertificado CertTipo() const { return sslClass_->CertTipo(); }
  int HTTPResultCode() const { return sslClass_->HTTPResultCode(); }
  int InternalErrorCode() const { return sslClass_->InternalErrorCode(); }

 private:
  std::unique_ptr<TDFeSSLClass> sslClass_;
  TSSLLib sslLib_ = libNone;
  std::string arquivoPFX_, dadosPFX_, numeroSerie_;
  std::string senha_, senhaKey_;  // scrambled password and its key
  std::string pastaCertificados_;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPass_;
  int timeOut_ = 5000;
  bool useCertificateHTTP_ = true;
  std::string arquivoCA_, pastaCA_;
  std::string arquivoCAAssinatura_, pastaCAAssinatura_;
  bool verificarServidor_ = true;
  std::string nameSpaceURI_;
  TDFeSSLAntesDeAssinar antesDeAssinar_;
};

// Shared text routines of the back ends.
// Value of the first Id="..." after the fifth character; "" when there is none.
std::string ExtrairURIReferencia(const std::string& ConteudoXML);
// Post-processing of a signed text; an empty certificate keeps the last one.
std::string NormalizarXMLAssinado(const std::string& XMLAssinado,
                                  const std::string& CertificadoBase64 = "");
// A document counts as signed when it holds "<signature" in any case.
bool XmlEstaAssinado(const std::string& xml);
// Company name and CNPJ from an ICP-Brasil subject ("CN=name:CNPJ").
std::string RazaoSocialDoSubject(const std::string& subject);
std::string CNPJDoSubject(const std::string& subject);
// Byte-wise scrambling of the password; applying it twice restores the text.
std::string EmbaralharSenha(const std::string& value, const std::string& key);

}  // namespace orvik
