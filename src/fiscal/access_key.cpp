// Access key of NF-e/NFC-e documents: numeric code, check digit, building,
// validation, reading parts back and formatting.
#include "fiscal/access_key.h"

#include <charconv>
#include <chrono>
#include <random>

#include "fiscal/checks.h"
#include "fiscal/states.h"
#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {
namespace {

// One weight per position of the first 43 key characters, stored as digit characters;
// AccessKeyCheckDigit reads position i as kKeyWeights[i] - '0'.
constexpr std::string_view kKeyWeights = "4329876543298765432987654329876543298765432";

// A fresh code in 1 .. 99 999 998.
int RandomKeyCode() {
  static std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::random_device{}() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
  std::uniform_int_distribution<int> draw(1, 99999998);
  return draw(generator);
}

// Parses the leading digits; empty, non-numeric or overflowing text gives 0 because from_chars
// leaves value untouched when it fails.
int DigitsToInt(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

std::string KeyCharacters(std::string_view text) {
  const std::size_t first = text.find_first_of("0123456789");
  return first == std::string_view::npos ? std::string() : CNPJCharacters(text.substr(first));
}

// With more than 43 characters the digit is still computed over the first 43, so a caller that
// ignores the result, such as BuildAccessKey, still gets it.
bool AccessKeyCheckDigit(std::string_view text, int& checkDigit) {
  const std::string chars = KeyCharacters(text);
  checkDigit = 0;
  if (chars.size() < 43) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 43; ++i) sum += (chars[i] - '0') * (kKeyWeights[i] - '0');
  const int r = sum % 11;
  // Example: sum 100 leaves 1, giving 0; sum 105 leaves 6, giving 11 - 6 = 5.
  checkDigit = r < 2 ? 0 : 11 - r;
  return chars.size() == 43;
}

// Writes nNF ten times over, then each of nine rounds prepends the sum mod 11 of the first nine
// characters weighted 2 to 10, which may be the two characters "10"; the first eight characters,
// all from remainders, form the code. For nNF 5 the first round sums 5 × 54 = 270, remainder 6, so
// the text starts "6555…".
int DeriveKeyCode(int nNF) {
  const std::string number = std::to_string(nNF);
  std::string s;
  for (int i = 0; i < 10; ++i) s += number;
  for (int round = 0; round < 9; ++round) {
    int sum = 0;
    for (std::size_t p = 0; p < 9 && p < s.size(); ++p)
      if (s[p] >= '0' && s[p] <= '9') sum += (s[p] - '0') * static_cast<int>(p + 2);
    s.insert(0, std::to_string(sum % 11));
  }
  return DigitsToInt(std::string_view(s).substr(0, 8));
}

bool BuildAccessKey(int cUF, int numericCode, std::string_view cnpj, DateTime dEmi, int tpEmis, int nNF,
                    int serie, int modelo, std::string& id) {
  try {
    // A numericCode of 0 is replaced by a random draw, which is never 0; -1 and -2 are tested only
    // after this loop, so they never trigger a draw.
    int code = numericCode;
    while (code == 0) code = RandomKeyCode();
    if (code == -1)
      code = DeriveKeyCode(nNF);
    else if (code == -2)
      code = 0;

    const DateTimeParts date = dEmi.Decode();
    // Zeros are appended and the text cut to 14, so a short CNPJ text is padded on the right and a
    // longer one keeps its first 14 characters.
    const std::string issuer = (CNPJCharacters(cnpj) + std::string(14, '0')).substr(0, 14);
    // Field widths 2+2+2+14+2+3+9+1+8 give the 43 characters before the check digit; the year
    // keeps its last two digits, 2024 giving "24".
    std::string key = ZeroPadRight(cUF, 2) + ZeroPaddedInt(date.year, 4).substr(2, 2) +
                      ZeroPaddedInt(date.month, 2) + issuer + ZeroPadRight(modelo, 2) + ZeroPadRight(serie, 3) +
                      ZeroPadRight(nNF, 9) + ZeroPadRight(tpEmis, 1) + ZeroPadRight(code, 8);
    int checkDigit = 0;
    AccessKeyCheckDigit(key, checkDigit);
    id = "NFe" + key + std::to_string(checkDigit);
    return true;
  } catch (const std::exception&) {
    id.clear();
    return false;
  }
}

bool IsValidAAMM(std::string_view text) {
  if (text.size() != 4 || !IsNumber(text)) return false;
  const int month = DigitsToInt(text.substr(2, 2));
  return month >= 1 && month <= 12;
}

bool IsAccessKeyForm(std::string_view text) {
  if (text.size() != 44) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letra = i >= 6 && i < 18 && c >= 'A' && c <= 'Z';
    if (!letra && (c < '0' || c > '9')) return false;
  }
  return true;
}

bool IsValidAccessKey(std::string_view key) {
  // KeyCharacters runs first, so an "NFe" prefix and separators are dropped, but lower-case
  // letters survive and then fail the form test.
  const std::string digits = KeyCharacters(key);
  if (!IsAccessKeyForm(digits)) return false;
  int checkDigit = 0;
  AccessKeyCheckDigit(std::string_view(digits).substr(0, 43), checkDigit);
  // digits[43] is a digit here, since the form test allows letters only at positions 7-18.
  if (checkDigit != digits[43] - '0') return false;
  if (!IsValidUFCode(DigitsToInt(std::string_view(digits).substr(0, 2)))) return false;
  if (!IsValidAAMM(std::string_view(digits).substr(2, 4))) return false;
  return IsValidCNPJ(std::string_view(digits).substr(6, 14));
}

int KeyNumericCode(std::string_view key, double version) {
  const std::string digits = KeyCharacters(key);
  if (digits.size() < 43) throw EConvertError("'" + std::string(key) + "' is not a valid access key");
  // Layouts before 2.00 carry a nine-digit code from position 35.
  return version >= 2.0 ? DigitsToInt(std::string_view(digits).substr(35, 8))
                        : DigitsToInt(std::string_view(digits).substr(34, 9));
}

int LastDigitOf(std::string_view text) {
  if (text.empty() || text.back() < '0' || text.back() > '9')
    throw EConvertError("'" + std::string(text.empty() ? "" : text.substr(text.size() - 1)) +
                        "' is not a valid integer value");
  return text.back() - '0';
}

std::string KeyModel(std::string_view key) {
  const std::string digits = KeyCharacters(key);
  if (!IsValidAccessKey(digits)) return "";
  return digits.substr(20, 2);
}

int KeyUFCode(std::string_view key) {
  // Unlike the other readers, the text is not passed through KeyCharacters, so "NFe35…" gives 0.
  std::string_view head = key.substr(0, 2);
  if (!head.empty() && head[0] == '+') head.remove_prefix(1);
  if (head.empty()) return 0;
  int value = 0;
  const auto res = std::from_chars(head.data(), head.data() + head.size(), value);
  // The whole head must parse, so "3A" gives 0; a single leading "+" is skipped first, so "+3"
  // gives 3.
  if (res.ec != std::errc() || res.ptr != head.data() + head.size()) return 0;
  return value;
}

std::string FormatAccessKey(std::string_view key) {
  const std::string digits = KeyCharacters(key);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    out += digits.substr(i, 4);
    out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string FormatDocumentNumber(std::string_view number) {
  const std::string nine = PadLeftCut(TrimText(number), 9, '0');
  return nine.substr(0, 3) + "." + nine.substr(3, 3) + "." + nine.substr(6, 3);
}

std::string FormatDocumentNumber(long long number) { return FormatDocumentNumber(std::to_string(number)); }

}  // namespace orvik
