// Temporary directories, files, the xmlsec1 command check and ready facades for
// the security tests.
#include "security_fixtures.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvik::test {

namespace fs = std::filesystem;

namespace {

// Private temporary directory of this process, removed at exit.
struct TempBase {
  std::string path;
  TempBase() {
    path = (fs::temp_directory_path() / "security-tests-XXXXXX").string();
    // mkdtemp replaces the XXXXXX suffix in place, so the buffer of path must be writable; it
    // creates the directory with mode 0700 or returns null, which is turned into an exception.
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp");
  }
  ~TempBase() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when cleanup fails at exit.
    fs::remove_all(path, ec);
  }
};

const std::string& Base() {
  // Function-local static: made on first call, once per process, and removed by its destructor at
  // normal exit.
  static const TempBase base;
  return base.path;
}

}  // namespace

std::string NovaPastaPrivada(const std::string& nome) {
  static int counter = 0;
  // The shared counter makes each name unique within the process: "repositorio" then "aberto" give
  // repositorio-1 and aberto-2 below Base().
  const std::string path = Base() + "/" + nome + "-" + std::to_string(++counter);
  fs::create_directories(path);
  ::chmod(path.c_str(), 0700);
  return path;
}

void GravarArquivo(const std::string& path, const std::string& bytes, unsigned mode) {
  // The temporary stream is flushed and closed at the end of this statement, before chmod sets the
  // mode (0600 by default).
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

std::string LerArquivo(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

TResultadoComando VerificarComXmlsec1(const std::string& xml, const std::string& elementoId) {
  const std::string dir = NovaPastaPrivada("xmlsec1");
  const std::string file = dir + "/assinado.xml";
  GravarArquivo(file, xml);
  const std::string command =
      "xmlsec1 --verify --enabled-reference-uris same-doc"
      " --id-attr:Id '" + elementoId + "' --trusted-pem '" +
      TestCertificates().caCertPath + "' '" + file + "' 2>&1";
  TResultadoComando result;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the command cannot be started, status stays -1 and saida stays empty.
  if (pipe == nullptr) return result;
  std::array<char, 512> buffer{};
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.saida.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // Only a normal exit gives its code; a process ended by a signal reports -1, like a failed
  // popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string SchemaNFe() { return std::string(EMISSOR_SCHEMA_DIR) + "/nfe_v3.10.xsd"; }

std::string Pkcs12DoPem(const std::string& certPath, const std::string& keyPath) {
  FILE* cf = std::fopen(certPath.c_str(), "r");
  FILE* kf = std::fopen(keyPath.c_str(), "r");
  if (cf == nullptr || kf == nullptr) throw std::runtime_error("PEM files");
  X509* cert = PEM_read_X509(cf, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  std::fclose(cf);
  std::fclose(kf);
  PKCS12* p12 = PKCS12_create(nullptr, "teste", key, cert, nullptr, -1, -1, 0, -1, 0);
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_PKCS12 allocates the DER buffer itself, which OPENSSL_free
  // releases once the bytes are copied into out.
  const int size = i2d_PKCS12(p12, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  PKCS12_free(p12);
  EVP_PKEY_free(key);
  X509_free(cert);
  return out;
}

std::unique_ptr<TDFeSSL> FacadeOpenSSL(const TTestCertificate& cert) {
  // Only the settings are made here; the caller's first use of the facade loads the certificate.
  auto ssl = std::make_unique<TDFeSSL>();
  ssl->SetSSLLib(libOpenSSL);
  ssl->SetArquivoPFX(cert.pfxPath);
  ssl->SetSenha(TTestCertificates::kPfxPassword);
  return ssl;
}

}  // namespace orvik::test
