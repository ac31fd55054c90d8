// Reading of PKCS#12 bytes into TCertificadoPkcs12 with OpenSSL, and the xmlsec
// key built from the same key and certificate. Used by the security back ends.
#include "security/certificado.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

#include <ctime>

#include "fiscal/text.h"
#include "model/errors.h"
#include "security/dfe_ssl.h"
#include "security/openssl_util.h"
#include "security/xml_security.h"

namespace orvik {

namespace {

// X509_NAME_oneline yields "/C=BR/CN=X"; the leading slash is dropped and the others become ", ",
// giving "C=BR, CN=X". A slash inside a value is turned into ", " as well.
std::string SubjectText(X509* cert) {
  char buffer[4096];
  X509_NAME_oneline(X509_get_subject_name(cert), buffer, sizeof buffer);
  std::string s = buffer;
  if (s.starts_with("/")) s.erase(0, 1);
  std::string out;
  for (char c : s) {
    if (c == '/') out += ", ";
    else out += c;
  }
  return out;
}

// A validity bound as written in the certificate (UTC) and as seconds since the epoch.
DateTime Instante(const ASN1_TIME* time, std::time_t& segundos) {
  // Both bounds start out zeroed, so an unreadable time leaves segundos at 0 and the DateTime
  // empty.
  std::tm tm{};
  segundos = 0;
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return DateTime();
  // timegm reads the broken-down time as UTC, whereas mktime would apply the local zone.
  segundos = timegm(&tm);
  DateTime out;
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets. If encoding fails, the DateTime
  // is empty but segundos keeps its timegm value.
  if (!DateTime::TryEncode(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec, 0, out))
    return DateTime();
  return out;
}

std::string SerialHex(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  return BytesToHex(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                              static_cast<size_t>(ASN1_STRING_length(serial))));
}

std::string DerBase64(X509* cert) {
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_X509 allocates the DER buffer itself. That buffer is released
  // with OPENSSL_free, and a failure gives an empty string.
  const int size = i2d_X509(cert, &der);
  if (size <= 0) return {};
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return Base64Encode(bytes);
}

XmlSecKeyPtr XmlSecKeyOf(EVP_PKEY* pkey, X509* cert) {
  // The extra reference is what xmlSecOpenSSLEvpKeyAdopt takes over, while the caller's EvpPkeyPtr
  // keeps its own. It is dropped again if the adoption fails.
  EVP_PKEY_up_ref(pkey);
  xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (value == nullptr) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  XmlSecKeyPtr key(xmlSecKeyCreate());
  if (!key || xmlSecKeySetValue(key.get(), value) < 0) {
    xmlSecKeyDataDestroy(value);
    return nullptr;
  }
  xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
  if (x509 == nullptr) return nullptr;
  // The key certificate and the certificate list each take ownership of their own copy. A copy
  // that is not adopted is freed at once.
  X509* keyCert = X509_dup(cert);
  X509* listCert = X509_dup(cert);
  if (xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, keyCert) < 0) X509_free(keyCert);
  if (xmlSecOpenSSLKeyDataX509AdoptCert(x509, listCert) < 0) X509_free(listCert);
  if (xmlSecKeyAdoptData(key.get(), x509) < 0) {
    xmlSecKeyDataDestroy(x509);
    return nullptr;
  }
  return key;
}

}  // namespace

std::string CNPJDoCertificado(X509* cert) {
  // The subject text is tried first; the subjectAltName otherName is read only when the subject
  // yields no CNPJ.
  std::string cnpj = CNPJDoSubject(SubjectText(cert));
  return cnpj.empty() ? CNPJDoOtherName(cert) : cnpj;
}

std::string CNPJDoOtherName(X509* cert) {
  GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return {};
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != GEN_OTHERNAME) continue;
    char oid[64];
    OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
    if (std::string(oid) != "2.16.76.1.3.3") continue;
    const ASN1_TYPE* value = name->d.otherName->value;
    // Only the first otherName with this OID decides. A value that is not a string ends the search
    // with an empty result.
    if (value == nullptr || value->type == V_ASN1_BOOLEAN || value->type == V_ASN1_NULL ||
        value->type == V_ASN1_OBJECT)
      return {};
    const ASN1_STRING* text = value->value.asn1_string;
    std::string digits;
    const auto* data = ASN1_STRING_get0_data(text);
    // Keeps digits and upper-case letters and drops punctuation. For example, "12.345.678/0001-90"
    // gives "12345678000190", and at most 14 characters are returned.
    for (int k = 0; k < ASN1_STRING_length(text); ++k)
      if ((data[k] >= '0' && data[k] <= '9') || (data[k] >= 'A' && data[k] <= 'Z'))
        digits += static_cast<char>(data[k]);  // an alphanumeric CNPJ keeps its letters
    return digits.substr(0, 14);
  }
  return {};
}

void VerificarValidadeParaAssinar(const TCertificadoPkcs12& certificado, std::time_t agora) {
  const auto data = [](DateTime d) { return DateTimeText(d, "dd/mm/yyyy"); };
  // Compares seconds since the epoch. Expiry is checked before the start, and an instant equal to
  // either bound passes.
  if (agora > certificado.fim)
    throw EOrvikDFeException("Data de Validade do Certificado já expirou: " + data(certificado.dataVenc) +
                             " (validade de " + data(certificado.dataInicio) + " a " +
                             data(certificado.dataVenc) + ")");
  if (agora < certificado.inicio)
    throw EOrvikDFeException("Certificado ainda não é válido: validade de " + data(certificado.dataInicio) +
                             " a " + data(certificado.dataVenc));
}

std::optional<TCertificadoPkcs12> LerPkcs12(const std::string& der, const std::string& senha) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &bytes, static_cast<long>(der.size())));
  if (!p12) {
    // A failure returns nullopt for both malformed bytes and a wrong password. The OpenSSL error
    // queue is cleared so it does not leak into later error reporting.
    ERR_clear_error();
    return std::nullopt;
  }
  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawCa = nullptr;
  const int ok = PKCS12_parse(p12.get(), senha.c_str(), &rawKey, &rawCert, &rawCa);
  // The outputs are wrapped before ok is checked, so partial results are freed on failure. The CA
  // chain is freed on return.
  EvpPkeyPtr key(rawKey);
  X509Ptr cert(rawCert);
  X509StackPtr ca(rawCa);
  if (ok != 1 || !key || !cert) {
    ERR_clear_error();
    return std::nullopt;
  }

  TCertificadoPkcs12 out;
  out.subjectName = SubjectText(cert.get());
  out.razaoSocial = RazaoSocialDoSubject(out.subjectName);
  out.cnpj = CNPJDoCertificado(cert.get());
  out.numeroSerie = SerialHex(cert.get());
  out.certificadoBase64 = DerBase64(cert.get());
  out.dataInicio = Instante(X509_get0_notBefore(cert.get()), out.inicio);
  out.dataVenc = Instante(X509_get0_notAfter(cert.get()), out.fim);
  IniciarBibliotecasXml();
  // chaveXmlSec can be null here while the certificate is still returned. The key is moved only
  // after XmlSecKeyOf has taken its own reference.
  out.chaveXmlSec = XmlSecKeyOf(key.get(), cert.get());
  out.chave = std::move(key);
  return out;
}

}  // namespace orvik
