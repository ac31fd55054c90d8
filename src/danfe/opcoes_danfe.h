// Settings of the DANFE renderers that do not come from the document: logo, names,
// protocol override, decimals, margins, item, block and copy options, approximate taxes.
// Filled by the engine's DANFE components from their properties; read by danfe_retrato and danfce.
#pragma once

#include <string>

#include "danfe/formatacao.h"
#include "model/currency.h"

namespace orvik {

// Invoice DANFE (A4 portrait).
struct TDANFeOpcoes {
  std::string Logo;  // PNG file; missing or unreadable: no logo
  std::string Sistema, Usuario, Fax, Site, Email;
  std::string ProtocoloNFe;  // replaces the protocol of the document when not empty
  TCasasDANFe Casas;
  bool ImprimeNomeFantasia = false;
  bool UsaCodigoEanImpressao = false;
  bool NFeCancelada = false;  // "NF-e CANCELADA" across every sheet
  // Centimetres; a value above 0 replaces the template's margin.
  double MargemSuperior = 0, MargemInferior = 0, MargemEsquerda = 0, MargemDireita = 0;
  // Items: the discount columns (option "desconto"), the discount as a percentage of
  // the item value, the item total net of its discount, and the medicine, weapon,
  // vehicle and fuel details under the item.
  bool ImprimeDescAcrescItem = true;
  bool ImprimirDescPorc = false;
  bool ImprimirTotalLiquido = true;
  bool ImprimirDetalhamentoEspecifico = true;
  // Blocks: FATURA / DUPLICATAS (condition Opcoes.ExibeCampoFatura), the receipt stub
  // at the bottom of the first sheet, and its summary line (the text, or issue date,
  // recipient and total when the text is empty).
  bool ExibeCampoFatura = true;
  bool CanhotoRodape = false;
  bool ExibirResumoCanhoto = false;
  std::string ExibirResumoCanhoto_Texto;
  // Points of the field contents without a size of their own (0: the template's);
  // a content that does not fit its box is set smaller, down to 6 points.
  double TamanhoFonteDemaisCampos = 0;
  // Printed on a pre-printed form: only the document's values, no boxes, labels,
  // titles or fixed texts.
  bool FormularioContinuo = false;
  // Off: the copy's caption (DescricaoViaEstabelec, "Via do Estabelecimento" when
  // empty) heads the complementary information.
  bool ViaConsumidor = true;
  std::string DescricaoViaEstabelec;
  // Approximate taxes of the sale (Law 12.741/2012) when the document has no vTotTrib,
  // shown as one total or, separately, by sphere; with their source.
  bool TributosSeparadamente = false;
  Currency vTribFed, vTribEst, vTribMun;
  std::string FonteTributos;
};

// Consumer DANFE (receipt roll).
struct TDANFCeOpcoes {
  std::string Logo;
  std::string Sistema, Usuario, Site, Email;
  std::string ProtocoloNFe;
  std::string QRCode;  // used when the document has no infNFeSupl.qrCode
  TCasasDANFe Casas;
  bool ImprimeEmUmaLinha = true;
  bool ImprimirItens = true;
  bool ImprimeNomeFantasia = false;
  bool UsaCodigoEanImpressao = false;
  bool NFeCancelada = false;
  bool ImprimeDescAcrescItem = true;  // discount and surcharge lines under the items
  bool ImprimirDescPorc = false;      // the item discount as a percentage
  bool ImprimirTotalLiquido = true;   // the item's net value after those lines
  bool ViaConsumidor = true;          // "Via Consumidor", else "Via Estabelecimento"
  bool TributosSeparadamente = false;
  Currency vTroco, vTribFed, vTribEst, vTribMun;
  std::string FonteTributos;
  double LarguraPapel = 80.0;  // millimetres
  // Centimetres; a value above 0 replaces the 3 mm default (side margins at least 2 mm).
  double MargemSuperior = 0, MargemInferior = 0, MargemEsquerda = 0, MargemDireita = 0;
};

// The text printed as the issuer's name: the trade name when asked for and present.
std::string NomeImpresso(const std::string& xNome, const std::string& xFant, bool nomeFantasia);
// The code printed for a product: the trimmed EAN when asked for and present, else the trimmed code.
std::string CodigoImpresso(const std::string& cEAN, const std::string& cProd, bool usaEan);

// The approximate taxes line of both forms: by sphere when separadamente and any of
// them is set, else the total (the document's vTotTrib, or the sum of the three);
// "" when there is none. The source follows after " - Fonte: ".
std::string TextoTributosAproximados(Currency vTotTrib, bool separadamente, Currency vTribFed, Currency vTribEst,
                                     Currency vTribMun, const std::string& fonte);

}  // namespace orvik
