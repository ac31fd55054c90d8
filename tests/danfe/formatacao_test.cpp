// Tests of the DANFE display formats: Brazilian numbers, masks, quantities, identifiers.
#include "danfe/formatacao.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(FormatacaoDANFe, NumbersUseBrazilianSeparators) {
  struct Caso {
    double valor;
    int casas;
    const char* esperado;
  };
  // 999.995 rounds up and carries into the thousands, giving "1.000,00". 2.675 becomes "2,68",
  // rounding half up. -0.001 rounds to zero and loses its minus sign.
  for (const Caso& c : {Caso{0, 2, "0,00"}, Caso{1234.56, 2, "1.234,56"}, Caso{-1234567.891, 2, "-1.234.567,89"},
                        Caso{999.995, 2, "1.000,00"}, Caso{2.675, 2, "2,68"}, Caso{12, 0, "12"},
                        Caso{100000, 3, "100.000,000"}, Caso{-0.001, 2, "0,00"}}) {
    EXPECT_EQ(FormatarNumero(c.valor, c.casas), c.esperado) << c.valor;
  }
  // The raw value has four implied decimal places: 123456789012 is 12345678.9012, shown with two
  // places as "12.345.678,90".
  EXPECT_EQ(FormatarValor(Currency::FromRaw(123456789012)), "12.345.678,90");
  EXPECT_EQ(FormatarValor(Currency(0.125), 3), "0,125");
}

TEST(FormatacaoDANFe, MasksAndDecimalPlaces) {
  struct Caso {
    double valor;
    const char* mascara;
    const char* esperado;
  };
  // In masks, ',' groups digits and '.' marks the decimals; the output swaps them. '#' digits are
  // optional, so "#0.##" gives "2" for 2, and "#.00" gives ",25" with no leading zero. '0' digits
  // pad, so 7 with "000" gives "007".
  for (const Caso& c : {Caso{1234.5, "###,###,###,##0.00", "1.234,50"}, Caso{0.5, "###,###,##0.00", "0,50"},
                        Caso{1234.5, "0.000", "1234,500"}, Caso{1.5, "#0.##", "1,5"}, Caso{2, "#0.##", "2"},
                        Caso{0.25, "#.00", ",25"}, Caso{7, "000", "007"}}) {
    EXPECT_EQ(FormatarComMascara(c.valor, c.mascara), c.esperado) << c.mascara;
  }
  TCasasDANFe casas;
  casas.qCom = 3;
  casas.vUnCom = 4;
  EXPECT_EQ(FormatarQuantidade(3, casas, false), "3");
  // The last argument forces the qCom places even for a whole quantity.
  EXPECT_EQ(FormatarQuantidade(3, casas, true), "3,000");
  EXPECT_EQ(FormatarQuantidade(2.5, casas, false), "2,500");
  EXPECT_EQ(FormatarValorUnitario(1234.56789, casas), "1.234,5679");
  casas.UsarMascara = true;
  casas.MascaravUnCom = "#,##0.0";
  // With UsarMascara set, the mask replaces the vUnCom place count, so 1234.56 is rounded to one
  // place.
  EXPECT_EQ(FormatarValorUnitario(1234.56, casas), "1.234,6");
}

TEST(FormatacaoDANFe, IdentifiersAndDates) {
  EXPECT_EQ(FormatarCNPJCPF("11222333000181"), "11.222.333/0001-81");
  EXPECT_EQ(FormatarCNPJCPF("12ABC34501DE35"), "12.ABC.345/01DE-35");
  EXPECT_EQ(FormatarCNPJCPF("12ABC345-01DE"), "12ABC345-01DE");  // not a CNPJ: as written
  EXPECT_EQ(FormatarCNPJCPF("1234567890A"), "1234567890A");     // a CPF has digits only
  EXPECT_EQ(FormatarCNPJCPF("11144477735"), "111.444.777-35");
  EXPECT_EQ(FormatarCNPJCPF("EX-123"), "EX-123");
  EXPECT_EQ(FormatarCNPJCPF(""), "");
  EXPECT_EQ(FormatarCEP(1310100), "01310-100");
  EXPECT_EQ(FormatarCEP(0), "");
  EXPECT_EQ(FormatarFone("1133334444"), "(11) 3333-4444");
  EXPECT_EQ(FormatarFone("11933334444"), "(11) 93333-4444");
  EXPECT_EQ(FormatarFone("33334444"), "3333-4444");
  EXPECT_EQ(FormatarFone("+55 11"), "+55 11");
  EXPECT_EQ(FormatarDataHora(DateTime::Encode(2016, 5, 10, 9, 5, 7)), "10/05/2016 09:05:07");
  EXPECT_EQ(FormatarData(DateTime()), "");
}

}  // namespace
}  // namespace orvik
