// Display formats of the DANFE (Brazilian numbers, masks, identifiers, dates),
// built on the locale-independent number text of fiscal/text.h.
#include "danfe/formatacao.h"

#include <algorithm>
#include <cmath>

#include "fiscal/checks.h"
#include "fiscal/text.h"

namespace orvik {
namespace {

// "-1234.5" -> "-1.234,5" (grouping optional).
std::string ParaBrasileiro(const std::string& simples, bool agrupar) {
  // Expects plain number text: an optional leading '-', integer digits and an optional '.' before
  // the decimals. The sign is split off first so that it is never counted as a digit in the
  // grouping.
  std::string sinal, inteiro = simples, decimais;
  if (!inteiro.empty() && inteiro.front() == '-') {
    sinal = '-';
    inteiro.erase(0, 1);
  }
  const auto ponto = inteiro.find('.');
  if (ponto != std::string::npos) {
    decimais = inteiro.substr(ponto + 1);
    inteiro.erase(ponto);
  }
  std::string agrupado;
  if (agrupar) {
    const int n = static_cast<int>(inteiro.size());
    for (int i = 0; i < n; ++i) {
      // A dot goes before each digit that leaves a multiple of three digits to its right. For
      // "1234", n = 4, so at i = 1 (4 - 1) % 3 == 0 and the result is "1.234". The i > 0 test
      // stops a leading dot on "123".
      if (i > 0 && (n - i) % 3 == 0) agrupado += '.';
      agrupado += inteiro[i];
    }
  } else {
    agrupado = inteiro;
  }
  std::string out = sinal + agrupado;
  if (ponto != std::string::npos) out += "," + decimais;
  return out;
}

std::string Digitos(std::string_view texto) { return OnlyDigits(texto); }

}  // namespace

std::string FormatarValor(Currency valor, int casas) {
  // The amount becomes plain text with '.' as the decimal point and DecimalMask(casas) decimals,
  // and ParaBrasileiro then swaps in Brazilian separators with thousands grouping.
  return ParaBrasileiro(FloatToXmlText(valor, '.', DecimalMask(casas)), true);
}

std::string FormatarNumero(double valor, int casas) {
  return ParaBrasileiro(FloatToXmlText(valor, '.', DecimalMask(casas)), true);
}

std::string FormatarComMascara(double valor, std::string_view mascara) {
  // '0' in the decimal part sets the minimum decimals, and '0' plus '#' sets the maximum. For
  // "#0.##": minDec 0, maxDec 2, minInt 1, and no ',' so no grouping.
  const auto ponto = mascara.find('.');
  const std::string_view parteInteira = mascara.substr(0, ponto);
  const std::string_view parteDecimal =
      ponto == std::string_view::npos ? std::string_view{} : mascara.substr(ponto + 1);
  const auto minDec = std::count(parteDecimal.begin(), parteDecimal.end(), '0');
  const auto maxDec = minDec + std::count(parteDecimal.begin(), parteDecimal.end(), '#');
  const auto minInt = std::count(parteInteira.begin(), parteInteira.end(), '0');
  const bool agrupar = parteInteira.find(',') != std::string_view::npos;

  // The value is rounded to the maximum decimals. Trailing zeros are then cut down to the minimum,
  // so a text "1.50" under "#0.##" ends as "1,5".
  std::string texto = FloatToXmlText(valor, '.', DecimalMask(static_cast<int>(maxDec)));
  std::string sinal;
  if (!texto.empty() && texto.front() == '-') {
    sinal = '-';
    texto.erase(0, 1);
  }
  std::string inteiro = texto, decimais;
  if (const auto p = texto.find('.'); p != std::string::npos) {
    inteiro = texto.substr(0, p);
    decimais = texto.substr(p + 1);
  }
  while (static_cast<long>(decimais.size()) > minDec && decimais.back() == '0') decimais.pop_back();
  // A mask with no '0' before the point drops a lone zero integer. 0.5 under "#.##" becomes ".5",
  // which ParaBrasileiro turns into ",5".
  if (inteiro == "0" && minInt == 0) inteiro.clear();
  while (static_cast<long>(inteiro.size()) < minInt) inteiro.insert(0, 1, '0');
  // Keeps zero from printing as an empty string when the mask has no required digits, for example
  // 0 under "#.##" gives "0".
  if (inteiro.empty() && decimais.empty()) inteiro = '0';
  std::string simples = sinal + inteiro;
  if (!decimais.empty()) simples += "." + decimais;
  return ParaBrasileiro(simples, agrupar);
}

std::string FormatarQuantidade(double valor, const TCasasDANFe& casas, bool forcarDecimais) {
  // Only whole, finite values below 1e15 in magnitude skip the decimals. 3.0 prints "3", while 3.5
  // takes the mask or qCom decimals ("3,50" with qCom 2).
  if (!forcarDecimais && std::isfinite(valor) && valor == std::trunc(valor) && std::fabs(valor) < 1e15) {
    return FloatToXmlText(valor, '.', "0");
  }
  if (casas.UsarMascara) return FormatarComMascara(valor, casas.MascaraqCom);
  return FormatarNumero(valor, casas.qCom);
}

std::string FormatarValorUnitario(double valor, const TCasasDANFe& casas) {
  if (casas.UsarMascara) return FormatarComMascara(valor, casas.MascaravUnCom);
  return FormatarNumero(valor, casas.vUnCom);
}

std::string FormatarCNPJCPF(std::string_view documento) {
  // An alphanumeric CNPJ keeps its letters: 12.ABC.345/01DE-35.
  const std::string d = CNPJCharacters(documento);
  // If the text holds characters that CNPJCharacters does not keep (dots, slashes and so on), the
  // two sizes differ and the text is returned as given. An already formatted number is therefore
  // not reformatted.
  if (d.size() != TrimText(documento).size()) return std::string(documento);
  if (d.size() == 14) return FormatCNPJ(d);
  // Eleven characters are treated as a CPF only when none is a letter: "12345678909" gives
  // "123.456.789-09".
  if (d.size() == 11 && !HasLetters(d)) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
  return std::string(documento);
}

std::string FormatarCEP(int cep) {
  // Zero or negative gives "". Otherwise the value is padded to 8 digits, so 1310100 gives
  // "01310-100".
  if (cep <= 0) return {};
  const std::string d = ZeroPaddedInt(cep, 8);
  return d.substr(0, 5) + "-" + d.substr(5);
}

std::string FormatarFone(std::string_view fone) {
  // Non-digits are removed before counting, so "(11) 98765-4321" is rebuilt from its 11 digits.
  // Other counts return the original text, not the digits.
  const std::string d = Digitos(fone);
  switch (d.size()) {
    case 8: return d.substr(0, 4) + "-" + d.substr(4);
    case 9: return d.substr(0, 5) + "-" + d.substr(5);
    // Appended, not "(" + ...: GCC 12 reports a false -Wrestrict for that in Release.
    case 10: return std::string("(").append(d, 0, 2).append(") ").append(d, 2, 4).append("-").append(d, 6);
    case 11: return std::string("(").append(d, 0, 2).append(") ").append(d, 2, 5).append("-").append(d, 7);
    default: return std::string(fone);
  }
}

// A zero DateTime means "no date" and gives an empty field rather than a formatted zero date.
std::string FormatarData(DateTime valor) { return valor.IsZero() ? std::string() : DateTimeText(valor, "dd/mm/yyyy"); }
std::string FormatarHora(DateTime valor) { return valor.IsZero() ? std::string() : DateTimeText(valor, "hh:nn:ss"); }
std::string FormatarDataHora(DateTime valor) {
  return valor.IsZero() ? std::string() : DateTimeText(valor, "dd/mm/yyyy hh:nn:ss");
}

}  // namespace orvik
