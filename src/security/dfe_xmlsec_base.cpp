// Signing, verification, validation, digests, certificate getters and HTTPS
// posting shared by the OpenSSL and certificate-store back ends.
#include "security/dfe_xmlsec_base.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "model/errors.h"
#include "security/assinatura_xmlsec.h"
#include "security/openssl_util.h"

namespace orvik {

namespace {

// True when `normalizado` is the dumped text less the line breaks after its
// declaration and at its end, or less the whole declaration line: parsing it
// then gives the dumped tree again.
bool MesmaArvore(std::string_view dump, std::string_view normalizado) {
  // Strips one trailing line break, then compares against the text after the declaration line.
  // Example: with a 21-character declaration, dump "decl\n<a/>\n" becomes "decl\n<a/>" (size 26,
  // quebra 21), and either "<a/>" or "decl<a/>" (size 25) counts as the same tree.
  if (dump.ends_with('\n')) dump.remove_suffix(1);
  const size_t quebra = dump.find('\n');
  if (quebra == std::string_view::npos) return false;
  const std::string_view depois = dump.substr(quebra + 1);
  // Same size as the part after the break: the declaration was dropped entirely.
  if (normalizado.size() == depois.size()) return normalizado == depois;
  // One character shorter than the dump: only the break was dropped, so the declaration and the
  // rest must match around it.
  return normalizado.size() == dump.size() - 1 && dump.substr(0, quebra) == normalizado.substr(0, quebra) &&
         depois == normalizado.substr(quebra);
}

}  // namespace

const TCertificadoPkcs12& TDFeSSLXmlSec::Certificado() {
  // Loads when the flag is down or nothing is held; a load that still leaves certificado_ empty
  // raises below.
  if (!certificadoLido_ || !certificado_) CarregarCertificado();
  if (!certificado_) throw EOrvikDFeException("Erro ao Carregar Certificado");
  return *certificado_;
}

DateTime TDFeSSLXmlSec::CertDataVenc() { return Certificado().dataVenc; }
std::string TDFeSSLXmlSec::CertNumeroSerie() { return Certificado().numeroSerie; }
std::string TDFeSSLXmlSec::CertSubjectName() { return Certificado().subjectName; }
std::string TDFeSSLXmlSec::CertRazaoSocial() { return Certificado().razaoSocial; }
std::string TDFeSSLXmlSec::CertCNPJ() { return Certificado().cnpj; }

void TDFeSSLXmlSec::DescarregarCertificado() {
  // The cached signed text and tree and the kept connection all go with the certificate; the
  // connection's key includes the client PKCS#12 bytes.
  certificado_.reset();
  textoAssinado_.clear();
  arvoreAssinada_.reset();
  pkcs12_.clear();
  senhaPkcs12_.clear();
  conexao_.Close();
  certificadoLido_ = false;
}

std::string TDFeSSLXmlSec::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                   const std::string& infElement,
                                   const std::string& SignatureNode,
                                   const std::string& SelectionNamespaces,
                                   const std::string& IdSignature) {
  std::string xml = ConteudoXML;
  // The template goes in only when the back end says so, with X509Data, before the last end tag of
  // docElement.
  if (InserirTemplate(xml, SignatureNode))
    xml = InserirElementoSignature(xml, true, docElement, IdSignature);
  const TCertificadoPkcs12& cert = Certificado();
  // Checked against the current clock before any signing work.
  VerificarValidadeParaAssinar(cert, std::time(nullptr));
  // Cleared before signing so a failed or fallback signing leaves no stale text for Validar to
  // match.
  textoAssinado_.clear();
  arvoreAssinada_.reset();
  // Direct signing is tried first; an empty result falls back to xmlsec below.
  if (auto direto = AssinarComC14N(xml, cert.chave.get(), cert.certificadoBase64, infElement,
                                   SignatureNode, SelectionNamespaces)) {
    std::string assinado = NormalizarXMLAssinado(direto->xml, cert.certificadoBase64);
    // Cached only when the normalized text still parses to the tree just built; otherwise the text
    // is returned uncached.
    if (MesmaArvore(direto->xml, assinado)) {
      textoAssinado_ = assinado;
      arvoreAssinada_ = std::move(direto->arvore);
    }
    return assinado;
  }
  const std::string signedXml = AssinarComXmlSec(xml, cert.chaveXmlSec.get(), infElement,
                                                 SignatureNode, SelectionNamespaces, Estilo());
  return NormalizarXMLAssinado(signedXml, cert.certificadoBase64);
}

bool TDFeSSLXmlSec::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                            std::string& MsgErro) {
  // The tree is reused only for the very text last signed directly; any other text is parsed
  // again.
  if (arvoreAssinada_ && ConteudoXML == textoAssinado_)
    return ValidarArvoreComSchema(arvoreAssinada_.get(), ArqSchema, MsgErro, Estilo());
  return ValidarComSchema(ConteudoXML, ArqSchema, MsgErro, Estilo());
}

bool TDFeSSLXmlSec::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                        const std::string& infElement,
                                        const std::string& SignatureNode,
                                        const std::string& SelectionNamespaces) {
  return VerificarComXmlSec(ConteudoXML, MsgErro, infElement, SignatureNode, SelectionNamespaces,
                            Estilo(), {FpDFeSSL.ArquivoCAAssinatura(), FpDFeSSL.PastaCAAssinatura()});
}

std::string TDFeSSLXmlSec::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assinar) {
  const char* name = NomeDigest(Digest);
  // A digest this back end refuses raises before the stream is read.
  if (name == nullptr)
    throw EOrvikDFeException(std::string("Digest ") + DigestName(Digest) + " não suportado em " +
                             ClassName());
  // The key is wanted only for a signed digest, which loads the certificate if needed.
  EVP_PKEY* key = Assinar ? Certificado().chave.get() : nullptr;
  return DigestStream(AStream, name, Digest, key, ClassName());
}

THttpsRequest TDFeSSLXmlSec::Requisicao(std::string& ConteudoXML, const std::string& URL,
                                        const std::string& SoapAction,
                                        const std::string& MimeType) {
  THttpsRequest request;
  if (FpDFeSSL.UseCertificateHTTP()) {
    // No client PKCS#12 bytes held yet: loading the certificate is expected to fill them.
    if (pkcs12_.empty()) CarregarCertificado();
    request.pkcs12 = pkcs12_;
    request.pkcs12Password = senhaPkcs12_;
  }
  request.url = URL;
  request.soapAction = SoapAction;
  // Already carries "charset=", so the transport's own content-type routine adds no second one.
  request.contentType = (MimeType.empty() ? std::string("application/soap+xml") : MimeType) +
                        "; charset=utf-8";
  request.body = ConteudoXML;
  request.timeoutMs = FpDFeSSL.TimeOut();
  request.proxyHost = FpDFeSSL.ProxyHost();
  request.proxyPort = FpDFeSSL.ProxyPort();
  request.proxyUser = FpDFeSSL.ProxyUser();
  request.proxyPass = FpDFeSSL.ProxyPass();
  request.caFile = FpDFeSSL.ArquivoCA();
  request.caPath = FpDFeSSL.PastaCA();
  request.verifyPeer = FpDFeSSL.VerificarServidor();
  return request;
}

std::string TDFeSSLXmlSec::Postar(const THttpsRequest& request, bool envolverFalhaDeTransporte) {
  // Formats the codes as they stand when called, e.g. status 500 and internal 0 give "Erro
  // Interno: 0\r\nErro HTTP: 500".
  auto codes = [this] {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Erro Interno: %d\r\nErro HTTP: %d", internalErrorCode_,
                  httpResultCode_);
    return std::string(buffer);
  };
  // Reset so a post that fails before an answer reports zeros, not the previous post's codes.
  httpResultCode_ = 0;
  internalErrorCode_ = 0;
  THttpsResponse response;
  try {
    response = conexao_.Post(request);
  } catch (const ENadaEnviado& e) {
    // Without wrapping, the transport's exception passes unchanged.
    if (!envolverFalhaDeTransporte) throw;
    // Rethrown as ENadaEnviado so callers still know no byte of the request left.
    throw ENadaEnviado(codes() + "\r\n" + e.Message());
  } catch (const EOrvikDFeException& e) {
    if (!envolverFalhaDeTransporte) throw;
    throw EOrvikDFeException(codes() + "\r\n" + e.Message());
  }
  // Stored before the status check, so HTTPResultCode and InternalErrorCode hold a refused post's
  // codes too.
  httpResultCode_ = static_cast<int>(response.httpStatus);
  internalErrorCode_ = static_cast<int>(response.internalError);
  // Only 200 and 202 count as success; any other status raises the codes, plus the SOAP fault text
  // when one is found.
  if (response.httpStatus != 200 && response.httpStatus != 202) {
    // The fault's own words, when the answer carries a SOAP fault.
    const std::string falha = TextoFalhaSoap(response.body);
    throw EOrvikDFeException(codes() + (falha.empty() ? "" : "\r\n" + falha));
  }
  return response.body;
}

}  // namespace orvik
