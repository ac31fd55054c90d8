// State registration check: the common clean-up and character test, then a
// table of each state's layouts (length, prefixes, check digits). Irregular
// check-digit formulas are the small functions behind DigitKind.
#include "fiscal/inscricao_estadual.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "fiscal/states.h"
#include "fiscal/text.h"

namespace orvik {
namespace {

constexpr std::size_t kMaxLength = 14;
using Weights = std::array<int, kMaxLength>;

// How a check digit follows from the weighted sum s of the other digits.
enum class DigitKind {
  kEleven,          // r = s mod 11; 0 when r < 2, else 11 - r
  kElevenSmallSum,  // 11 - s while s < 11, else as kEleven (AM)
  kElevenWrap,      // 11 - r, less 10 when above 9 (RO, old PE)
  kElevenTimesTen,  // (10 s) mod 11, 10 becomes 0 (AL, RN)
  kRemainderUnits,  // last digit of s mod 11 (SP)
  kNine,            // s mod 9 (RR)
  kDigitSumTen,     // digits of the products added; complement to ten (MG)
  kBahia,           // modulus 10 or 11 chosen by a digit of the number (BA)
  kAmapa,           // constants p and d by range of the number (AP)
  kGoias,           // remainder 1 gives 1 inside one range (GO)
};

// One check digit: its position and a weight for every position of the
// registration (0 for positions that take no part).
struct DigitRule {
  std::size_t target;
  Weights weights;
  DigitKind kind;
};

// One accepted form of a state's registration.
struct Layout {
  std::size_t length;                 // digits, without the leading "P"
  bool rural;                         // written as "P" followed by the digits
  std::vector<std::string> prefixes;  // '?' matches any digit; empty: any
  std::vector<DigitRule> rules;
};

struct StateRules {
  std::string_view uf;
  std::vector<Layout> layouts;
};

// The usual weights 9 down to 2 over the first eight digits.
constexpr Weights kNineToTwo{9, 8, 7, 6, 5, 4, 3, 2};

Layout Plain9(std::vector<std::string> prefixes = {}, DigitKind kind = DigitKind::kEleven) {
  return {9, false, std::move(prefixes), {{8, kNineToTwo, kind}}};
}

const std::vector<StateRules>& Table() {
  using K = DigitKind;
  static const std::vector<StateRules> table{
      {"AC", {{13, false, {"01"},
               {{11, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven},
                {12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      // Third digit: company type 0 normal, 3 rural producer, 5 substitute,
      // 7 itinerant micro-company, 8 micro-company.
      {"AL", {Plain9({"240", "243", "245", "247", "248"}, K::kElevenTimesTen)}},
      {"AP", {Plain9({"03"}, K::kAmapa)}},
      {"AM", {Plain9({}, K::kElevenSmallSum)}},
      // The last digit is worked out first and takes part in the other.
      {"BA", {{8, false, {},
               {{7, {7, 6, 5, 4, 3, 2}, K::kBahia}, {6, {8, 7, 6, 5, 4, 3, 0, 2}, K::kBahia}}},
              {9, false, {},
               {{8, {8, 7, 6, 5, 4, 3, 2}, K::kBahia}, {7, {9, 8, 7, 6, 5, 4, 3, 0, 2}, K::kBahia}}}}},
      {"CE", {Plain9()}},
      {"DF", {{13, false, {"07", "08"},
               {{11, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven},
                {12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      {"ES", {Plain9()}},
      {"GO", {Plain9({"10", "11", "15"}, K::kGoias)}},
      {"MA", {Plain9({"12"})}},
      // Shorter numbers are padded with zeros in front to 11 digits.
      {"MT", {{11, false, {}, {{10, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      {"MS", {Plain9({"28", "50"})}},
      // First digit: the 11 digits before it with a 0 put after the
      // three-digit municipality code, weights 1, 2, 1, 2... on that text.
      {"MG", {{13, false, {},
               {{11, {1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2}, K::kDigitSumTen},
                {12, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      {"PA", {Plain9({"15"})}},
      {"PB", {Plain9()}},
      {"PR", {{10, false, {},
               {{8, {3, 2, 7, 6, 5, 4, 3, 2}, K::kEleven},
                {9, {4, 3, 2, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      // e-Fisco form with two digits, and the older 14-digit form.
      {"PE", {{9, false, {},
               {{7, {8, 7, 6, 5, 4, 3, 2}, K::kEleven}, {8, kNineToTwo, K::kEleven}}},
              {14, false, {}, {{13, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}, K::kElevenWrap}}}}},
      {"PI", {Plain9()}},
      {"RJ", {{8, false, {}, {{7, {2, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      {"RN", {Plain9({"20"}, K::kElevenTimesTen),
              {10, false, {"20"}, {{9, {10, 9, 8, 7, 6, 5, 4, 3, 2}, K::kElevenTimesTen}}}}},
      {"RS", {{10, false, {}, {{9, {2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
      // Old form: municipality (3), company (5) and a digit over the company
      // part only; current form: 13 digits and one check digit.
      {"RO", {{9, false, {}, {{8, {0, 0, 0, 6, 5, 4, 3, 2}, K::kElevenWrap}}},
              {14, false, {}, {{13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, K::kElevenWrap}}}}},
      {"RR", {{9, false, {"24"}, {{8, {1, 2, 3, 4, 5, 6, 7, 8}, K::kNine}}}}},
      {"SC", {Plain9()}},
      // Companies: digits at positions 9 and 12. Rural producers: "P", then
      // 12 digits with the check digit at position 9.
      {"SP", {{12, false, {},
               {{8, {1, 3, 4, 5, 6, 7, 8, 10}, K::kRemainderUnits},
                {11, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}, K::kRemainderUnits}}},
              {12, true, {}, {{8, {1, 3, 4, 5, 6, 7, 8, 10}, K::kRemainderUnits}}}}},
      {"SE", {Plain9()}},
      // 11-digit form: digits 3 and 4 are the type (01, 02, 03, 99) and take
      // no part in the check digit.
      {"TO", {Plain9(),
              {11, false, {"??01", "??02", "??03", "??99"},
               {{10, {9, 8, 0, 0, 7, 6, 5, 4, 3, 2}, K::kEleven}}}}},
  };
  return table;
}

int ElevenRule(int sum) {
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

long LeadingNumber(const std::string& digits, std::size_t count) {
  return std::stol(digits.substr(0, count));
}

// Modulus 10 when the deciding digit (the first of an 8-digit number, the
// second of a 9-digit one) is 0-5 or 8, modulus 11 when it is 6, 7 or 9.
int BahiaDigit(const std::string& digits, int sum) {
  const char selector = digits[digits.size() - 8];
  if (selector == '6' || selector == '7' || selector == '9') return ElevenRule(sum);
  return (10 - sum % 10) % 10;
}

int AmapaDigit(const std::string& digits, int sum) {
  const long number = LeadingNumber(digits, 8);
  int p = 0;
  int d = 0;
  if (number >= 3000001 && number <= 3017000) {
    p = 5;
  } else if (number >= 3017001 && number <= 3019022) {
    p = 9;
    d = 1;
  }
  const int digit = 11 - (sum + p) % 11;
  if (digit == 10) return 0;
  if (digit == 11) return d;
  return digit;
}

int GoiasDigit(const std::string& digits, int sum) {
  const int r = sum % 11;
  if (r == 0) return 0;
  if (r == 1) {
    const long number = LeadingNumber(digits, 8);
    // 11094402 was issued with either digit.
    if (number == 11094402) return digits[8] == '1' ? 1 : 0;
    return number >= 10103105 && number <= 10119997 ? 1 : 0;
  }
  return 11 - r;
}

// Expected check digit, or -1 when the formula gives none.
int ExpectedDigit(const std::string& digits, const DigitRule& rule) {
  int sum = 0;
  int productDigits = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int product = (digits[i] - '0') * rule.weights[i];
    sum += product;
    productDigits += product / 10 + product % 10;
  }
  switch (rule.kind) {
    case DigitKind::kEleven:
      return ElevenRule(sum);
    case DigitKind::kElevenSmallSum:
      return sum < 11 ? 11 - sum : ElevenRule(sum);
    case DigitKind::kElevenWrap: {
      const int digit = 11 - sum % 11;
      return digit > 9 ? digit - 10 : digit;
    }
    case DigitKind::kElevenTimesTen:
      return sum * 10 % 11 % 10;
    case DigitKind::kRemainderUnits:
      return sum % 11 % 10;
    case DigitKind::kNine:
      return sum % 9;
    case DigitKind::kDigitSumTen:
      return (10 - productDigits % 10) % 10;
    case DigitKind::kBahia:
      return BahiaDigit(digits, sum);
    case DigitKind::kAmapa:
      return AmapaDigit(digits, sum);
    case DigitKind::kGoias:
      return GoiasDigit(digits, sum);
  }
  return -1;
}

bool HasPrefix(const std::string& digits, const std::string& pattern) {
  if (pattern.size() > digits.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != digits[i]) return false;
  return true;
}

bool Matches(const std::string& digits, bool rural, const Layout& layout) {
  if (layout.rural != rural || layout.length != digits.size()) return false;
  if (!layout.prefixes.empty()) {
    bool any = false;
    for (const auto& p : layout.prefixes) any = any || HasPrefix(digits, p);
    if (!any) return false;
  }
  for (const auto& rule : layout.rules)
    if (ExpectedDigit(digits, rule) != digits[rule.target] - '0') return false;
  return true;
}

// text holds only digits, or "P" and digits.
bool MatchesState(const std::string& text, const std::string& uf) {
  const bool rural = text[0] == 'P';
  std::string digits = rural ? text.substr(1) : text;
  if (digits.empty() || digits.size() > kMaxLength) return false;
  if (uf == "MT" && !rural && digits.size() < 11) digits.insert(0, 11 - digits.size(), '0');
  for (const auto& state : Table()) {
    if (state.uf != uf) continue;
    for (const auto& layout : state.layouts)
      if (Matches(digits, rural, layout)) return true;
    return false;
  }
  return false;  // "EX": a foreign party has no state registration
}

bool IsIsento(const std::string& s) { return AsciiUpper(TrimText(s)) == "ISENTO"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsValidIE(const std::string& ie, const std::string& uf, std::string& error) {
  error.clear();
  std::string text;
  for (char c : ie)
    if (c != '.' && c != '/' && c != '-') text += c;
  if (text.empty()) {
    error = "Inscrição Estadual não pode ser vazio.";
    return false;
  }
  if (IsIsento(text)) return true;
  if (!IsValidUFSigla(uf)) {
    error = "UF inválido: " + uf;
    return false;
  }
  bool charactersOk = IsDigit(text[0]) || text[0] == 'P';
  for (std::size_t i = 1; i < text.size() && charactersOk; ++i) charactersOk = IsDigit(text[i]);
  if (!charactersOk) {
    error = "Caracteres inválidos na Inscrição Estadual";
    return false;
  }
  if (!MatchesState(text, uf)) {
    error = "Inscrição Estadual inválida para " + uf;
    return false;
  }
  return true;
}

bool IsValidIE(const std::string& ie, const std::string& uf) {
  std::string error;
  return IsValidIE(ie, uf, error);
}

}  // namespace orvik
