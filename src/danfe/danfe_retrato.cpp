// Renderer of the invoice DANFE: lays the template's blocks on each sheet, pages the
// product table, and writes the PDF.
#include "danfe/danfe_retrato.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "danfe/arquivo_pdf.h"
#include "danfe/campos_danfe.h"
#include "danfe/desenho.h"
#include "danfe/formatacao.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {
namespace {

constexpr double kFolgaH = 0.6;  // horizontal padding inside a box, mm
constexpr double kFolgaV = 0.4;

// Sheet range of the product table.
struct TFaixaItens {
  // Half-open range of item indexes. Inicio == Fim is a sheet with no items, which happens for a
  // document without items.
  int Inicio = 0, Fim = 0;  // [Inicio, Fim)
};

// Raises the same exception as the consumer renderer when the key is not 44 characters, quoting
// infNFe.ID.
std::string ChaveValida(const TNFe& nfe) {
  const std::string chave = ChaveDocumento(nfe);
  if (chave.size() != 44) {
    throw EOrvikNFeException("Chave de acesso inválida para o DANFE: \"" + nfe.infNFe.ID + "\".");
  }
  return chave;
}

class TRenderizadorDANFe {
 public:
  // m_ is the renderer's own copy of the template, so the margin overrides do not reach the
  // caller's template. itens_ and the keys of toposPrimeira_ point into this copy.
  TRenderizadorDANFe(const TNFe& nfe, const TDANFeOpcoes& opcoes, const TModeloDANFe& modelo, cairo_t* cr)
      : nfe_(nfe), op_(opcoes), m_(modelo), d_(cr, modelo.Fonte) {
    // A margin above 0 in the settings (centimetres) replaces the template's.
    if (op_.MargemSuperior > 0) m_.MargemSuperior = op_.MargemSuperior * 10;
    if (op_.MargemInferior > 0) m_.MargemInferior = op_.MargemInferior * 10;
    if (op_.MargemEsquerda > 0) m_.MargemEsquerda = op_.MargemEsquerda * 10;
    if (op_.MargemDireita > 0) m_.MargemDireita = op_.MargemDireita * 10;
    larguraUtil_ = m_.LarguraPagina - m_.MargemEsquerda - m_.MargemDireita;
    itens_ = m_.Itens();
    for (const TColunaModelo& c : itens_->Colunas) {
      // Columns marked as discount columns are kept only when per-item discounts and surcharges
      // are printed. The remaining columns share the width.
      if (!c.Desconto || op_.ImprimeDescAcrescItem) colunas_.push_back(c);
    }
    // Planned here because Paginar needs the enlarged first-sheet table height.
    PlanejarPrimeiraFolha();
  }

  std::vector<TFaixaItens> Paginar() {
    // Items are measured as sheet 1 of 1. TabelaItens lays out again any cell whose text changes
    // with the real sheet numbers, keeping the measured row height.
    TContextoDANFe ctx{nfe_, op_, 1, 1};
    const std::vector<double> larguras = LargurasColunas();
    const double cabecalho = AlturaCabecalho(larguras);
    // Rows get the table height less the column header. The first sheet's height includes the
    // space given up by left-out blocks.
    const double primeira = alturaItensPrimeira_ - cabecalho;
    const double demais =
        (itens_->AlturaContinuacao > 0 ? itens_->AlturaContinuacao : itens_->Altura) - cabecalho;
    std::vector<TFaixaItens> folhas(1);
    double usado = 0;
    itensMedidos_.clear();
    for (int i = 0; i < nfe_.Det.Count(); ++i) {
      itensMedidos_.push_back(MedirItem(nfe_.Det.Items(i), larguras, ctx));
      const double h = itensMedidos_.back().Altura;
      const double capacidade = folhas.size() == 1 ? primeira : demais;
      // A new sheet starts only when the current one already holds an item, so a single item
      // taller than the capacity still gets a sheet. For example, with capacity 100 and items of
      // 60 and 50, the second item exceeds 100 and opens sheet {1, 1}.
      if (usado + h > capacidade && folhas.back().Fim > folhas.back().Inicio) {
        folhas.push_back({i, i});
        usado = 0;
      }
      folhas.back().Fim = i + 1;
      usado += h;
    }
    // Always at least one sheet, even for a document with no items.
    return folhas;
  }

  void Folha(int folha, int folhas, const TFaixaItens& faixa) {
    const TContextoDANFe ctx{nfe_, op_, folha, folhas};
    const bool primeira = folha == 1;
    const double desloc = primeira ? 0 : m_.DeslocamentoContinuacao;
    for (const TBlocoModelo& b : m_.Blocos) {
      // The product table is drawn after the other blocks, at its own place.
      if (b.Itens) continue;
      if (primeira) {
        // The first sheet draws only the blocks planned in toposPrimeira_, at their moved tops.
        // Left-out blocks have no entry.
        const auto topo = toposPrimeira_.find(&b);
        if (topo != toposPrimeira_.end()) Bloco(b, topo->second, ctx);
        continue;
      }
      // Later sheets repeat only blocks marked for every sheet, at the template's top plus the
      // continuation shift.
      if (b.Paginas != TPaginasBloco::Todas || Omitido(b, ctx)) continue;
      Bloco(b, b.Topo + desloc, ctx);
    }
    if (primeira) {
      TabelaItens(toposPrimeira_.at(itens_), alturaItensPrimeira_, faixa, ctx);
    } else {
      // A template with its own continuation height also gives the table its own top; otherwise
      // the first-sheet table is shifted like the other blocks.
      const double topo = itens_->AlturaContinuacao > 0 ? itens_->TopoContinuacao : itens_->Topo + desloc;
      const double altura = itens_->AlturaContinuacao > 0 ? itens_->AlturaContinuacao : itens_->Altura;
      TabelaItens(topo, altura, faixa, ctx);
    }
    // Drawn last so the marks lie over the content.
    MarcasDagua();
  }

 private:
  // Template coordinates are relative to the margins; X and Y turn them into sheet millimetres.
  double X(double x) const { return m_.MargemEsquerda + x; }
  double Y(double y) const { return m_.MargemSuperior + y; }
  double Titulo(const TBlocoModelo& b) const { return b.Titulo.empty() ? 0 : m_.AlturaTitulo; }
  double AlturaTotal(const TBlocoModelo& b) const { return Titulo(b) + b.Altura; }
  // A block without a width reaches the right edge of the usable width.
  double LarguraBloco(const TBlocoModelo& b) const { return b.Largura > 0 ? b.Largura : larguraUtil_ - b.Esquerda; }
  bool Omitido(const TBlocoModelo& b, const TContextoDANFe& ctx) const {
    // A block is left out only when it has a condition and ValorVazio finds it empty; a block
    // without a condition is always printed.
    return !b.Condicao.empty() && ValorVazio(b.Condicao, ctx);
  }
  bool CanhotoNoRodape(const TBlocoModelo& b) const { return b.Canhoto && op_.CanhotoRodape; }

  // Where the blocks of the first sheet stand. A left-out block gives its height to
  // the product table: above the table, what lies below it moves up; below the table,
  // what lies between moves down. A receipt stub at the bottom takes the last lines
  // of the sheet and everything below its place moves up by its height.
  void PlanejarPrimeiraFolha() {
    const TContextoDANFe ctx{nfe_, op_, 1, 1};
    std::vector<const TBlocoModelo*> omitidos;
    const TBlocoModelo* canhoto = nullptr;
    for (const TBlocoModelo& b : m_.Blocos) {
      if (b.Itens) continue;
      if (Omitido(b, ctx)) omitidos.push_back(&b);
      else if (CanhotoNoRodape(b)) canhoto = &b;
    }
    alturaItensPrimeira_ = itens_->Altura;
    // Each left-out block gives its full height, title included, to the table.
    for (const TBlocoModelo* r : omitidos) alturaItensPrimeira_ += AlturaTotal(*r);
    for (const TBlocoModelo& b : m_.Blocos) {
      if (!b.Itens && Omitido(b, ctx)) continue;
      double topo = b.Topo;
      for (const TBlocoModelo* r : omitidos) {
        // Example: the table's top is 100 and its height 60, and a left-out block at 40 has a
        // total of 20. A block at 70 moves to 50 and the table itself moves to 80 with height 80,
        // so it still ends at 160.
        if (b.Topo <= itens_->Topo && r->Topo < b.Topo) topo -= AlturaTotal(*r);
        if (b.Topo > itens_->Topo && r->Topo > b.Topo) topo += AlturaTotal(*r);
      }
      // Blocks below the stub's template place move up by its height, closing the gap it leaves.
      if (canhoto != nullptr && &b != canhoto && b.Topo > canhoto->Topo) topo -= AlturaTotal(*canhoto);
      toposPrimeira_[&b] = topo;
    }
    if (canhoto != nullptr) {
      // The stub's bottom meets the usable bottom. With a 297 mm page, 5 mm margins and a stub of
      // 20 mm, its top is 267.
      toposPrimeira_[canhoto] = m_.AlturaPagina - m_.MargemSuperior - m_.MargemInferior - AlturaTotal(*canhoto);
    }
  }

  void TituloBloco(const TBlocoModelo& b, double topo) {
    if (b.Titulo.empty() || op_.FormularioContinuo) return;
    // The title sits 0.3 mm into the title band and is cut to the band's height.
    d_.Texto(X(b.Esquerda), Y(topo) + 0.3, LarguraBloco(b), b.Titulo, {m_.FonteTitulo, true, TAlinhamento::Esquerda},
             m_.AlturaTitulo);
  }

  void Bloco(const TBlocoModelo& b, double topo, const TContextoDANFe& ctx) {
    TituloBloco(b, topo);
    const double by = topo + Titulo(b);
    // A stub at the bottom has its cut line above it.
    double corte = 0;
    if (CanhotoNoRodape(b)) {
      for (const TCampoModelo& c : b.Campos) {
        // The cut height is the sum of the dashed fields' heights, which the other fields move
        // down by.
        if (c.Tipo == TTipoCampoModelo::Tracejado) corte += c.Altura;
      }
    }
    for (const TCampoModelo& c : b.Campos) {
      double y = c.Y;
      // In a footer stub the dashed fields are mirrored to the bottom and the rest move down. With
      // a block height of 30 and a dashed field at 0 of height 2, the line goes to 28 and a text
      // at 3 goes to 5.
      if (CanhotoNoRodape(b)) y = c.Tipo == TTipoCampoModelo::Tracejado ? b.Altura - c.Y - c.Altura : c.Y + corte;
      Campo(c, X(b.Esquerda + c.X), Y(by + y), ctx);
    }
  }

  void Campo(const TCampoModelo& c, double x, double y, const TContextoDANFe& ctx) {
    // A pre-printed form has its lines, labels, logo and fixed texts already.
    const bool formulario = op_.FormularioContinuo;
    if (c.Tipo == TTipoCampoModelo::Tracejado) {
      // A dashed field is a line across its middle; a pre-printed form has it already.
      if (!formulario) d_.Linha(x, y + c.Altura / 2, x + c.Largura, y + c.Altura / 2, 0.2, true);
      return;
    }
    if (c.Borda && !formulario) d_.Retangulo(x, y, c.Largura, c.Altura);
    switch (c.Tipo) {
      case TTipoCampoModelo::Logo:
        // The logo is inset 0.5 mm inside its box.
        if (!formulario) d_.Imagem(op_.Logo, x + 0.5, y + 0.5, c.Largura - 1, c.Altura - 1);
        return;
      case TTipoCampoModelo::CodigoBarras:
        CodigoBarras(AvaliarConteudo(c.Conteudo, ctx), x, y, c.Largura, c.Altura);
        return;
      case TTipoCampoModelo::Duplicatas:
        Duplicatas(x, y, c.Largura, c.Altura);
        return;
      case TTipoCampoModelo::Texto:
      case TTipoCampoModelo::Tracejado:
        break;
    }
    const double largura = c.Largura - 2 * kFolgaH;
    double yc = y + kFolgaV;
    if (!c.Rotulo.empty()) {
      const std::string rotulo = AvaliarConteudo(c.Rotulo, ctx);
      const TFonteTexto fonteRotulo{m_.FonteRotulo, false, TAlinhamento::Esquerda};
      // On a form the label is measured, not drawn, so the value lands where the form expects it.
      yc += formulario ? d_.Medir(largura, rotulo, fonteRotulo)
                       : d_.Texto(x + kFolgaH, yc, largura, rotulo, fonteRotulo, c.Altura - 2 * kFolgaV);
    }
    // On a form, content without a '{' is fixed text that the form already carries.
    if (formulario && c.Conteudo.find('{') == std::string::npos) return;
    std::string conteudo = AvaliarConteudo(c.Conteudo, ctx);
    // Trailing spaces and newlines are dropped. An all-blank content becomes empty, since npos + 1
    // wraps to 0.
    conteudo.erase(conteudo.find_last_not_of(" \n") + 1);
    const double disponivel = y + c.Altura - kFolgaV - yc;
    // Nothing is drawn when the label has used the whole box.
    if (disponivel <= 0) return;
    // Fields without a size of their own take the settings' size; a content that
    // does not fit is set smaller (down to 6 points) before it is cut.
    const double pontos =
        c.Fonte > 0 ? c.Fonte : (op_.TamanhoFonteDemaisCampos > 0 ? op_.TamanhoFonteDemaisCampos : m_.FonteValor);
    TFonteTexto fonte{pontos, c.Negrito, c.Alinhamento};
    // The floor is 6 points, or the starting size when that is already smaller.
    const double minimo = std::min(pontos, 6.0);
    PangoLayoutPtr medido = d_.Preparar(largura, conteudo, fonte);
    double altura = TDesenho::Altura(medido.get());
    // The size falls in half-point steps, for example 8, 7.5, 7 … down to 6, until the text fits
    // the remaining height.
    while (altura > disponivel && fonte.Pontos > minimo) {
      fonte.Pontos = std::max(minimo, fonte.Pontos - 0.5);
      medido = d_.Preparar(largura, conteudo, fonte);
      altura = TDesenho::Altura(medido.get());
    }
    // Fields marked Meio centre their content vertically in the space left under the label.
    if (c.Meio) yc += std::max(0.0, (disponivel - altura) / 2);
    // What fits is drawn as measured; what does not is cut to the box.
    if (altura <= disponivel) d_.Desenhar(medido.get(), x + kFolgaH, yc);
    else d_.Texto(x + kFolgaH, yc, largura, conteudo, fonte, y + c.Altura - kFolgaV - yc);
  }

  void CodigoBarras(const std::string& dados, double x, double y, double largura, double altura) {
    // Only the key's characters are encoded; data without any draws no barcode.
    const std::string chave = KeyCharacters(dados);
    if (chave.empty()) return;
    const TSimbolo s = SimboloCodigoBarras(chave);
    // Quiet zone of ten modules on both sides.
    const double modulo = largura / (s.Modulos + 20);
    // 1 mm is left above and below the bars.
    d_.Simbolo(s, x + 10 * modulo, y + 1, modulo * s.Modulos, altura - 2);
  }

  void Duplicatas(double x, double y, double largura, double altura) {
    const TFonteTexto fonte{m_.FonteRotulo + 0.5, false, TAlinhamento::Esquerda};
    const double celula = 33;
    // Cells are 33 mm wide, at least one per row. A 190 mm box holds 5.
    const int porLinha = std::max(1, static_cast<int>(largura / celula));
    double yLinha = y + kFolgaV;
    double alturaLinha = 0;
    for (int i = 0; i < nfe_.Cobr.Dup.Count(); ++i) {
      const TDupCollectionItem& dup = nfe_.Cobr.Dup.Items(i);
      // Each new row starts below the tallest cell of the previous row.
      if (i > 0 && i % porLinha == 0) {
        yLinha += alturaLinha + kFolgaV;
        alturaLinha = 0;
      }
      // Duplicates that would start at or past the box's bottom are not printed.
      if (yLinha >= y + altura - kFolgaV) break;
      const std::string texto = "Nº " + dup.nDup + "\nVenc. " + FormatarData(dup.dVenc) + "\nValor " +
                                FormatarValor(dup.vDup);
      const double cx = x + kFolgaH + (i % porLinha) * celula;
      alturaLinha = std::max(alturaLinha, d_.Texto(cx, yLinha, celula - 2 * kFolgaH, texto, fonte,
                                                   y + altura - kFolgaV - yLinha));
    }
  }

  std::vector<double> LargurasColunas() const {
    double fixas = 0;
    int livres = 0;
    for (const TColunaModelo& c : colunas_) {
      if (c.Largura > 0) fixas += c.Largura;
      else ++livres;
    }
    // Free columns share the remaining width equally. With a table of 190, fixed columns of 130
    // and 3 free columns, each free column gets 20. When the fixed columns exceed the table, the
    // free ones get 0.
    const double resto = livres > 0 ? std::max(0.0, LarguraBloco(*itens_) - fixas) / livres : 0;
    std::vector<double> larguras;
    for (const TColunaModelo& c : colunas_) larguras.push_back(c.Largura > 0 ? c.Largura : resto);
    return larguras;
  }

  double AlturaCabecalho(const std::vector<double>& larguras) {
    double h = 0;
    for (std::size_t i = 0; i < colunas_.size(); ++i) {
      h = std::max(h, d_.Medir(larguras[i] - kFolgaH, colunas_[i].Rotulo,
                               {m_.FonteColunas, false, TAlinhamento::Centro}));
    }
    // The header is as tall as the tallest wrapped column label, plus the padding above and below.
    return h + 2 * kFolgaV;
  }

  // An item's cells laid out once: their height pages the table, their layouts draw it.
  struct TCelulaMedida {
    std::string Texto;
    // Detalhe stays empty when the column takes no detail or the item has none.
    PangoLayoutPtr Conteudo, Detalhe;
  };
  struct TItemMedido {
    double Altura = 0;
    std::vector<TCelulaMedida> Celulas;
  };

  TItemMedido MedirItem(const TDetCollectionItem& det, const std::vector<double>& larguras,
                        const TContextoDANFe& ctx) {
    TItemMedido item;
    const TFonteTexto base{m_.FonteItens, false, TAlinhamento::Esquerda};
    // The item's detail text is built once and placed under every column that takes it.
    const std::string detalhe = DetalheItem(det, op_);
    double h = 0;
    for (std::size_t i = 0; i < colunas_.size(); ++i) {
      const TColunaModelo& c = colunas_[i];
      TFonteTexto fonte = base;
      fonte.Alinhamento = c.Alinhamento;
      const double w = larguras[i] - 2 * kFolgaH;
      TCelulaMedida celula;
      celula.Texto = AvaliarConteudo(c.Conteudo, ctx, &det);
      celula.Conteudo = d_.Preparar(w, celula.Texto, fonte);
      if (c.Detalhe && !detalhe.empty()) celula.Detalhe = d_.Preparar(w, detalhe, base);
      // A cell's height is its content plus the detail under it; the row takes the tallest cell.
      h = std::max(h, TDesenho::Altura(celula.Conteudo.get()) + TDesenho::Altura(celula.Detalhe.get()));
      item.Celulas.push_back(std::move(celula));
    }
    item.Altura = h + 2 * kFolgaV;
    return item;
  }

  void TabelaItens(double topo, double altura, const TFaixaItens& faixa, const TContextoDANFe& ctx) {
    const TBlocoModelo& b = *itens_;
    const bool formulario = op_.FormularioContinuo;
    TituloBloco(b, topo);
    const double x0 = X(b.Esquerda), y0 = Y(topo + Titulo(b)), largura = LarguraBloco(b);
    const std::vector<double> larguras = LargurasColunas();
    const double cabecalho = AlturaCabecalho(larguras);
    if (!formulario) {
      // The frame always has the full table height, however few rows the sheet holds.
      d_.Retangulo(x0, y0, largura, altura);
      d_.Linha(x0, y0 + cabecalho, x0 + largura, y0 + cabecalho);
      double x = x0;
      for (std::size_t i = 0; i < colunas_.size(); ++i) {
        d_.Texto(x + kFolgaH / 2, y0 + kFolgaV, larguras[i] - kFolgaH, colunas_[i].Rotulo,
                 {m_.FonteColunas, false, TAlinhamento::Centro});
        // Column separators run the full table height, none before the first column.
        if (i > 0) d_.Linha(x, y0, x, y0 + altura);
        x += larguras[i];
      }
    }
    const TFonteTexto base{m_.FonteItens, false, TAlinhamento::Esquerda};
    double y = y0 + cabecalho;
    for (int i = faixa.Inicio; i < faixa.Fim; ++i) {
      const TDetCollectionItem& det = nfe_.Det.Items(i);
      // When Paginar has not measured this item, the list grows and the item is measured below.
      if (static_cast<std::size_t>(i) >= itensMedidos_.size()) itensMedidos_.resize(static_cast<std::size_t>(i) + 1);
      TItemMedido& item = itensMedidos_[static_cast<std::size_t>(i)];
      // An entry with the wrong cell count, such as one just added by the resize, is measured now.
      if (item.Celulas.size() != colunas_.size()) item = MedirItem(det, larguras, ctx);
      const double h = item.Altura;
      double x = x0;
      for (std::size_t c = 0; c < colunas_.size(); ++c) {
        const TColunaModelo& col = colunas_[c];
        TFonteTexto fonte = base;
        fonte.Alinhamento = col.Alinhamento;
        const double w = larguras[c] - 2 * kFolgaH;
        TCelulaMedida& celula = item.Celulas[c];
        // A content that depends on the sheet is laid out again.
        const std::string texto = AvaliarConteudo(col.Conteudo, ctx, &det);
        // A text that matches the measured one reuses its layout. A text that differs, such as one
        // showing the sheet number, is set anew in the same space.
        const double usado = texto == celula.Texto ? d_.Desenhar(celula.Conteudo.get(), x + kFolgaH, y + kFolgaV)
                                                   : d_.Texto(x + kFolgaH, y + kFolgaV, w, texto, fonte);
        // The detail goes right under the height the content actually used.
        d_.Desenhar(celula.Detalhe.get(), x + kFolgaH, y + kFolgaV + usado);
        x += larguras[c];
      }
      y += h;
      // Rules separate rows, with none after the last row of the sheet.
      if (i + 1 < faixa.Fim && !formulario) d_.Linha(x0, y, x0 + largura, y, 0.05);
    }
  }

  // Cancelled, denied and homologation marks share the sheet from top to bottom.
  void MarcasDagua() {
    std::vector<std::string> marcas;
    if (op_.NFeCancelada) marcas.emplace_back("NF-e CANCELADA");
    if (DocumentoDenegado(nfe_)) marcas.emplace_back("USO DENEGADO");
    if (nfe_.Ide.tpAmb == taHomologacao) marcas.emplace_back("SEM VALOR FISCAL");
    if (marcas.empty()) return;
    const double alturaUtil = m_.AlturaPagina - m_.MargemSuperior - m_.MargemInferior;
    // The marks split the usable height evenly. With two marks on 287 mm, each gets a band of
    // 143.5 mm.
    const double faixa = alturaUtil / static_cast<double>(marcas.size());
    for (std::size_t i = 0; i < marcas.size(); ++i) {
      d_.MarcaDagua(marcas[i], X(0), Y(faixa * static_cast<double>(i)), larguraUtil_, faixa);
    }
  }

  const TNFe& nfe_;
  const TDANFeOpcoes& op_;
  TModeloDANFe m_;
  TDesenho d_;
  double larguraUtil_ = 0;
  const TBlocoModelo* itens_ = nullptr;
  std::vector<TColunaModelo> colunas_;  // the product table's columns that are printed
  std::map<const TBlocoModelo*, double> toposPrimeira_;
  double alturaItensPrimeira_ = 0;
  // Filled by Paginar. TabelaItens adds any item it finds missing.
  std::vector<TItemMedido> itensMedidos_;  // by item, from Paginar
};

}  // namespace

int ContarFolhasDANFe(const TNFe& nfe, const TDANFeOpcoes& opcoes, const TModeloDANFe& modelo) {
  // Pagination alone needs no file; the recording surface only provides the same text measurements
  // as the PDF.
  CairoSurfacePtr superficie(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  CairoPtr cr(cairo_create(superficie.get()));
  cairo_scale(cr.get(), kPontosPorMm, kPontosPorMm);
  return static_cast<int>(TRenderizadorDANFe(nfe, opcoes, modelo, cr.get()).Paginar().size());
}

void GerarPDFDANFe(const TNFe& nfe, const TDANFeOpcoes& opcoes, const TModeloDANFe& modelo,
                   const std::string& arquivoPDF) {
  // The key is checked before the template, so an invalid document fails before any file is
  // created.
  ChaveValida(nfe);
  // Without an items block there is nothing to page, and the renderer relies on itens_ throughout.
  if (modelo.Itens() == nullptr) throw EOrvikNFeException("Modelo do DANFE \"" + modelo.Nome + "\" sem bloco de itens.");
  GravarPDF(arquivoPDF, modelo.LarguraPagina * kPontosPorMm, modelo.AlturaPagina * kPontosPorMm, "DANFE",
            [&](cairo_surface_t* superficie) {
              CairoPtr cr(cairo_create(superficie));
              cairo_scale(cr.get(), kPontosPorMm, kPontosPorMm);
              TRenderizadorDANFe r(nfe, opcoes, modelo, cr.get());
              // One renderer pages and draws every sheet, so the measured items are reused and
              // each sheet knows the total count.
              const std::vector<TFaixaItens> folhas = r.Paginar();
              for (std::size_t i = 0; i < folhas.size(); ++i) {
                r.Folha(static_cast<int>(i + 1), static_cast<int>(folhas.size()), folhas[i]);
                cairo_show_page(cr.get());
              }
            });
}

std::string NomeArquivoPDFDANFe(const std::string& pathPDF, const TNFe& nfe) {
  // PathPDF with a trailing separator when not empty, the key and "-nfe.pdf".
  return WithTrailingBackslash(pathPDF) + ChaveDocumento(nfe) + "-nfe.pdf";
}

}  // namespace orvik
