// Tests of the invoice DANFE: the PDF text of authorised documents (key, totals, items,
// protocol, sheets, homologation), the template's effect, the barcode symbol and a
// PDF that a full disk cuts short.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "danfe/campos_danfe.h"
#include "danfe/danfe_retrato.h"
#include "danfe/desenho.h"
#include "danfe/modelo_danfe.h"
#include "danfe_fixtures.h"
#include "nfe_fixtures.h"
#include "fiscal/access_key.h"
#include "model/errors.h"

namespace orvik {
namespace {

using test::ArquivoTemporario;
using test::DocumentoAutorizado;
using test::Leiaute400;
using test::Ocorrencias;
using test::TextoPDF;

// Writes the DANFE of the document to a fresh temporary PDF and returns that file's pdftotext
// text. The default argument is evaluated on each call, so the shipped template is loaded again
// every time. An empty result means the PDF could not be read.
std::string Gerar(const TNFe& nfe, const std::string& nome, const TDANFeOpcoes& opcoes = {},
                  const TModeloDANFe& modelo = CarregarModeloDANFe(test::ModeloPadrao())) {
  const std::string pdf = ArquivoTemporario(nome);
  GerarPDFDANFe(nfe, opcoes, modelo, pdf);
  return TextoPDF(pdf);
}

TEST(DANFeRetrato, ShowsTheAuthorisedDocument) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 3, false);
  test::NFeBuilder(nfe).ComTransporte().ComCobranca();
  nfe.Total.ICMSTot.vTotTrib = Currency(12.34);
  nfe.InfAdic.infCpl = "PEDIDO 998 - ENTREGA EM HORARIO COMERCIAL";
  nfe.Det.Items(1).infAdProd = "LOTE 77 VALIDADE 12/2017";
  const std::string texto = Gerar(nfe, "completa.pdf");
  // An empty text means the PDF was not readable, and every later find would then fail too, so the
  // test stops here.
  ASSERT_FALSE(texto.empty());

  // The key is formatted from infNFe.ID without its first three characters.
  EXPECT_NE(texto.find(FormatAccessKey(nfe.infNFe.ID.substr(3))), std::string::npos) << texto;
  for (const char* esperado :
       {"DANFE", "DOCUMENTO AUXILIAR DA", "FOLHA 1/1", "Nº 000.004.321", "SÉRIE 001", "CHAVE DE ACESSO",
        "135160000123456 10/05/2016 10:31:05", "VENDA DE MERCADORIA", "EMPRESA EMITENTE DE TESTE LTDA",
        "11.222.333/0001-81", "CLIENTE DESTINATARIO LTDA", "11.444.777/0001-61", "10/05/2016",
        "RUA DO OUVIDOR, 50", "20040-030", "(21) 2222-3333", "PRODUTO DE TESTE 1", "PRODUTO DE TESTE 2",
        "PRODUTO DE TESTE 3", "LOTE 77 VALIDADE 12/2017", "PEDIDO 998", "60,75", "10,95", "12,34",
        "1 - DEST/REM", "TRANSPORTES CURITIBA LTDA", "ABC1234", "61.186.680/0001-74", "37,500", "39,750",
        "Nº 4321-1", "Venc. 10/06/2016", "Nº 4321-3", "Valor 100,00", "RECEBEMOS DE EMPRESA EMITENTE DE TESTE LTDA"}) {
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
  }
  // A production document, with the last argument of DocumentoAutorizado false, carries no
  // homologation mark.
  EXPECT_EQ(texto.find("SEM VALOR FISCAL"), std::string::npos);
  // No ISSQN totals were set, so the service block must stay out.
  EXPECT_EQ(texto.find("CÁLCULO DO ISSQN"), std::string::npos);
}

// A 4.00 document gets the row of FCP and reform totals under the taxes; a 3.10
// document has no such row and its product table keeps the room.
TEST(DANFeRetrato, Layout400ShowsFcpAndReformTotals) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 2, false);
  Leiaute400(nfe);
  const std::string texto = Gerar(nfe, "leiaute400.pdf");
  for (const char* esperado :
       {"VALOR DO FCP", "VALOR DO FCP ST", "V. FCP ST RETIDO", "BASE CÁLC. IBS/CBS", "VALOR DO IBS", "VALOR DA CBS",
        "VALOR DO IS", "1,11", "2,22", "3,33", "123,45", "0,12", "5,55", "CÁLCULO DO IMPOSTO",
        "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "PRODUTO DE TESTE 2"})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;

  TNFe antiga;
  DocumentoAutorizado(antiga, false, 2, false);
  const std::string texto310 = Gerar(antiga, "leiaute310.pdf");
  // The 3.10 document was never passed through Leiaute400, so neither the reform column nor the
  // FCP column may appear.
  EXPECT_EQ(texto310.find("BASE CÁLC. IBS/CBS"), std::string::npos) << texto310;
  EXPECT_EQ(texto310.find("VALOR DO FCP"), std::string::npos);

  // The row takes its height from the product table of the first sheet only.
  const TModeloDANFe modelo = CarregarModeloDANFe(test::ModeloPadrao());
  // Finds how many items fit on one sheet. Each pass tries cabem310 + 1 items and stops at the
  // first count that needs two sheets. If 30 items fit, the pass with cabem310 = 30 tries 31,
  // breaks, and leaves 30. The loop has no upper bound, so it ends only once some count overflows
  // the sheet.
  int cabem310 = 1;
  for (;; ++cabem310) {
    TNFe n;
    DocumentoAutorizado(n, false, cabem310 + 1, false);
    if (ContarFolhasDANFe(n, {}, modelo) > 1) break;
  }
  int cabem400 = 1;
  for (;; ++cabem400) {
    TNFe n;
    DocumentoAutorizado(n, false, cabem400 + 1, false);
    Leiaute400(n);
    if (ContarFolhasDANFe(n, {}, modelo) > 1) break;
  }
  // The extra row of the 4.00 layout takes room from the first sheet's product table, so fewer
  // items fit. The second check limits the loss to at most three items.
  EXPECT_LT(cabem400, cabem310);
  EXPECT_GE(cabem400, cabem310 - 3);
}

TEST(DANFeRetrato, AlphanumericCnpjAndKey) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  // The alphanumeric issuer replaces the original one and the key is rebuilt around it, so the key
  // itself carries letters.
  Leiaute400(nfe, "12ABC34501DE35");
  const std::string texto = Gerar(nfe, "alfanumerico.pdf");
  EXPECT_NE(texto.find("12.ABC.345/01DE-35"), std::string::npos) << texto;
  EXPECT_NE(texto.find(FormatAccessKey(nfe.infNFe.ID)), std::string::npos) << texto;
  // The file name is the folder, the ID without its first three characters, and "-nfe.pdf".
  EXPECT_EQ(NomeArquivoPDFDANFe("/tmp/pdf", nfe), "/tmp/pdf/" + nfe.infNFe.ID.substr(3) + "-nfe.pdf");
}

TEST(DANFeRetrato, HomologationAndCancellationAreMarked) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, true);
  TDANFeOpcoes opcoes;
  opcoes.NFeCancelada = true;
  const std::string texto = Gerar(nfe, "homologacao.pdf", opcoes);
  EXPECT_NE(texto.find("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), std::string::npos) << texto;
  // Only the presence of the mark is required; the number of times it appears is not fixed.
  EXPECT_GE(Ocorrencias(texto, "SEM VALOR FISCAL"), 1);
}

TEST(DANFeRetrato, ManyItemsRunOverSheetsWithEveryItemOnce) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 70, false);
  // Sheets are counted first so that the expected "FOLHA i/n" labels can be built from the same
  // total.
  const int folhas = ContarFolhasDANFe(nfe, {}, CarregarModeloDANFe(test::ModeloPadrao()));
  ASSERT_GE(folhas, 2);
  const std::string texto = Gerar(nfe, "muitos.pdf");
  const std::string total = std::to_string(folhas);
  EXPECT_NE(texto.find("FOLHA 1/" + total), std::string::npos) << texto;
  EXPECT_NE(texto.find("FOLHA " + total + "/" + total), std::string::npos);
  // Every sheet repeats the header blocks; the recipient is on the first only.
  EXPECT_EQ(Ocorrencias(texto, "CHAVE DE ACESSO"), folhas);
  EXPECT_EQ(Ocorrencias(texto, "DESTINATÁRIO / REMETENTE"), 1);
  for (int i = 1; i <= 70; ++i) {
    // The trailing space keeps "PRODUTO DE TESTE 1" from also matching items 10 to 19. Each item
    // must appear exactly once across all sheets, neither lost nor repeated at a sheet break.
    EXPECT_EQ(Ocorrencias(texto, "PRODUTO DE TESTE " + std::to_string(i) + " "), 1) << "item " << i;
  }
}

TEST(DANFeRetrato, ServiceTotalsShowTheIssqnBlock) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  nfe.Emit.IM = "1234567";
  nfe.Total.ISSQNtot.vServ = Currency(150.0);
  nfe.Total.ISSQNtot.vBC = Currency(150.0);
  nfe.Total.ISSQNtot.vISS = Currency(7.5);
  const std::string texto = Gerar(nfe, "issqn.pdf");
  EXPECT_NE(texto.find("CÁLCULO DO ISSQN"), std::string::npos) << texto;
  EXPECT_NE(texto.find("1234567"), std::string::npos);
  // The ISS of 7.5 must be shown with two decimal places and a comma, as "7,50".
  EXPECT_NE(texto.find("7,50"), std::string::npos);
}

TEST(DANFeRetrato, TemplateDecidesTitlesAndFields) {
  std::ifstream arquivo(test::ModeloPadrao());
  std::stringstream conteudo;
  conteudo << arquivo.rdbuf();
  std::string texto = conteudo.str();
  const auto pos = texto.find("titulo = DESTINATÁRIO / REMETENTE");
  ASSERT_NE(pos, std::string::npos);
  // Only the first occurrence of the title line in the template text is replaced.
  texto.replace(pos, std::string("titulo = DESTINATÁRIO / REMETENTE").size(), "titulo = CLIENTE DA NOTA");
  const std::string arquivoModelo = ArquivoTemporario("alterado.fr3");
  std::ofstream(arquivoModelo) << texto;

  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  const std::string pdf = Gerar(nfe, "alterado.pdf", {}, CarregarModeloDANFe(arquivoModelo));
  EXPECT_NE(pdf.find("CLIENTE DA NOTA"), std::string::npos) << pdf;
  // The old title vanishes along with the change to the template, so the block title is read from
  // the template rather than fixed in the drawing code.
  EXPECT_EQ(pdf.find("DESTINATÁRIO / REMETENTE"), std::string::npos);
}

// Images in a PDF as pdfimages -list counts them.
int Imagens(const std::string& pdf) {
  struct Fechar { void operator()(FILE* f) const { pclose(f); } };
  // The path is wrapped in single quotes for the shell. The stderr output of pdfimages is
  // discarded, so a failing command simply yields no lines.
  std::unique_ptr<FILE, Fechar> p(popen(("pdfimages -list '" + pdf + "' 2>/dev/null").c_str(), "r"));
  int linhas = 0;
  char linha[512];
  while (p && std::fgets(linha, sizeof linha, p.get()) != nullptr) ++linhas;
  // With no output at all, whether popen failed or pdfimages is absent, the result is -2, not 0.
  return linhas - 2;  // two header lines
}

TEST(DANFeRetrato, LogoIsDrawnWhenReadableAndSkippedOtherwise) {
  const std::string logo = ArquivoTemporario("logo.png");
  {
    // A 40×20 image painted in one solid colour is enough for pdfimages to count one embedded
    // image.
    CairoSurfacePtr imagem(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20));
    CairoPtr cr(cairo_create(imagem.get()));
    cairo_set_source_rgb(cr.get(), 0.2, 0.4, 0.8);
    cairo_paint(cr.get());
    ASSERT_EQ(cairo_surface_write_to_png(imagem.get(), logo.c_str()), CAIRO_STATUS_SUCCESS);
  }
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  const TModeloDANFe modelo = CarregarModeloDANFe(test::ModeloPadrao());
  TDANFeOpcoes opcoes;
  opcoes.Logo = logo;
  const std::string comLogo = ArquivoTemporario("com_logo.pdf");
  GerarPDFDANFe(nfe, opcoes, modelo, comLogo);
  EXPECT_EQ(Imagens(comLogo), 1);
  // A logo path that does not exist is skipped silently: the PDF is still produced, just without
  // the image.
  opcoes.Logo = ArquivoTemporario("nao_existe.png");
  const std::string semLogo = ArquivoTemporario("sem_logo.pdf");
  GerarPDFDANFe(nfe, opcoes, modelo, semLogo);
  EXPECT_EQ(Imagens(semLogo), 0);
}

TEST(DANFeRetrato, DocumentWithoutKeyOrUnwritableFileIsRefused) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  const TModeloDANFe modelo = CarregarModeloDANFe(test::ModeloPadrao());
  // The generator must report a file it cannot create in an invalid directory by throwing, not by
  // returning quietly.
  EXPECT_THROW(GerarPDFDANFe(nfe, {}, modelo, "/nonexistent-dir/x.pdf"), EOrvikNFeException);
  nfe.infNFe.ID.clear();
  // Both fields that can hold the access key are cleared before generation is attempted.
  nfe.procNFe.chNFe.clear();
  EXPECT_THROW(GerarPDFDANFe(nfe, {}, modelo, ArquivoTemporario("semchave.pdf")), EOrvikNFeException);
}

// A small tmpfs of its own, unmounted at the end.
class TDiscoPequeno {
 public:
  // Mounting needs root. A failure is only recorded, with the strerror text, so the test can skip
  // instead of throwing.
  TDiscoPequeno(const std::string& pasta, const std::string& tamanho) : pasta_(pasta) {
    std::filesystem::create_directories(pasta_);
    montado_ = ::mount("tmpfs", pasta_.c_str(), "tmpfs", 0, ("size=" + tamanho).c_str()) == 0;
    if (!montado_) erro_ = std::strerror(errno);
  }
  ~TDiscoPequeno() {
    // A lazy detach (MNT_DETACH) lets the unmount succeed even while a file on the tmpfs is still
    // open.
    if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
  }
  bool Montado() const { return montado_; }
  const std::string& Erro() const { return erro_; }

 private:
  std::string pasta_;
  bool montado_ = false;
  std::string erro_;
};

std::vector<std::string> Arquivos(const std::string& pasta) {
  std::vector<std::string> nomes;
  // The order of directory_iterator is unspecified. The callers compare against a single name, so
  // the order does not matter.
  for (const auto& e : std::filesystem::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
  return nomes;
}

// A PDF is reported written only when every byte reached the file: a full disk is an
// error with its reason, the previous file stays as it was and no part is left behind.
TEST(DANFeRetrato, FullDiskIsAnErrorAndLeavesNoCutPDF) {
  // The skip keeps machines without root from reporting a failure here.
  if (::geteuid() != 0) GTEST_SKIP() << "montar um tmpfs pequeno exige root; teste de disco cheio não executado";
  const std::string pasta = ArquivoTemporario("disco_cheio");
  // The 8 KiB disk holds the small previous file but is too small for a whole DANFE PDF.
  TDiscoPequeno disco(pasta, "8k");
  if (!disco.Montado()) GTEST_SKIP() << "tmpfs não pôde ser montado (" << disco.Erro() << "); teste não executado";

  TNFe nfe;
  DocumentoAutorizado(nfe, false, 3, false);
  const TModeloDANFe modelo = CarregarModeloDANFe(test::ModeloPadrao());
  const std::string pdf = pasta + "/danfe.pdf";
  const std::string anterior = "%PDF-1.4 versão anterior\n";
  // The previous content is written first so the test can check that a failed write leaves it
  // untouched.
  std::ofstream(pdf, std::ios::binary) << anterior;
  try {
    GerarPDFDANFe(nfe, {}, modelo, pdf);
    // Reaching this line means no exception was thrown although the disk could not hold the PDF.
    FAIL() << "PDF de " << std::filesystem::file_size(pdf) << " bytes gravado num disco de 8 KiB";
  } catch (const EOrvikNFeException& e) {
    // The message must name the path and give the reason "não há espaço no disco".
    EXPECT_EQ(std::string(e.what()), "Não foi possível gravar o PDF do DANFE \"" + pdf + "\": não há espaço no disco");
  }
  std::ifstream lido(pdf, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lido), {}), anterior);
  // Only the original file may remain, so no partial or temporary file is left in the folder.
  EXPECT_EQ(Arquivos(pasta), std::vector<std::string>{"danfe.pdf"});
}

// A PDF written whole replaces the previous one, owner-only, with nothing left beside it.
TEST(DANFeRetrato, PdfReplacesThePreviousFileWhole) {
  const std::string pasta = ArquivoTemporario("substituicao");
  std::filesystem::create_directories(pasta);
  const std::string pdf = pasta + "/danfe.pdf";
  // The previous file is created with the process's default mode, so a 0600 mode afterwards shows
  // the file was replaced.
  std::ofstream(pdf) << "anterior";
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  GerarPDFDANFe(nfe, {}, CarregarModeloDANFe(test::ModeloPadrao()), pdf);
  EXPECT_NE(TextoPDF(pdf).find("DANFE"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Arquivos(pasta), std::vector<std::string>{"danfe.pdf"});
}

TEST(DANFeRetrato, ExitTimeComesFromHSaiEntOrTheExitDate) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  nfe.Ide.dSaiEnt = DateTime::Encode(2016, 5, 11);
  // hSaiEnt holds only a time of day, encoded on the date 1899-12-30. The date shown comes from
  // dSaiEnt.
  nfe.Ide.hSaiEnt = DateTime::Encode(1899, 12, 30, 14, 15, 0);
  std::string texto = Gerar(nfe, "saida200.pdf");
  EXPECT_NE(texto.find("11/05/2016"), std::string::npos) << texto;
  EXPECT_NE(texto.find("14:15:00"), std::string::npos);
  // With hSaiEnt empty, the time of exit must be taken from the time part of dSaiEnt instead.
  nfe.Ide.hSaiEnt = DateTime();
  nfe.Ide.dSaiEnt = DateTime::Encode(2016, 5, 11, 16, 45, 30);
  texto = Gerar(nfe, "saida310.pdf");
  EXPECT_NE(texto.find("16:45:30"), std::string::npos) << texto;
}

TEST(DANFeRetrato, EveryTemplateNameEvaluatesOnAnEmptyDocument) {
  const TNFe vazio;
  TDetCollectionItem det;
  const TDANFeOpcoes opcoes;
  const TContextoDANFe ctx{vazio, opcoes, 1, 1};
  for (const std::string& nome : NomesDocumento()) {
    std::string erro;
    EXPECT_TRUE(ValidarConteudo("{" + nome + "}", false, erro)) << nome << ": " << erro;
    // For names valid at document level, evaluation on an empty document only has to complete; the
    // result is not checked.
    AvaliarConteudo("{" + nome + "}", ctx);
  }
  for (const std::string& nome : NomesItem()) {
    std::string erro;
    EXPECT_TRUE(ValidarConteudo("{" + nome + "}", true, erro)) << nome << ": " << erro;
    // Item names must be refused where no item is in context.
    EXPECT_FALSE(ValidarConteudo("{" + nome + "}", false, erro)) << nome;
    AvaliarConteudo("{" + nome + "}", ctx, &det);
  }
  // On the empty document, the number mask formats zero as "000.000.000" and the total vNF as
  // "0,00".
  EXPECT_EQ(AvaliarConteudo("Nº {Ide.nNF:numero} / {Total.ICMSTot.vNF}", ctx), "Nº 000.000.000 / 0,00");
}

TEST(DANFeRetrato, PdfFileNameIsPathKeyAndSuffix) {
  TNFe nfe;
  DocumentoAutorizado(nfe, false, 1, false);
  const std::string chave = nfe.infNFe.ID.substr(3);
  EXPECT_EQ(NomeArquivoPDFDANFe("/tmp/pdf", nfe), "/tmp/pdf/" + chave + "-nfe.pdf");
  // A trailing slash on the folder must not produce a doubled separator.
  EXPECT_EQ(NomeArquivoPDFDANFe("/tmp/pdf/", nfe), "/tmp/pdf/" + chave + "-nfe.pdf");
}

TEST(DANFeRetrato, KeyBarcodeIsCode128SetC) {
  const std::string chave = "35160511222333000181550010000043211123456787";
  const TSimbolo s = SimboloCodigoBarras(chave);
  // Set C throughout: start, 22 digit pairs and check character of 11 modules, stop of 13.
  EXPECT_EQ(s.Modulos, 11 * 24 + 13);
  EXPECT_FALSE(s.Barras.empty());
  // Letters of an alphanumeric CNPJ: the symbol switches set for them and is longer.
  const TSimbolo alfa = SimboloCodigoBarras("35160512ABC34501DE35550010000043211123456781");
  // Switching code set for the letters adds symbols, so the alphanumeric key needs more modules.
  EXPECT_GT(alfa.Modulos, s.Modulos);
  EXPECT_FALSE(alfa.Barras.empty());
}

}  // namespace
}  // namespace orvik
