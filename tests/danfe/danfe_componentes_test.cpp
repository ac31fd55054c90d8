// Tests of the engine's DANFE components with a real engine and its document list:
// the PDF and its name, the PDF standing in for a missing printer or display, the
// template and engine messages, and the consumer receipt with the engine's QR code.
#include "danfe/danfe_componentes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "danfe_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine_fixtures.h"
#include "fiscal/access_key.h"
#include "model/errors.h"

namespace orvik {
namespace {

constexpr const char* kProtocolo = "135160000987654";
constexpr const char* kURLConsultaSP = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica";

// Output of a command (binary safe).
std::string Saida(const std::string& comando) {
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  std::unique_ptr<FILE, Fechar> p(popen(comando.c_str(), "r"));
  std::string saida;
  char buffer[4096];
  std::size_t n = 0;
  while (p && (n = std::fread(buffer, 1, sizeof buffer, p.get())) > 0) saida.append(buffer, n);
  return saida;
}

// The first page rendered as a grey map.
std::string Imagem(const std::string& pdf) {
  return Saida("pdftoppm -r 60 -gray -singlefile -f 1 -l 1 '" + pdf + "' 2>/dev/null");
}

double LarguraPaginaPontos(const std::string& pdf) {
  const std::string info = Saida("pdfinfo '" + pdf + "' 2>/dev/null");
  double w = 0, h = 0;
  const std::size_t pos = info.find("Page size:");
  if (pos != std::string::npos) std::sscanf(info.c_str() + pos, "Page size: %lf x %lf", &w, &h);
  return w;
}

std::string MensagemDe(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const EOrvikNFeException& e) {
    return e.what();
  }
  return "(sem exceção)";
}

// Hides the display for the duration of a test so that the preview cannot open a window.
class TSemTela {
 public:
  TSemTela() {
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* v = std::getenv(nome)) salvos_.emplace_back(nome, v);
      unsetenv(nome);
    }
  }
  ~TSemTela() {
    for (const auto& [nome, valor] : salvos_) setenv(nome.c_str(), valor.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> salvos_;
};

class DANFEComponentes : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta_ = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::ConfigurarEngine(engine_, pasta_, {}, false);
  }

  // A list entry of the model with its key generated and an authorisation protocol.
  NotaFiscal& NotaAutorizada(int modelo, int nNF = 4321) {
    NotaFiscal& nota = engine_.NotasFiscais().Add();
    test::PreencherNota(nota.NFe(), modelo, nNF);
    nota.GerarXML();
    TProcNFe& proc = nota.NFe().procNFe;
    proc.chNFe = nota.NumID();
    proc.nProt = kProtocolo;
    proc.cStat = 100;
    proc.dhRecbto = DateTime::Encode(2016, 5, 10, 10, 31, 5);
    return nota;
  }

  std::string PastaPDF() const { return pasta_ + "pdf/"; }

  TOrvikNFe engine_;
  std::string pasta_;
};

TEST_F(DANFEComponentes, InvoicePDFOfEveryListDocument) {
  const std::string chave1 = NotaAutorizada(55, 4321).NumID();
  const std::string chave2 = NotaAutorizada(55, 4322).NumID();
  ASSERT_EQ(chave1.size(), 44u);
  TOrvikNFeDANFEFR danfe;
  danfe.SetOrvikNFe(&engine_);
  danfe.FastFile = test::ModeloPadrao();
  danfe.SetPathPDF(PastaPDF());  // created on demand
  danfe.CasasDecimais.Set_qCom(4);

  engine_.NotasFiscais().ImprimirPDF();

  for (const std::string& chave : {chave1, chave2}) {
    const std::string pdf = PastaPDF() + chave + "-nfe.pdf";
    const std::string texto = test::TextoPDF(pdf);
    EXPECT_NE(texto.find(FormatAccessKey(chave)), std::string::npos) << pdf << "\n" << texto;
    EXPECT_NE(texto.find(kProtocolo), std::string::npos);
    EXPECT_NE(texto.find("1,0000"), std::string::npos) << "quantity with the component's decimals";
  }
  EXPECT_EQ(danfe.ArquivoPDF(), PastaPDF() + chave2 + "-nfe.pdf");
}

// Through the list entry (printer) and directly (preview): the PDF stands in and the
// notice says where it is.
TEST_F(DANFEComponentes, PDFStandsInForMissingPrinterOrDisplay) {
  NotaFiscal& nota = NotaAutorizada(55);
  const std::string pdf = PastaPDF() + nota.NumID() + "-nfe.pdf";
  TOrvikNFeDANFEFR danfe;
  danfe.SetOrvikNFe(&engine_);
  danfe.FastFile = test::ModeloPadrao();
  danfe.SetPathPDF(PastaPDF());
  std::vector<std::string> avisos;
  danfe.OnAviso = [&](const std::string& aviso) { avisos.push_back(aviso); };
  TSemTela semTela;

  danfe.MostrarPreview = false;
  danfe.Impressora = "ImpressoraQueNaoExiste_componente";
  nota.Imprimir();
  danfe.MostrarPreview = true;
  danfe.ImprimirDANFE(&nota.NFe());

  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_EQ(avisos[0], "Impressora \"ImpressoraQueNaoExiste_componente\" não encontrada. O DANFE foi salvo em \"" +
                           pdf + "\".");
  EXPECT_EQ(avisos[1], "Nenhuma tela disponível para visualizar o DANFE. O DANFE foi salvo em \"" + pdf + "\".");
  EXPECT_EQ(danfe.UltimoAviso(), avisos[1]);
  EXPECT_NE(test::TextoPDF(pdf).find(FormatAccessKey(nota.NumID())), std::string::npos);
}

TEST_F(DANFEComponentes, TemplateAndEngineMessages) {
  NotaFiscal& nota = NotaAutorizada(55);
  TOrvikNFeDANFEFR danfe;
  danfe.SetOrvikNFe(&engine_);
  danfe.SetPathPDF(PastaPDF());
  danfe.MostrarPreview = false;
  const std::string ausente = pasta_ + "DANFeRetrato.FR3";
  struct Caso {
    std::string fastFile, mensagem;
  };
  for (const Caso& c : {Caso{"", "Caminho do arquivo de impressão do DANFE não assinalado."},
                        Caso{ausente, "Caminho do arquivo de impressão do DANFE \"" + ausente + "\" inválido."}}) {
    danfe.FastFile = c.fastFile;
    EXPECT_EQ(MensagemDe([&] { nota.Imprimir(); }), c.mensagem);
    EXPECT_EQ(MensagemDe([&] { danfe.ImprimirDANFEPDF(); }), c.mensagem);
  }
  EXPECT_FALSE(std::filesystem::exists(PastaPDF() + nota.NumID() + "-nfe.pdf"));

  TOrvikNFeDANFEFR semEngineFR;
  semEngineFR.FastFile = test::ModeloPadrao();
  EXPECT_EQ(MensagemDe([&] { semEngineFR.ImprimirDANFE(); }), "Propriedade OrvikNFe não assinalada.");
  TOrvikNFeDANFCeFortes semEngineCe;
  EXPECT_EQ(MensagemDe([&] { semEngineCe.ImprimirDANFEPDF(); }), "Componente OrvikNFe não atribuído");
  // Operations the invoice component does not have keep the base message.
  EXPECT_EQ(MensagemDe([&] { danfe.ImprimirDANFEResumido(); }),
            "ImprimirDANFEResumido não implementado em: TOrvikNFeDANFEFR");
}

TEST_F(DANFEComponentes, ConsumerReceiptWithTheEnginesQRCode) {
  NotaFiscal& nota = NotaAutorizada(65);
  TNFe& nfe = nota.NFe();
  ASSERT_TRUE(nfe.infNFeSupl.qrCode.empty());
  TOrvikNFeDANFCeFortes danfe;
  danfe.SetOrvikNFe(&engine_);
  const std::string pdf = PastaPDF() + nota.NumID() + "-nfe.pdf";

  // No QR code in the document: the engine's text for it.
  danfe.SetPathPDF(PastaPDF());
  danfe.ImprimirDANFEPDF();
  const std::string texto = test::TextoPDF(pdf);
  EXPECT_NEAR(LarguraPaginaPontos(pdf), 80 * 72 / 25.4, 0.5);
  EXPECT_NE(texto.find(kURLConsultaSP), std::string::npos) << texto;
  EXPECT_NE(texto.find(FormatAccessKey(nota.NumID())), std::string::npos);
  EXPECT_NE(texto.find(kProtocolo), std::string::npos);
  EXPECT_NE(texto.find("PRODUTO DE TESTE"), std::string::npos);
  const std::string calculado = Imagem(pdf);
  ASSERT_FALSE(calculado.empty());

  const std::string esperado =
      engine_.GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, nota.NumID(), "", nfe.Ide.dEmi, nfe.Total.ICMSTot.vNF,
                           nfe.Total.ICMSTot.vICMS, nfe.signature.DigestValue);
  ASSERT_EQ(esperado.rfind(test::kURLQRCodeSP, 0), 0u);
  nfe.infNFeSupl.qrCode = esperado;
  danfe.SetPathPDF(pasta_ + "com_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_EQ(Imagem(danfe.ArquivoPDF()), calculado) << "the computed QR code is the engine's text";

  nfe.infNFeSupl.qrCode = esperado + "&outro=1";
  danfe.SetPathPDF(pasta_ + "outro_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_NE(Imagem(danfe.ArquivoPDF()), calculado) << "the QR code is drawn from the document's text";

  danfe.SetPathPDF(pasta_ + "resumido");
  danfe.ImprimirDANFEResumidoPDF(&nfe);
  const std::string resumido = test::TextoPDF(danfe.ArquivoPDF());
  EXPECT_EQ(resumido.find("PRODUTO DE TESTE"), std::string::npos) << resumido;
  EXPECT_NE(resumido.find(FormatAccessKey(nota.NumID())), std::string::npos);
}

}  // namespace
}  // namespace orvik
