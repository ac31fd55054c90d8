// Cost of signing plus validating one 10-item NFC-e through the security facade,
// next to the bare costs measured in the same run: one RSA-2048 SHA-1 signature
// with OpenSSL and one xmlSchemaValidateDoc with an already compiled schema.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "nfe_builder.h"
#include "relator_tempos.h"
#include "security/dfe_ssl.h"
#include "support/test_certs.h"

namespace {

using orvik::TDFeSSL;

const std::string kSchema = std::string(EMISSOR_SCHEMA_DIR) + "/nfe_v3.10.xsd";

TDFeSSL& Facade() {
  static TDFeSSL* ssl = [] {
    const auto& certs = orvik::test::TestCertificates();
    auto* s = new TDFeSSL();
    s->SetSSLLib(orvik::libOpenSSL);
    s->SetArquivoPFX(certs.company.pfxPath);
    s->SetSenha(orvik::test::TTestCertificates::kPfxPassword);
    s->CarregarCertificado();
    return s;
  }();
  return *ssl;
}

const std::string& Nfce() {
  static const std::string xml = orvik::test::MakeNFCe().WithItems(10).Xml();
  return xml;
}

// One signing plus validation of the text just signed, as the engine does.
__attribute__((noinline)) void AssinarEValidar() {
  TDFeSSL& ssl = Facade();
  std::string msg;
  const std::string signedXml = ssl.Assinar(Nfce(), "NFe", "infNFe");
  if (!ssl.Validar(signedXml, kSchema, msg)) throw std::runtime_error(msg);
  benchmark::DoNotOptimize(signedXml.data());
}

void BM_AssinarEValidar(benchmark::State& state) {
  AssinarEValidar();  // loads the certificate and compiles the schema
  for (auto _ : state) AssinarEValidar();
}

// The two halves alone, to show where the time goes.
void BM_Assinar(benchmark::State& state) {
  TDFeSSL& ssl = Facade();
  for (auto _ : state) benchmark::DoNotOptimize(ssl.Assinar(Nfce(), "NFe", "infNFe"));
}

void BM_Validar(benchmark::State& state) {
  TDFeSSL& ssl = Facade();
  const std::string signedXml = ssl.Assinar(Nfce(), "NFe", "infNFe");
  std::string msg;
  for (auto _ : state)
    if (!ssl.Validar(signedXml, kSchema, msg)) throw std::runtime_error(msg);
}

// One RSA-2048 SHA-1 signature over the document bytes.
EVP_PKEY* Chave() {
  static EVP_PKEY* key = [] {
    FILE* f = std::fopen(orvik::test::TestCertificates().company.keyPath.c_str(), "r");
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return k;
  }();
  return key;
}

__attribute__((noinline)) void AssinaturaRSA() {
  const std::string& data = Nfce();
  unsigned char signature[512];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = sizeof signature;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, Chave());
  EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(ctx);
  benchmark::DoNotOptimize(signature);
}

void BM_AssinaturaRSA(benchmark::State& state) {
  AssinaturaRSA();
  for (auto _ : state) AssinaturaRSA();
}

// One xmlSchemaValidateDoc of the signed document with the schema compiled once.
struct Validacao {
  xmlDoc* doc;
  xmlSchemaValidCtxt* valid;
};

const Validacao& Preparada() {
  static const Validacao v = [] {
    const std::string signedXml = Facade().Assinar(Nfce(), "NFe", "infNFe");
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(kSchema.c_str());
    return Validacao{xmlReadMemory(signedXml.data(), static_cast<int>(signedXml.size()), nullptr, nullptr,
                                   XML_PARSE_NONET),
                     xmlSchemaNewValidCtxt(xmlSchemaParse(parser))};
  }();
  return v;
}

__attribute__((noinline)) void ValidacaoSchema() {
  if (xmlSchemaValidateDoc(Preparada().valid, Preparada().doc) != 0) throw std::runtime_error("invalid");
}

void BM_ValidacaoSchema(benchmark::State& state) {
  ValidacaoSchema();
  for (auto _ : state) ValidacaoSchema();
}

BENCHMARK(BM_AssinarEValidar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Assinar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinaturaRSA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidacaoSchema)->Unit(benchmark::kMicrosecond);

// N runs of each operation, warm, one function per operation for callgrind.
__attribute__((noinline)) void VezesAssinarEValidar(int n) {
  for (int i = 0; i < n; ++i) AssinarEValidar();
}
__attribute__((noinline)) void VezesAssinaturaRSA(int n) {
  for (int i = 0; i < n; ++i) AssinaturaRSA();
}
__attribute__((noinline)) void VezesValidacaoSchema(int n) {
  for (int i = 0; i < n; ++i) ValidacaoSchema();
}

}  // namespace

// "--vezes N" runs each operation N times without the benchmark library, for
// instruction counts on a busy machine: under valgrind --tool=callgrind, the
// inclusive cost of VezesAssinarEValidar over that of VezesAssinaturaRSA plus
// VezesValidacaoSchema is the ratio in instructions.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--vezes") {
    const int vezes = std::stoi(argv[2]);
    AssinarEValidar();
    AssinaturaRSA();
    ValidacaoSchema();
    VezesAssinarEValidar(vezes);
    VezesAssinaturaRSA(vezes);
    VezesValidacaoSchema(vezes);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  if (t.count("BM_AssinarEValidar") && t.count("BM_AssinaturaRSA") && t.count("BM_ValidacaoSchema")) {
    const double bare = t.at("BM_AssinaturaRSA") + t.at("BM_ValidacaoSchema");
    const double ratio = t.at("BM_AssinarEValidar") / bare;
    std::printf(
        "CPU time: sign+validate %.1f us, bare RSA signature %.1f us + schema validation %.1f us "
        "= %.1f us, ratio %.2f (target <= 1.50)\n",
        t.at("BM_AssinarEValidar"), t.at("BM_AssinaturaRSA"), t.at("BM_ValidacaoSchema"), bare,
        ratio);
  }
  benchmark::Shutdown();
  return 0;
}
