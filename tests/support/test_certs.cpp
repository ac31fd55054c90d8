// Generation of the test CA, company and server certificates with the OpenSSL 3
// API, written as PEM and PKCS#12 files with owner-only permissions. Used by the
// tests through TestCertificates().
#include "test_certs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace orvik::test {
namespace {

// Deleters that let std::unique_ptr release each OpenSSL object with its matching free function.
struct PkeyFree { void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* x) const noexcept { X509_free(x); } };
struct ExtFree { void operator()(X509_EXTENSION* e) const noexcept { X509_EXTENSION_free(e); } };
struct BioFree { void operator()(BIO* b) const noexcept { BIO_free_all(b); } };
struct P12Free { void operator()(PKCS12* p) const noexcept { PKCS12_free(p); } };
// Pkcs12Der pushes the CA certificate owned by Generate's X509Ptr into this stack. Freeing only
// the stack leaves that certificate to its owner.
struct X509StackFree {
  void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_free(s); }  // does not own the certificates
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, ExtFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using P12Ptr = std::unique_ptr<PKCS12, P12Free>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Reports the earliest queued OpenSSL error and then clears the queue, so that a later failure
// does not show a stale reason.
[[noreturn]] void Fail(const std::string& what) {
  std::string detail;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    detail = std::string(": ") + buffer;
  }
  ERR_clear_error();
  throw std::runtime_error("test certificates: " + what + detail);
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

PkeyPtr NewRsaKey() {
  PkeyPtr key(EVP_RSA_gen(2048));
  Check(key != nullptr, "RSA key generation");
  return key;
}

// Writes a random 16-byte serial into cert and returns it as 32 uppercase hex digits.
std::string RandomSerial(X509* cert) {
  unsigned char bytes[16];
  Check(RAND_bytes(bytes, sizeof bytes) == 1, "random serial");
  // Clearing bit 7 keeps the integer positive, and setting bit 4 makes the first byte nonzero. For
  // example, 0xFF becomes 0x7F and 0x00 becomes 0x10.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x10);  // positive, no leading zero byte
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  Check(bn != nullptr, "serial number");
  // Passing the certificate's own serial field makes the conversion write into it, so only the
  // BIGNUM needs freeing.
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  Check(serial != nullptr, "serial number");
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The hex is taken from the raw bytes. Because the first byte is nonzero, this is the same value
  // as the serial stored in the certificate.
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// The issuer and subject in the context let "hash" read the subject's public key and
// "keyid:always" read the issuer's key identifier. value is parsed in OpenSSL config syntax
// without a config database.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext != nullptr, "certificate extension");
  // X509_add_ext stores its own copy, so the extension built here is freed when ext goes out of
  // scope.
  Check(X509_add_ext(cert, ext.get(), -1) == 1, "certificate extension");
}

// By default a certificate is valid from one hour ago until 3 × 365 × 24 × 3600 = 94,608,000
// seconds (about three years) from now.
struct CertSpec {
  std::string commonName;
  bool isCa = false;
  bool server = false;
  long notBeforeOffsetSeconds = -3600;
  long notAfterOffsetSeconds = 3L * 365 * 24 * 3600;
  std::string altName;  // subjectAltName value in OpenSSL config syntax; empty for none
};

// Builds a certificate for `key`; signed by (issuer, issuerKey) or self-signed
// when issuer is null.
X509Ptr MakeCertificate(const CertSpec& perfil, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                        std::string* serialText) {
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // Version value 2 is zero-based and denotes X.509 v3, which is needed for the extensions added
  // below.
  Check(X509_set_version(cert.get(), 2) == 1, "certificate version");
  *serialText = RandomSerial(cert.get());
  // Both offsets are relative to the current time, and a negative offset puts the date in the
  // past.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), perfil.notBeforeOffsetSeconds) != nullptr,
        "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), perfil.notAfterOffsetSeconds) != nullptr,
        "notAfter");
  // The public key must be set before the "hash" subject key identifier is computed from it.
  Check(X509_set_pubkey(cert.get(), key) == 1, "public key");

  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add = [&](const char* field, const std::string& value) {
    Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                     0) == 1,
          "subject name");
  };
  add("C", "BR");
  add("O", perfil.isCa ? "Autoridade Certificadora de Teste" : "Emissor Testes");
  if (!perfil.isCa && !perfil.server) add("OU", "Certificado PJ A1");
  add("CN", perfil.commonName);
  // For a self-signed certificate the signer is the certificate itself. Its issuer name is then
  // its own subject, and it is signed with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");

  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (perfil.isCa) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // The authority key identifier is added only when a separate issuer exists, so the self-signed
    // untrusted server gets none.
    if (issuer != nullptr) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (perfil.server) {
      AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
      AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    } else {
      AddExtension(cert.get(), signer, NID_key_usage,
                   "critical,digitalSignature,nonRepudiation,keyEncipherment");
      AddExtension(cert.get(), signer, NID_ext_key_usage, "clientAuth,emailProtection");
    }
  }
  if (!perfil.altName.empty()) AddExtension(cert.get(), signer, NID_subject_alt_name, perfil.altName);

  Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0,
        "certificate signature");
  return cert;
}

// The directory is set to 0700 even when it already existed.
void EnsurePrivateDirectory(const std::string& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) throw std::runtime_error("test certificates: cannot create " + directory + ": " + ec.message());
  ::chmod(directory.c_str(), 0700);
}

// fchmod is needed because the open mode applies only when the file is created and is reduced by
// the umask. A file that already existed also ends up owner-only.
void WriteOwnerOnly(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("test certificates: cannot write " + path);
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  // Loops because write may store fewer bytes than asked.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close always runs, and its failure also counts as a failed write.
  ok = (::close(fd) == 0) && ok;
  if (!ok) throw std::runtime_error("test certificates: cannot write " + path);
}

// BIO_get_mem_data returns the length and a pointer into the BIO's buffer. The bytes are copied
// before the caller frees the BIO.
std::string BioContents(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string CertPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
  return BioContents(bio.get());
}

std::string CertDer(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && i2d_X509_bio(bio.get(), cert) == 1, "DER certificate");
  return BioContents(bio.get());
}

std::string KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM key");
  return BioContents(bio.get());
}

std::string Pkcs12Der(X509* cert, EVP_PKEY* key, X509* ca, const std::string& name,
                      const char* password) {
  X509StackPtr chain(sk_X509_new_null());
  Check(chain != nullptr, "PKCS#12 chain");
  if (ca != nullptr) Check(sk_X509_push(chain.get(), ca) > 0, "PKCS#12 chain");
  // Without password: neither bag encrypted and no MAC, as "openssl pkcs12 -export
  // -keypbe NONE -certpbe NONE -nomac" writes it.
  const int nid = password != nullptr ? 0 : -1;
  // With a password, 0 selects PKCS12_create's default algorithms and MAC iteration count.
  const int macIter = password != nullptr ? 0 : -1;
  // name becomes the friendly name in the archive. The chain holds at most the CA certificate.
  P12Ptr p12(PKCS12_create(password, name.c_str(), key, cert, chain.get(), nid, nid, 0, macIter, 0));
  Check(p12 != nullptr, "PKCS12_create");
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && i2d_PKCS12_bio(bio.get(), p12.get()) == 1, "PKCS#12 encoding");
  return BioContents(bio.get());
}

TTestCertificate WriteCertificate(const std::string& directory, const std::string& stem,
                                  const CertSpec& perfil, const std::string& cnpj, X509* ca,
                                  EVP_PKEY* caKey, bool withPfx) {
  // Each certificate gets a fresh 2048-bit key pair.
  PkeyPtr key = NewRsaKey();
  TTestCertificate out;
  out.commonName = perfil.commonName;
  out.cnpj = cnpj;
  X509Ptr cert = MakeCertificate(perfil, key.get(), ca, caKey, &out.serial);
  const std::string base = directory + "/" + stem;
  out.certPath = base + ".crt.pem";
  out.keyPath = base + ".key.pem";
  WriteOwnerOnly(out.certPath, CertPem(cert.get()));
  WriteOwnerOnly(out.keyPath, KeyPem(key.get()));
  if (withPfx) {
    // The PFX bytes are kept in memory as well as on disk, so that tests can pass them directly as
    // Controlar does.
    out.pfxBytes = Pkcs12Der(cert.get(), key.get(), ca, perfil.commonName, TTestCertificates::kPfxPassword);
    out.pfxPath = base + ".pfx";
    WriteOwnerOnly(out.pfxPath, out.pfxBytes);
    out.pfxNoPasswordBytes = Pkcs12Der(cert.get(), key.get(), ca, perfil.commonName, nullptr);
    out.pfxNoPasswordPath = base + "-sem-senha.pfx";
    WriteOwnerOnly(out.pfxNoPasswordPath, out.pfxNoPasswordBytes);
  }
  return out;
}

// The CA is made first because every certificate except the untrusted server is signed with its
// key.
TTestCertificates Generate(const std::string& directory) {
  EnsurePrivateDirectory(directory);
  TTestCertificates set;
  // Stores the absolute, normalized path so that the returned paths stay valid if the working
  // directory changes.
  set.directory = std::filesystem::absolute(directory).lexically_normal().string();
  const std::string& dir = set.directory;

  PkeyPtr caKey = NewRsaKey();
  CertSpec caSpec;
  caSpec.commonName = "AC Teste Emissor";
  caSpec.isCa = true;
  caSpec.notBeforeOffsetSeconds = -2L * 24 * 3600;
  // The CA is valid from two days ago until ten years ahead.
  caSpec.notAfterOffsetSeconds = 10L * 365 * 24 * 3600;
  std::string caSerial;
  X509Ptr ca = MakeCertificate(caSpec, caKey.get(), nullptr, nullptr, &caSerial);
  set.caCertPath = dir + "/ca.crt.pem";
  set.caKeyPath = dir + "/ca.key.pem";
  WriteOwnerOnly(set.caCertPath, CertPem(ca.get()));
  WriteOwnerOnly(set.caKeyPath, KeyPem(caKey.get()));
  set.caCertDerPath = dir + "/ca.crt.der";
  WriteOwnerOnly(set.caCertDerPath, CertDer(ca.get()));
  char caName[512];
  // Gives the subject in slash-separated one-line form, such as "/C=BR/O=.../CN=AC Teste Emissor",
  // truncated to fit the 512-byte buffer.
  X509_NAME_oneline(X509_get_subject_name(ca.get()), caName, sizeof caName);
  set.caSubject = caName;

  CertSpec company;
  // The CNPJ appears both after the colon in the common name and as the separate cnpj field.
  company.commonName = "EMPRESA TESTE LTDA:11222333000181";
  company.altName = "email:contato@empresateste.com.br";
  set.company = WriteCertificate(dir, "empresa", company, "11222333000181", ca.get(), caKey.get(), true);

  // ICP-Brasil style alternative name: responsible person (2.16.76.1.3.2),
  // CNPJ (2.16.76.1.3.3) and INSS number (2.16.76.1.3.7) as octet strings.
  CertSpec altName;
  altName.commonName = "EMPRESA OUTRA NOME ALTERNATIVO LTDA";
  altName.altName =
      "otherName:2.16.76.1.3.2;OCTETSTRING:FULANO DE TAL,"
      "otherName:2.16.76.1.3.3;OCTETSTRING:11444777000161,"
      "otherName:2.16.76.1.3.7;OCTETSTRING:000000000000,"
      "email:fiscal@outra.com.br";
  set.companyAltName =
      WriteCertificate(dir, "empresa-altname", altName, "11444777000161", ca.get(), caKey.get(), true);

  // Alphanumeric CNPJ (layout 4.00), only in the ICP-Brasil otherName.
  CertSpec alfanumerico;
  alfanumerico.commonName = "EMPRESA ALFANUMERICA LTDA";
  alfanumerico.altName = "otherName:2.16.76.1.3.3;OCTETSTRING:12ABC34501DE35";
  set.companyAlphanumeric =
      WriteCertificate(dir, "empresa-alfanumerica", alfanumerico, "12ABC34501DE35", ca.get(), caKey.get(), true);

  CertSpec expired;
  expired.commonName = "EMPRESA VENCIDA LTDA:11222333000181";
  expired.notBeforeOffsetSeconds = -2L * 365 * 24 * 3600;
  // Valid from two years ago until one day ago, so the certificate is already expired.
  expired.notAfterOffsetSeconds = -24L * 3600;
  set.expired = WriteCertificate(dir, "vencido", expired, "11222333000181", ca.get(), caKey.get(), true);

  CertSpec future;
  future.commonName = "EMPRESA FUTURA LTDA:11222333000181";
  // Validity begins two days from now, so the certificate is not yet valid.
  future.notBeforeOffsetSeconds = 2L * 24 * 3600;
  future.notAfterOffsetSeconds = 365L * 24 * 3600;
  set.notYetValid = WriteCertificate(dir, "ainda-nao-valido", future, "11222333000181", ca.get(), caKey.get(), true);

  CertSpec server;
  server.commonName = "localhost";
  server.server = true;
  server.altName = "IP:127.0.0.1,DNS:localhost";
  // Server certificates have no CNPJ and no PFX files.
  set.server = WriteCertificate(dir, "servidor", server, "", ca.get(), caKey.get(), false);

  CertSpec untrusted = server;
  untrusted.commonName = "servidor nao confiavel";
  // Null issuer and key make this copy of the server profile self-signed, so it does not chain to
  // the test CA.
  set.untrustedServer = WriteCertificate(dir, "servidor-nao-confiavel", untrusted, "", nullptr, nullptr, false);
  return set;
}

std::mutex& CacheMutex() {
  // A function-local static is initialized on first use, so it exists before any cache lookup.
  static std::mutex mutex;
  return mutex;
}

// Removes the default directory when the process ends.
struct TPrivateDirectory {
  std::string path;
  // Runs when the function-local static in TestCertificates() is destroyed at process exit.
  ~TPrivateDirectory() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const TTestCertificates& TestCertificates(const std::string& directory) {
  // Keys are normalized absolute paths, so "certs" and "./certs" share one entry.
  static std::map<std::string, std::unique_ptr<TTestCertificates>> cache;
  // Generation happens under the lock, so concurrent first calls for one directory generate only
  // once.
  std::lock_guard<std::mutex> lock(CacheMutex());
  const std::string key = std::filesystem::absolute(directory).lexically_normal().string();
  auto found = cache.find(key);
  // Later calls return the cached set without checking whether its files still exist.
  if (found != cache.end()) return *found->second;
  auto made = std::make_unique<TTestCertificates>(Generate(key));
  return *cache.emplace(key, std::move(made)).first->second;
}

const TTestCertificates& TestCertificates() {
  // The path includes the process id, so test processes running at the same time use separate
  // folders.
  static TPrivateDirectory directory = [] {
    TPrivateDirectory d;
    d.path = (std::filesystem::temp_directory_path() /
              ("emissor-testcerts-" + std::to_string(::getpid())))
                 .string();
    return d;
  }();
  return TestCertificates(directory.path);
}

// Returns true only when base64 decodes to an RSA-SHA1 signature of texto that verifies with the
// public key of the certificate in certPem. An unreadable file or undecodable base64 gives false.
bool AssinaturaRSASHA1Confere(const std::string& texto, const std::string& base64, const std::string& certPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(certPem.c_str(), "r"), BIO_free);
  if (!bio) return false;
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  if (!cert) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  // Decoded output is at most three quarters of the input length, so base64.size() bytes are
  // enough.
  std::string assinatura(base64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(assinatura.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  if (n <= 0 || !chave) return false;
  std::size_t tamanho = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is dropped per trailing '='. For
  // example, a 2048-bit signature is 344 characters ending in "==", decodes to 258 bytes and is
  // trimmed to 256.
  for (auto it = base64.rbegin(); it != base64.rend() && *it == '=' && tamanho > 0; ++it) --tamanho;
  assinatura.resize(tamanho);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Both the init and the verify must return 1. Any other result, including a mismatch, gives
  // false.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, chave.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.data()), assinatura.size(),
                          reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
}

}  // namespace orvik::test
