// Drawing layer of the DANFE renderers on cairo, pango and zint.
#include "danfe/desenho.h"

#include <cairo-pdf.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/errors.h"

namespace orvik {
namespace {

struct ZintFree { void operator()(zint_symbol* p) const noexcept { ZBarcode_Delete(p); } };
using ZintPtr = std::unique_ptr<zint_symbol, ZintFree>;

struct GCharFree { void operator()(gchar* p) const noexcept { g_free(p); } };

TSimbolo GerarSimbolo(int simbologia, int opcao1, const std::string& dados) {
  ZintPtr s(ZBarcode_Create());
  if (!s) throw EOrvikNFeException("Não foi possível criar o código de barras.");
  s->symbology = simbologia;
  s->input_mode = DATA_MODE;
  s->show_hrt = 0;
  s->whitespace_width = 0;
  s->whitespace_height = 0;
  s->border_width = 0;
  s->scale = 1.0f;
  if (opcao1 > 0) s->option_1 = opcao1;
  const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(dados.data()),
                                                   static_cast<int>(dados.size()), 0);
  // Return codes below ZINT_ERROR are warnings and are accepted; an error, or no vector output,
  // raises the exception carrying zint's text.
  if (rc >= ZINT_ERROR || s->vector == nullptr) {
    throw EOrvikNFeException("Erro ao gerar o código de barras: " + std::string(s->errtxt));
  }
  TSimbolo out;
  out.Largura = s->vector->width;
  out.Altura = s->vector->height;
  out.Modulos = s->width;
  out.Linhas = s->rows;
  // Only rectangles whose colour is not positive or equals 7 become bars; any other colour is
  // skipped, so Barras holds only what Simbolo paints dark.
  for (const zint_vector_rect* r = s->vector->rectangles; r != nullptr; r = r->next) {
    if (r->colour > 0 && r->colour != 7) continue;  // background-coloured pieces
    out.Barras.push_back({r->x, r->y, r->width, r->height});
  }
  return out;
}

std::string TextoValido(const std::string& texto) {
  // Valid UTF-8 passes through unchanged; otherwise g_utf8_make_valid replaces the bad bytes, and
  // a null result gives an empty string.
  if (g_utf8_validate(texto.data(), static_cast<gssize>(texto.size()), nullptr)) return texto;
  std::unique_ptr<gchar, GCharFree> valido(g_utf8_make_valid(texto.data(), static_cast<gssize>(texto.size())));
  return valido ? std::string(valido.get()) : std::string();
}

}  // namespace

TSimbolo SimboloCodigoBarras(const std::string& dados) { return GerarSimbolo(BARCODE_CODE128, 0, dados); }

TSimbolo SimboloQRCode(const std::string& dados) { return GerarSimbolo(BARCODE_QRCODE, 2, dados); }

namespace {

// The pango context of the thread's drawings, made once: pango keeps the fonts it
// loaded per context, so every DANFE of a process reuses them. Its font options
// start from those of a PDF surface: pango keys its fonts by the options merged with
// the target surface's, so a measuring pass on a recording surface then loads the
// very fonts the PDF is drawn with instead of a second set.
PangoContext* ContextoDaThread() {
  // The static thread_local lambda runs once per thread, so each thread builds its own context and
  // keeps it until the thread ends.
  static thread_local std::unique_ptr<PangoContext, GObjectFree> contexto = [] {
    std::unique_ptr<PangoContext, GObjectFree> c(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    // Font sizes scale by resolution/72, so an 8 pt font becomes 8 × 25.4 / 72 ≈ 2.82 units, and a
    // unit is a millimetre on the drawing.
    pango_cairo_context_set_resolution(c.get(), 25.4);  // points become millimetres
    cairo_font_options_t* opcoes = cairo_font_options_create();
    {
      // A 1×1 PDF surface on a null stream is made only to read its default font options; it is
      // destroyed when the block ends.
      CairoSurfacePtr pdf(cairo_pdf_surface_create_for_stream(nullptr, nullptr, 1, 1));
      cairo_surface_get_font_options(pdf.get(), opcoes);
    }
    // With metrics and outline hinting off, text widths scale linearly with size and do not snap
    // to device pixels, so measuring and drawing agree.
    cairo_font_options_set_hint_metrics(opcoes, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opcoes, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c.get(), opcoes);
    pango_context_set_round_glyph_positions(c.get(), FALSE);  // positions are in millimetres
    // The language the text is itemised with, set explicitly: left unset, the
    // height of an empty line loads its font again under no language.
    pango_context_set_language(c.get(), pango_language_get_default());
    // The context keeps its own copy of the options, so the local set is freed here.
    cairo_font_options_destroy(opcoes);
    return c;
  }();
  return contexto.get();
}

}  // namespace

// The extra reference balances the unref done by contexto_ when this object dies, leaving the
// thread's own reference intact.
TDesenho::TDesenho(cairo_t* cr, const std::string& familia)
    : cr_(cr), familia_(familia), contexto_(PANGO_CONTEXT(g_object_ref(ContextoDaThread()))) {}

const PangoFontDescription* TDesenho::Fonte(const TFonteTexto& fonte) {
  // The size in pango units is truncated to an int: 8 pt × PANGO_SCALE (1024) = 8192, giving the
  // cache key (8192, false) for regular 8 pt text.
  const int tamanho = static_cast<int>(fonte.Pontos * PANGO_SCALE);
  // operator[] inserts an empty handle on first use, and the description is then built once and
  // reused for every later call with the same size and weight.
  PangoFontDescriptionPtr& desc = fontes_[{tamanho, fonte.Negrito}];
  if (!desc) {
    desc.reset(pango_font_description_new());
    pango_font_description_set_family(desc.get(), familia_.c_str());
    pango_font_description_set_size(desc.get(), tamanho);
    pango_font_description_set_weight(desc.get(), fonte.Negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  }
  return desc.get();
}

PangoLayoutPtr TDesenho::Layout(double largura, const std::string& texto, const TFonteTexto& fonte,
                                double maxAltura) {
  // The context is shared by every drawing on the thread, so it must take this cairo context's
  // transformation and target before each layout.
  pango_cairo_update_context(cr_, contexto_.get());
  PangoLayoutPtr layout(pango_layout_new(contexto_.get()));
  pango_layout_set_font_description(layout.get(), Fonte(fonte));
  // A non-positive width leaves the layout unwrapped, one line per paragraph; LarguraLinha and
  // MarcaDagua depend on this.
  if (largura > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(largura * PANGO_SCALE));
    // Lines break between words, and fall back to breaking between characters when one word is
    // wider than the box.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  if (maxAltura > 0) {
    // A positive height in pango units (6 mm → 6144) plus end ellipsizing cuts the lines that do
    // not fit and marks the cut with an ellipsis.
    pango_layout_set_height(layout.get(), static_cast<int>(maxAltura * PANGO_SCALE));
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  switch (fonte.Alinhamento) {
    case TAlinhamento::Esquerda: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
    case TAlinhamento::Centro: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
    case TAlinhamento::Direita: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
  }
  const std::string valido = TextoValido(texto);
  pango_layout_set_text(layout.get(), valido.data(), static_cast<int>(valido.size()));
  return layout;
}

PangoLayoutPtr TDesenho::Preparar(double largura, const std::string& texto, const TFonteTexto& fonte,
                                  double maxAltura) {
  // An empty text yields null, which Altura and Desenhar treat as zero height and nothing drawn.
  if (texto.empty()) return nullptr;
  return Layout(largura, texto, fonte, maxAltura);
}

double TDesenho::Altura(const PangoLayout* layout) {
  if (layout == nullptr) return 0;
  int w = 0, h = 0;
  pango_layout_get_size(const_cast<PangoLayout*>(layout), &w, &h);
  // Pango units convert back to millimetres: a height of 5120 gives 5 mm.
  return static_cast<double>(h) / PANGO_SCALE;
}

double TDesenho::Desenhar(PangoLayout* layout, double x, double y) {
  if (layout == nullptr) return 0;
  // Save and restore keep the black source and the current point from leaking into the caller's
  // state.
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  return Altura(layout);
}

double TDesenho::Texto(double x, double y, double largura, const std::string& texto, const TFonteTexto& fonte,
                       double maxAltura) {
  // The temporary layout lives until the end of the full expression, after drawing, and is then
  // freed.
  return Desenhar(Preparar(largura, texto, fonte, maxAltura).get(), x, y);
}

double TDesenho::Medir(double largura, const std::string& texto, const TFonteTexto& fonte) {
  return Altura(Preparar(largura, texto, fonte).get());
}

double TDesenho::LarguraLinha(const std::string& texto, const TFonteTexto& fonte) {
  PangoLayoutPtr layout = Layout(0, texto, fonte, 0);
  int w = 0, h = 0;
  pango_layout_get_size(layout.get(), &w, &h);
  return static_cast<double>(w) / PANGO_SCALE;
}

void TDesenho::Retangulo(double x, double y, double largura, double altura, double espessura) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, espessura);
  cairo_rectangle(cr_, x, y, largura, altura);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void TDesenho::Linha(double x1, double y1, double x2, double y2, double espessura, bool tracejada) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_line_width(cr_, espessura);
  if (tracejada) {
    // With a 1 mm dash and a 1 mm gap, the line alternates drawn and blank millimetres.
    const double traco[] = {1.0, 1.0};
    cairo_set_dash(cr_, traco, 2, 0);
  }
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void TDesenho::Simbolo(const TSimbolo& s, double x, double y, double largura, double altura) {
  // A symbol with no size draws nothing, which also keeps the divisions below from dividing by
  // zero.
  if (s.Largura <= 0 || s.Altura <= 0) return;
  // Symbols with more than one row go to the one-image path; a single-row barcode such as CODE-128
  // is painted from its rectangles.
  if (s.Linhas > 1 && s.Modulos > 0) {
    SimboloMatricial(s, x, y, largura, altura);
    return;
  }
  // Each axis scales on its own: a symbol 200 units wide in a 100 mm box gives sx = 0.5.
  const double sx = largura / s.Largura, sy = altura / s.Altura;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  for (const auto& r : s.Barras) cairo_rectangle(cr_, x + r.x * sx, y + r.y * sy, r.largura * sx, r.altura * sy);
  // All rectangles are added to one path and filled with a single call.
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// A 2D symbol as one image of a pixel per module, scaled without smoothing: one
// small image in the PDF instead of hundreds of rectangles.
void TDesenho::SimboloMatricial(const TSimbolo& s, double x, double y, double largura, double altura) {
  const int colunas = s.Modulos, linhas = s.Linhas;
  // Module size in symbol units, used to map rectangle edges onto pixel columns and rows.
  const double mx = s.Largura / colunas, my = s.Altura / linhas;
  CairoSurfacePtr imagem(cairo_image_surface_create(CAIRO_FORMAT_RGB24, colunas, linhas));
  if (cairo_surface_status(imagem.get()) != CAIRO_STATUS_SUCCESS) return;
  // Flush before writing pixels directly, and mark the surface dirty afterwards, so cairo sees the
  // changes.
  cairo_surface_flush(imagem.get());
  unsigned char* dados = cairo_image_surface_get_data(imagem.get());
  const int passo = cairo_image_surface_get_stride(imagem.get());
  for (int l = 0; l < linhas; ++l) {
    // Rows are addressed by the stride, which can be larger than colunas × 4 bytes.
    auto* pixels = reinterpret_cast<std::uint32_t*>(dados + static_cast<std::ptrdiff_t>(l) * passo);
    std::fill(pixels, pixels + colunas, 0x00FFFFFFu);
  }
  for (const auto& r : s.Barras) {
    // Edges round to the nearest module and are clamped to the image: with mx = 2, x = 4 and
    // largura = 6, columns 2 to 4 (c1 = 5) turn dark.
    const int c0 = std::max(0, static_cast<int>(std::lround(r.x / mx)));
    const int c1 = std::min(colunas, static_cast<int>(std::lround((r.x + r.largura) / mx)));
    const int l0 = std::max(0, static_cast<int>(std::lround(r.y / my)));
    const int l1 = std::min(linhas, static_cast<int>(std::lround((r.y + r.altura) / my)));
    for (int l = l0; l < l1; ++l) {
      auto* pixels = reinterpret_cast<std::uint32_t*>(dados + static_cast<std::ptrdiff_t>(l) * passo);
      // Taking max(c0, c1) leaves an empty range instead of a reversed one when clamping puts c1
      // below c0.
      std::fill(pixels + c0, pixels + std::max(c0, c1), 0x00000000u);
    }
  }
  cairo_surface_mark_dirty(imagem.get());
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  // After this scale one pixel covers largura/colunas by altura/linhas millimetres.
  cairo_scale(cr_, largura / colunas, altura / linhas);
  cairo_set_source_surface(cr_, imagem.get(), 0, 0);
  // Nearest-neighbour filtering keeps module edges sharp instead of blurring them.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr_, 0, 0, colunas, linhas);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

bool TDesenho::Imagem(const std::string& arquivoPNG, double x, double y, double largura, double altura) {
  if (arquivoPNG.empty()) return false;
  // On failure cairo returns an error surface rather than null, so the status is checked.
  CairoSurfacePtr imagem(cairo_image_surface_create_from_png(arquivoPNG.c_str()));
  if (cairo_surface_status(imagem.get()) != CAIRO_STATUS_SUCCESS) return false;
  const double w = cairo_image_surface_get_width(imagem.get());
  const double h = cairo_image_surface_get_height(imagem.get());
  if (w <= 0 || h <= 0) return false;
  // The smaller ratio keeps the aspect: a 200×100 image in a 50×50 box scales by 0.25 to 50×25 and
  // is moved 12.5 mm down to centre it.
  const double escala = std::min(largura / w, altura / h);
  cairo_save(cr_);
  cairo_translate(cr_, x + (largura - w * escala) / 2, y + (altura - h * escala) / 2);
  cairo_scale(cr_, escala, escala);
  cairo_set_source_surface(cr_, imagem.get(), 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
  return true;
}

void TDesenho::MarcaDagua(const std::string& texto, double x, double y, double largura, double altura) {
  // With y pointing down, the negative angle sets the text along the diagonal rising from
  // bottom-left to top-right.
  const double angulo = -std::atan2(altura, largura);
  const double diagonal = std::hypot(largura, altura);
  TFonteTexto fonte{40, true, TAlinhamento::Esquerda};
  const double base = LarguraLinha(texto, fonte);
  if (base <= 0) return;
  // Size scales linearly from the 40 pt measure so the line spans about 65% of the diagonal: a 300
  // mm diagonal with a 150 mm base gives 52 pt, capped at 90.
  fonte.Pontos = std::min(90.0, 40 * diagonal * 0.65 / base);
  PangoLayoutPtr layout = Layout(0, texto, fonte, 0);
  int w = 0, h = 0;
  pango_layout_get_size(layout.get(), &w, &h);
  cairo_save(cr_);
  cairo_translate(cr_, x + largura / 2, y + altura / 2);
  cairo_rotate(cr_, angulo);
  // The move centres the unrotated layout on the area's centre before it is drawn rotated.
  cairo_move_to(cr_, -static_cast<double>(w) / PANGO_SCALE / 2, -static_cast<double>(h) / PANGO_SCALE / 2);
  cairo_set_source_rgba(cr_, 0.6, 0.6, 0.6, 0.35);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

}  // namespace orvik
