// Tests of the consumer DANFE: the receipt's text (consultation address, key, consumer,
// totals, payments, protocol, homologation), its width and the QR code symbol.
#include "danfe/danfce.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "danfe/desenho.h"
#include "danfe_fixtures.h"
#include "fiscal/access_key.h"
#include "model/errors.h"
#include "nfe_fixtures.h"

namespace orvik {
namespace {

// Consultation address passed to every GerarPDFDANFCe call; the tests search for it to tell
// whether the state's address or the document's urlChave was printed.
const char* kUrl = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";

// Width and height in points as pdfinfo reports them.
std::pair<double, double> TamanhoPagina(const std::string& pdf) {
  // pclose as the deleter closes the pipe when the pointer leaves scope; a failed popen leaves it
  // null and the read loop never runs.
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  std::unique_ptr<FILE, Fechar> p(popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r"));
  char linha[512];
  // Both stay 0 when pdfinfo prints no "Page size:" line, which then fails the width check; each
  // output line is tried against the pattern and only a matching one writes w and h.
  double w = 0, h = 0;
  while (p && std::fgets(linha, sizeof linha, p.get()) != nullptr) std::sscanf(linha, "Page size: %lf x %lf", &w, &h);
  return {w, h};
}

TEST(DANFCe, ReceiptShowsTheDivisions) {
  TNFe nfe;
  // Consumer document with two items (10,25 and 20,25 from the fixture) in homologation, so the
  // total 30,50 and the homologation notice are expected below.
  test::DocumentoAutorizado(nfe, true, 2, true);
  test::NFeBuilder(nfe).ComCPF().ComPagamentoCartao();
  // ID carries a three-character prefix before the key, so substr(3) leaves the bare key for the
  // QR text.
  nfe.infNFeSupl.qrCode = std::string(kUrl) + "?chNFe=" + nfe.infNFe.ID.substr(3) + "&nVersao=100&tpAmb=2";
  nfe.Total.ICMSTot.vTotTrib = Currency(4.56);
  TDANFCeOpcoes opcoes;
  // A 3.10 document has no change of its own, so the settings' value is the one printed as 1,50
  // under TROCO.
  opcoes.vTroco = Currency(1.5);
  const std::string pdf = test::ArquivoTemporario("nfce.pdf");
  GerarPDFDANFCe(nfe, opcoes, kUrl, pdf);
  const std::string texto = test::TextoPDF(pdf);

  for (const std::string& esperado :
       {std::string("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), std::string("EMPRESA EMITENTE DE TESTE LTDA"),
        std::string("CNPJ: 11.222.333/0001-81"), std::string("PRODUTO DE TESTE 1"), std::string("PRODUTO DE TESTE 2"),
        std::string("QTD. TOTAL DE ITENS"), std::string("VALOR A PAGAR R$"), std::string("30,50"),
        std::string("Cartão de Crédito"), std::string("20,50"), std::string("Dinheiro"), std::string("TROCO R$"),
        std::string("1,50"), std::string("Consulte pela Chave de Acesso em"), std::string(kUrl),
        FormatAccessKey(nfe.infNFe.ID.substr(3)), std::string("CONSUMIDOR - CPF: 111.444.777-35"),
        std::string("NFC-e nº 000.004.321 Série 001 10/05/2016 10:30:00"),
        std::string("Protocolo de autorização: 135160000123456"), std::string("10/05/2016 10:31:05"),
        std::string("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), std::string("4,56")}) {
    // Each text is searched anywhere in pdftotext's output; on failure the whole text is streamed
    // to show what was printed.
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
  }
  // With a CPF set, the anonymous-consumer line must not appear.
  EXPECT_EQ(texto.find("CONSUMIDOR NÃO IDENTIFICADO"), std::string::npos);
  const auto [largura, altura] = TamanhoPagina(pdf);
  // An 80 mm receipt in points: 80 * 72 / 25.4 = 226.77, within half a point.
  EXPECT_NEAR(largura, 80 * 72 / 25.4, 0.5);
  // 100 mm is 100 * 72 / 25.4 = 283.46 points.
  EXPECT_GT(altura, 100 * 72 / 25.4);  // as tall as the content, QR code included
}

TEST(DANFCe, AnonymousConsumerInProductionHasNoHomologationText) {
  TNFe nfe;
  // Production (last argument false), one item and no consumer identification.
  test::DocumentoAutorizado(nfe, true, 1, false);
  const std::string pdf = test::ArquivoTemporario("nfce_anonimo.pdf");
  GerarPDFDANFCe(nfe, {}, kUrl, pdf);
  const std::string texto = test::TextoPDF(pdf);
  EXPECT_NE(texto.find("CONSUMIDOR NÃO IDENTIFICADO"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("HOMOLOGAÇÃO"), std::string::npos);
  EXPECT_EQ(texto.find("CONTINGÊNCIA"), std::string::npos);
  EXPECT_EQ(texto.find("CANCELADA"), std::string::npos);
}

TEST(DANFCe, CancelledReceiptSaysSoAboveTheItems) {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 1, false);
  TDANFCeOpcoes opcoes;
  opcoes.NFeCancelada = true;
  const std::string pdf = test::ArquivoTemporario("nfce_cancelada.pdf");
  GerarPDFDANFCe(nfe, opcoes, kUrl, pdf);
  const std::string texto = test::TextoPDF(pdf);
  const std::size_t marca = texto.find("NFC-e CANCELADA");
  ASSERT_NE(marca, std::string::npos) << texto;
  // pdftotext keeps reading order, so a smaller offset means the cancellation mark sits above the
  // items' header.
  EXPECT_LT(marca, texto.find("CÓDIGO DESCRIÇÃO")) << texto;
}

TEST(DANFCe, ContingencyIsPrintedTwice) {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 1, false);
  // Offline emission with the protocol cleared is a contingency document still waiting for
  // authorisation.
  nfe.Ide.tpEmis = teOffLine;
  nfe.procNFe.nProt.clear();
  const std::string pdf = test::ArquivoTemporario("nfce_contingencia.pdf");
  GerarPDFDANFCe(nfe, {}, kUrl, pdf);
  std::string texto = test::TextoPDF(pdf);
  // Both notices are printed in two places on the receipt, hence 2 and not 1.
  EXPECT_EQ(test::Ocorrencias(texto, "EMITIDA EM CONTINGÊNCIA"), 2) << texto;
  EXPECT_EQ(test::Ocorrencias(texto, "Pendente de autorização"), 2);
  EXPECT_EQ(texto.find("Protocolo de autorização"), std::string::npos);

  // Reprinted once authorised: still a contingency document, no longer pending.
  test::DocumentoAutorizado(nfe, true, 1, false);
  // The fixture refills the document and its protocol, so the offline emission type is set again
  // after it.
  nfe.Ide.tpEmis = teOffLine;
  // ArquivoTemporario is not called again, so the same PDF path is overwritten in place.
  GerarPDFDANFCe(nfe, {}, kUrl, pdf);
  texto = test::TextoPDF(pdf);
  EXPECT_EQ(test::Ocorrencias(texto, "EMITIDA EM CONTINGÊNCIA"), 2) << texto;
  EXPECT_EQ(texto.find("Pendente de autorização"), std::string::npos);
  EXPECT_NE(texto.find("Protocolo de autorização"), std::string::npos);
}

// Layout 4.00 read from the model: payments with xPag and the document's change,
// the consultation page of urlChave; the same values in a 3.10 document print as before.
TEST(DANFCe, Layout400PaymentsChangeAndUrlChave) {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 2, true);
  // Switches to layout 4.00 with a debit-card and an "other" payment, the document's own change of
  // 4,50 and, for model 65, urlChave.
  test::Leiaute400(nfe);
  TDANFCeOpcoes opcoes;
  opcoes.vTroco = Currency(9.99);  // the settings' change gives way to the document's
  const std::string pdf = test::ArquivoTemporario("nfce400.pdf");
  GerarPDFDANFCe(nfe, opcoes, kUrl, pdf);
  const std::string texto = test::TextoPDF(pdf);
  // The card pays vNF less 10 (30,50 - 10 = 20,50) and the other payment shows its xPag instead of
  // a payment-type name.
  for (const std::string& esperado :
       {std::string("Cartão de Débito"), std::string("20,50"), std::string("VALE DA CASA"), std::string("14,50"),
        std::string("TROCO R$"), std::string("4,50"), std::string(test::kUrlChave400),
        FormatAccessKey(nfe.infNFe.ID)})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
  // The settings' change is absent because the document carries its own vTroco.
  EXPECT_EQ(texto.find("9,99"), std::string::npos) << texto;
  // The state's address is replaced entirely by the document's urlChave.
  EXPECT_EQ(texto.find(kUrl), std::string::npos) << texto;

  // A 4.00 document without urlChave or vTroco: the state's address and the settings' change.
  nfe.infNFeSupl.urlChave.clear();
  // With the optional change reset, the settings' 9,99 is printed again.
  nfe.vTroco.reset();
  GerarPDFDANFCe(nfe, opcoes, kUrl, pdf);
  std::string sem = test::TextoPDF(pdf);
  EXPECT_NE(sem.find(kUrl), std::string::npos) << sem;
  EXPECT_NE(sem.find("9,99"), std::string::npos) << sem;

  // A 3.10 document prints the state's address even with a urlChave in the model.
  TNFe antiga;
  // No Leiaute400 call, so this document stays at 3.10.
  test::DocumentoAutorizado(antiga, true, 1, true);
  antiga.infNFeSupl.urlChave = test::kUrlChave400;
  GerarPDFDANFCe(antiga, {}, kUrl, pdf);
  const std::string texto310 = test::TextoPDF(pdf);
  EXPECT_NE(texto310.find(kUrl), std::string::npos) << texto310;
  EXPECT_EQ(texto310.find(test::kUrlChave400), std::string::npos) << texto310;
}

// An alphanumeric-CNPJ issuer and consumer: the letters are kept in the CNPJs and the key.
TEST(DANFCe, AlphanumericCnpjKeepsItsLetters) {
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 1, true);
  // Passing an issuer CNPJ makes the fixture rebuild ID and chNFe from it.
  test::Leiaute400(nfe, "12ABC34501DE35");
  nfe.Dest.CNPJCPF = "AB12CD34EF5602";
  const std::string pdf = test::ArquivoTemporario("nfce_alfanumerico.pdf");
  GerarPDFDANFCe(nfe, {}, kUrl, pdf);
  const std::string texto = test::TextoPDF(pdf);
  // The three prefix characters, 2 of cUF and 4 of year and month put the issuer's 14 characters
  // at offset 9.
  ASSERT_EQ(nfe.infNFe.ID.substr(9, 14), "12ABC34501DE35");
  for (const std::string& esperado : {std::string("CNPJ: 12.ABC.345/01DE-35"),
                                      std::string("CONSUMIDOR - CNPJ: AB.12C.D34/EF56-02"),
                                      FormatAccessKey(nfe.infNFe.ID)})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
}

TEST(DANFCe, QRCodeSymbolAndErrors) {
  // At least 25 modules per side, the size of the second QR version; the symbol is square, so rows
  // equal columns.
  const TSimbolo s = SimboloQRCode(std::string(kUrl) + "?chNFe=35160511222333000181650010000043211123456780&nVersao=100");
  EXPECT_GE(s.Modulos, 25);
  EXPECT_EQ(s.Modulos, s.Linhas);
  TNFe nfe;
  test::DocumentoAutorizado(nfe, true, 1, false);
  // A six-character ID is no valid key and chNFe is empty, so generation has no key to print and
  // throws.
  nfe.infNFe.ID = "NFe123";
  nfe.procNFe.chNFe.clear();
  EXPECT_THROW(GerarPDFDANFCe(nfe, {}, kUrl, test::ArquivoTemporario("x.pdf")), EOrvikNFeException);
}

// The QR code is drawn as one image of its modules: every module lands dark or
// light exactly as the symbol's rectangles say (drawn here at 4 pixels a module).
TEST(DANFCe, QRCodeImageHasTheSymbolsModules) {
  const TSimbolo s = SimboloQRCode(std::string(kUrl) + "?p=35160511222333000181650010000043211123456780|2|2|1|ABC");
  // At least two rows, so the grid comparison covers more than one line.
  ASSERT_GT(s.Linhas, 1);
  // Four pixels per module: a 25-module symbol is drawn on a 100 x 100 pixel image.
  const int k = 4, lado = s.Modulos * k;
  CairoSurfacePtr imagem(cairo_image_surface_create(CAIRO_FORMAT_RGB24, lado, lado));
  CairoPtr cr(cairo_create(imagem.get()));
  // White background, so any pixel Simbolo leaves unpainted reads as light.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  TDesenho d(cr.get(), "Sans");
  d.Simbolo(s, 0, 0, lado, lado);
  // Flush before reading the raw bytes so all drawing has reached the surface memory.
  cairo_surface_flush(imagem.get());
  const unsigned char* dados = cairo_image_surface_get_data(imagem.get());
  const int passo = cairo_image_surface_get_stride(imagem.get());
  // Size of one module in the symbol's own units; dividing the rectangles' positions by it gives
  // row and column indexes.
  const double m = s.Largura / s.Modulos;
  std::vector<std::vector<bool>> escuro(s.Linhas, std::vector<bool>(s.Modulos, false));
  // Each dark rectangle is turned into the modules it covers, rounding its edges to the nearest
  // index: with m = 2, x = 4 and width 6 the columns are 2, 3 and 4.
  for (const auto& r : s.Barras)
    for (int l = static_cast<int>(r.y / m + 0.5); l < static_cast<int>((r.y + r.altura) / m + 0.5); ++l)
      for (int c = static_cast<int>(r.x / m + 0.5); c < static_cast<int>((r.x + r.largura) / m + 0.5); ++c)
        escuro[l][c] = true;
  int erradas = 0;
  for (int l = 0; l < s.Linhas; ++l)
    for (int c = 0; c < s.Modulos; ++c) {
      // Samples the centre pixel of each module (k / 2 = 2 pixels in); RGB24 keeps 4 bytes per
      // pixel and the first is blue on a little-endian host, enough on a black-and-white image.
      const unsigned char azul = dados[(l * k + k / 2) * passo + (c * k + k / 2) * 4];
      // Dark means below mid-grey; a mismatch in either direction is counted.
      if ((azul < 128) != escuro[l][c]) ++erradas;
    }
  EXPECT_EQ(erradas, 0);
  // The top-left module belongs to a finder pattern, which is always dark.
  EXPECT_TRUE(escuro[0][0]) << "finder pattern";
}

}  // namespace
}  // namespace orvik
