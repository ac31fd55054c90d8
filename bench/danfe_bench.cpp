// danfe_bench: drawing the DANFE PDF of an NF-e with 100 items (A4, several sheets)
// and the receipt of a 10-item NFC-e with its QR code, warm, one document per
// iteration, written to a temporary directory (tmpfs when there is one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "danfe/danfce.h"
#include "danfe/danfe_retrato.h"
#include "danfe/modelo_danfe.h"
#include "danfe_fixtures.h"

namespace {

using namespace orvik;
namespace fs = std::filesystem;

const fs::path& Pasta() {
  static const fs::path pasta = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path p = base / ("danfe_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return pasta;
}

const TModeloDANFe& Modelo() {
  static const TModeloDANFe modelo = CarregarModeloDANFe(test::ModeloPadrao());
  return modelo;
}

TNFe NFe100() {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, false, 100, true);
  return nfe;
}

TNFe NFCe() {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 10, true);
  test::Leiaute400(nfe);
  nfe.infNFeSupl.qrCode =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + nfe.procNFe.chNFe +
      "|2|2|1|3F2A9C1B7D4E5F60718293A4B5C6D7E8F9012345";
  return nfe;
}

void BM_DANFe100(benchmark::State& state) {
  const TNFe nfe = NFe100();
  const std::string pdf = (Pasta() / "nfe100.pdf").string();
  for (auto _ : state) GerarPDFDANFe(nfe, {}, Modelo(), pdf);
}

void BM_DANFCe(benchmark::State& state) {
  const TNFe nfe = NFCe();
  const std::string pdf = (Pasta() / "nfce.pdf").string();
  for (auto _ : state) GerarPDFDANFCe(nfe, {}, test::kUrlChave400, pdf);
}

BENCHMARK(BM_DANFe100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DANFCe)->Unit(benchmark::kMillisecond);

}  // namespace

// "--vezes N [PASTA]" draws each document N times without the benchmark library,
// for instruction counts under valgrind --tool=callgrind on a busy machine; the
// PDFs are kept in PASTA when given.
int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--vezes") {
    const fs::path pasta = argc == 4 ? fs::path(argv[3]) : Pasta();
    const TNFe nfe = NFe100(), nfce = NFCe();
    for (int i = std::stoi(argv[2]); i > 0; --i) {
      GerarPDFDANFe(nfe, {}, Modelo(), (pasta / "nfe100.pdf").string());
      GerarPDFDANFCe(nfce, {}, test::kUrlChave400, (pasta / "nfce.pdf").string());
    }
    std::error_code ec;
    fs::remove_all(Pasta(), ec);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("goals: BM_DANFe100 <= 30 ms, BM_DANFCe <= 7 ms per document\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Pasta(), ec);
  return 0;
}
