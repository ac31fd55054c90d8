// Settings of the DANFE renderers that do not come from the document: logo, system
// and user names, protocol override, decimal places, margins. Filled by the engine's
// DANFE components from their properties; read by danfe_retrato and danfce.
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

}  // namespace orvik
