// Helpers of the engine tests: engine set-up with the test certificate and the
// official schemas, temporary folders and valid documents.
#include "engine_fixtures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fiscal/timezone.h"
#include "support/item_teste.h"
#include "support/test_certs.h"

namespace orvik::test {

namespace fs = std::filesystem;

namespace {

// Per-process root under the system temp folder, named by the process id so concurrent test
// processes do not share it; the destructor removes the tree and ignores errors through the
// error_code.
struct TPastaDoProcesso {
  fs::path raiz = fs::temp_directory_path() / ("engine-tests-" + std::to_string(::getpid()));
  ~TPastaDoProcesso() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
};

// Function-local static: created on first use and destroyed at program exit, which removes the
// whole tree.
const fs::path& RaizTemporaria() {
  static TPastaDoProcesso pasta;
  return pasta.raiz;
}

}  // namespace

// Empties any earlier folder of that name before recreating it, and returns the path with a
// trailing slash so file names can be appended directly.
std::string NovaPasta(const std::string& nome) {
  const fs::path pasta = RaizTemporaria() / nome;
  fs::remove_all(pasta);
  fs::create_directories(pasta);
  return pasta.string() + "/";
}

// Reads the whole file as bytes; if the file cannot be opened the result is an empty string.
std::string LerArquivo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// False for directories and for missing paths.
bool ArquivoExiste(const std::string& path) { return fs::is_regular_file(path); }

// Service table in the engine's section and key format; extras go after the built-in sections, so
// a test can add sections or keys.
std::vector<std::string> TabelaServicosTeste(const std::vector<std::string>& extras) {
  std::vector<std::string> linhas = {
      "[NFCe_SP_H]",
      std::string("URL-QRCode=") + kURLQRCodeSP,
      "URL-ConsultaNFCe=https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica",
      "[NFCe_MG_P]",
      std::string("URL-QRCode=") + kURLQRCodeMG,
      "[NFCe4_SP_H]",
      std::string("URL-QRCode=") + kURLQRCode400SP,
      std::string("URL-ConsultaNFCe=") + kURLChave400SP,
  };
  linhas.insert(linhas.end(), extras.begin(), extras.end());
  return linhas;
}

// With comCertificado false no PFX or password is set, for tests that need an engine without a
// certificate; the CSC pair is fixed.
void ConfigurarEngine(TOrvikNFe& engine, const std::string& pastaSaida,
                      const std::vector<std::string>& extrasServicos, bool comCertificado) {
  TConfiguracoesNFe& conf = engine.Configuracoes();
  conf.Geral().SetSSLLib(libOpenSSL);
  if (comCertificado) {
    const TTestCertificates& certs = TestCertificates();
    conf.Certificados().SetArquivoPFX(certs.company.pfxPath);
    conf.Certificados().SetSenha(TTestCertificates::kPfxPassword);
  }
  conf.Arquivos().SetPathSchemas(EMISSOR_SCHEMA_DIR);
  conf.Arquivos().SetPathSalvar(pastaSaida);
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAmbiente(taHomologacao);
  conf.WebServices().SetParams(TabelaServicosTeste(extrasServicos));
  conf.WebServices().TimeZoneConf().SetModoDeteccao(tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  conf.Geral().SetIdCSC("1");
  conf.Geral().SetCSC("CSC-TESTE-123");
}

// Fills a minimal document: form 65 gets a non-contributor recipient, no freight and one cash
// payment for the item's value, while form 55 gets an out-of-state contributor recipient and
// issuer-paid freight.
void PreencherNota(TNFe& nfe, int modelo, int nNF) {
  TIde& ide = nfe.Ide;
  ide.cUF = 35;
  ide.cNF = 12345678;
  ide.natOp = modelo == 65 ? "VENDA AO CONSUMIDOR" : "VENDA DE MERCADORIA";
  ide.modelo = modelo;
  ide.serie = 1;
  ide.nNF = nNF;
  // A fixed emission date keeps the generated documents the same on every run.
  ide.dEmi = DateTime::Encode(2016, 5, 10, 10, 30, 0);
  ide.idDest = modelo == 65 ? doInterna : doInterestadual;
  ide.cMunFG = 3550308;
  ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taHomologacao;
  ide.finNFe = fnNormal;
  ide.indFinal = modelo == 65 ? cfConsumidorFinal : cfNao;
  ide.indPres = modelo == 65 ? pcPresencial : pcNao;
  ide.procEmi = peAplicativoContribuinte;

  TEmit& e = nfe.Emit;
  e.CNPJCPF = kCNPJEmitente;
  e.xNome = "EMPRESA TESTE LTDA";
  e.IE = "110042490114";
  e.CRT = crtRegimeNormal;
  e.EnderEmit.xLgr = "AVENIDA PAULISTA";
  e.EnderEmit.nro = "1000";
  e.EnderEmit.xBairro = "BELA VISTA";
  e.EnderEmit.cMun = 3550308;
  e.EnderEmit.xMun = "SAO PAULO";
  e.EnderEmit.UF = "SP";
  e.EnderEmit.CEP = 1310100;

  if (modelo == 55) {
    TDest& d = nfe.Dest;
    d.CNPJCPF = kCNPJDestinatario;
    d.xNome = "CLIENTE DESTINATARIO LTDA";
    d.indIEDest = inContribuinte;
    d.IE = "81234507";
    d.EnderDest.xLgr = "RUA DO OUVIDOR";
    d.EnderDest.nro = "50";
    d.EnderDest.xBairro = "CENTRO";
    d.EnderDest.cMun = 3304557;
    d.EnderDest.xMun = "RIO DE JANEIRO";
    d.EnderDest.UF = "RJ";
    d.EnderDest.CEP = 20040030;
    nfe.Transp.modFrete = mfContaEmitente;
  } else {
    nfe.Dest.indIEDest = inNaoContribuinte;
    nfe.Transp.modFrete = mfSemFrete;
  }

  // The single item's 100.00 also pays the consumer form in full.
  const Currency vProd(100.0);
  AdicionarItemTributado(nfe, vProd);

  if (modelo == 65) {
    // Clearing first keeps repeated calls from stacking payments.
    nfe.pag.Clear();
    TpagCollectionItem& pag = nfe.pag.Add();
    pag.tPag = fpDinheiro;
    pag.vPag = vProd;
  }
}

}  // namespace orvik::test
