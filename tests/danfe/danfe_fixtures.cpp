// Helpers of the DANFE tests: authorised documents, temporary files, PDF text.
#include "danfe_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "fiscal/access_key.h"
#include "model/conversao.h"
#include "nfe_fixtures.h"

namespace orvik::test {

// Fills nfe through the builder as a 3.10 receipt or invoice, adds items of 10,25, 20,25, 30,25
// and so on, then builds the key from the identification fields and writes a fixed authorisation
// the tests search for.
void DocumentoAutorizado(TNFe& nfe, bool nfce, int itens, bool homologacao) {
  NFeBuilder b(nfe);
  if (nfce) b.NFCe310(); else b.NFe310();
  if (homologacao) b.Homologacao();
  for (int i = 0; i < itens; ++i) b.ComItem(Currency(10.0 * (i + 1) + 0.25));
  const TIde& ide = nfe.Ide;
  std::string id;
  // The emission type enters the key as its numeric code, read through EnumToCode.
  BuildAccessKey(ide.cUF, ide.cNF, nfe.Emit.CNPJCPF, ide.dEmi, std::stoi(EnumToCode(ide.tpEmis)), ide.nNF, ide.serie,
                 ide.modelo, id);
  nfe.infNFe.ID = id;
  // chNFe drops ID's three-character prefix.
  nfe.procNFe.chNFe = id.substr(3);
  nfe.procNFe.nProt = "135160000123456";
  nfe.procNFe.cStat = 100;
  nfe.procNFe.dhRecbto = DateTime::Encode(2016, 5, 10, 10, 31, 5);
}

void Leiaute400(TNFe& nfe, const std::string& cnpjEmitente) {
  // The key is rebuilt only when an issuer is given, since the CNPJ is part of it.
  nfe.infNFe.SetVersao(4.00);
  if (!cnpjEmitente.empty()) {
    nfe.Emit.CNPJCPF = cnpjEmitente;
    const TIde& ide = nfe.Ide;
    std::string id;
    BuildAccessKey(ide.cUF, ide.cNF, cnpjEmitente, ide.dEmi, std::stoi(EnumToCode(ide.tpEmis)), ide.nNF, ide.serie,
                   ide.modelo, id);
    nfe.infNFe.ID = id;
    nfe.procNFe.chNFe = id.substr(3);
  }
  // vNF is read before the payments are replaced; the card pays vNF less 10.
  const Currency total = nfe.Total.ICMSTot.vNF;
  nfe.pag.Clear();
  TpagCollectionItem& cartao = nfe.pag.Add();
  cartao.indPag = ipVista;
  cartao.tPag = fpCartaoDebito;
  cartao.vPag = total - Currency(10.0);
  TpagCollectionItem& outro = nfe.pag.Add();
  outro.tPag = fpOutro;
  outro.xPag = "VALE DA CASA";
  outro.vPag = Currency(14.5);
  // The document's own change, which the receipt prefers over the settings' value.
  nfe.vTroco = Currency(4.5);
  nfe.Total.ICMSTot.vFCP = Currency(1.11);
  nfe.Total.ICMSTot.vFCPST = Currency(2.22);
  nfe.Total.ICMSTot.vFCPSTRet = Currency(3.33);
  TIBSCBSTot reforma;
  reforma.vBCIBSCBS = Currency(123.45);
  reforma.gIBS.emplace();
  reforma.gIBS->gIBSUF.vIBSUF = Currency(0.12);
  reforma.gIBS->vIBS = Currency(0.12);
  reforma.gCBS.emplace();
  reforma.gCBS->vCBS = Currency(1.11);
  nfe.Total.IBSCBSTot = reforma;
  TISTot seletivo;
  seletivo.vIS = Currency(5.55);
  nfe.Total.ISTot = seletivo;
  // Adds the new taxes on top of vNF: IBS 0,12 plus CBS 1,11 is 1,23, and IS is 5,55.
  nfe.Total.vNFTot = total + Currency(1.23) + Currency(5.55);
  // urlChave only on consumer documents (model 65).
  if (nfe.Ide.modelo == 65) nfe.infNFeSupl.urlChave = kUrlChave400;
}

namespace {

// The run's directory, removed when the test program ends.
struct TDiretorioTemporario {
  // The process id keeps concurrent test programs in separate folders.
  std::filesystem::path caminho =
      std::filesystem::temp_directory_path() / ("danfe_tests_" + std::to_string(::getpid()));
  // Errors go to ec and are ignored, so a failed removal never throws from the destructor.
  ~TDiretorioTemporario() {
    std::error_code ec;
    std::filesystem::remove_all(caminho, ec);
  }
};

}  // namespace

std::string ArquivoTemporario(const std::string& nome) {
  // Created on first use and destroyed at program exit, which removes the whole folder.
  static TDiretorioTemporario temporario;
  const auto& dir = temporario.caminho;
  std::filesystem::create_directories(dir);
  const auto caminho = dir / nome;
  // Deletes a file left by an earlier call with the same name, so a test cannot read a stale PDF
  // when generation writes nothing.
  std::filesystem::remove(caminho);
  return caminho.string();
}

std::string TextoPDF(const std::string& arquivoPDF) {
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  // -layout keeps the page's columns, so texts on one line stay together and offsets follow
  // reading order.
  const std::string comando = "pdftotext -layout '" + arquivoPDF + "' - 2>/dev/null";
  std::unique_ptr<FILE, Fechar> p(popen(comando.c_str(), "r"));
  // Empty text when the command cannot be started; callers then fail their searches.
  if (!p) return {};
  std::string texto;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p.get())) > 0) texto.append(buffer, n);
  return texto;
}

int Ocorrencias(const std::string& texto, const std::string& procurado) {
  int n = 0;
  // Searching again from pos + 1 counts overlapping matches: "aa" is found twice in "aaa".
  for (auto pos = texto.find(procurado); pos != std::string::npos; pos = texto.find(procurado, pos + 1)) ++n;
  return n;
}

// EMISSOR_SOURCE_DIR comes from the build and names the source tree that holds the template.
std::string ModeloPadrao() { return std::string(EMISSOR_SOURCE_DIR) + "/src/danfe/DANFeRetrato.fr3"; }

}  // namespace orvik::test
