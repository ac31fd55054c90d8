// The invoice DANFE template ("DANFeRetrato.fr3"): page, fonts and blocks with their
// fields and item columns, read from the project's own line-based format. The format
// is described at the top of src/danfe/DANFeRetrato.fr3. Used by danfe_retrato.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

enum class TAlinhamento { Esquerda, Centro, Direita };

// What a field draws inside its rectangle.
enum class TTipoCampoModelo {
  Texto,         // label and content
  Logo,          // the logo file of the settings
  CodigoBarras,  // CODE-128 of the content (the access key)
  Duplicatas,    // the instalments of the billing group
  Tracejado,     // a dashed cut line across the middle of the rectangle
};

// One field; coordinates in millimetres relative to the block body.
struct TCampoModelo {
  double X = 0, Y = 0, Largura = 0, Altura = 0;
  std::string Rotulo;    // placeholders allowed, as in the content
  std::string Conteudo;  // text with {Name} or {Name:format} placeholders
  TTipoCampoModelo Tipo = TTipoCampoModelo::Texto;
  TAlinhamento Alinhamento = TAlinhamento::Esquerda;
  double Fonte = 0;  // points; 0 = the page's value font
  bool Negrito = false;
  bool Borda = true;
  bool Meio = false;  // content centred vertically
};

// One column of the product table; Largura 0 takes the remaining width.
struct TColunaModelo {
  double Largura = 0;
  std::string Rotulo;
  std::string Conteudo;  // item placeholders
  TAlinhamento Alinhamento = TAlinhamento::Esquerda;
  bool Detalhe = false;  // infAdProd is printed under the item in this column
  bool Desconto = false;  // shown only when the item discounts are printed (ImprimeDescAcrescItem)
};

enum class TPaginasBloco { Primeira, Todas };

struct TBlocoModelo {
  std::string Nome;
  std::string Titulo;  // block title above the body; empty: no title line
  double Topo = 0, Altura = 0;  // body height, millimetres from the top margin
  double Esquerda = 0, Largura = 0;  // Largura 0 = up to the right margin
  TPaginasBloco Paginas = TPaginasBloco::Primeira;
  std::string Condicao;  // a document name: the block is left out when its value is empty or zero
  bool Itens = false;    // the product table
  bool Canhoto = false;  // the receipt stub: at the top or the bottom of the first sheet (PosCanhoto)
  double TopoContinuacao = 0, AlturaContinuacao = 0;  // product table on further sheets
  std::vector<TCampoModelo> Campos;
  std::vector<TColunaModelo> Colunas;
};

struct TModeloDANFe {
  std::string Nome;  // file name or "(texto)"
  double LarguraPagina = 210, AlturaPagina = 297;  // millimetres
  double MargemSuperior = 8, MargemInferior = 8, MargemEsquerda = 6, MargemDireita = 5.1;
  std::string Fonte = "DejaVu Sans";
  double FonteTitulo = 6, FonteRotulo = 6, FonteColunas = 5, FonteValor = 8, FonteItens = 6.5;
  double AlturaTitulo = 3;  // millimetres taken by a block title
  double DeslocamentoContinuacao = 0;  // vertical shift of every-sheet blocks on further sheets
  std::vector<TBlocoModelo> Blocos;

  const TBlocoModelo* Itens() const;
};

// The template named by the DANFE's FastFile setting:
//  - empty: "Caminho do arquivo de impressão do DANFE não assinalado.";
//  - ending in ".fr3" (any case): the file, which must exist and be readable, else
//    "Caminho do arquivo de impressão do DANFE "<name>" inválido.";
//  - any other text is the template content itself.
// A malformed template raises EOrvikNFeException naming the line.
TModeloDANFe CarregarModeloDANFe(const std::string& fastFile);

// Parses template text; nome appears in error messages.
TModeloDANFe LerModeloDANFe(std::string_view texto, const std::string& nome);

}  // namespace orvik
