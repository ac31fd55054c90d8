// Access key: building with the numeric-code branches, check digit, derived
// code, validation failures, reading parts back and formatting.
#include "fiscal/access_key.h"

#include <gtest/gtest.h>

#include <string>

#include "model/errors.h"

namespace orvik {
namespace {

// The fixed emission date puts "1609" in positions 3 to 6 of every key built here, after the
// two-digit state.
const DateTime kEmission = DateTime::Encode(2016, 9, 22, 10, 30);
constexpr int kTpEmisNormal = 1;  // code of teNormal

// The id starts as "stale" so the test sees BuildAccessKey overwrite it. The key carries model 55,
// series 001, number 000000123 and emission type 1, so callers only vary the state, numeric code
// and issuer.
std::string Build(int cUF, int code, const std::string& cnpj) {
  std::string id = "stale";
  EXPECT_TRUE(BuildAccessKey(cUF, code, cnpj, kEmission, kTpEmisNormal, 123, 1, 55, id));
  return id;
}

// 43 digits followed by their check digit.
std::string WithCheckDigit(const std::string& digits43) {
  // Starting at -1 shows whether the call wrote a digit at all.
  int dv = -1;
  EXPECT_TRUE(AccessKeyCheckDigit(digits43, dv));
  return digits43 + std::to_string(dv);
}

// A key that passes every test (CNPJ 11.222.333/0001-81).
const std::string kValidKey = "35160911222333000181550010000001231123456785";

// Key layout: 2 state, 4 year and month, 14 issuer, 2 model, 3 series, 9 number, 1 emission type,
// 8 code and 1 check digit make 44; the "NFe" prefix makes 47.
TEST(AccessKeyTest, BuildsTheDocumentKey) {
  EXPECT_EQ(Build(35, 12345678, "11.111.111/1111-11"), "NFe35160911111111111111550010000001231123456786");
  EXPECT_EQ(Build(35, 12345678, "11.222.333/0001-81"), "NFe" + kValidKey);
  // A CPF issuer is followed by three zeros; a long text is cut.
  EXPECT_EQ(Build(35, 12345678, "123.456.789-09").substr(9, 14), "12345678909000");
  EXPECT_EQ(Build(35, 12345678, "112223330001819999").substr(9, 14), "11222333000181");
}

// The official alphanumeric example 12.ABC.345/01DE-35 as issuer.
const std::string kAlphanumericKey = "35160912ABC34501DE35550010000001231123456786";

TEST(AccessKeyTest, AlphanumericIssuer) {
  EXPECT_EQ(Build(35, 12345678, "12.ABC.345/01DE-35"), "NFe" + kAlphanumericKey);
  int dv = -1;
  EXPECT_TRUE(AccessKeyCheckDigit(kAlphanumericKey.substr(0, 43), dv));
  EXPECT_EQ(dv, 6);  // over the letters' values; digits only would give another digit
  EXPECT_TRUE(IsValidAccessKey(kAlphanumericKey));
  EXPECT_TRUE(IsValidAccessKey("NFe" + kAlphanumericKey));
  EXPECT_TRUE(IsValidAccessKey(FormatAccessKey(kAlphanumericKey)));
  EXPECT_EQ(KeyModel("NFe" + kAlphanumericKey), "55");
  EXPECT_EQ(KeyNumericCode("NFe" + kAlphanumericKey, 4.00), 12345678);
  EXPECT_EQ(LastDigitOf("NFe" + kAlphanumericKey), 6);
  EXPECT_EQ(FormatAccessKey("NFe" + kAlphanumericKey), "3516 0912 ABC3 4501 DE35 5500 1000 0001 2311 2345 6786");

  // The cases keep the first 43 characters and recompute the check digit with WithCheckDigit, so
  // only the named flaw can make the key fail.
  const std::string body = kAlphanumericKey.substr(0, 43);
  struct Case {
    const char* what;
    std::string key;
  };
  const Case cases[] = {
      {"wrong check digit", body + "7"},
      {"lower case", WithCheckDigit("35160912abc34501de35" + body.substr(20))},
      {"letter in the CNPJ check digits", WithCheckDigit(body.substr(0, 18) + "A5" + body.substr(20))},
      {"letter in the model", WithCheckDigit(body.substr(0, 20) + "5A" + body.substr(22))},
      {"letter in the state", WithCheckDigit("3A" + body.substr(2))},
      {"letter in the number", WithCheckDigit(body.substr(0, 30) + "B" + body.substr(31))},
  };
  for (const auto& c : cases) EXPECT_FALSE(IsValidAccessKey(c.key)) << c.what;

  // The bare form of a key from outside: nothing is removed before the test.
  EXPECT_TRUE(IsAccessKeyForm(kAlphanumericKey));
  // IsAccessKeyForm accepts exactly 44 characters with no prefix, no space and no lower case, and
  // rejects a letter in the CNPJ check digits and path characters.
  EXPECT_TRUE(IsAccessKeyForm(kValidKey));
  for (const std::string& bad : {"NFe" + kAlphanumericKey, kAlphanumericKey.substr(1), " " + kAlphanumericKey.substr(1),
                                 std::string("35160912abc34501de35550010000001231123456786"),
                                 std::string("35160912ABC34501DE3A550010000001231123456786"),
                                 std::string("../60912ABC34501DE35550010000001231123456786")})
    EXPECT_FALSE(IsAccessKeyForm(bad)) << bad;
}

// The numeric code argument chooses a branch: -2 writes eight zeros, -1 derives the code from the
// document number 123, a code over eight digits keeps its last eight, and a short code is padded
// with zeros.
TEST(AccessKeyTest, NumericCodeBranches) {
  struct Case {
    int code;
    const char* positions36to43;
  };
  const Case cases[] = {
      {-2, "00000000"},
      {-1, "81837610"},  // DeriveKeyCode(123)
      {123456789, "23456789"},
      {42, "00000042"},
  };
  for (const auto& c : cases) {
    const std::string id = Build(35, c.code, "11222333000181");
    ASSERT_EQ(id.size(), 47u);
    // 3 + 35 skips "NFe" and the 2+4+14+2+3+9+1 characters before the code field.
    EXPECT_EQ(id.substr(3 + 35, 8), c.positions36to43) << c.code;
    EXPECT_TRUE(IsValidAccessKey(id)) << id;
  }
  EXPECT_EQ(KeyNumericCode(Build(35, 123456789, "11222333000181"), 3.10), 23456789);

  // Code 0 draws a fresh code in 1 .. 99 999 998 and the key stays valid.
  for (int i = 0; i < 20; ++i) {
    // Code 0 gives a random code, so only its range and the key's validity can be checked.
    const std::string id = Build(35, 0, "11222333000181");
    const int code = KeyNumericCode(id, 3.10);
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 99999998);
    EXPECT_TRUE(IsValidAccessKey(id)) << id;
  }
}

TEST(AccessKeyTest, NegativeStateCodeGivesAKeyThatFailsValidation) {
  // Build still succeeds and writes the key as text; it is the later validation that rejects it.
  const std::string id = Build(-1, 12345678, "11222333000181");
  EXPECT_EQ(id.substr(0, 5), "NFe-1");
  EXPECT_EQ(id.back(), '0');
  EXPECT_FALSE(IsValidAccessKey(id));
}

TEST(AccessKeyTest, CheckDigit) {
  int dv = -1;
  // All 43 zeros give 0. Spaces and the prefix are ignored, so the formatted text gives the same 6
  // as the bare digits.
  EXPECT_TRUE(AccessKeyCheckDigit("3516091111111111111155001000000123112345678", dv));
  EXPECT_EQ(dv, 6);
  EXPECT_TRUE(AccessKeyCheckDigit(std::string(43, '0'), dv));
  EXPECT_EQ(dv, 0);
  EXPECT_TRUE(AccessKeyCheckDigit("NFe 3516 0911 1111 1111 1111 5500 1000 0001 2311 2345 678", dv));
  EXPECT_EQ(dv, 6);
  EXPECT_FALSE(AccessKeyCheckDigit("351609111111111111115500100000012311234567", dv));  // 42 digits
  // dv is still written when the call returns false: 0 for 42 digits, and 6 for 44 digits whose
  // first 43 are those of the first case.
  EXPECT_EQ(dv, 0);
  EXPECT_FALSE(AccessKeyCheckDigit("35160911111111111111550010000001231123456789", dv));  // 44 digits
  EXPECT_EQ(dv, 6);
}

TEST(AccessKeyTest, DeriveKeyCode) {
  // These values pin the derivation, so any change to DeriveKeyCode changes keys built with code
  // -1.
  EXPECT_EQ(DeriveKeyCode(1), 17204277);
  EXPECT_EQ(DeriveKeyCode(123), 81837610);
  EXPECT_EQ(DeriveKeyCode(4567), 15176660);
}

TEST(AccessKeyTest, ValidationFailures) {
  EXPECT_TRUE(IsValidAccessKey(kValidKey));
  EXPECT_TRUE(IsValidAccessKey("NFe " + FormatAccessKey(kValidKey)));
  const std::string body = kValidKey.substr(0, 43);
  struct Case {
    const char* what;
    std::string key;
  };
  const Case cases[] = {
      {"43 digits", body},
      {"45 digits", kValidKey + "0"},
      {"wrong check digit", body + "4"},
      {"state 00", WithCheckDigit("00" + body.substr(2))},
      {"month 13", WithCheckDigit(body.substr(0, 4) + "13" + body.substr(6))},
      {"CNPJ zeros", WithCheckDigit(body.substr(0, 6) + std::string(14, '0') + body.substr(20))},
      {"CPF issuer", WithCheckDigit(body.substr(0, 6) + "12345678909000" + body.substr(20))},
  };
  for (const auto& c : cases) EXPECT_FALSE(IsValidAccessKey(c.key)) << c.what;
}

TEST(AccessKeyTest, ReadsPartsBack) {
  EXPECT_EQ(KeyNumericCode("NFe" + kValidKey, 3.10), 12345678);
  // Layouts 3.10 and 2.00 read the eight-digit code. Layout 1.10 reads nine digits, taking in the
  // emission type 1 before 12345678.
  EXPECT_EQ(KeyNumericCode(kValidKey, 2.00), 12345678);
  EXPECT_EQ(KeyNumericCode(kValidKey, 1.10), 112345678);
  EXPECT_THROW(KeyNumericCode("3516", 3.10), EConvertError);
  EXPECT_EQ(LastDigitOf("NFe" + kValidKey), 5);
  EXPECT_THROW(LastDigitOf(""), EConvertError);
  EXPECT_THROW(LastDigitOf("12a"), EConvertError);
  EXPECT_EQ(KeyModel(kValidKey), "55");
  // A wrong check digit makes KeyModel return an empty text instead of the model.
  EXPECT_EQ(KeyModel(kValidKey.substr(0, 43) + "4"), "");
  EXPECT_EQ(KeyUFCode(kValidKey), 35);
  // KeyUFCode does not strip the prefix, so a prefixed or empty key gives 0.
  EXPECT_EQ(KeyUFCode("NFe" + kValidKey), 0);
  EXPECT_EQ(KeyUFCode(""), 0);
}

TEST(AccessKeyTest, Formatting) {
  const std::string formatted = FormatAccessKey(kValidKey);
  EXPECT_EQ(formatted, "3516 0911 2223 3300 0181 5500 1000 0001 2311 2345 6785");
  // 44 digits in 11 groups of four plus 10 spaces make 54 characters. Formatting a formatted key
  // or a prefixed key gives the same text.
  EXPECT_EQ(formatted.size(), 54u);
  EXPECT_EQ(FormatAccessKey(formatted), formatted);
  EXPECT_EQ(FormatAccessKey("NFe" + kValidKey), formatted);
  EXPECT_EQ(FormatDocumentNumber(1234), "000.001.234");
  EXPECT_EQ(FormatDocumentNumber(" 1234 "), "000.001.234");
  // Surrounding spaces are dropped and the number is padded to nine digits. A longer text keeps
  // its first nine digits.
  EXPECT_EQ(FormatDocumentNumber("1234567890"), "123.456.789");
}

TEST(AccessKeyTest, YearAndMonth) {
  // AAMM must be exactly four digits with a month from 01 to 12; year 00 is accepted.
  for (const char* ok : {"1609", "0001", "9912"}) EXPECT_TRUE(IsValidAAMM(ok)) << ok;
  for (const char* bad : {"1613", "1600", "16a9", "160", "16091", ""}) EXPECT_FALSE(IsValidAAMM(bad)) << bad;
}

}  // namespace
}  // namespace orvik
