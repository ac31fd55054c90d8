// xml_bench: generating a 100-item NF-e (layouts 3.10 and 4.00, the latter with the
// tax-reform groups) with TNFeW and reading it back with TNFeR, against libxml2
// parsing (xmlReadMemory) and dumping (xmlDocDumpMemory) of the same text. Prints
// the ratios writer/(parse+dump) and reader/parse per layout at the end.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/nfe.h"
#include "xml/nfe_reader.h"
#include "xml/nfe_writer.h"

namespace {

using namespace orvik;

// Item count of each generated NF-e: the item loop in MontarNFe runs up to it, and main prints it
// beside each document's size.
constexpr int kItens = 100;

// Deleter that lets XmlDocPtr call xmlFreeDoc on documents from xmlReadMemory, so each parsed
// document is freed when its pointer leaves scope, inside the timed loop in BM_LibxmlParse.
struct XmlDocFree {
  void operator()(xmlDoc* d) const noexcept { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// A sale of kItens goods by a company in the normal regime, to a company in
// another state, with transport, billing and additional information; in 4.00
// also the payment and each item's IBS/CBS at the 2026 test rates.
void MontarNFe(TNFe& nfe, int leiaute) {
  // Only layout 400 gets the IBS/CBS groups, their totals and the payment group; any other value
  // is built as 3.10.
  const bool v400 = leiaute == 400;
  // The layout as an integer becomes the decimal version: 310 gives 3.10, 400 gives 4.00.
  nfe.infNFe.SetVersao(leiaute / 100.0);
  TIde& ide = nfe.Ide;
  ide.cUF = 35;
  ide.cNF = 12345678;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.indPag = ipPrazo;
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 4321;
  ide.dEmi = DateTime::Encode(2016, 5, 10, 14, 30, 15);
  ide.dSaiEnt = DateTime::Encode(2016, 5, 10, 16, 0, 0);
  ide.tpNF = tnSaida;
  ide.idDest = doInterestadual;
  ide.cMunFG = 3550308;
  ide.tpImp = tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taHomologacao;
  ide.finNFe = fnNormal;
  ide.indFinal = cfNao;
  ide.indPres = pcPresencial;
  ide.procEmi = peAplicativoContribuinte;
  ide.verProc = "1.0.0";

  TEmit& emit = nfe.Emit;
  emit.CNPJCPF = "11222333000181";
  emit.xNome = "EMPRESA EMITENTE LTDA";
  emit.xFant = "EMITENTE";
  emit.EnderEmit.xLgr = "AVENIDA PAULISTA";
  emit.EnderEmit.nro = "1000";
  emit.EnderEmit.xBairro = "BELA VISTA";
  emit.EnderEmit.cMun = 3550308;
  emit.EnderEmit.xMun = "SAO PAULO";
  emit.EnderEmit.UF = "SP";
  emit.EnderEmit.CEP = 1310100;
  emit.EnderEmit.fone = "1133334444";
  emit.IE = "110042490114";
  emit.CRT = crtRegimeNormal;

  TDest& dest = nfe.Dest;
  dest.CNPJCPF = "11444777000161";
  dest.xNome = "CLIENTE DESTINATARIO SA";
  dest.EnderDest.xLgr = "RUA DA ASSEMBLEIA";
  dest.EnderDest.nro = "10";
  dest.EnderDest.xBairro = "CENTRO";
  dest.EnderDest.cMun = 3304557;
  dest.EnderDest.xMun = "RIO DE JANEIRO";
  dest.EnderDest.UF = "RJ";
  dest.EnderDest.CEP = 20011000;
  dest.indIEDest = inContribuinte;
  dest.IE = "81234507";
  dest.Email = "compras@cliente.com.br";

  Currency total;
  for (int i = 1; i <= kItens; ++i) {
    TDetCollectionItem& det = nfe.Det.Add();
    TProd& p = det.Prod;
    p.nItem = i;
    p.cProd = "PRD" + std::to_string(1000 + i);
    p.cEAN = "7891234567895";
    p.xProd = "PRODUTO DE TESTE NUMERO " + std::to_string(i) + " COM DESCRICAO LONGA";
    p.NCM = "61091000";
    p.CFOP = "6102";
    p.uCom = "UN";
    // Quantities cycle from 1 to 7 (i % 7 + 1), so, for example, item 1 has qCom 2, vUnCom 13.5
    // and vProd 27.0.
    p.qCom = Currency::FromUnits(i % 7 + 1);
    p.vUnCom = 12.5 + i;
    p.vProd = Currency(p.qCom.ToDouble() * p.vUnCom);
    p.cEANTrib = p.cEAN;
    p.uTrib = "UN";
    p.qTrib = p.qCom;
    p.vUnTrib = p.vUnCom;
    p.IndTot = itSomaTotalNFe;
    total += p.vProd;

    TImposto& imp = det.Imposto;
    imp.vTotTrib = Currency(p.vProd.ToDouble() * 0.3);
    TICMS& icms = imp.ICMS;
    icms.orig = oeNacional;
    // Every third item (3, 6, 9, …) takes CST 10 and so also writes the ICMS-ST fields below; the
    // others stay CST 00.
    icms.CST = (i % 3 == 0) ? cst10 : cst00;
    icms.modBC = dbiValorOperacao;
    icms.vBC = p.vProd;
    icms.pICMS = Currency(12.0);
    icms.vICMS = Currency(p.vProd.ToDouble() * 0.12);
    if (icms.CST == cst10) {
      icms.modBCST = dbisMargemValorAgregado;
      icms.pMVAST = Currency(40.0);
      icms.vBCST = Currency(p.vProd.ToDouble() * 1.4);
      icms.pICMSST = Currency(18.0);
      // ST due is the ST base times 18% less the item's own ICMS: for vProd 100, vBCST is 140 and
      // vICMSST is 25.2 - 12 = 13.2.
      icms.vICMSST = Currency(icms.vBCST.ToDouble() * 0.18 - icms.vICMS.ToDouble());
    }
    imp.IPI.cEnq = "999";
    imp.IPI.CST = ipi50;
    imp.IPI.vBC = p.vProd;
    imp.IPI.pIPI = Currency(5.0);
    imp.IPI.vIPI = Currency(p.vProd.ToDouble() * 0.05);
    imp.PIS.CST = pis01;
    imp.PIS.vBC = p.vProd;
    imp.PIS.pPIS = Currency(1.65);
    imp.PIS.vPIS = Currency(p.vProd.ToDouble() * 0.0165);
    imp.COFINS.CST = cof01;
    imp.COFINS.vBC = p.vProd;
    imp.COFINS.pCOFINS = Currency(7.6);
    imp.COFINS.vCOFINS = Currency(p.vProd.ToDouble() * 0.076);
    if (v400) {
      TIBSCBS& ibscbs = imp.IBSCBS.emplace();
      ibscbs.CST = "000";
      ibscbs.cClassTrib = "000001";
      TgIBSCBS& g = ibscbs.gIBSCBS.emplace();
      g.vBC = p.vProd;
      g.gIBSUF.pIBSUF = Currency(0.1);
      g.gIBSUF.vIBSUF = Currency(p.vProd.ToDouble() * 0.001);
      g.gIBSMun.pIBSMun = Currency(0.0);
      g.vIBS = g.gIBSUF.vIBSUF;
      g.gCBS.pCBS = Currency(0.9);
      g.gCBS.vCBS = Currency(p.vProd.ToDouble() * 0.009);
      // The IBS/CBS total groups are created on the first item and each later item adds its base
      // and amounts to them.
      TIBSCBSTot& tot = nfe.Total.IBSCBSTot ? *nfe.Total.IBSCBSTot : nfe.Total.IBSCBSTot.emplace();
      tot.vBCIBSCBS += g.vBC;
      TgIBSTot& ibs = tot.gIBS ? *tot.gIBS : tot.gIBS.emplace();
      ibs.gIBSUF.vIBSUF += g.gIBSUF.vIBSUF;
      ibs.vIBS += g.vIBS;
      TgCBSTot& cbs = tot.gCBS ? *tot.gCBS : tot.gCBS.emplace();
      cbs.vCBS += g.gCBS.vCBS;
    }
    if (i % 10 == 0) det.infAdProd = "LOTE " + std::to_string(i) + " VALIDADE 12/2017";
  }

  // Base, products and note value all take the summed vProd; vICMS is 12% of that sum.
  TICMSTot& t = nfe.Total.ICMSTot;
  t.vBC = total;
  t.vICMS = Currency(total.ToDouble() * 0.12);
  t.vProd = total;
  t.vNF = total;
  nfe.Transp.modFrete = mfContaDestinatario;
  nfe.Transp.Transporta.CNPJCPF = "61186680000174";
  nfe.Transp.Transporta.xNome = "TRANSPORTADORA RAPIDA LTDA";
  nfe.Transp.Transporta.UF = "SP";
  TVolCollectionItem& vol = nfe.Transp.Vol.Add();
  vol.qVol = 10;
  vol.esp = "CAIXA";
  vol.pesoL = Currency(120.5);
  vol.pesoB = Currency(130.0);
  nfe.Cobr.Fat.nFat = "4321";
  nfe.Cobr.Fat.vOrig = total;
  nfe.Cobr.Fat.vLiq = total;
  // Three installments, each a third of the total, due in months 6, 7 and 8 of 2016.
  for (int i = 1; i <= 3; ++i) {
    TDupCollectionItem& dup = nfe.Cobr.Dup.Add();
    dup.nDup = "00" + std::to_string(i);
    dup.dVenc = DateTime::Encode(2016, 5 + i, 10);
    dup.vDup = Currency(total.ToDouble() / 3);
  }
  if (v400) {
    TpagCollectionItem& pag = nfe.pag.Add();
    pag.indPag = ipPrazo;
    pag.tPag = fpBoletoBancario;
    pag.vPag = total;
  }
  nfe.InfAdic.infCpl = "DOCUMENTO EMITIDO PARA TESTE DE DESEMPENHO";
}

// The writer's output for one layout plus the number of alerts the writer raised while generating
// it.
struct Documento {
  std::string xml;
  std::size_t alertas = 0;
};

// Builds and writes each layout once and keeps it in a function-static map; later calls return a
// reference to the same entry, which stays valid as other layouts are inserted.
const Documento& Gerado(int leiaute) {
  static std::map<int, Documento> docs;
  auto it = docs.find(leiaute);
  if (it == docs.end()) {
    TNFe nfe;
    MontarNFe(nfe, leiaute);
    TNFeW w(nfe);
    w.GerarXml();
    it = docs.emplace(leiaute, Documento{w.Gerador.ArquivoFormatoXML, w.Gerador.ListaDeAlertas.size()}).first;
  }
  return it->second;
}

const std::string& XmlNFe(int leiaute) { return Gerado(leiaute).xml; }

// The model is filled once outside the timed loop; each iteration constructs a new writer and
// generates the whole XML, so only writing is timed.
void BM_Writer(benchmark::State& state) {
  const int leiaute = static_cast<int>(state.range(0));
  TNFe nfe;
  MontarNFe(nfe, leiaute);
  for (auto _ : state) {
    TNFeW w(nfe);
    w.GerarXml();
    benchmark::DoNotOptimize(w.Gerador.ArquivoFormatoXML.data());
  }
  // Throughput counts the cached document's size for this layout, the same byte count the reader
  // and libxml2 benchmarks use.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * XmlNFe(static_cast<int>(state.range(0))).size()));
}

// Each iteration reads into a fresh TNFe, so every reading starts on an empty model and the item
// collection never accumulates across iterations.
void BM_Reader(benchmark::State& state) {
  const std::string& xml = XmlNFe(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TNFe nfe;
    TNFeR r(nfe);
    r.Leitor.Arquivo = xml;
    r.LerXml();
    benchmark::DoNotOptimize(nfe.Det.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void BM_LibxmlParse(benchmark::State& state) {
  const std::string& xml = XmlNFe(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // No parser options are given, so this is libxml2's default parse of the same text the reader
    // gets.
    XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, 0));
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void BM_LibxmlDump(benchmark::State& state) {
  const std::string& xml = XmlNFe(static_cast<int>(state.range(0)));
  // Parsed once before timing; each iteration only serializes the tree to a new buffer and
  // releases it with xmlFree.
  XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, 0));
  for (auto _ : state) {
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc.get(), &mem, &size);
    benchmark::DoNotOptimize(mem);
    xmlFree(mem);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

// Each benchmark runs for layouts 310 and 400; its run names, such as "BM_Writer/310", are the
// keys main passes to Reporter::Tempo.
BENCHMARK(BM_Writer)->Arg(310)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader)->Arg(310)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibxmlParse)->Arg(310)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibxmlDump)->Arg(310)->Arg(400)->Unit(benchmark::kMicrosecond);

// Console output plus the CPU time per benchmark for the ratios: the "mean"
// aggregate when repetitions are asked for, else the mean of the runs.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Keys each run by function name, "/" and arguments, for example "BM_Reader/400"; failed runs
  // are skipped, iteration runs are summed and counted, and a "mean" aggregate is stored
  // separately before the console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      Media& m = medias_[r.run_name.function_name + "/" + r.run_name.args];
      if (r.run_type == Run::RT_Iteration) {
        m.soma += r.GetAdjustedCPUTime();
        ++m.n;
      } else if (r.aggregate_name == "mean") {
        m.agregada = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns the "mean" aggregate when it is positive, else the sum over iteration runs divided by
  // their count, and 0 for a name never reported: with three repetitions at 10, 11 and 12 us and
  // no aggregate, it returns 11.
  double Tempo(const std::string& nome) const {
    const auto it = medias_.find(nome);
    if (it == medias_.end()) return 0.0;
    const Media& m = it->second;
    if (m.agregada > 0) return m.agregada;
    return m.n == 0 ? 0.0 : m.soma / m.n;
  }

 private:
  // Per-name accumulator: sum and count of iteration CPU times, and the mean aggregate when one
  // arrived (0 otherwise).
  struct Media {
    double soma = 0.0;
    int n = 0;
    double agregada = 0.0;
  };
  std::map<std::string, Media> medias_;
};

}  // namespace

int main(int argc, char** argv) {
  // libxml2 is initialised before the first parse, which happens in the size printout below, and
  // cleaned up only after the benchmark library shuts down.
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the run with status 1 before any document is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int leiautes[] = {310, 400};
  // Printing the sizes also fills Gerado's cache for both layouts, so no benchmark pays for
  // generating its reference document.
  for (int leiaute : leiautes)
    std::printf("NF-e %.2f with %d items: %zu bytes, %zu writer alerts\n", leiaute / 100.0, kItens,
                XmlNFe(leiaute).size(), Gerado(leiaute).alertas);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (int leiaute : leiautes) {
    const std::string arg = "/" + std::to_string(leiaute);
    const double writer = rep.Tempo("BM_Writer" + arg);
    const double reader = rep.Tempo("BM_Reader" + arg);
    const double parse = rep.Tempo("BM_LibxmlParse" + arg);
    const double dump = rep.Tempo("BM_LibxmlDump" + arg);
    // Tempo's 0 means no data, so a ratio is printed only when its inputs ran: writer 800 us
    // against parse 500 plus dump 300 prints 1.00.
    if (writer > 0 && parse + dump > 0)
      std::printf("%.2f writer / (parse + dump) = %.2f (target <= 1.00)\n", leiaute / 100.0,
                  writer / (parse + dump));
    // For example reader 900 us against parse 500 us prints 1.80.
    if (reader > 0 && parse > 0)
      std::printf("%.2f reader / parse = %.2f (target <= 2.00)\n", leiaute / 100.0, reader / parse);
  }
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
