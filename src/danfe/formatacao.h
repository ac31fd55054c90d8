// Display formats of the DANFE: Brazilian numbers ("1.234,56"), quantities and unit
// prices by decimal places or mask, CNPJ/CPF, CEP, phone and dates. Locale-independent;
// used by the invoice and consumer DANFE renderers and by the engine's DANFE components.
#pragma once

#include <string>
#include <string_view>

#include "model/currency.h"
#include "model/datetime.h"

namespace orvik {

inline constexpr const char* kMascaraCasasPadrao = "###,###,###,##0.00";

// Decimal places of quantities and unit prices (the DANFE's CasasDecimais settings).
struct TCasasDANFe {
  bool UsarMascara = false;  // true: the masks below; false: the counts of decimals
  int qCom = 2;
  int vUnCom = 2;
  std::string MascaraqCom = kMascaraCasasPadrao;
  std::string MascaravUnCom = kMascaraCasasPadrao;
};

// "." as thousands and "," as decimal separator, rounded half away from zero.
std::string FormatarValor(Currency valor, int casas = 2);
std::string FormatarNumero(double valor, int casas);

// Number mask of digit placeholders: "0" a digit always written, "#" a digit written
// when significant, "," in the integer part asks for thousands grouping, "." starts the
// decimals ("###,###,##0.00", "0.000", "#0.##"). Output uses Brazilian separators.
std::string FormatarComMascara(double valor, std::string_view mascara);

// Without forced decimals a whole quantity is written as a plain integer ("3");
// otherwise by the mask or with qCom decimals.
std::string FormatarQuantidade(double valor, const TCasasDANFe& casas, bool forcarDecimais);
// Always formatted: by the mask or with vUnCom decimals.
std::string FormatarValorUnitario(double valor, const TCasasDANFe& casas);

// 14 digits as 00.000.000/0000-00, 11 digits as 000.000.000-00, anything else unchanged.
std::string FormatarCNPJCPF(std::string_view documento);
// 00000-000; 0 gives "".
std::string FormatarCEP(int cep);
// (00) 0000-0000, (00) 00000-0000, 0000-0000 or 00000-0000 by the count of digits;
// other texts unchanged.
std::string FormatarFone(std::string_view fone);

// dd/mm/yyyy, hh:nn:ss and both; a zero date gives "".
std::string FormatarData(DateTime valor);
std::string FormatarHora(DateTime valor);
std::string FormatarDataHora(DateTime valor);

}  // namespace orvik
