// Tests of the printed correction letter: what the A4 page shows (key, issuer, event
// data, a correction of the longest length wrapped whole, conditions of use), the
// homologation mark, the file name and the events it refuses.
#include "danfe/carta_correcao.h"

#include <gtest/gtest.h>

#include <string>

#include "danfe_fixtures.h"
#include "fiscal/access_key.h"
#include "model/errors.h"

namespace orvik {
namespace {

// A 44-digit key shared by the event and its return, so they refer to the same note.
const std::string kChave = "35261211222333000181550010000004131000004139";

// Builds a correction letter event (110110, sequence 3) in production, already registered with
// status 135 and a protocol. Tests change single fields of it.
TProcEventoNFeItem Carta(const std::string& correcao) {
  TProcEventoNFeItem e;
  e.chNFe = kChave;
  e.CNPJCPF = "11222333000181";
  e.tpAmb = taProducao;
  e.tpEvento = "110110";
  e.nSeqEvento = 3;
  e.dhEvento = DateTime::Encode(2026, 12, 15, 9, 30, 0);
  e.descEvento = "Carta de Correcao";
  e.xCorrecao = correcao;
  e.xCondUso = std::string(kCondicaoUsoCCe);
  e.retEvento.chNFe = kChave;
  e.retEvento.tpEvento = "110110";
  e.retEvento.cStat = 135;
  e.retEvento.xMotivo = "Evento registrado e vinculado a NF-e";
  e.retEvento.nProt = "135260000000007";
  e.retEvento.dhRegEvento = DateTime::Encode(2026, 12, 15, 9, 30, 5);
  return e;
}

// A correction of 1000 characters, numbered words, every one on the page once and whole.
TEST(CartaCorrecao, LongestCorrectionIsPrintedWholeWithTheEventData) {
  std::string correcao;
  // Each word is "Correcao" plus a four-digit number plus a space, 13 characters. Seventy-seven
  // words give 1001 characters, numbered 1001 to 1077.
  for (int i = 1; correcao.size() + 12 <= 1000; ++i) correcao += "Correcao" + std::to_string(1000 + i) + " ";
  // Cuts the trailing space, leaving exactly 1000 characters with no filler added.
  correcao.resize(1000, 'x');
  ASSERT_EQ(correcao.size(), 1000u);
  TCartaCorrecaoOpcoes opcoes;
  opcoes.NomeEmitente = "LOJA DEMONSTRACAO LTDA";
  const std::string pdf = test::ArquivoTemporario("cce.pdf");
  GerarPDFCartaCorrecao(Carta(correcao), opcoes, pdf);
  const std::string texto = test::TextoPDF(pdf);
  // The extracted text holds a single form feed, so the longest correction still fits on one page.
  EXPECT_EQ(test::Ocorrencias(texto, "\f"), 1) << "one page";
  for (const char* fixo : {"CARTA DE CORREÇÃO ELETRÔNICA", "LOJA DEMONSTRACAO LTDA", "11.222.333/0001-81",
                           "135260000000007", "15/12/2026 09:30:00", "15/12/2026 09:30:05", "000.000.413",
                           "135 - Evento registrado e vinculado a NF-e", "paragrafo 1o-A"})
    EXPECT_NE(texto.find(fixo), std::string::npos) << fixo << "\n" << texto;
  EXPECT_NE(texto.find(FormatAccessKey(kChave)), std::string::npos) << texto;
  // Steps through each 12-character word at offsets 0, 13 and so on up to 988. Each word appearing
  // exactly once proves that none was split across lines, dropped or repeated.
  for (std::size_t i = 0; i + 12 <= correcao.size(); i += 13)
    EXPECT_EQ(test::Ocorrencias(texto, correcao.substr(i, 12)), 1) << correcao.substr(i, 12);
  // A production event carries no homologation mark.
  EXPECT_EQ(texto.find("SEM VALOR FISCAL"), std::string::npos);
}

TEST(CartaCorrecao, HomologationNameAndRefusedEvents) {
  TProcEventoNFeItem e = Carta("Endereço do destinatário: Rua das Flores, 100");
  e.tpAmb = taHomologacao;
  const std::string pdf = test::ArquivoTemporario("cce-homologacao.pdf");
  GerarPDFCartaCorrecao(e, {}, pdf);
  const std::string texto = test::TextoPDF(pdf);
  EXPECT_NE(texto.find("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Endereço do destinatário: Rua das Flores, 100"), std::string::npos) << texto;
  // The name is the key, the event type, a two-digit sequence (3 gives "03") and "-cce.pdf" under
  // the given folder.
  EXPECT_EQ(NomeArquivoPDFCartaCorrecao("/tmp/pdf", e), "/tmp/pdf/" + kChave + "-110110-03-cce.pdf");

  TProcEventoNFeItem cancelamento = e;
  // A different event type is refused even though every other field is a valid correction letter.
  cancelamento.tpEvento = "110111";
  EXPECT_THROW(GerarPDFCartaCorrecao(cancelamento, {}, pdf + ".2"), EOrvikNFeException);
  TProcEventoNFeItem semChave = e;
  // A key far shorter than 44 characters is also refused.
  semChave.chNFe = "3526";
  EXPECT_THROW(GerarPDFCartaCorrecao(semChave, {}, pdf + ".3"), EOrvikNFeException);
}

}  // namespace
}  // namespace orvik
