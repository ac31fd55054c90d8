// Tests of the DANFE output helpers: an unknown printer (or no print server) and a
// missing display are reported, not raised, so the caller can point to the PDF.
#include "danfe/impressao.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "danfe_fixtures.h"
#include "model/errors.h"

namespace orvik {
namespace {

TEST(ImpressaoDANFe, UnknownPrinterIsReportedWithItsName) {
  const std::string pdf = test::ArquivoTemporario("imprimir.pdf");
  std::ofstream(pdf) << "%PDF-1.4\n";
  std::string erro;
  EXPECT_FALSE(ImprimirPDF(pdf, "ImpressoraQueNaoExiste_danfe", 1, erro));
  EXPECT_EQ(erro, "Impressora \"ImpressoraQueNaoExiste_danfe\" não encontrada.");
  EXPECT_EQ(MensagemDANFESalvo(erro, pdf),
            "Impressora \"ImpressoraQueNaoExiste_danfe\" não encontrada. O DANFE foi salvo em \"" + pdf + "\".");
  EXPECT_THROW(ImprimirPDF(test::ArquivoTemporario("nao_existe.pdf"), "Laser", 1, erro), EOrvikNFeException);
}

TEST(ImpressaoDANFe, PreviewWithoutDisplayIsReported) {
  const std::string pdf = test::ArquivoTemporario("visualizar.pdf");
  std::ofstream(pdf) << "%PDF-1.4\n";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string salvoDisplay = display ? display : "", salvoWayland = wayland ? wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string erro;
  EXPECT_FALSE(AbrirVisualizador(pdf, erro));
  EXPECT_EQ(erro, "Nenhuma tela disponível para visualizar o DANFE.");
  if (display) setenv("DISPLAY", salvoDisplay.c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", salvoWayland.c_str(), 1);
}

}  // namespace
}  // namespace orvik
