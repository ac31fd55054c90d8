// Tests of the engine's DANFE components with a real engine and its document list:
// the PDF and its name, the PDF standing in for a missing printer or display, the
// template and engine messages, the consumer receipt with the engine's QR code, the
// components' settings as the PDF text shows them, and denied documents.
#include "danfe/danfe_componentes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "danfe/formatacao.h"
#include "danfe_fixtures.h"
#include "engine/notas_fiscais.h"
#include "engine_fixtures.h"
#include "fiscal/access_key.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Protocol written into every document NotaAutorizada makes; tests expect it in the PDF text,
// denied documents included.
constexpr const char* kProtocolo = "135160000987654";
// Consultation page expected on 3.10 consumer receipts made through the engine; 4.00 receipts must
// show the 4.00 table's page instead.
constexpr const char* kURLConsultaSP = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica";

// Output of a command (binary safe).
std::string Saida(const std::string& comando) {
  // The pipe is closed by pclose when the pointer goes out of scope.
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  std::unique_ptr<FILE, Fechar> p(popen(comando.c_str(), "r"));
  std::string saida;
  char buffer[4096];
  // fread with explicit lengths keeps NUL bytes, so an image read through it compares byte for
  // byte; a failed popen gives an empty string.
  std::size_t n = 0;
  while (p && (n = std::fread(buffer, 1, sizeof buffer, p.get())) > 0) saida.append(buffer, n);
  return saida;
}

// The first page rendered as a grey map.
std::string Imagem(const std::string& pdf) {
  // Only the first page at 60 dpi in grey, written to standard output, so two PDFs can be compared
  // as rendered images without temporary files.
  return Saida("pdftoppm -r 60 -gray -singlefile -f 1 -l 1 '" + pdf + "' 2>/dev/null");
}

double LarguraPaginaPontos(const std::string& pdf) {
  const std::string info = Saida("pdfinfo '" + pdf + "' 2>/dev/null");
  double w = 0, h = 0;
  // Searches the whole output for the page-size line; the width stays 0 when pdfinfo fails or
  // prints none.
  const std::size_t pos = info.find("Page size:");
  if (pos != std::string::npos) std::sscanf(info.c_str() + pos, "Page size: %lf x %lf", &w, &h);
  return w;
}

// Returns the message of an EOrvikNFeException; other exception types propagate, and a placeholder
// text comes back when nothing is thrown so an equality check fails with a readable value.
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
  // Only variables that were set are saved; both are unset either way.
  TSemTela() {
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* v = std::getenv(nome)) salvos_.emplace_back(nome, v);
      unsetenv(nome);
    }
  }
  // Restores the saved values; a variable that was unset at construction stays unset.
  ~TSemTela() {
    for (const auto& [nome, valor] : salvos_) setenv(nome.c_str(), valor.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> salvos_;
};

// Gives each test an engine configured over its own folder and a helper that adds authorised
// documents to the engine's list.
class DANFEComponentes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test works in a fresh folder named after it, so PDFs from different tests never
    // collide.
    pasta_ = test::NovaPasta(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::ConfigurarEngine(engine_, pasta_, {}, false);
  }

  // A list entry of the model with its key generated and an authorisation protocol.
  NotaFiscal& NotaAutorizada(int modelo, int nNF = 4321) {
    // The document lives in the engine's list, so list-wide operations such as ImprimirPDF reach
    // it.
    NotaFiscal& nota = engine_.NotasFiscais().Add();
    test::PreencherNota(nota.NFe(), modelo, nNF);
    // GerarXML comes before NumID so the key read here has been generated; chNFe then copies it.
    nota.GerarXML();
    TProcNFe& proc = nota.NFe().procNFe;
    proc.chNFe = nota.NumID();
    proc.nProt = kProtocolo;
    // 100 is the authorised status; the denied-document test overwrites it afterwards.
    proc.cStat = 100;
    // Receipt time printed next to the protocol.
    proc.dhRecbto = DateTime::Encode(2016, 5, 10, 10, 31, 5);
    return nota;
  }

  // Appended without a separator, so pasta_ is expected to end with one.
  std::string PastaPDF() const { return pasta_ + "pdf/"; }

  TOrvikNFe engine_;
  std::string pasta_;
};

TEST_F(DANFEComponentes, InvoicePDFOfEveryListDocument) {
  // Two invoices with consecutive numbers, so their keys and PDF names differ.
  const std::string chave1 = NotaAutorizada(55, 4321).NumID();
  const std::string chave2 = NotaAutorizada(55, 4322).NumID();
  // The bare 44-character key, without ID's prefix, as the PDF names use it.
  ASSERT_EQ(chave1.size(), 44u);
  TOrvikNFeDANFEFR danfe;
  // Attaching the engine lets the engine's list print through this component.
  danfe.SetOrvikNFe(&engine_);
  danfe.FastFile = test::ModeloPadrao();
  danfe.SetPathPDF(PastaPDF());  // created on demand
  // Four decimals for the quantity, so a quantity of 1 prints as 1,0000.
  danfe.CasasDecimais.Set_qCom(4);

  // Prints each document of the list through the attached component, one PDF per key named
  // <key>-nfe.pdf.
  engine_.NotasFiscais().ImprimirPDF();

  for (const std::string& chave : {chave1, chave2}) {
    const std::string pdf = PastaPDF() + chave + "-nfe.pdf";
    const std::string texto = test::TextoPDF(pdf);
    EXPECT_NE(texto.find(FormatAccessKey(chave)), std::string::npos) << pdf << "\n" << texto;
    EXPECT_NE(texto.find(kProtocolo), std::string::npos);
    EXPECT_NE(texto.find("1,0000"), std::string::npos) << "quantity with the component's decimals";
  }
  // ArquivoPDF names the last PDF written, the second document's.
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
  // Notices are collected instead of shown so their text and order can be checked.
  danfe.OnAviso = [&](const std::string& aviso) { avisos.push_back(aviso); };
  // Declared before printing so the display stays hidden for both calls and returns when the test
  // ends.
  TSemTela semTela;

  // First through the list entry with preview off: the printer is not found and the PDF is written
  // instead.
  danfe.MostrarPreview = false;
  danfe.Impressora = "ImpressoraQueNaoExiste_componente";
  nota.Imprimir();
  // Then directly with preview on: with no display the PDF is written again at the same path.
  danfe.MostrarPreview = true;
  danfe.ImprimirDANFE(&nota.NFe());

  // One notice per call, in call order.
  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_EQ(avisos[0], "Impressora \"ImpressoraQueNaoExiste_componente\" não encontrada. O DANFE foi salvo em \"" +
                           pdf + "\".");
  EXPECT_EQ(avisos[1], "Nenhuma tela disponível para visualizar o DANFE. O DANFE foi salvo em \"" + pdf + "\".");
  // UltimoAviso keeps only the latest notice.
  EXPECT_EQ(danfe.UltimoAviso(), avisos[1]);
  EXPECT_NE(test::TextoPDF(pdf).find(FormatAccessKey(nota.NumID())), std::string::npos);
}

TEST_F(DANFEComponentes, TemplateAndEngineMessages) {
  NotaFiscal& nota = NotaAutorizada(55);
  TOrvikNFeDANFEFR danfe;
  danfe.SetOrvikNFe(&engine_);
  danfe.SetPathPDF(PastaPDF());
  danfe.MostrarPreview = false;
  // A path in the test folder where no template file exists.
  const std::string ausente = pasta_ + "DANFeRetrato.FR3";
  struct Caso {
    std::string fastFile, mensagem;
  };
  // An empty template and a missing template each have their own message; the list entry and the
  // direct call must give the same one.
  for (const Caso& c : {Caso{"", "Caminho do arquivo de impressão do DANFE não assinalado."},
                        Caso{ausente, "Caminho do arquivo de impressão do DANFE \"" + ausente + "\" inválido."}}) {
    danfe.FastFile = c.fastFile;
    EXPECT_EQ(MensagemDe([&] { nota.Imprimir(); }), c.mensagem);
    EXPECT_EQ(MensagemDe([&] { danfe.ImprimirDANFEPDF(); }), c.mensagem);
  }
  // Neither failure leaves a PDF behind.
  EXPECT_FALSE(std::filesystem::exists(PastaPDF() + nota.NumID() + "-nfe.pdf"));

  // Without SetOrvikNFe the invoice component refuses even with a valid template.
  TOrvikNFeDANFEFR semEngineFR;
  semEngineFR.FastFile = test::ModeloPadrao();
  EXPECT_EQ(MensagemDe([&] { semEngineFR.ImprimirDANFE(); }), "Propriedade OrvikNFe não assinalada.");
  TOrvikNFeDANFCeFortes semEngineCe;
  // The consumer component reports its missing engine with a different message from the invoice
  // component.
  EXPECT_EQ(MensagemDe([&] { semEngineCe.ImprimirDANFEPDF(); }), "Componente OrvikNFe não atribuído");
  // Operations the invoice component does not have keep the base message.
  EXPECT_EQ(MensagemDe([&] { danfe.ImprimirDANFEResumido(); }),
            "ImprimirDANFEResumido não implementado em: TOrvikNFeDANFEFR");
}

TEST_F(DANFEComponentes, ConsumerReceiptWithTheEnginesQRCode) {
  NotaFiscal& nota = NotaAutorizada(65);
  TNFe& nfe = nota.NFe();
  // The fixture leaves qrCode empty, so the first print has to compute the QR text itself.
  ASSERT_TRUE(nfe.infNFeSupl.qrCode.empty());
  TOrvikNFeDANFCeFortes danfe;
  danfe.SetOrvikNFe(&engine_);
  const std::string pdf = PastaPDF() + nota.NumID() + "-nfe.pdf";

  // No QR code in the document: the engine's text for it.
  danfe.SetPathPDF(PastaPDF());
  danfe.ImprimirDANFEPDF();
  const std::string texto = test::TextoPDF(pdf);
  // An 80 mm receipt: 80 * 72 / 25.4 = 226.77 points.
  EXPECT_NEAR(LarguraPaginaPontos(pdf), 80 * 72 / 25.4, 0.5);
  EXPECT_NE(texto.find(kURLConsultaSP), std::string::npos) << texto;
  EXPECT_NE(texto.find(FormatAccessKey(nota.NumID())), std::string::npos);
  EXPECT_NE(texto.find(kProtocolo), std::string::npos);
  EXPECT_NE(texto.find("PRODUTO DE TESTE"), std::string::npos);
  // Rendered image with the QR code the component computed, the reference for the next two prints.
  const std::string calculado = Imagem(pdf);
  ASSERT_FALSE(calculado.empty());

  // The engine's QR text from the same fields the receipt uses; placed in the document, it must
  // draw the identical image.
  const std::string esperado =
      engine_.GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, nota.NumID(), "", nfe.Ide.dEmi, nfe.Total.ICMSTot.vNF,
                           nfe.Total.ICMSTot.vICMS, nfe.signature.DigestValue);
  // rfind at position 0 checks only that the text starts with the state's QR address.
  ASSERT_EQ(esperado.rfind(test::kURLQRCodeSP, 0), 0u);
  nfe.infNFeSupl.qrCode = esperado;
  // Each print goes to its own folder so the reference PDF is not overwritten.
  danfe.SetPathPDF(pasta_ + "com_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_EQ(Imagem(danfe.ArquivoPDF()), calculado) << "the computed QR code is the engine's text";

  // Any change to the text changes the symbol, showing the document's qrCode is drawn when present
  // instead of being recomputed.
  nfe.infNFeSupl.qrCode = esperado + "&outro=1";
  danfe.SetPathPDF(pasta_ + "outro_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_NE(Imagem(danfe.ArquivoPDF()), calculado) << "the QR code is drawn from the document's text";

  danfe.SetPathPDF(pasta_ + "resumido");
  // The short form leaves out the items but keeps the key.
  danfe.ImprimirDANFEResumidoPDF(&nfe);
  const std::string resumido = test::TextoPDF(danfe.ArquivoPDF());
  EXPECT_EQ(resumido.find("PRODUTO DE TESTE"), std::string::npos) << resumido;
  EXPECT_NE(resumido.find(FormatAccessKey(nota.NumID())), std::string::npos);
}

TEST_F(DANFEComponentes, ConsumerReceiptOfLayout400TakesItsQRCodeVersionAndConsultationPage) {
  NotaFiscal& nota = NotaAutorizada(65);
  TNFe& nfe = nota.NFe();
  // Only the version is raised to 4.00; urlChave and qrCode stay empty.
  nfe.infNFe.SetVersao(4.00);
  ASSERT_TRUE(nfe.infNFeSupl.qrCode.empty());
  TOrvikNFeDANFCeFortes danfe;
  danfe.SetOrvikNFe(&engine_);

  // Neither QR code nor urlChave in the document: version 2 and the page of the 4.00 table.
  danfe.SetPathPDF(pasta_ + "sem_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  const std::string texto = test::TextoPDF(danfe.ArquivoPDF());
  // Without urlChave the 4.00 receipt prints the 4.00 table's page and not the 3.10 one.
  EXPECT_NE(texto.find(test::kURLChave400SP), std::string::npos) << texto;
  EXPECT_EQ(texto.find(kURLConsultaSP), std::string::npos) << texto;
  const std::string calculado = Imagem(danfe.ArquivoPDF());

  // The 4.00 text starts with the table's QR address, "?p=", the key and fixed fields; printed
  // from the document it must match the image computed without it.
  const std::string v2 = engine_.GetURLQRCode(nfe);
  ASSERT_EQ(v2.rfind(std::string(test::kURLQRCode400SP) + "?p=" + nota.NumID() + "|2|2|1|", 0), 0u) << v2;
  nfe.infNFeSupl.qrCode = v2;
  danfe.SetPathPDF(pasta_ + "com_qrcode");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_EQ(Imagem(danfe.ArquivoPDF()), calculado) << "the computed QR code is version 2";

  // The document's own page wins.
  nfe.infNFeSupl.urlChave = "www.fazenda.sp.gov.br/nfce/consulta";
  danfe.SetPathPDF(pasta_ + "com_urlchave");
  danfe.ImprimirDANFEPDF(&nfe);
  EXPECT_NE(test::TextoPDF(danfe.ArquivoPDF()).find("www.fazenda.sp.gov.br/nfce/consulta"), std::string::npos);
}

// One setting of a component and what the PDF text then shows: texts present, texts
// absent and, for the placement, two texts in reading order.
template <typename Componente>
struct TCasoAjuste {
  // ordem defaults to an empty pair, which VerificarCasos reads as no order check.
  TCasoAjuste(const char* n, std::function<void(Componente&)> a, std::vector<std::string> p,
              std::vector<std::string> au, std::pair<std::string, std::string> o = {})
      : nome(n), ajuste(std::move(a)), presentes(std::move(p)), ausentes(std::move(au)), ordem(std::move(o)) {}
  // Shown in the trace and used as the case's PDF folder name, so names must differ within one
  // list.
  const char* nome;
  std::function<void(Componente&)> ajuste;
  std::vector<std::string> presentes, ausentes;
  // Two texts where the first must come earlier in the text; an empty first skips the check.
  std::pair<std::string, std::string> ordem;
};

template <typename Componente>
void VerificarCasos(const std::vector<TCasoAjuste<Componente>>& casos, const std::function<void(Componente&)>& base,
                    TNFe& nfe, const std::string& pasta) {
  // A new component per case, so no setting carries over from one case to the next.
  for (const TCasoAjuste<Componente>& c : casos) {
    SCOPED_TRACE(c.nome);
    Componente danfe;
    base(danfe);
    // The case's setting runs after the shared one and may override it.
    c.ajuste(danfe);
    danfe.SetPathPDF(pasta + c.nome);
    danfe.ImprimirDANFEPDF(&nfe);
    const std::string texto = test::TextoPDF(danfe.ArquivoPDF());
    // ASSERT returns from VerificarCasos, so an empty text also stops the remaining cases.
    ASSERT_FALSE(texto.empty());
    for (const std::string& t : c.presentes) EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
    for (const std::string& t : c.ausentes) EXPECT_EQ(texto.find(t), std::string::npos) << t << "\n" << texto;
    // Offsets in pdftotext's output follow reading order, top to bottom.
    if (!c.ordem.first.empty()) {
      const std::size_t primeiro = texto.find(c.ordem.first), segundo = texto.find(c.ordem.second);
      ASSERT_NE(primeiro, std::string::npos) << c.ordem.first;
      ASSERT_NE(segundo, std::string::npos) << c.ordem.second;
      EXPECT_LT(primeiro, segundo) << c.ordem.first << " antes de " << c.ordem.second << "\n" << texto;
    }
  }
}

// Height in points of the first occurrence of a word, as pdftotext -bbox measures it.
double AlturaPalavra(const std::string& pdf, const std::string& palavra) {
  // -bbox writes one <word> element per word with its box; the word is found by its closing text
  // and the element's start searched backwards from there.
  const std::string bbox = Saida("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  const std::size_t fim = bbox.find(">" + palavra + "</word>");
  const std::size_t inicio = bbox.rfind("<word", fim);
  // Returns 0 when the word is missing, which the caller's ASSERT_GT then rejects.
  if (fim == std::string::npos || inicio == std::string::npos) return 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::sscanf(bbox.c_str() + inicio, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1);
  // yMin grows downward, so yMax - yMin is the word's height in points.
  return y1 - y0;
}

TEST_F(DANFEComponentes, InvoiceSettingsShapeThePDF) {
  TNFe nfe;
  // An invoice (model 55) with three items, 10,25, 20,25 and 30,25, in production.
  test::DocumentoAutorizado(nfe, false, 3, false);
  // One installment, so the invoice section has a single line to show.
  TDupCollectionItem& dup = nfe.Cobr.Dup.Add();
  dup.nDup = "4321-1";
  dup.dVenc = DateTime::Encode(2016, 6, 10);
  dup.vDup = Currency(60.75);
  TProd& desconto = nfe.Det.Items(0).Prod;  // 10,25 with 2,05 off: 20 %, net 8,20
  desconto.vDesc = Currency(2.05);
  // Batch data of the second item, printed as its specific detail unless that is turned off.
  TmedCollectionItem& med = nfe.Det.Items(1).Prod.med.Add();
  med.nLote = "L-77";
  med.qLote = Currency(5.0);
  med.dFab = DateTime::Encode(2016, 1, 2);
  med.dVal = DateTime::Encode(2018, 1, 2);
  med.vPMC = Currency(39.9);
  // Additional text of the third item, expected even with specific detail off.
  nfe.Det.Items(2).infAdProd = "GARANTIA DE 12 MESES";

  using TCaso = TCasoAjuste<TOrvikNFeDANFEFR>;
  // Each case names its settings, the texts expected, the texts excluded and an optional order;
  // the default stub comes before the document title, the footer stub after the fiscal area.
  const std::vector<TCaso> casos = {
      {"padrao", [](TOrvikNFeDANFEFR&) {},
       {"V. DESC.", "2,05", "8,20", "FATURA / DUPLICATAS", "Nº 4321-1", "LOTE: L-77 QTD: 5,000 FAB: 02/01/2016",
        "GARANTIA DE 12 MESES", "PROTOCOLO DE AUTORIZAÇÃO DE USO", "NATUREZA DA OPERAÇÃO", "DOCUMENTO AUXILIAR"},
       {"20,00%", "Via do Estabelecimento", "EMISSÃO:", "Tributos aproximados", "USO DENEGADO"},
       {"RECEBEMOS DE", "DOCUMENTO AUXILIAR"}},
      {"desconto_percentual", [](TOrvikNFeDANFEFR& d) { d.ImprimirDescPorc = true; }, {"20,00%", "8,20"}, {"2,05"}},
      {"sem_desconto_item", [](TOrvikNFeDANFEFR& d) { d.ImprimeDescAcrescItem = false; }, {"8,20"},
       {"V. DESC.", "2,05"}},
      {"total_bruto", [](TOrvikNFeDANFEFR& d) { d.ImprimirTotalLiquido = false; }, {"2,05"}, {"8,20"}},
      {"sem_fatura", [](TOrvikNFeDANFEFR& d) { d.ExibeCampoFatura = false; }, {"CÁLCULO DO IMPOSTO"},
       {"FATURA / DUPLICATAS", "Nº 4321-1"}},
      {"canhoto_rodape", [](TOrvikNFeDANFEFR& d) { d.PosCanhoto = prRodape; }, {"RECEBEMOS DE"}, {},
       {"RESERVADO AO FISCO", "RECEBEMOS DE"}},
      {"resumo_canhoto", [](TOrvikNFeDANFEFR& d) { d.ExibirResumoCanhoto = true; },
       {"EMISSÃO: 10/05/2016", "DEST./REM.: CLIENTE DESTINATARIO LTDA", "VALOR TOTAL: R$"}, {}},
      {"resumo_canhoto_texto",
       [](TOrvikNFeDANFEFR& d) {
         // With its own text the summary shows that text in place of the generated emission
         // fields.
         d.ExibirResumoCanhoto = true;
         d.ExibirResumoCanhoto_Texto = "CONFERIR OS VOLUMES NA ENTREGA";
       },
       {"CONFERIR OS VOLUMES NA ENTREGA"}, {"EMISSÃO:"}},
      {"resumo_so_texto", [](TOrvikNFeDANFEFR& d) { d.ExibirResumoCanhoto_Texto = "CONFERIR OS VOLUMES"; }, {},
       {"CONFERIR OS VOLUMES"}},
      {"sem_detalhamento", [](TOrvikNFeDANFEFR& d) { d.ImprimirDetalhamentoEspecifico = false; },
       {"GARANTIA DE 12 MESES"}, {"LOTE: L-77"}},
      {"via_estabelecimento", [](TOrvikNFeDANFEFR& d) { d.ViaConsumidor = false; }, {"Via do Estabelecimento"}, {}},
      {"via_descrita",
       [](TOrvikNFeDANFEFR& d) {
         // An establishment copy with its own label replaces the default one.
         d.ViaConsumidor = false;
         d.DescricaoViaEstabelec = "VIA DA LOJA";
       },
       {"VIA DA LOJA"}, {"Via do Estabelecimento"}},
      {"formulario_continuo", [](TOrvikNFeDANFEFR& d) { d.FormularioContinuo = true; },
       {"VENDA DE MERCADORIA", "PRODUTO DE TESTE 1", "CLIENTE DESTINATARIO LTDA", FormatAccessKey(nfe.infNFe.ID.substr(3))},
       {"NATUREZA DA OPERAÇÃO", "DOCUMENTO AUXILIAR", "DESTINATÁRIO / REMETENTE", "CÓDIGO PRODUTO", "CHAVE DE ACESSO"}},
      {"tributos_separados",
       [](TOrvikNFeDANFEFR& d) {
         // Separate parts: 1,11 + 2,22 + 3,33 = 6,66, which is also expected as the total.
         d.TributosSeparadamente = true;
         d.vTribFed = Currency(1.11);
         d.vTribEst = Currency(2.22);
         d.vTribMun = Currency(3.33);
         d.FonteTributos = "IBPT";
       },
       {"Tributos aproximados: Federal R$ 1,11, Estadual R$ 2,22, Municipal R$ 3,33 - Fonte: IBPT", "6,66"}, {}},
      {"tributos_total",
       [](TOrvikNFeDANFEFR& d) {
         // Without TributosSeparadamente only the total with its source is printed.
         d.vTribFed = Currency(1.11);
         d.vTribEst = Currency(2.22);
         d.vTribMun = Currency(3.33);
         d.FonteTributos = "IBPT";
       },
       {"Valor aproximado dos tributos: R$ 6,66 - Fonte: IBPT"}, {"Federal R$"}},
  };
  // Every case starts from the default template.
  VerificarCasos<TOrvikNFeDANFEFR>(casos, [](TOrvikNFeDANFEFR& d) { d.FastFile = test::ModeloPadrao(); }, nfe,
                                   pasta_);

  // The field contents follow TamanhoFonte_DemaisCampos (the operation's nature here).
  std::vector<double> alturas;
  // Two sizes for the other fields; the same word is measured in each PDF.
  for (int pontos : {5, 8}) {
    TOrvikNFeDANFEFR danfe;
    danfe.FastFile = test::ModeloPadrao();
    danfe.TamanhoFonte_DemaisCampos = pontos;
    danfe.SetPathPDF(pasta_ + "fonte" + std::to_string(pontos));
    danfe.ImprimirDANFEPDF(&nfe);
    alturas.push_back(AlturaPalavra(danfe.ArquivoPDF(), "MERCADORIA"));
  }
  ASSERT_GT(alturas[0], 0);
  // 8 / 5 = 1.6, so the word's height must scale with the setting within 0.15.
  EXPECT_NEAR(alturas[1] / alturas[0], 1.6, 0.15);
}

TEST_F(DANFEComponentes, ReceiptSettingsShapeThePDF) {
  NotaFiscal& nota = NotaAutorizada(65);
  TNFe& nfe = nota.NFe();
  TProd& p = nfe.Det.Items(0).Prod;
  // Discount of 10 % of the item's value, two places, half away from zero: a vProd of 10,25 gives
  // 1,025, rounded to 1,03.
  p.vDesc = p.vProd.Percent(Currency(10.0), 2, Rounding::HalfAwayFromZero);
  p.vOutro = Currency(0.5);
  // The trailing newline makes the value end its line, so the percentage form "Desconto -10,00%"
  // cannot match it.
  const std::string desconto = "Desconto -" + FormatarValor(p.vDesc) + "\n";
  // Net value = vProd - vDesc + vOutro; for a vProd of 10,25 that is 10,25 - 1,03 + 0,50 = 9,72.
  const std::string liquido = "Valor líquido " + FormatarValor(p.vProd - p.vDesc + p.vOutro);

  using TCaso = TCasoAjuste<TOrvikNFeDANFCeFortes>;
  const std::vector<TCaso> casos = {
      {"padrao", [](TOrvikNFeDANFCeFortes&) {}, {desconto, "Acréscimo +0,50", liquido, "Via Consumidor"},
       {"Desconto -10,00%", "Via Estabelecimento", "Tributos"}},
      {"desconto_percentual", [](TOrvikNFeDANFCeFortes& d) { d.ImprimirDescPorc = true; }, {"Desconto -10,00%"},
       {desconto}},
      {"sem_desconto_item", [](TOrvikNFeDANFCeFortes& d) { d.ImprimeDescAcrescItem = false; }, {},
       {"Desconto -", "Acréscimo", "Valor líquido"}},
      {"total_bruto", [](TOrvikNFeDANFCeFortes& d) { d.ImprimirTotalLiquido = false; }, {desconto}, {"Valor líquido"}},
      {"via_estabelecimento", [](TOrvikNFeDANFCeFortes& d) { d.ViaConsumidor = false; }, {"Via Estabelecimento"},
       {"Via Consumidor"}},
      {"tributos_separados",
       [](TOrvikNFeDANFCeFortes& d) {
         // Separate parts with their source; each part is expected on its own.
         d.TributosSeparadamente = true;
         d.vTribFed = Currency(1.11);
         d.vTribEst = Currency(2.22);
         d.vTribMun = Currency(3.33);
         d.FonteTributos = "IBPT";
       },
       {"Federal R$ 1,11", "Estadual R$ 2,22", "Municipal R$ 3,33", "Fonte: IBPT"}, {}},
      {"tributos_total",
       [](TOrvikNFeDANFCeFortes& d) {
         // No FonteTributos here, so only the total is checked.
         d.vTribFed = Currency(1.11);
         d.vTribEst = Currency(2.22);
         d.vTribMun = Currency(3.33);
       },
       {"Valor aproximado dos tributos: R$ 6,66"}, {"Federal R$"}},
  };
  // Each consumer component gets the engine, which it needs in order to print.
  VerificarCasos<TOrvikNFeDANFCeFortes>(casos, [this](TOrvikNFeDANFCeFortes& d) { d.SetOrvikNFe(&engine_); }, nfe,
                                        pasta_);
}

// A denied document (110, 301-303) says so on both forms instead of presenting an
// authorisation protocol.
TEST_F(DANFEComponentes, DeniedDocumentsSayUsoDenegadoOnBothForms) {
  for (int modelo : {55, 65}) {
    // Different numbers per model so the two documents get different keys.
    NotaFiscal& nota = NotaAutorizada(modelo, modelo == 55 ? 5501 : 6501);
    // 100 is authorised; 110 and 301 to 303 are the denied statuses tested.
    for (int cStat : {100, 110, 301, 302, 303}) {
      SCOPED_TRACE(std::to_string(modelo) + " cStat " + std::to_string(cStat));
      nota.NFe().procNFe.cStat = cStat;
      // Both components are held through the shared base type so one print path serves both
      // models.
      std::unique_ptr<TOrvikNFeDANFEPDF> danfe;
      if (modelo == 55) {
        auto fr = std::make_unique<TOrvikNFeDANFEFR>();
        fr->FastFile = test::ModeloPadrao();
        danfe = std::move(fr);
      } else {
        danfe = std::make_unique<TOrvikNFeDANFCeFortes>();
      }
      danfe->SetOrvikNFe(&engine_);
      danfe->SetPathPDF(pasta_ + "denegada" + std::to_string(modelo) + "_" + std::to_string(cStat));
      danfe->ImprimirDANFEPDF(&nota.NFe());
      const std::string texto = test::TextoPDF(danfe->ArquivoPDF());
      ASSERT_FALSE(texto.empty());
      // Every status but 100 counts as denied here.
      const bool denegada = cStat != 100;
      const std::string autorizacao = modelo == 55 ? "PROTOCOLO DE AUTORIZAÇÃO DE USO" : "Protocolo de autorização";
      EXPECT_EQ(texto.find("USO DENEGADO") != std::string::npos, denegada) << texto;
      EXPECT_EQ(texto.find(autorizacao) != std::string::npos, !denegada) << texto;
      // The protocol number is printed whether the document was authorised or denied.
      EXPECT_NE(texto.find(kProtocolo), std::string::npos) << texto;
    }
  }
}

}  // namespace
}  // namespace orvik
