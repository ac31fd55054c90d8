// Drawing layer of the DANFE renderers: owning handles of cairo, pango and zint,
// text in boxes measured in millimetres, lines, PNG images and zint symbols
// (CODE-128 of the access key, QR code of the NFC-e). Used by danfe_retrato and danfce.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "danfe/modelo_danfe.h"

namespace orvik {

struct CairoSurfaceFree { void operator()(cairo_surface_t* p) const noexcept { cairo_surface_destroy(p); } };
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceFree>;
struct CairoFree { void operator()(cairo_t* p) const noexcept { cairo_destroy(p); } };
using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;
struct GObjectFree { void operator()(void* p) const noexcept { g_object_unref(p); } };
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectFree>;
struct PangoFontDescriptionFree {
  void operator()(PangoFontDescription* p) const noexcept { pango_font_description_free(p); }
};
using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionFree>;

// A barcode or 2D symbol as dark rectangles in the symbol's own units.
struct TSimbolo {
  struct TRetangulo {
    double x, y, largura, altura;
  };
  std::vector<TRetangulo> Barras;
  double Largura = 0, Altura = 0;
  int Modulos = 0;  // width in modules
  int Linhas = 0;   // rows of a 2D symbol
};

// CODE-128 of the 44-character key: set C throughout for digits, set B for the
// letters of an alphanumeric CNPJ. Raises EOrvikNFeException
// with zint's reason when the symbol cannot be made.
TSimbolo SimboloCodigoBarras(const std::string& dados);
// QR code (error correction level M) of the text.
TSimbolo SimboloQRCode(const std::string& dados);

// Text options of one call.
struct TFonteTexto {
  double Pontos = 8;
  bool Negrito = false;
  TAlinhamento Alinhamento = TAlinhamento::Esquerda;
};

// A cairo context whose user unit is the millimetre, with the text helpers.
class TDesenho {
 public:
  TDesenho(cairo_t* cr, const std::string& familia);

  cairo_t* Cairo() const { return cr_; }

  TDesenho(const TDesenho&) = delete;
  TDesenho& operator=(const TDesenho&) = delete;

  // Draws text wrapped to the width; maxAltura > 0 cuts (with an ellipsis) what does
  // not fit. Returns the height the text takes.
  double Texto(double x, double y, double largura, const std::string& texto, const TFonteTexto& fonte,
               double maxAltura = 0);
  // Height the text would take, without drawing.
  double Medir(double largura, const std::string& texto, const TFonteTexto& fonte);
  // The text laid out as Texto would draw it, to be measured now and drawn later
  // (null for an empty text): a table measures its cells once for paging and drawing.
  PangoLayoutPtr Preparar(double largura, const std::string& texto, const TFonteTexto& fonte, double maxAltura = 0);
  static double Altura(const PangoLayout* layout);
  // Draws a prepared text; returns its height.
  double Desenhar(PangoLayout* layout, double x, double y);
  // Width of one unwrapped line.
  double LarguraLinha(const std::string& texto, const TFonteTexto& fonte);

  void Retangulo(double x, double y, double largura, double altura, double espessura = 0.2);
  void Linha(double x1, double y1, double x2, double y2, double espessura = 0.2, bool tracejada = false);
  // The symbol scaled into the box, dark on the current white page.
  void Simbolo(const TSimbolo& s, double x, double y, double largura, double altura);
  // PNG file fitted into the box (aspect kept, centred); false when it cannot be read.
  bool Imagem(const std::string& arquivoPNG, double x, double y, double largura, double altura);
  // Large light text across the area, rotated.
  void MarcaDagua(const std::string& texto, double x, double y, double largura, double altura);

 private:
  PangoLayoutPtr Layout(double largura, const std::string& texto, const TFonteTexto& fonte, double maxAltura);
  const PangoFontDescription* Fonte(const TFonteTexto& fonte);
  void SimboloMatricial(const TSimbolo& s, double x, double y, double largura, double altura);

  cairo_t* cr_;
  std::string familia_;
  // The thread's pango context (millimetre resolution, no hinting), brought up to
  // date with this drawing's cairo context before each layout.
  std::unique_ptr<PangoContext, GObjectFree> contexto_;
  std::map<std::pair<int, bool>, PangoFontDescriptionPtr> fontes_;  // by size in pango units and weight
};

// Points per millimetre, for surface sizes.
inline constexpr double kPontosPorMm = 72.0 / 25.4;

}  // namespace orvik
