// danfe_bench: drawing the DANFE PDF of an NF-e with 100 items (A4, several sheets)
// and the receipt of a 10-item NFC-e with its QR code, warm, one document per
// iteration, written to a temporary directory (tmpfs when there is one); and the
// first document of a process (cold), each in a child forked before any drawing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "danfe/danfce.h"
#include "danfe/danfe_retrato.h"
#include "danfe/modelo_danfe.h"
#include "danfe_fixtures.h"
#include "relator_tempos.h"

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

// CPU milliseconds (user + system, all threads, from wait4) of a forked child that
// runs desenhar and exits; its parent has loaded the libraries but never drawn, so
// the child pays what one emission pays for its one DANFE. Negative on failure.
double CPUFilho(const std::function<void()>& desenhar) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    desenhar();
    ::_exit(0);
  }
  if (filho < 0) return -1;
  int estado = 0;
  rusage uso{};
  if (::wait4(filho, &estado, 0, &uso) != filho || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return -1;
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(uso.ru_utime) + ms(uso.ru_stime);
}

// CPU of the first document of a process, milliseconds: median over n children,
// less the median of a child that draws nothing (the fork and exit).
struct TPrimeiroDocumento {
  int Filhos = 0;
  double Vazio = 0, NFe100 = 0, NFCe = 0;
};

TPrimeiroDocumento MedirPrimeiroDocumento(int n) {
  const TNFe nfe = NFe100(), nfce = NFCe();
  const TModeloDANFe& modelo = Modelo();
  const std::string pdfNFe = (Pasta() / "frio-nfe100.pdf").string(), pdfNFCe = (Pasta() / "frio-nfce.pdf").string();
  const auto mediana = [n](const std::function<void()>& desenhar) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) ms.push_back(CPUFilho(desenhar));
    std::sort(ms.begin(), ms.end());
    return ms.front() < 0 ? -1.0 : ms[ms.size() / 2];
  };
  TPrimeiroDocumento r;
  r.Filhos = n;
  r.Vazio = mediana([] {});
  r.NFe100 = mediana([&] { GerarPDFDANFe(nfe, {}, modelo, pdfNFe); }) - r.Vazio;
  r.NFCe = mediana([&] { GerarPDFDANFCe(nfce, {}, test::kUrlChave400, pdfNFCe); }) - r.Vazio;
  return r;
}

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
  // "--frio N": N children per cold figure (default 15, 0 leaves it out).
  int filhos = 15;
  if (argc >= 3 && std::string(argv[1]) == "--frio") {
    filhos = std::stoi(argv[2]);
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Before any warm drawing, so that the children start cold.
  const TPrimeiroDocumento frio = filhos > 0 ? MedirPrimeiroDocumento(filhos) : TPrimeiroDocumento{};
  std::printf("goals: BM_DANFe100 <= 30 ms, BM_DANFCe <= 7 ms per document\n");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (frio.Filhos > 0) {
    // Warm CPU per document in the benchmarks' unit (ms), when it ran.
    const auto quente = [&](const char* nome) {
      const auto t = reporter.times.find(nome);
      char texto[32] = "-";
      if (t != reporter.times.end()) std::snprintf(texto, sizeof texto, "%.1f", t->second);
      return std::string(texto);
    };
    std::printf("first document of a process (CPU of all its threads, median of %d forked children less an idle "
                "child's %.2f ms): BM_DANFe100 %.1f ms (warm %s ms), BM_DANFCe %.1f ms (warm %s ms)\n",
                frio.Filhos, frio.Vazio, frio.NFe100, quente("BM_DANFe100").c_str(), frio.NFCe,
                quente("BM_DANFCe").c_str());
  }
  std::error_code ec;
  fs::remove_all(Pasta(), ec);
  return 0;
}
