// Fiscal identifier tests: modulo 11, country, service list, municipality,
// SUFRAMA, the year-window registrations, RECOPI, CNPJ and CPF with their texts.
#include "fiscal/checks.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik {
namespace {

TEST(ChecksTest, Modulo11) {
  // Twelve ones under weights cycling 2 to 9 sum to 44+14=58, remainder 3, and 11-3 gives 8. Ten
  // ones under weights 2 and 3 sum to 25, remainder 3, also giving 8.
  EXPECT_EQ(Modulo11("111111111111", 2, 9), 8);
  EXPECT_EQ(Modulo11("1a1", 2, 9), Modulo11("101", 2, 9));  // a non-digit counts as 0
  EXPECT_EQ(Modulo11("1111111111", 2, 3), 8);               // weights 2, 3, 2, 3 ...
  EXPECT_EQ(Modulo11("", 2, 9), 0);
}

// The result has three values: 1 for a listed code, 0 for an unlisted code whose check digit
// matches, and -1 otherwise.
TEST(ChecksTest, CountryCode) {
  struct Case {
    int code;
    int expected;
  };
  const Case cases[] = {
      {1058, 1},  // listed
      {132, 1},   // listed as 0132
      {6653, 1},  // last of the list
      {1236, 0},  // sum 16, remainder 5, last digit 6
      {1234, -1},
      {0, 0},     // remainder 0 and last digit 0
      {140, 0},   // remainder 0 and last digit 0
      {141, -1},
      {58, -1},   // 0058
  };
  for (const auto& c : cases) EXPECT_EQ(CheckCountryCode(c.code), c.expected) << c.code;
}

TEST(ChecksTest, ServiceListAndRefModel) {
  for (int listed : {101, 108, 201, 423, 1401, 1706, 1708, 1724, 2003, 2504, 4001})
    EXPECT_TRUE(IsServiceListItem(listed)) << listed;
  // 140 is missing although 1401 is listed, so the item number must match as a whole.
  for (int missing : {0, 100, 109, 202, 301, 424, 714, 715, 1707, 1725, 4002, 140})
    EXPECT_FALSE(IsServiceListItem(missing)) << missing;
  // Only reference model 1 is accepted, and any NVE text passes.
  EXPECT_TRUE(IsValidRefModel(1));
  EXPECT_FALSE(IsValidRefModel(2));
  EXPECT_TRUE(IsValidNVE("anything"));
}

TEST(ChecksTest, MunicipalityCode) {
  struct Case {
    int code;
    bool valid;
  };
  const Case cases[] = {
      {9999999, true},   // abroad
      {2201919, true},   // listed
      {2201910, false},  // shares six digits with a listed code
      {3550308, true},   // check digit
      {5300108, true},
      {3550307, false},  // wrong check digit
      {9950304, false},  // state 99
      {3500006, false},  // 0000 in positions 3 to 6
      {50308, false},    // state part 00: fewer than seven digits
      {35503080, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidMunicipalityCode(c.code), c.valid) << c.code;
}

TEST(ChecksTest, Suframa) {
  // Nine digits with a matching last digit pass; a wrong last digit, eight digits or empty text
  // fail.
  EXPECT_TRUE(IsValidISUF("100000010"));
  EXPECT_TRUE(IsValidISUF("200000020"));
  EXPECT_FALSE(IsValidISUF("100000011"));
  EXPECT_FALSE(IsValidISUF("10000001"));
  EXPECT_FALSE(IsValidISUF(""));
}

TEST(ChecksTest, YearWindowIn2016) {
  struct Case {
    const char* text;
    bool (*test)(std::string_view, int);
    bool valid;
  };
  const Case cases[] = {
      {"160000000001", IsValidRENumber, true},
      {"150000000999", IsValidRENumber, true},
      {"17.0000000.001", IsValidRENumber, true},
      {"140000000001", IsValidRENumber, false},  // year outside the window
      {"180000000001", IsValidRENumber, false},
      {"160000000000", IsValidRENumber, false},  // sequence 000
      {"16000000001", IsValidRENumber, false},   // 11 digits
      {"16/1234567-8", IsValidDINumber, false},  // 10 digits
      {"16/1234567-890", IsValidDINumber, true},
      {"141234567890", IsValidDINumber, false},
      {"21612345672", IsValidDSINumber, true},
      {"416123456780", IsValidDSINumber, true},
      {"21612345673", IsValidDSINumber, false},  // check digit
      {"31612345672", IsValidDSINumber, false},  // first digit
      {"21412345679", IsValidDSINumber, false},  // year
      {"161234569", IsValidDrawback, true},
      {"99161234569", IsValidDrawback, true},    // 11 digits: the last nine count
      {"161234568", IsValidDrawback, false},
      {"141234563", IsValidDrawback, false},     // year
      {"1612345690", IsValidDrawback, false},    // 10 digits
  };
  // Each check receives 2016 as the reference year.
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text, 2016), c.valid) << c.text;
}

TEST(ChecksTest, YearWindowDoesNotWrap) {
  // The window is not taken modulo 100: in 2099, year 00 is refused, and in 2000, year 99 is
  // refused.
  EXPECT_TRUE(IsValidDINumber("991234567890", 2099));
  EXPECT_FALSE(IsValidDINumber("001234567890", 2099));
  EXPECT_TRUE(IsValidDINumber("011234567890", 2000));
  EXPECT_FALSE(IsValidDINumber("991234567890", 2000));
}

TEST(ChecksTest, Recopi) {
  // Dots are ignored. Changing either of the last two digits fails, and so does having 19 digits.
  EXPECT_TRUE(IsValidRECOPI("12345678901234567837"));
  EXPECT_TRUE(IsValidRECOPI("1234.5678.9012.3456.7837"));
  EXPECT_FALSE(IsValidRECOPI("12345678901234567838"));
  EXPECT_FALSE(IsValidRECOPI("12345678901234567847"));
  EXPECT_FALSE(IsValidRECOPI("1234567890123456783"));
}

constexpr const char* kFormaAlfanumerica =
    "CNPJ deve ter 12 letras maiúsculas ou dígitos seguidos de 2 dígitos verificadores.";

TEST(ChecksTest, CnpjAndCpf) {
  struct Case {
    const char* text;
    bool (*test)(std::string_view, std::string&);
    const char* error;  // "" when valid
  };
  const Case cases[] = {
      {"11.222.333/0001-81", IsValidCNPJ, ""},
      {"11222333000181", IsValidCNPJ, ""},
      {"11222333000182", IsValidCNPJ, "CNPJ inválido."},
      {"11222333000191", IsValidCNPJ, "CNPJ inválido."},
      {"00.000.000/0000-00", IsValidCNPJ, "CNPJ inválido."},
      {"", IsValidCNPJ, "CNPJ não pode ser vazio."},
      {"./-", IsValidCNPJ, "CNPJ não pode ser vazio."},
      {"1122233300018", IsValidCNPJ, "CNPJ deve ter 14 dígitos. (Apenas números)"},
      {"11 222 333 0001 81", IsValidCNPJ, "CNPJ deve ter 14 dígitos. (Apenas números)"},
      // Alphanumeric: letters in the first 12 characters, values ASCII - 48.
      {"12.ABC.345/01DE-35", IsValidCNPJ, ""},
      {"12ABC34501DE35", IsValidCNPJ, ""},
      {"AB12CD34EF5602", IsValidCNPJ, ""},
      {"Z0000000000184", IsValidCNPJ, ""},
      {"12ABC34501DE36", IsValidCNPJ, "CNPJ inválido."},
      {"12ABC34501DF35", IsValidCNPJ, "CNPJ inválido."},  // a letter changed, digits kept
      {"1234501DE35", IsValidCNPJ, kFormaAlfanumerica},
      {"12abc34501de35", IsValidCNPJ, kFormaAlfanumerica},  // the layout's pattern is upper case
      {"12ABC34501D3E5", IsValidCNPJ, kFormaAlfanumerica},  // check digits are digits
      {"1122233300018a", IsValidCNPJ, kFormaAlfanumerica},
      {"12ÁBC34501DE35", IsValidCNPJ, kFormaAlfanumerica},
      {"529.982.247-25", IsValidCPF, ""},
      {"52998224725", IsValidCPF, ""},
      {"52998224724", IsValidCPF, "CPF inválido."},
      {"52998224735", IsValidCPF, "CPF inválido."},
      {"111.111.111-11", IsValidCPF, "CPF inválido !"},
      {"00000000000", IsValidCPF, "CPF inválido !"},
      {"", IsValidCPF, "CPF não pode ser vazio."},
      {"5299822472", IsValidCPF, "CPF deve ter 11 dígitos. (Apenas números)"},
  };
  for (const auto& c : cases) {
    std::string error = "stale";
    // An empty expected error means the check should pass, and the "stale" start proves success
    // writes an empty error.
    EXPECT_EQ(c.test(c.text, error), *c.error == '\0') << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_TRUE(IsValidCNPJ("11.222.333/0001-81"));
  // The one-argument overloads give the same verdicts without an error text.
  EXPECT_FALSE(IsValidCPF("11111111111"));
  // A CPF stays digits only.
  std::string error;
  EXPECT_FALSE(IsValidCPF("529.982.247-2A", error));
}

TEST(ChecksTest, AlphanumericCnpjHelpers) {
  // CNPJCharacters trims and drops separators but keeps the case.
  EXPECT_EQ(CNPJCharacters(" 12.abc.345/01DE-35 "), "12abc34501DE35");
  EXPECT_EQ(FormatCNPJ("12ABC34501DE35"), "12.ABC.345/01DE-35");
  EXPECT_EQ(FormatCNPJ("11222333000181"), "11.222.333/0001-81");
  // FormatCNPJ only formats 14 characters and returns anything else unchanged.
  EXPECT_EQ(FormatCNPJ("1122233300018"), "1122233300018");
  EXPECT_TRUE(HasLetters("12ABC34501DE35"));
  EXPECT_FALSE(HasLetters("11.222.333/0001-81"));
  // Of the layouts tried, only 4.00 accepts an alphanumeric CNPJ.
  EXPECT_FALSE(LayoutAcceptsAlphanumericCNPJ(3.10));
  EXPECT_FALSE(LayoutAcceptsAlphanumericCNPJ(2.00));
  EXPECT_TRUE(LayoutAcceptsAlphanumericCNPJ(4.00));
}

}  // namespace
}  // namespace orvik
