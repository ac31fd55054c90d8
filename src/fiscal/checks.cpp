// Structured fiscal identifiers: check-digit and list tests used by the field
// writer before a value is written.
#include "fiscal/checks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "fiscal/states.h"
#include "fiscal/text.h"

namespace orvik {
namespace {

// Country codes accepted without a check digit.
constexpr std::array<int, 240> kCountryCodes{
    132,  7560, 175,  230,  370,  400,  418,  434,  477,  531,  590,  639,  647,  655,  698,  728,  736,
    779,  809,  817,  833,  850,  876,  884,  2291, 906,  973,  981,  1015, 1058, 1082, 1112, 310,  1155,
    1198, 1279, 1457, 1414, 1490, 1511, 1546, 1376, 1538, 7889, 1589, 1600, 1635, 5118, 7412, 1651, 1694,
    1732, 1775, 8885, 1830, 1872, 1902, 1937, 1961, 1988, 1953, 1996, 2321, 7838, 2356, 2402, 6874, 2445,
    2399, 2437, 2470, 2461, 2453, 2496, 2518, 2534, 2550, 2593, 8702, 2674, 2712, 1619, 2755, 2810, 2852,
    2895, 2917, 2933, 2976, 3018, 3050, 3093, 3131, 3174, 1504, 3379, 3255, 3298, 3344, 3310, 3417, 3450,
    3514, 3557, 3573, 3611, 3654, 3727, 3697, 3751, 3794, 3832, 3867, 3913, 3999, 1508, 3964, 4030, 4111,
    4200, 4235, 4260, 4278, 4316, 4340, 4383, 4405, 4421, 4456, 4472, 4499, 4502, 4525, 4553, 4588, 4618,
    4642, 4677, 3595, 4723, 4740, 4766, 4774, 4855, 4880, 4936, 930,  4995, 4901, 5053, 4944, 4952, 4979,
    4985, 5010, 5070, 5088, 5177, 5215, 5258, 5282, 5312, 5355, 5380, 5428, 5487, 5568, 5665, 5738, 5754,
    5800, 5452, 5762, 5860, 5894, 5932, 5991, 6033, 6114, 6076, 6238, 6254, 6289, 6408, 6475, 6602, 6700,
    6750, 6769, 6858, 6781, 6777, 6904, 6912, 6971, 7102, 7153, 6955, 7005, 7056, 7285, 7358, 7370, 7315,
    7447, 7480, 7501, 7544, 7595, 7641, 7676, 7706, 7722, 7765, 7803, 7919, 7820, 7951, 8001, 8109, 8052,
    8150, 8206, 8230, 8249, 8273, 8281, 8311, 8338, 8451, 8478, 5517, 8486, 8508, 8583, 8630, 8664, 8737,
    8907, 6653,
};

// Items of the service list as inclusive ranges of item numbers without the point.
struct ItemRange {
  // Inclusive bounds; item 14.01 is written 1401.
  int first, last;
};
constexpr ItemRange kServiceItems[] = {
    {101, 108},   {201, 201},   {302, 305},   {401, 423},   {501, 509},   {601, 605},   {701, 713},
    {716, 722},   {801, 802},   {901, 903},   {1001, 1010}, {1101, 1104}, {1201, 1217}, {1302, 1305},
    {1401, 1413}, {1501, 1518}, {1601, 1601}, {1701, 1706}, {1708, 1724}, {1801, 1801}, {1901, 1901},
    {2001, 2003}, {2101, 2101}, {2201, 2201}, {2301, 2301}, {2401, 2401}, {2501, 2504}, {2601, 2601},
    {2701, 2701}, {2801, 2801}, {2901, 2901}, {3001, 3001}, {3101, 3101}, {3201, 3201}, {3301, 3301},
    {3401, 3401}, {3501, 3501}, {3601, 3601}, {3701, 3701}, {3801, 3801}, {3901, 3901}, {4001, 4001},
};

// Municipalities tested by list instead of by check digit.
constexpr std::array<std::string_view, 9> kListedMunicipalities{
    "2201919", "2202251", "2201988", "2611533", "3117836", "3152131", "4305871", "5203939", "5203962",
};

int Digit(char c) { return c - '0'; }

// Two digits read as the year of a document, accepted within one year of currentYear.
bool InYearWindow(std::string_view twoDigits, int currentYear) {
  // Example: currentYear 2024 gives yy 24, so 23, 24 and 25 pass.
  const int v = Digit(twoDigits[0]) * 10 + Digit(twoDigits[1]);
  const int yy = currentYear % 100;
  return v >= yy - 1 && v <= yy + 1;
}

// Only points, slashes and hyphens go; blanks stay and make the later length and form tests fail.
std::string WithoutPunctuation(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '.' && c != '/' && c != '-') out += c;
  return out;
}

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsUpperAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// [0-9A-Z]{12}[0-9]{2}
bool IsCNPJForm(std::string_view d) {
  return d.size() == 14 && std::all_of(d.begin(), d.begin() + 12, IsUpperAlnum) && IsNumber(d.substr(12));
}

// Modulus 11 with weights 2 to 9 from the right over character values (ASCII - 48).
int CNPJCheckDigit(std::string_view chars) {
  int sum = 0;
  int weight = 2;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int r = sum % 11;
  return r > 1 ? 11 - r : 0;
}

bool AllSameDigit(std::string_view digits) {
  // An empty text counts as all the same; IsValidCPF rejects empty and wrong-length text before
  // calling it.
  return std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits[0]; });
}

}  // namespace

int Modulo11(std::string_view digits, int firstWeight, int lastWeight) {
  int sum = 0;
  int weight = firstWeight;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it >= '0' && *it <= '9') sum += Digit(*it) * weight;
    // A non-digit adds nothing but still takes a weight. Example with weights 2 to 9: "123" sums
    // 3×2 + 2×3 + 1×4 = 16, remainder 5, digit 6.
    weight = weight >= lastWeight ? firstWeight : weight + 1;
  }
  const int r = sum % 11;
  return r > 1 ? 11 - r : 0;
}

int CheckCountryCode(int code) {
  // Four zeros are put in front and the last four characters kept: 132 becomes "0132", a code
  // above 9999 keeps only its last four digits, and a small negative code such as -5 leaves
  // "00-5", which fails the number test.
  const std::string text = std::string(4, '0') + std::to_string(code);
  const std::string four = text.substr(text.size() - 4);
  if (!IsNumber(four)) return -1;
  const int listed = std::stoi(four);
  if (std::find(kCountryCodes.begin(), kCountryCodes.end(), listed) != kCountryCodes.end()) return 1;
  // Weights 4, 3, 2 over the first three digits. Example: 1234 sums 4 + 6 + 6 = 16, remainder 5,
  // so the last digit must be 6 and the code gives -1.
  const int r = (Digit(four[0]) * 4 + Digit(four[1]) * 3 + Digit(four[2]) * 2) % 11;
  const int last = Digit(four[3]);
  // Remainder 0 or 1 requires a final 0; when last is not 0 the next test compares it with 11 or
  // 10, which no digit equals.
  if (r < 2 && last == 0) return 0;
  if (last == 11 - r) return 0;
  return -1;
}

bool IsServiceListItem(int code) {
  return std::any_of(std::begin(kServiceItems), std::end(kServiceItems),
                     [code](const ItemRange& r) { return code >= r.first && code <= r.last; });
}

bool IsValidRefModel(int model) { return model == 1; }

bool IsValidMunicipalityCode(int code) {
  if (code == 9999999) return true;
  const std::string text = std::to_string(code);
  // When the first six digits match a listed municipality, the answer is whether the whole code is
  // listed and the check digit is not computed; "2201919" passes this way.
  if (text.size() >= 6) {
    const std::string_view head = std::string_view(text).substr(0, 6);
    for (std::string_view listed : kListedMunicipalities)
      if (listed.substr(0, 6) == head)
        return std::find(kListedMunicipalities.begin(), kListedMunicipalities.end(), text) !=
               kListedMunicipalities.end();
  }
  if (text.size() != 7 || !IsNumber(text)) return false;
  if (!IsValidUFCode(Digit(text[0]) * 10 + Digit(text[1]))) return false;
  if (text.substr(2, 4) == "0000") return false;
  // Alternating 1 and 2 over the first six digits; the seventh, the check digit itself, gets 0.
  static constexpr int kWeights[] = {1, 2, 1, 2, 1, 2, 0};
  int sum = 0;
  for (int i = 0; i < 7; ++i) {
    const int product = Digit(text[static_cast<std::size_t>(i)]) * kWeights[i];
    // Two-digit products add their digits, as in the Luhn rule: 8 × 2 = 16 counts 7.
    sum += product >= 10 ? product / 10 + product % 10 : product;
  }
  const int s = sum % 10;
  // The check digit completes the sum to a multiple of ten: a sum of 23 expects 7, a sum of 30
  // expects 0.
  const int expected = s == 0 ? 0 : 10 - s;
  return Digit(text[6]) == expected;
}

bool IsValidISUF(std::string_view text) {
  // Needs at least nine characters and nine digits by OnlyDigits; the weights run 9 down to 1 over
  // the first nine characters, the last of which is compared at the end.
  if (OnlyDigits(text).size() < 9 || text.size() < 9) return false;
  int sum = 0;
  for (int i = 0; i < 9; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c >= '0' && c <= '9') sum += Digit(c) * (9 - i);
  }
  // A remainder of 0 or 1 makes d 11 or 10, both turned into 0.
  int d = 11 - sum % 11;
  if (d > 9) d = 0;
  return text[8] == static_cast<char>('0' + d);
}

int MachineYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

bool IsValidDINumber(std::string_view text, int currentYear) {
  const std::string d = OnlyDigits(text);
  // Twelve digits whose first two are the year; no check digit is tested.
  return d.size() == 12 && InYearWindow(d.substr(0, 2), currentYear);
}

bool IsValidDSINumber(std::string_view text, int currentYear) {
  const std::string d = OnlyDigits(text);
  // Layout: 11 or 12 digits, first digit 2 or 4, then a two-digit year, and a last digit checked
  // over all before it with weights 2 to 9.
  if (d.size() != 11 && d.size() != 12) return false;
  if (d[0] != '2' && d[0] != '4') return false;
  if (!InYearWindow(d.substr(1, 2), currentYear)) return false;
  return Digit(d.back()) == Modulo11(std::string_view(d).substr(0, d.size() - 1), 2, 9);
}

bool IsValidRENumber(std::string_view text, int currentYear) {
  const std::string d = OnlyDigits(text);
  if (d.size() != 12 || !InYearWindow(d.substr(0, 2), currentYear)) return false;
  const int sequence = std::stoi(d.substr(9, 3));
  return sequence >= 1 && sequence <= 999;
}

bool IsValidDrawback(std::string_view text, int currentYear) {
  std::string d = OnlyDigits(text);
  // An 11-digit number loses its first two digits, leaving nine: a two-digit year first and the
  // check digit last, computed over the first eight with weights 2 to 9.
  if (d.size() == 11) d.erase(0, 2);
  if (d.size() != 9 || !InYearWindow(d.substr(0, 2), currentYear)) return false;
  return Digit(d[8]) == Modulo11(std::string_view(d).substr(0, 8), 2, 9);
}

bool IsValidRECOPI(std::string_view text) {
  const std::string d = OnlyDigits(text);
  if (d.size() != 20) return false;
  // Two digits, each over everything before it: weights 1 to 18 over 18 digits and 1 to 19 over
  // 19, so the weights never start over.
  return Digit(d[18]) == Modulo11(std::string_view(d).substr(0, 18), 1, 18) &&
         Digit(d[19]) == Modulo11(std::string_view(d).substr(0, 19), 1, 19);
}

bool IsValidNVE(std::string_view /*text*/) { return true; }

std::string CNPJCharacters(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsAsciiAlnum(c)) out += c;
  return out;
}

std::string FormatCNPJ(std::string_view cnpj) {
  if (cnpj.size() != 14) return std::string(cnpj);
  std::string out;
  out.reserve(18);
  out.append(cnpj.substr(0, 2)).append(".").append(cnpj.substr(2, 3)).append(".").append(cnpj.substr(5, 3));
  out.append("/").append(cnpj.substr(8, 4)).append("-").append(cnpj.substr(12, 2));
  return out;
}

// Lower-case letters count too, so a lower-case CNPJ takes the letter branch of IsValidCNPJ and
// fails its form test there.
bool HasLetters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return IsAsciiAlnum(c) && !(c >= '0' && c <= '9'); });
}

bool LayoutAcceptsAlphanumericCNPJ(double layoutVersion) { return layoutVersion >= 4.00; }

bool IsValidCNPJ(std::string_view text, std::string& error) {
  error.clear();
  const std::string d = WithoutPunctuation(text);
  if (d.empty()) {
    error = "CNPJ não pode ser vazio.";
    return false;
  }
  // Text with letters skips this length message and is judged by the form test; whether the layout
  // accepts letters is not tested here.
  if (!HasLetters(d) && (d.size() != 14 || !IsNumber(d))) {
    error = "CNPJ deve ter 14 dígitos. (Apenas números)";
    return false;
  }
  if (!IsCNPJForm(d)) {
    error = "CNPJ deve ter 12 letras maiúsculas ou dígitos seguidos de 2 dígitos verificadores.";
    return false;
  }
  // The second check digit is computed over the first twelve characters and the first check digit.
  if (d == std::string(14, '0') || Digit(d[12]) != CNPJCheckDigit(std::string_view(d).substr(0, 12)) ||
      Digit(d[13]) != CNPJCheckDigit(std::string_view(d).substr(0, 13))) {
    error = "CNPJ inválido.";
    return false;
  }
  return true;
}

bool IsValidCNPJ(std::string_view text) {
  std::string error;
  return IsValidCNPJ(text, error);
}

bool IsValidCPF(std::string_view text, std::string& error) {
  error.clear();
  const std::string d = WithoutPunctuation(text);
  if (d.empty()) {
    error = "CPF não pode ser vazio.";
    return false;
  }
  if (d.size() != 11 || !IsNumber(d)) {
    error = "CPF deve ter 11 dígitos. (Apenas números)";
    return false;
  }
  // Such numbers would pass the digit test: nine 1s give weighted sum 54, remainder 10, first
  // digit 1, and likewise for the second.
  if (AllSameDigit(d)) {
    error = "CPF inválido !";
    return false;
  }
  // lastWeight 11 is never passed within nine or ten digits, so the weights are 2 to 10 and 2 to
  // 11 from the right.
  if (Digit(d[9]) != Modulo11(std::string_view(d).substr(0, 9), 2, 11) ||
      Digit(d[10]) != Modulo11(std::string_view(d).substr(0, 10), 2, 11)) {
    error = "CPF inválido.";
    return false;
  }
  return true;
}

bool IsValidCPF(std::string_view text) {
  std::string error;
  return IsValidCPF(text, error);
}

}  // namespace orvik
