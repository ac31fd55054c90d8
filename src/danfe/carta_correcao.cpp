// Renderer of the correction letter: the blocks of the A4 page drawn top to bottom
// with the DANFE's drawing layer, and the PDF written as the DANFE's is.
#include "danfe/carta_correcao.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "danfe/arquivo_pdf.h"
#include "danfe/desenho.h"
#include "danfe/formatacao.h"
#include "fiscal/access_key.h"
#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {
namespace {

constexpr double kLarguraPagina = 210, kAlturaPagina = 297;  // mm
constexpr double kMargem = 8;
constexpr double kFolgaH = 1.0, kFolgaV = 0.6;
constexpr double kRotulo = 6, kValor = 10;

constexpr const char* kCartaCorrecao = "110110";

class TRenderizadorCartaCorrecao {
 public:
  TRenderizadorCartaCorrecao(const TProcEventoNFeItem& e, const TCartaCorrecaoOpcoes& op, cairo_t* cr)
      : e_(e), op_(op), d_(cr, "DejaVu Sans") {}

  void Desenhar() {
    Titulo();
    Emitente();
    Documento();
    Evento();
    Texto("CORREÇÃO", e_.xCorrecao, kValor, 30);
    Texto("CONDIÇÕES DE USO", e_.xCondUso, 8, 0);
    if (e_.tpAmb == taHomologacao) {
      Texto("", "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", 9, 0);
      d_.MarcaDagua("SEM VALOR FISCAL", kMargem, kMargem, largura_, kAlturaPagina - 2 * kMargem);
    }
  }

 private:
  void Titulo() {
    y_ += d_.Texto(kMargem, y_, largura_, "CARTA DE CORREÇÃO ELETRÔNICA", {16, true, TAlinhamento::Centro});
    y_ += d_.Texto(kMargem, y_, largura_, "Documento auxiliar da carta de correção (CC-e) da NF-e",
                   {8, false, TAlinhamento::Centro});
    y_ += 2;
  }

  // A box with its label on top and the value below; returns its height. Drawn only when desenhar.
  double Celula(double x, double largura, const std::string& rotulo, const std::string& valor, double pontos,
                bool negrito = false, bool desenhar = true, double altura = 0) {
    const double w = largura - 2 * kFolgaH;
    double h = kFolgaV;
    if (!rotulo.empty()) h += d_.Medir(w, rotulo, {kRotulo, true, TAlinhamento::Esquerda});
    const double hValor = d_.Medir(w, valor, {pontos, negrito, TAlinhamento::Esquerda});
    const double total = std::max(altura, h + hValor + kFolgaV);
    if (desenhar) {
      d_.Retangulo(x, y_, largura, total);
      if (!rotulo.empty()) d_.Texto(x + kFolgaH, y_ + kFolgaV, w, rotulo, {kRotulo, true, TAlinhamento::Esquerda});
      d_.Texto(x + kFolgaH, y_ + h, w, valor, {pontos, negrito, TAlinhamento::Esquerda});
    }
    return total;
  }

  // One row of cells of equal height across the width, by the given fractions.
  struct TCampo {
    double Fracao;
    std::string Rotulo, Valor;
  };
  void Linha(const std::vector<TCampo>& campos) {
    double altura = 0;
    for (const TCampo& c : campos)
      altura = std::max(altura, Celula(0, largura_ * c.Fracao, c.Rotulo, c.Valor, kValor, false, false));
    double x = kMargem;
    for (const TCampo& c : campos) {
      Celula(x, largura_ * c.Fracao, c.Rotulo, c.Valor, kValor, false, true, altura);
      x += largura_ * c.Fracao;
    }
    y_ += altura;
  }

  void Emitente() {
    const std::string documento = FormatarCNPJCPF(e_.CNPJCPF);
    const bool comLogo = !TrimText(op_.Logo).empty() && d_.Imagem(op_.Logo, kMargem + kFolgaH, y_ + kFolgaV, 28, 16);
    const double x = kMargem + (comLogo ? 30 : 0);
    const double w = largura_ - (x - kMargem);
    const double hNome = TrimText(op_.NomeEmitente).empty() ? 0 : Celula(x, w, "", op_.NomeEmitente, 12, true, false);
    double altura = std::max(comLogo ? 17.2 : 0.0, hNome + Celula(x, w, "", "CNPJ: " + documento, kValor, false, false));
    d_.Retangulo(kMargem, y_, largura_, altura);
    double y = y_ + kFolgaV;
    if (hNome > 0)
      y += d_.Texto(x + kFolgaH, y, w - 2 * kFolgaH, op_.NomeEmitente, {12, true, TAlinhamento::Esquerda});
    d_.Texto(x + kFolgaH, y, w - 2 * kFolgaH,
             std::string(KeyCharacters(e_.CNPJCPF).size() == 11 ? "CPF: " : "CNPJ: ") + documento,
             {kValor, false, TAlinhamento::Esquerda});
    y_ += altura + 2;
  }

  // The key with its CODE-128 barcode, and the model, series and number it holds.
  void Documento() {
    const std::string& chave = e_.chNFe;
    const double alturaBarras = 13;
    const double larguraChave = largura_ * 0.72;
    const double hRotulo = d_.Medir(larguraChave, "CHAVE DE ACESSO DA NF-e", {kRotulo, true, TAlinhamento::Esquerda});
    const double hChave = d_.Medir(larguraChave, FormatAccessKey(chave), {kValor, true, TAlinhamento::Centro});
    const double altura = kFolgaV + hRotulo + alturaBarras + hChave + 2 * kFolgaV;
    d_.Retangulo(kMargem, y_, larguraChave, altura);
    d_.Texto(kMargem + kFolgaH, y_ + kFolgaV, larguraChave, "CHAVE DE ACESSO DA NF-e",
             {kRotulo, true, TAlinhamento::Esquerda});
    const TSimbolo s = SimboloCodigoBarras(chave);
    // Quiet zone of ten modules on both sides.
    const double modulo = (larguraChave - 2 * kFolgaH) / (s.Modulos + 20);
    d_.Simbolo(s, kMargem + kFolgaH + 10 * modulo, y_ + kFolgaV + hRotulo, modulo * s.Modulos, alturaBarras - 1);
    d_.Texto(kMargem, y_ + kFolgaV + hRotulo + alturaBarras, larguraChave, FormatAccessKey(chave),
             {kValor, true, TAlinhamento::Centro});
    // Model, series and number as the key holds them.
    const double x = kMargem + larguraChave;
    const double w = largura_ - larguraChave;
    const double terco = altura / 3;
    const std::string campos[3][2] = {{"MODELO", chave.substr(20, 2)},
                                      {"SÉRIE", std::to_string(std::atoi(chave.substr(22, 3).c_str()))},
                                      {"NÚMERO", FormatDocumentNumber(chave.substr(25, 9))}};
    for (int i = 0; i < 3; ++i) {
      d_.Retangulo(x, y_ + terco * i, w, terco);
      const double h = d_.Texto(x + kFolgaH, y_ + terco * i + kFolgaV, w, campos[i][0], {kRotulo, true, TAlinhamento::Esquerda});
      d_.Texto(x + kFolgaH, y_ + terco * i + kFolgaV + h, w - 2 * kFolgaH, campos[i][1],
               {kValor, false, TAlinhamento::Esquerda});
    }
    y_ += altura + 2;
  }

  void Evento() {
    const TRetEventoNFe& r = e_.retEvento;
    Linha({{0.2, "SEQUÊNCIA DO EVENTO", std::to_string(e_.nSeqEvento)},
           {0.26, "DATA E HORA DO EVENTO", FormatarDataHora(e_.dhEvento)},
           {0.27, "PROTOCOLO DO EVENTO", r.nProt},
           {0.27, "DATA E HORA DO REGISTRO", FormatarDataHora(r.dhRegEvento)}});
    Linha({{1.0, "SITUAÇÃO", r.cStat == 0 ? std::string() : std::to_string(r.cStat) + " - " + r.xMotivo}});
    y_ += 2;
  }

  // A titled block of wrapped text, at least minimo millimetres tall.
  void Texto(const std::string& rotulo, const std::string& texto, double pontos, double minimo) {
    y_ += Celula(kMargem, largura_, rotulo, texto, pontos, false, true,
                 Celula(kMargem, largura_, rotulo, texto, pontos, false, false, minimo)) +
          2;
  }

  const TProcEventoNFeItem& e_;
  const TCartaCorrecaoOpcoes& op_;
  TDesenho d_;
  double largura_ = kLarguraPagina - 2 * kMargem;
  double y_ = kMargem;
};

}  // namespace

void GerarPDFCartaCorrecao(const TProcEventoNFeItem& evento, const TCartaCorrecaoOpcoes& opcoes,
                           const std::string& arquivoPDF) {
  if (evento.tpEvento != kCartaCorrecao)
    throw EOrvikNFeException("O evento " + Citado(evento.tpEvento) + " não é uma carta de correção (110110).");
  if (!IsAccessKeyForm(evento.chNFe))
    throw EOrvikNFeException("Chave de acesso inválida na carta de correção: " + Citado(evento.chNFe));
  GravarPDF(arquivoPDF, kLarguraPagina * kPontosPorMm, kAlturaPagina * kPontosPorMm, "Carta de Correção",
            [&](cairo_surface_t* superficie) {
              CairoPtr cr(cairo_create(superficie));
              cairo_scale(cr.get(), kPontosPorMm, kPontosPorMm);
              TRenderizadorCartaCorrecao(evento, opcoes, cr.get()).Desenhar();
              cairo_show_page(cr.get());
            });
}

std::string NomeArquivoPDFCartaCorrecao(const std::string& pathPDF, const TProcEventoNFeItem& evento) {
  return WithTrailingBackslash(pathPDF) + evento.chNFe + "-" + kCartaCorrecao + "-" +
         ZeroPaddedInt(evento.nSeqEvento, 2) + "-cce.pdf";
}

}  // namespace orvik
