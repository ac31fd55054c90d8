// Renderer of the consumer DANFE: the divisions of the NFC-e receipt drawn top to
// bottom; a measuring pass gives the roll length, the second pass writes the PDF.
#include "danfe/danfce.h"

#include <algorithm>
#include <cmath>

#include "danfe/arquivo_pdf.h"
#include "danfe/campos_danfe.h"
#include "danfe/desenho.h"
#include "danfe/formatacao.h"
#include "fiscal/access_key.h"
#include "fiscal/checks.h"
#include "fiscal/text.h"
#include "model/conversao.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Fallback margin in millimetres for any side whose setting is zero or negative; the settings give
// margins in centimetres.
constexpr double kMargemPadrao = 3.0;  // mm
constexpr double kFonte = 7.0;
// Side of the square kept for the QR code. The symbol is scaled to fit inside it, so the receipt
// grows by the same 31 mm whatever the module count.
constexpr double kLadoQRCode = 30.0;  // mm, quiet zone included

// Each division adds its height to the cursor y_ as it draws. An instance is therefore used for
// one Desenhar call only. The measuring pass and the PDF pass build separate instances from the
// same inputs, so both reach the same length.
class TRenderizadorDANFCe {
 public:
  TRenderizadorDANFCe(const TNFe& nfe, const TDANFCeOpcoes& op, const std::string& url, const TSimbolo& qrcode,
                      cairo_t* cr)
      : nfe_(nfe), op_(op), url_(url), qrcode_(qrcode), d_(cr, "DejaVu Sans Condensed") {
    // Settings margins are centimetres: 0.4 becomes 4 mm; zero or less takes the 3 mm default.
    esquerda_ = op.MargemEsquerda > 0 ? op.MargemEsquerda * 10 : kMargemPadrao;
    const double direita = op.MargemDireita > 0 ? op.MargemDireita * 10 : kMargemPadrao;
    // The printable width never drops below 20 mm. With 80 mm paper and default margins it is 80 −
    // 3 − 3 = 74 mm.
    largura_ = std::max(20.0, op.LarguraPapel - esquerda_ - direita);
    y_ = op.MargemSuperior > 0 ? op.MargemSuperior * 10 : kMargemPadrao;
    inferior_ = op.MargemInferior > 0 ? op.MargemInferior * 10 : kMargemPadrao;
  }

  // Draws everything; returns the roll length in millimetres.
  double Desenhar() {
    Cabecalho();
    if (op_.ImprimirItens) Itens();
    Totais();
    Consulta();
    Consumidor();
    Identificacao();
    QRCode();
    Mensagens();
    // The length is where the cursor stopped plus the bottom margin. A second call would start
    // from that point and return a longer roll.
    return y_ + inferior_;
  }

 private:
  // One centred or aligned paragraph across the width.
  void Linha(const std::string& texto, TAlinhamento al = TAlinhamento::Centro, bool negrito = false,
             double pontos = kFonte) {
    // Texto returns the height it used, which moves the cursor below the paragraph.
    y_ += d_.Texto(esquerda_, y_, largura_, texto, {pontos, negrito, al});
  }

  // One centred line, the font reduced (down to 5.5 points) until it fits the width;
  // in quarter points, so that lines of like length share a font (each size of a
  // font costs a process its own fontconfig match).
  void LinhaUnica(const std::string& texto, bool negrito, double pontos = kFonte) {
    const double largura = d_.LarguraLinha(texto, {pontos, negrito, TAlinhamento::Centro});
    // Worked example: a 7-point line measuring 80 mm in a 74 mm width gives 7 × 74/80 × 0.98 =
    // 6.35. Times 4 is 25.4, floored to 25, so 6.25 points. The 0.98 keeps a little slack. At the
    // 5.5 floor the line can still be wider than the width.
    if (largura > largura_) pontos = std::max(5.5, std::floor(pontos * largura_ / largura * 0.98 * 4) / 4);
    Linha(texto, TAlinhamento::Centro, negrito, pontos);
  }

  // Label on the left, value on the right, one row.
  void Par(const std::string& rotulo, const std::string& valor, bool negrito = false) {
    // The label box (70%) and the value box (right half) overlap by a fifth of the width, so a
    // long label can run into that space when the value is short.
    const double h1 = d_.Texto(esquerda_, y_, largura_ * 0.7, rotulo, {kFonte, negrito, TAlinhamento::Esquerda});
    const double h2 = d_.Texto(esquerda_ + largura_ * 0.5, y_, largura_ * 0.5, valor, {kFonte, negrito, TAlinhamento::Direita});
    // The row takes the taller of the two heights so that a wrapped label or value is not
    // overlapped by the next row.
    y_ += std::max(h1, h2);
  }

  // A 0.15 rule with 1 mm of space above and below, 2 mm of roll in all.
  void Separador() {
    y_ += 1;
    d_.Linha(esquerda_, y_, esquerda_ + largura_, y_, 0.15, true);
    y_ += 1;
  }

  void Contingencia() {
    // Any emission type other than normal counts as contingency. Cabecalho and Identificacao both
    // call this, so a contingency receipt shows the notice twice.
    if (nfe_.Ide.tpEmis == teNormal) return;
    Linha("EMITIDA EM CONTINGÊNCIA", TAlinhamento::Centro, true);
    // A reprint after the authorisation shows its protocol instead.
    if (TrimText(nfe_.procNFe.nProt).empty()) Linha("Pendente de autorização", TAlinhamento::Centro, true);
  }

  void Cabecalho() {
    // The logo may take the full width and 15 mm of height. The cursor moves 16 mm only when
    // Imagem reports it drew something, so a missing logo leaves no gap.
    if (d_.Imagem(op_.Logo, esquerda_, y_, largura_, 15)) y_ += 16;
    const TEmit& e = nfe_.Emit;
    // NomeImpresso picks between the legal and the trade name according to the option; the name is
    // printed at 8 points, bold.
    Linha(NomeImpresso(e.xNome, e.xFant, op_.ImprimeNomeFantasia), TAlinhamento::Centro, true, 8);
    std::string doc = "CNPJ: " + FormatarCNPJCPF(e.CNPJCPF);
    if (!TrimText(e.IE).empty()) doc += "  IE: " + e.IE;
    Linha(doc);
    const TenderEmit& a = e.EnderEmit;
    // The street is always the start of the address line. Each later part is appended only when it
    // is not blank, and the state only together with the municipality.
    std::string endereco = a.xLgr;
    if (!TrimText(a.nro).empty()) endereco += ", " + a.nro;
    if (!TrimText(a.xCpl).empty()) endereco += " - " + a.xCpl;
    if (!TrimText(a.xBairro).empty()) endereco += ", " + a.xBairro;
    if (!TrimText(a.xMun).empty()) endereco += ", " + a.xMun + " - " + a.UF;
    Linha(endereco);
    y_ += 1;
    // LinhaUnica shrinks the title to keep it on one line on narrow rolls.
    LinhaUnica("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", true);
    // A cancelled document says so before anything else is read.
    if (op_.NFeCancelada) Linha("NFC-e CANCELADA", TAlinhamento::Centro, true, 12);
    Contingencia();
    Separador();
  }

  void Itens() {
    // In one-line mode the description takes the left 48% and shares its row with quantity and
    // total. Otherwise the description has the full width, and quantity and total go on the row
    // below.
    const double wDesc = op_.ImprimeEmUmaLinha ? largura_ * 0.48 : largura_;
    const TFonteTexto esq{kFonte - 0.5, false, TAlinhamento::Esquerda};
    const TFonteTexto dir{kFonte - 0.5, false, TAlinhamento::Direita};
    // Fixed columns: quantity × unit price spans 48–80% of the width, the total 80–100%.
    const double xQtd = esquerda_ + largura_ * 0.48, wQtd = largura_ * 0.32;
    const double xTot = esquerda_ + largura_ * 0.8, wTot = largura_ * 0.2;
    {
      const TFonteTexto cab{kFonte - 0.5, true, TAlinhamento::Esquerda};
      double h = d_.Texto(esquerda_, y_, wDesc, "CÓDIGO DESCRIÇÃO", cab);
      // In two-line mode the header's description label gets its own row, and the other two labels
      // go on the next row, as the items do.
      if (!op_.ImprimeEmUmaLinha) y_ += h;
      TFonteTexto cabDir = cab;
      cabDir.Alinhamento = TAlinhamento::Direita;
      h = std::max(h, d_.Texto(xQtd, y_, wQtd, "QTDE UN x VL.UNIT.", cabDir));
      h = std::max(h, d_.Texto(xTot, y_, wTot, "VL.TOTAL", cabDir));
      // A 0.5 mm gap separates the header from the first item.
      y_ += h + 0.5;
    }
    for (const TDetCollectionItem& det : nfe_.Det) {
      const TProd& p = det.Prod;
      // CodigoImpresso chooses between the EAN and the internal code according to
      // UsaCodigoEanImpressao.
      const std::string descricao = CodigoImpresso(p.cEAN, p.cProd, op_.UsaCodigoEanImpressao) + " " + p.xProd;
      double h = d_.Texto(esquerda_, y_, wDesc, descricao, esq);
      if (!op_.ImprimeEmUmaLinha) {
        y_ += h;
        // Resetting h makes the second row's height depend only on the quantity and total cells,
        // since the description row has already been added.
        h = 0;
      }
      const std::string qtd = FormatarQuantidade(p.qCom.ToDouble(), op_.Casas, false) + " " + p.uCom + " x " +
                              FormatarValorUnitario(p.vUnCom, op_.Casas);
      h = std::max(h, d_.Texto(xQtd, y_, wQtd, qtd, dir));
      h = std::max(h, d_.Texto(xTot, y_, wTot, FormatarValor(p.vProd), dir));
      y_ += h;
      if (op_.ImprimeDescAcrescItem) DescontoAcrescimo(p, dir);
    }
    Separador();
  }

  // Discount and surcharge lines of an item, then its net value.
  void DescontoAcrescimo(const TProd& p, const TFonteTexto& fonte) {
    // Surcharges are other expenses, freight and insurance summed. The totals block uses the same
    // sum.
    const Currency acrescimo = p.vOutro + p.vFrete + p.vSeg;
    if (p.vDesc > Currency()) {
      const std::string desconto =
          op_.ImprimirDescPorc
              ? FormatarValor(p.vDesc.ShareInPercent(p.vProd, 2, Rounding::HalfAwayFromZero)) + "%"
              : FormatarValor(p.vDesc);
      y_ += d_.Texto(esquerda_, y_, largura_, "Desconto -" + desconto, fonte);
    }
    if (acrescimo > Currency()) y_ += d_.Texto(esquerda_, y_, largura_, "Acréscimo +" + FormatarValor(acrescimo), fonte);
    // The net value appears only when the item has a discount or a surcharge, as vProd − vDesc +
    // surcharges. For example, 12.00 − 1.50 + 0.30 = 10.80.
    if (op_.ImprimirTotalLiquido && (p.vDesc > Currency() || acrescimo > Currency())) {
      y_ += d_.Texto(esquerda_, y_, largura_, "Valor líquido " + FormatarValor(p.vProd - p.vDesc + acrescimo), fonte);
    }
  }

  void Totais() {
    const TICMSTot& t = nfe_.Total.ICMSTot;
    // The item count comes from the document, so it is printed even when the items are left out.
    Par("QTD. TOTAL DE ITENS", std::to_string(nfe_.Det.Count()));
    Par("VALOR TOTAL R$", FormatarValor(t.vProd));
    if (t.vDesc > Currency()) Par("DESCONTO R$", FormatarValor(t.vDesc));
    const Currency acrescimos = t.vOutro + t.vFrete + t.vSeg;
    if (acrescimos > Currency()) Par("ACRÉSCIMOS R$", FormatarValor(acrescimos));
    Par("VALOR A PAGAR R$", FormatarValor(t.vNF), true);
    y_ += 0.5;
    // A bold header row for the payment list; each payment then gets one row with its amount.
    Par("FORMA DE PAGAMENTO", "VALOR PAGO R$", true);
    for (const TpagCollectionItem& p : nfe_.pag) Par(DescricaoPagamento(p), FormatarValor(p.vPag));
    // Layout 4.00 carries the change (pag/vTroco); earlier documents take the settings'.
    const Currency troco = nfe_.vTroco.has_value() ? *nfe_.vTroco : op_.vTroco;
    if (troco > Currency()) Par("TROCO R$", FormatarValor(troco));
    Separador();
  }

  // tPag 99 ("Outros") is described by the document's xPag when it has one.
  static std::string DescricaoPagamento(const TpagCollectionItem& p) {
    return p.tPag == fpOutro && !TrimText(p.xPag).empty() ? TrimText(p.xPag) : PagamentoDescricao(p.tPag);
  }

  void Consulta() {
    Linha("Consulte pela Chave de Acesso em", TAlinhamento::Centro, true);
    // A 4.00 document names its consultation page (infNFeSupl/urlChave).
    const std::string& urlChave = nfe_.infNFeSupl.urlChave;
    // The document's urlChave is used only when the version is 4.00 or later and the field is not
    // blank. Otherwise the address passed by the caller is printed.
    const bool daNota = nfe_.infNFe.Versao() >= 4.00 && !TrimText(urlChave).empty();
    LinhaUnica(daNota ? TrimText(urlChave) : url_, false);
    // The key has already been checked to be 44 characters by GerarPDFDANFCe, so it always formats
    // in full.
    LinhaUnica(FormatAccessKey(ChaveDocumento(nfe_)), true);
    Separador();
  }

  void Consumidor() {
    const TDest& d = nfe_.Dest;
    // An 11-character document without letters is printed as CPF. Any other document, including an
    // alphanumeric one, is printed as CNPJ.
    const std::string doc = CNPJCharacters(d.CNPJCPF);
    // A consumer counts as identified by a document or, failing that, by a foreign id. With
    // neither, the fixed notice is printed and no name or address follows.
    if (doc.empty() && TrimText(d.idEstrangeiro).empty()) {
      Linha("CONSUMIDOR NÃO IDENTIFICADO", TAlinhamento::Centro, true);
    } else {
      if (!doc.empty()) {
        Linha(std::string("CONSUMIDOR - ") + (doc.size() == 11 && !HasLetters(doc) ? "CPF: " : "CNPJ: ") +
                  FormatarCNPJCPF(doc),
              TAlinhamento::Centro, true);
      } else {
        Linha("CONSUMIDOR - Id. Estrangeiro: " + d.idEstrangeiro, TAlinhamento::Centro, true);
      }
      if (!TrimText(d.xNome).empty()) Linha(d.xNome);
      const TenderDest& a = d.EnderDest;
      // The consumer's address is printed only when the street is given. Unlike the issuer's
      // address, it leaves out the complement.
      if (!TrimText(a.xLgr).empty()) {
        std::string endereco = a.xLgr;
        if (!TrimText(a.nro).empty()) endereco += ", " + a.nro;
        if (!TrimText(a.xBairro).empty()) endereco += ", " + a.xBairro;
        if (!TrimText(a.xMun).empty()) endereco += ", " + a.xMun + " - " + a.UF;
        Linha(endereco);
      }
    }
    Separador();
  }

  void Identificacao() {
    // The series is zero-padded to three digits: series 1 prints as "001".
    Linha("NFC-e nº " + FormatDocumentNumber(nfe_.Ide.nNF) + " Série " + ZeroPaddedInt(nfe_.Ide.serie, 3) + " " +
              FormatarDataHora(nfe_.Ide.dEmi),
          TAlinhamento::Centro, true);
    Linha(op_.ViaConsumidor ? "Via Consumidor" : "Via Estabelecimento");
    // Denial takes precedence over any protocol. Otherwise a protocol given in the settings wins
    // over the document's own. Only the document's protocol comes with its date.
    if (DocumentoDenegado(nfe_)) {
      // A denied document presents no authorisation.
      Linha("USO DENEGADO", TAlinhamento::Centro, true, 9);
      if (!TrimText(nfe_.procNFe.nProt).empty()) Linha("Protocolo de denegação: " + nfe_.procNFe.nProt);
      if (!nfe_.procNFe.dhRecbto.IsZero()) Linha("Data de denegação: " + FormatarDataHora(nfe_.procNFe.dhRecbto));
    } else if (!TrimText(op_.ProtocoloNFe).empty()) {
      Linha("Protocolo de autorização: " + op_.ProtocoloNFe);
    } else if (!TrimText(nfe_.procNFe.nProt).empty()) {
      Linha("Protocolo de autorização: " + nfe_.procNFe.nProt);
      if (!nfe_.procNFe.dhRecbto.IsZero()) Linha("Data de autorização: " + FormatarDataHora(nfe_.procNFe.dhRecbto));
    }
    // Printed here after the protocol, and again from the header.
    Contingencia();
  }

  void QRCode() {
    const TSimbolo& s = qrcode_;
    // Zero modules is the empty symbol QRCodeDoCupom returns when there is no QR data; no space is
    // reserved then.
    if (s.Modulos == 0) return;
    y_ += 1;
    const double x = esquerda_ + (largura_ - kLadoQRCode) / 2;
    // Four modules of quiet zone on every side.
    const double modulo = kLadoQRCode / (s.Modulos + 8);
    d_.Simbolo(s, x + 4 * modulo, y_ + 4 * modulo, modulo * s.Modulos, modulo * s.Modulos);
    y_ += kLadoQRCode + 1;
  }

  void Mensagens() {
    if (nfe_.Ide.tpAmb == taHomologacao) {
      LinhaUnica("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", true);
    }
    // A cancelled receipt is marked again here at 9 points, after the 12-point notice in the
    // header.
    if (op_.NFeCancelada) Linha("NFC-e CANCELADA", TAlinhamento::Centro, true, 9);
    if (!TrimText(nfe_.InfAdic.infCpl).empty()) {
      y_ += 1;
      Linha(nfe_.InfAdic.infCpl, TAlinhamento::Esquerda);
    }
    y_ += 1;
    const std::string tributos = TextoTributosAproximados(nfe_.Total.ICMSTot.vTotTrib, op_.TributosSeparadamente,
                                                          op_.vTribFed, op_.vTribEst, op_.vTribMun, op_.FonteTributos);
    // TextoTributosAproximados returns an empty text when there is nothing to show, and then no
    // line is printed.
    if (!tributos.empty()) Linha(tributos + " (Lei Federal 12.741/2012)");
  }

  // References only: the document, options, address and symbol must outlive the renderer.
  // GerarPDFDANFCe keeps each instance within a single expression.
  const TNFe& nfe_;
  const TDANFCeOpcoes& op_;
  const std::string& url_;
  const TSimbolo& qrcode_;
  TDesenho d_;
  double esquerda_ = 0, largura_ = 0, y_ = 0, inferior_ = 0;
};

// The receipt's QR code (none when the document carries no QR data), encoded once
// for the measuring pass and the PDF.
TSimbolo QRCodeDoCupom(const TNFe& nfe, const TDANFCeOpcoes& op) {
  // The document's own QR data is preferred; the settings' QRCode is used only when the document's
  // is blank. The chosen text is trimmed before it is encoded.
  const std::string dados = TrimText(nfe.infNFeSupl.qrCode).empty() ? op.QRCode : nfe.infNFeSupl.qrCode;
  if (TrimText(dados).empty()) return {};
  return SimboloQRCode(TrimText(dados));
}

}  // namespace

void GerarPDFDANFCe(const TNFe& nfe, const TDANFCeOpcoes& opcoes, const std::string& urlConsulta,
                    const std::string& arquivoPDF) {
  // The key is checked before any surface or file is created, so an invalid document leaves no PDF
  // behind.
  if (ChaveDocumento(nfe).size() != 44) {
    throw EOrvikNFeException("Chave de acesso inválida para o DANFE: \"" + nfe.infNFe.ID + "\".");
  }
  // A local copy lets the paper width default to 80 mm. !(x > 0) also catches zero and negative
  // widths.
  TDANFCeOpcoes op = opcoes;
  if (!(op.LarguraPapel > 0)) op.LarguraPapel = 80;
  // Encoded once so the measured and the drawn receipts hold the identical symbol.
  const TSimbolo qrcode = QRCodeDoCupom(nfe, op);
  double altura = 0;
  {
    // A recording surface with no extent only collects drawing. It is scaled like the PDF so that
    // every height measured here equals the height drawn later.
    CairoSurfacePtr medida(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
    CairoPtr cr(cairo_create(medida.get()));
    cairo_scale(cr.get(), kPontosPorMm, kPontosPorMm);
    altura = TRenderizadorDANFCe(nfe, op, urlConsulta, qrcode, cr.get()).Desenhar();
  }
  // The page is the paper width by the measured length, both in points, so the roll ends right
  // after the last division.
  GravarPDF(arquivoPDF, op.LarguraPapel * kPontosPorMm, altura * kPontosPorMm, "DANFE NFC-e",
            [&](cairo_surface_t* superficie) {
              CairoPtr cr(cairo_create(superficie));
              cairo_scale(cr.get(), kPontosPorMm, kPontosPorMm);
              // The second renderer starts from a fresh cursor and repeats the same layout on the
              // PDF page.
              TRenderizadorDANFCe(nfe, op, urlConsulta, qrcode, cr.get()).Desenhar();
              cairo_show_page(cr.get());
            });
}

}  // namespace orvik
