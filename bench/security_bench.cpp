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

void BM_AssinarEValidar(benchmark::State& state) {
  TDFeSSL& ssl = Facade();
  std::string msg;
  for (auto _ : state) {
    const std::string signedXml = ssl.Assinar(Nfce(), "NFe", "infNFe");
    if (!ssl.Validar(signedXml, kSchema, msg)) throw std::runtime_error(msg);
    benchmark::DoNotOptimize(signedXml.data());
  }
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
void BM_AssinaturaRSA(benchmark::State& state) {
  FILE* f = std::fopen(orvik::test::TestCertificates().company.keyPath.c_str(), "r");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  const std::string& data = Nfce();
  unsigned char signature[512];
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = sizeof signature;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(signature);
  }
  EVP_PKEY_free(key);
}

// One xmlSchemaValidateDoc of the signed document with the schema compiled once.
void BM_ValidacaoSchema(benchmark::State& state) {
  const std::string signedXml = Facade().Assinar(Nfce(), "NFe", "infNFe");
  xmlDoc* doc = xmlReadMemory(signedXml.data(), static_cast<int>(signedXml.size()), nullptr,
                              nullptr, XML_PARSE_NONET);
  xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(kSchema.c_str());
  xmlSchema* schema = xmlSchemaParse(parser);
  xmlSchemaValidCtxt* valid = xmlSchemaNewValidCtxt(schema);
  for (auto _ : state) {
    if (xmlSchemaValidateDoc(valid, doc) != 0) throw std::runtime_error("invalid");
  }
  xmlSchemaFreeValidCtxt(valid);
  xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(parser);
  xmlFreeDoc(doc);
}

BENCHMARK(BM_AssinarEValidar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Assinar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinaturaRSA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidacaoSchema)->Unit(benchmark::kMicrosecond);

// Console output plus the CPU time per iteration of each benchmark, for the
// ratio (CPU time, because the build machine is shared). With repetitions the
// mean over them is used, so the ratio also comes out with
// --benchmark_report_aggregates_only.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !means_.count(name))
        times[name] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        means_.insert(name);
        times[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // microseconds

 private:
  std::set<std::string> means_;
};

}  // namespace

int main(int argc, char** argv) {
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
