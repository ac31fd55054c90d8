// TOrvikNFeDANFEClass: the engine link, the settings with their rules and the
// print operations the concrete DANFE components override.
#include "engine/danfe_class.h"

#include <algorithm>
#include <cmath>

#include "engine/orvik_nfe.h"
#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {

namespace {

// Formats with a mask of "#", "0", "," (thousands) and "." (decimal) as the
// DANFE masks use them; "," is written as decimal and "." as thousands separator.
std::string FormatarComMascara(double valor, const std::string& mascara) {
  // The mask is split at its first '.': the integer pattern lies before it, the decimal pattern
  // after it.
  const std::size_t ponto = mascara.find('.');
  const std::string inteira = mascara.substr(0, ponto);
  std::string decimais = ponto == std::string::npos ? std::string() : mascara.substr(ponto + 1);
  // Only '0' and '#' are kept from the decimal pattern. Its length sets the decimals: "00" becomes
  // the format "0.00".
  std::erase_if(decimais, [](char c) { return c != '0' && c != '#'; });
  const bool milhar = inteira.find(',') != std::string::npos;
  // Each '0' in the integer pattern is one required digit, so "##0" gives 1.
  const auto minimoInteiros = static_cast<std::size_t>(std::count(inteira.begin(), inteira.end(), '0'));

  std::string texto = FloatToXmlText(valor, ',', decimais.empty() ? "0" : "0." + decimais);
  std::string sinal;
  // The sign is removed so that padding and grouping work only on digits. It is put back in front
  // at the end.
  if (!texto.empty() && texto[0] == '-') {
    sinal = "-";
    texto.erase(0, 1);
  }
  const std::size_t virgula = texto.find(',');
  std::string inteiros = texto.substr(0, virgula);
  const std::string fracao = virgula == std::string::npos ? std::string() : texto.substr(virgula);
  // When the mask requires no integer digit and there is a fraction, a lone zero integer part is
  // dropped and the text starts at the comma.
  if (inteiros == "0" && minimoInteiros == 0 && !fracao.empty()) inteiros.clear();
  if (inteiros.size() < minimoInteiros) inteiros.insert(0, minimoInteiros - inteiros.size(), '0');
  if (milhar) {
    // Groups digits from the right: for the digits "1234567", dots go in at positions 4 and then
    // 1, giving "1.234.567".
    for (int pos = static_cast<int>(inteiros.size()) - 3; pos > 0; pos -= 3)
      inteiros.insert(static_cast<std::size_t>(pos), 1, '.');
  }
  return sinal + inteiros + fracao;
}

}  // namespace

// An out-of-range value falls back to 2; it is not clamped, so 5 becomes 2, not 4.
void TCasasDecimais::Set_qCom(int value) { qCom_ = (value < 0 || value > 4) ? 2 : value; }

void TCasasDecimais::Set_vUnCom(int value) { vUnCom_ = (value < 0 || value > 10) ? 2 : value; }

// Another TCasasDecimais has all five settings copied; any other source goes to the base Assign.
void TCasasDecimais::Assign(const TPersistent& source) {
  const auto* outro = dynamic_cast<const TCasasDecimais*>(&source);
  if (outro == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  formato_ = outro->formato_;
  qCom_ = outro->qCom_;
  vUnCom_ = outro->vUnCom_;
  maskqCom_ = outro->maskqCom_;
  maskvUnCom_ = outro->maskvUnCom_;
}

// Clears the engine's reference only while it still points at this component, so a newer DANFE
// stays linked.
TOrvikNFeDANFEClass::~TOrvikNFeDANFEClass() {
  if (orvikNFe_ != nullptr && orvikNFe_->danfe_ == this) orvikNFe_->danfe_ = nullptr;
}

// Linking to another engine is left entirely to that engine's SetDANFE. As a friend it sets both
// sides, so this method does not assign orvikNFe_ on that path.
void TOrvikNFeDANFEClass::SetOrvikNFe(TPersistent* value) {
  auto* engine = dynamic_cast<TOrvikNFe*>(value);
  if (value != nullptr && engine == nullptr)
    throw EOrvikNFeException("OrvikDANFE.NFE deve ser do tipo TOrvikNFe");
  if (engine == orvikNFe_) return;
  if (engine != nullptr) {
    engine->SetDANFE(this);
    return;
  }
  // Here value is null and differs from orvikNFe_, so orvikNFe_ is non-null: two nulls already
  // returned above.
  if (orvikNFe_->danfe_ == this) orvikNFe_->danfe_ = nullptr;
  orvikNFe_ = nullptr;
}

void TOrvikNFeDANFEClass::SetPathPDF(const std::string& value) {
  // A blank value keeps the previous path.
  if (TrimText(value).empty()) return;
  pathPDF_ = WithTrailingBackslash(value);
}

std::string TOrvikNFeDANFEClass::ManterCodigo(const std::string& scEAN, const std::string& scProd) const {
  const std::string ean = TrimText(scEAN);
  // The EAN is used only when it is non-blank after trimming and the setting is on.
  if (!ean.empty() && UsaCodigoEanImpressao) return ean;
  return TrimText(scProd);
}

std::string TOrvikNFeDANFEClass::ManterNomeImpresso(const std::string& sXNome,
                                                    const std::string& sXFant) const {
  if (ImprimeNomeFantasia && !sXFant.empty()) return sXFant;
  return sXNome;
}

std::string TOrvikNFeDANFEClass::FormatQuantidade(double dValor, bool dForcarDecimais) const {
  // An integral value without forced decimals skips every mask.
  if (!dForcarDecimais && dValor == std::trunc(dValor)) return FloatToXmlText(dValor);
  if (CasasDecimais.Formato() == tdetMascara) return FormatarComMascara(dValor, CasasDecimais._Mask_qCom());
  // tdetInteger builds the mask from _qCom: 3 gives ",#0.000", with grouping and at least one
  // integer digit. 0 gives ",#0.", so there are no decimals.
  return FormatarComMascara(dValor, ",#0." + std::string(static_cast<std::size_t>(CasasDecimais._qCom()), '0'));
}

std::string TOrvikNFeDANFEClass::FormatValorUnitario(double dValor) const {
  if (CasasDecimais.Formato() == tdetMascara) return FormatarComMascara(dValor, CasasDecimais._Mask_vUnCom());
  return FormatarComMascara(dValor, ",#0." + std::string(static_cast<std::size_t>(CasasDecimais._vUnCom()), '0'));
}

// ClassName names the dynamic class, so the message identifies the concrete component that lacks
// the operation.
void TOrvikNFeDANFEClass::NaoImplementado(const std::string& operacao) const {
  throw EOrvikNFeException(operacao + " não implementado em: " + ClassName());
}

// The base versions always raise; a concrete DANFE overrides the ones it supports.
void TOrvikNFeDANFEClass::ImprimirDANFE(TNFe*) { NaoImplementado("ImprimirDANFE"); }
void TOrvikNFeDANFEClass::ImprimirDANFEResumido(TNFe*) { NaoImplementado("ImprimirDANFEResumido"); }
void TOrvikNFeDANFEClass::ImprimirDANFEPDF(TNFe*) { NaoImplementado("ImprimirDANFEPDF"); }
void TOrvikNFeDANFEClass::ImprimirDANFEResumidoPDF(TNFe*) { NaoImplementado("ImprimirDANFEResumidoPDF"); }
void TOrvikNFeDANFEClass::ImprimirEVENTO(TNFe*) { NaoImplementado("ImprimirEVENTO"); }
void TOrvikNFeDANFEClass::ImprimirEVENTOPDF(TNFe*) { NaoImplementado("ImprimirEVENTOPDF"); }
void TOrvikNFeDANFEClass::ImprimirINUTILIZACAO(TNFe*) { NaoImplementado("ImprimirINUTILIZACAO"); }
void TOrvikNFeDANFEClass::ImprimirINUTILIZACAOPDF(TNFe*) { NaoImplementado("ImprimirINUTILIZACAOPDF"); }

}  // namespace orvik
