// Items of the NF-e document model: the product with its specific groups (imports, export,
// vehicle, medicine, weapons, fuel) and the item collection TDetCollection.
#include "model/nfe_prod.h"

#include <array>
#include <charconv>
#include <string_view>

namespace orvik {

namespace {

constexpr std::array<std::string_view, 18> kCombDescricao = {
    "01 - ALCOOL",
    "02 - GASOLINA",
    "03 - DIESEL",
    "04 - GASOGENIO",
    "05 - GAS METANO",
    "06 - ELETRICO/FONTE INTERNA",
    "07 - ELETRICO/FONTE EXTERNA",
    "08 - GASOL/GAS NATURAL COMBUSTIVEL",
    "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
    "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
    "11 - VIDE/CAMPO/OBSERVACAO",
    "12 - ALCOOL/GAS NATURAL VEICULAR",
    "13 - GASOLINA/GAS NATURAL VEICULAR",
    "14 - DIESEL/GAS NATURAL VEICULAR",
    "15 - GAS NATURAL VEICULAR",
    "16 - ALCOOL/GASOLINA",
    "17 - GASOLINA/ALCOOL/GAS NATURAL",
    "18 - GASOLINA/ELETRICO",
};

// Whole text as a decimal integer (optional sign), 0 when it is not one.
int CodeOrZero(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && end == text.data() + text.size()) ? value : 0;
}

}  // namespace

std::string TveicProd::CombDescricao() const {
  const int code = CodeOrZero(tpComb);
  if (code >= 1 && code <= static_cast<int>(kCombDescricao.size()))
    return std::string(kCombDescricao[static_cast<std::size_t>(code - 1)]);
  return tpComb;
}

}  // namespace orvik
