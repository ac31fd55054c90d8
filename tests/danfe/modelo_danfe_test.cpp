// Tests of the DANFE template reader: the FastFile rules with their messages, the
// shipped template and the errors of malformed templates.
#include "danfe/modelo_danfe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "danfe_fixtures.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Returns the text of the EOrvikNFeException that CarregarModeloDANFe throws for the argument, or
// the marker "(sem erro)" when loading succeeds. This lets each rule be checked with one string
// comparison. Any other exception type is not caught here and fails the test.
std::string Mensagem(const std::string& fastFile) {
  try {
    CarregarModeloDANFe(fastFile);
  } catch (const EOrvikNFeException& e) {
    return e.what();
  }
  return "(sem erro)";
}

// The smallest inline template loaded here: a page width of 100 and one items block holding
// exactly one column. The test below checks both values back.
const char* kMinimo =
    "[pagina]\nlargura = 100\n[bloco itens]\ntopo = 10\naltura = 50\nitens = sim\n"
    "coluna = * | DESCRIÇÃO | {Prod.xProd}\n";

// The argument is sorted three ways. Empty or blank text gives the "não assinalado" message. A
// path to nothing, or to a directory, gives the "inválido" message. Any other text is parsed as
// the template itself.
TEST(ModeloDANFe, FastFileRulesAndMessages) {
  EXPECT_EQ(Mensagem(""), "Caminho do arquivo de impressão do DANFE não assinalado.");
  // Text of spaces only counts as empty and gets the same message as "".
  EXPECT_EQ(Mensagem("   "), "Caminho do arquivo de impressão do DANFE não assinalado.");
  EXPECT_EQ(Mensagem("/nao/existe/DANFeRetrato.fr3"),
            "Caminho do arquivo de impressão do DANFE \"/nao/existe/DANFeRetrato.fr3\" inválido.");
  // A directory is not a template; the extension is compared in upper case.
  const std::string dir = test::ArquivoTemporario("pasta.FR3");
  // The directory carries an upper-case .FR3 extension, so it is taken as a path. It is still
  // refused because it is not a regular file.
  std::filesystem::create_directories(dir);
  EXPECT_EQ(Mensagem(dir), "Caminho do arquivo de impressão do DANFE \"" + dir + "\" inválido.");
  // Any other text is the template itself.
  const TModeloDANFe inline_ = CarregarModeloDANFe(kMinimo);
  EXPECT_EQ(inline_.LarguraPagina, 100);
  ASSERT_NE(inline_.Itens(), nullptr);
  EXPECT_EQ(inline_.Itens()->Colunas.size(), 1u);
}

// The bounds are minimums, so rows and titled blocks can be added to the shipped template without
// breaking the test.
TEST(ModeloDANFe, ShippedTemplateLoads) {
  const TModeloDANFe m = CarregarModeloDANFe(test::ModeloPadrao());
  EXPECT_EQ(m.LarguraPagina, 210);
  ASSERT_NE(m.Itens(), nullptr);
  EXPECT_GE(m.Itens()->Colunas.size(), 12u);
  int titulos = 0;
  // Counts the blocks whose Titulo is non-empty.
  for (const TBlocoModelo& b : m.Blocos) titulos += b.Titulo.empty() ? 0 : 1;
  EXPECT_GE(titulos, 7);
}

TEST(ModeloDANFe, MalformedTemplatesNameTheLine) {
  struct Caso {
    std::string texto;
    std::string trecho;
  };
  const std::string itens = "[bloco itens]\ntopo = 0\naltura = 10\nitens = sim\n";
  for (const Caso& c : {
           Caso{"[pagina]\nlargura = abc\n", "linha 2: número inválido \"abc\""},
           Caso{"[capa]\n", "linha 1: seção desconhecida \"capa\""},
           Caso{"largura = 10\n", "linha 1: chave \"largura\" fora de uma seção"},
           Caso{itens + "campo = 0 | 0 | 10 | 5 | X | {Emit.xNomeErrado}\n", "linha 5: campo desconhecido \"Emit.xNomeErrado\""},
           Caso{itens + "campo = 0 | 0 | 10 | 5 | X | {Emit.xNome:moeda}\n", "linha 5: formato desconhecido \"moeda\""},
           Caso{itens + "campo = 0 | 0 | 10 | 5 | X | {Prod.xProd}\n", "linha 5: campo desconhecido \"Prod.xProd\""},
           Caso{itens + "campo = 0 | 0 | 10 | 5 | X\n", "linha 5: campo com 5 partes"},
           Caso{itens + "coluna = 10 | X | {Prod.xProd} | piscando\n", "linha 5: opção desconhecida \"piscando\""},
           Caso{itens + "campo = 0 | 0 | 10 | 5 | X | {Emit.xNome\n", "linha 5: chave \"{\" sem \"}\""},
           Caso{"[bloco topo]\naltura = 5\n", "falta o bloco de itens"},
           Caso{itens + "[bloco vazio]\ntopo = 1\n", "bloco \"vazio\" sem altura"},
       }) {
    // ADD_FAILURE rather than FAIL, so one case that parses keeps the loop running for the others.
    try {
      LerModeloDANFe(c.texto, "teste.fr3");
      ADD_FAILURE() << "sem erro: " << c.texto;
    } catch (const EOrvikNFeException& e) {
      const std::string msg = e.what();
      // rfind with start 0 returns 0 only when the message begins with the prefix.
      EXPECT_EQ(msg.rfind("Modelo do DANFE \"teste.fr3\" inválido", 0), 0u) << msg;
      EXPECT_NE(msg.find(c.trecho), std::string::npos) << msg;
    }
  }
}

}  // namespace
}  // namespace orvik
