// Text, number and date helpers: digit filters, locale-independent decimal
// formatting and parsing, XML escaping, the field text filter, accent removal,
// XML declaration handling and date texts.
#include "fiscal/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "model/errors.h"

namespace orvik {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces matches left to right without overlap, and inserted text is not searched again, so
// "aaa" with "aa" → "b" gives "ba". An empty `from` returns the text unchanged; otherwise find
// would match at every position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// ---- Decimal numbers as digit texts ----------------------------------------

// A decimal value as its sign, integer digits and fraction digits.
struct Decimal {
  bool negative = false;
  std::string intDigits;   // without leading zeros; empty for 0
  std::string fracDigits;  // all fraction digits kept
};

// An all-zero text becomes empty, which is how Decimal writes an integer part of 0.
void StripLeadingZeros(std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() : first);
}

// value = 0.digits x 10^intLen, split at the decimal point.
Decimal MakeDecimal(bool negative, const std::string& digits, int intLen) {
  Decimal d;
  d.negative = negative;
  const int n = static_cast<int>(digits.size());
  // Example with digits "12345": intLen 2 gives int "12" and frac "345"; intLen -1 gives frac
  // "012345" (0.012345); intLen 7 gives int "1234500" and no fraction.
  if (intLen <= 0) {
    d.fracDigits = std::string(static_cast<std::size_t>(-intLen), '0') + digits;
  } else if (intLen >= n) {
    d.intDigits = digits + std::string(static_cast<std::size_t>(intLen - n), '0');
  } else {
    d.intDigits = digits.substr(0, static_cast<std::size_t>(intLen));
    d.fracDigits = digits.substr(static_cast<std::size_t>(intLen));
  }
  StripLeadingZeros(d.intDigits);
  return d;
}

// The double at 15 significant digits, correctly rounded from its binary value.
Decimal DecimalFromDouble(double value) {
  char buf[64];
  // Precision 14 in scientific form gives one digit before the point and 14 after, so 15
  // significant digits. For example, 1234.5 gives "1.23450000000000e+03", which becomes int "1234"
  // and frac "50000000000".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));  // [-]d.ddde[+-]xx
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  std::string digits;
  for (; i < text.size() && text[i] != 'e'; ++i)
    if (IsDigit(text[i])) digits += text[i];
  int exponent = 0;
  if (i < text.size()) {
    std::size_t e = i + 1;
    // from_chars accepts a leading '-' but not '+', so the '+' of the exponent is skipped here.
    if (text[e] == '+') ++e;
    std::from_chars(text.data() + e, text.data() + text.size(), exponent);
  }
  // The mantissa d.ddd has one integer digit, so the value is 0.dddd × 10^(exponent+1). For 0.1
  // the exponent is -1, so intLen is 0 and every digit goes into the fraction.
  return MakeDecimal(negative, digits, exponent + 1);
}

Decimal DecimalFromCurrency(Currency value) {
  // The raw value is split with its last four digits as the fraction, so it is read as the amount
  // times 10000.
  const std::int64_t raw = value.Raw();
  const bool negative = raw < 0;
  // Negating raw + 1 and then adding 1 keeps the most negative int64 from overflowing on negation.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(raw + 1)) + 1 : static_cast<std::uint64_t>(raw);
  std::string digits = std::to_string(magnitude);
  // Padding to five digits leaves at least one integer digit. Raw 123 becomes "00123", which gives
  // int "" (after stripping) and frac "0123", that is 0.0123. Raw 1234567 gives int "123" and frac
  // "4567".
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  Decimal d;
  d.negative = negative;
  d.intDigits = digits.substr(0, digits.size() - 4);
  d.fracDigits = digits.substr(digits.size() - 4);
  StripLeadingZeros(d.intDigits);
  return d;
}

// Empty digit texts count as zero, because find_first_not_of on an empty string gives npos.
bool IsZero(const Decimal& d) {
  return d.intDigits.find_first_not_of('0') == std::string::npos &&
         d.fracDigits.find_first_not_of('0') == std::string::npos;
}

// Rounds half away from zero to exactly `decimals` fraction digits.
void RoundDecimal(Decimal& d, int decimals) {
  const auto k = static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
  // When there are no more digits than needed, zeros are added and nothing is rounded.
  if (d.fracDigits.size() <= k) {
    d.fracDigits.append(k - d.fracDigits.size(), '0');
    return;
  }
  // Only the first dropped digit decides. The digits hold the magnitude and the sign is kept
  // apart, so rounding up moves away from zero.
  const bool up = d.fracDigits[k] >= '5';
  d.fracDigits.resize(k);
  if (!up) return;
  // The carry runs through the integer and fraction digits together. Int "9" with frac "995" and
  // k=2 keeps "99" and rounds up: "999" becomes "000", then a '1' is put in front, giving int "10"
  // and frac "00".
  std::string all = d.intDigits + d.fracDigits;
  int i = static_cast<int>(all.size()) - 1;
  for (; i >= 0; --i) {
    if (all[static_cast<std::size_t>(i)] == '9') {
      all[static_cast<std::size_t>(i)] = '0';
    } else {
      ++all[static_cast<std::size_t>(i)];
      break;
    }
  }
  if (i < 0) all.insert(0, 1, '1');
  d.intDigits = all.substr(0, all.size() - k);
  d.fracDigits = all.substr(all.size() - k);
}

// The parts of a digit-placeholder mask; only its first section is used.
struct NumberMask {
  std::string prefix, suffix;
  int minInt = 0;    // integer digits always written
  int required = 0;  // fraction digits always written
  int optional = 0;  // further fraction digits written when not zero
};

// '0' and '#' are digit places, the first '.' starts the fraction, ',' is skipped, quoted text is
// a literal and ';' ends the section. For "#,##0.00#" the result is minInt 1, required 2 and
// optional 1. Integer '#' places count only after the first integer '0'.
NumberMask ParseMask(std::string_view mask) {
  NumberMask m;
  bool seenPlaceholder = false, inFraction = false;
  bool seenIntZero = false;
  int fractionCount = 0;
  std::string pendingLiteral;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == ';') break;
    if (c == '\'' || c == '"') {
      const std::size_t close = mask.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? mask.size() : close;
      pendingLiteral.append(mask.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (c == '0' || c == '#') {
      seenPlaceholder = true;
      if (inFraction) {
        ++fractionCount;
        if (c == '0') m.required = fractionCount;
      } else if (c == '0' || seenIntZero) {
        seenIntZero = true;
        ++m.minInt;
      }
      pendingLiteral.clear();  // literals between placeholders are dropped
      continue;
    }
    if (c == '.' && !inFraction) {
      inFraction = true;
      // The point counts as a placeholder, so text after it goes to the suffix and not the prefix.
      seenPlaceholder = true;
      pendingLiteral.clear();
      continue;
    }
    if (c == ',') continue;  // thousands separator: never written
    // Text before any placeholder becomes the prefix. Text after the last placeholder becomes the
    // suffix, so "0.00 kg" gets the suffix " kg".
    if (seenPlaceholder)
      pendingLiteral += c;
    else
      m.prefix += c;
  }
  m.suffix = pendingLiteral;
  m.optional = fractionCount - m.required;
  return m;
}

std::string FormatWithMask(Decimal d, char decimalChar, std::string_view maskText) {
  const NumberMask mask = ParseMask(maskText);
  // For example, 2.5 with "#,##0.00#" is rounded to frac "500" and trimmed back to the two
  // required digits "50", giving "2.50". For 0.0004 with "0.00" the fraction rounds to "00" and
  // the empty integer part is padded to "0", giving "0.00".
  RoundDecimal(d, mask.required + mask.optional);
  while (static_cast<int>(d.fracDigits.size()) > mask.required && d.fracDigits.back() == '0')
    d.fracDigits.pop_back();
  StripLeadingZeros(d.intDigits);
  if (static_cast<int>(d.intDigits.size()) < mask.minInt)
    d.intDigits.insert(0, static_cast<std::size_t>(mask.minInt) - d.intDigits.size(), '0');
  std::string out;
  // The sign comes before the prefix and is dropped when the rounded value is zero, so -0.001 with
  // "0.00" gives "0.00".
  if (d.negative && !IsZero(d)) out += '-';
  out += mask.prefix;
  out += d.intDigits;
  if (!d.fracDigits.empty()) {
    out += decimalChar;
    out += d.fracDigits;
  }
  out += mask.suffix;
  return out;
}

// Shortest general form at 15 significant digits: fixed notation for decimal
// exponents -4 .. 14, else d.dddE[-]x.
std::string FormatGeneral(double value, char decimalChar) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // -0.0 compares equal to 0.0, so both zeros give "0".
  if (value == 0.0) return "0";
  // Here 1e15 gives "1E15" and 1.5e-5 gives "1.5E-5". The exponent has no '+' and no padding, and
  // the mantissa keeps any '-' sign.
  if (exponent >= 15 || exponent < -4) {
    std::string mantissa(text.substr(0, e));
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    for (char& c : mantissa)
      if (c == '.') c = decimalChar;
    return mantissa + "E" + std::to_string(exponent);
  }
  // In fixed notation the trailing fraction zeros are dropped and an empty integer part is written
  // as "0". So 0.1 gives "0.1" and 100.0 gives "100".
  Decimal d = DecimalFromDouble(value);
  while (!d.fracDigits.empty() && d.fracDigits.back() == '0') d.fracDigits.pop_back();
  std::string out = d.negative ? "-" : "";
  out += d.intDigits.empty() ? "0" : d.intDigits;
  if (!d.fracDigits.empty()) {
    out += decimalChar;
    out += d.fracDigits;
  }
  return out;
}

}  // namespace

// ---- UTF-8 -------------------------------------------------------------------

void AppendUTF8(std::string& out, char32_t cp) {
  // Picks 1 to 4 bytes by the range of cp and checks nothing. UnescapeXml rejects surrogates and
  // values above 0x10FFFF before it calls this. For example, 0xE9 is written as the bytes 0xC3
  // 0xA9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// This value lies above every Unicode code point, so it cannot equal a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at text[i] and advances i; kInvalid (one byte
// consumed) for a malformed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  // The caller keeps i below text.size().
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kInvalid;
  }
  // A sequence cut short by the end of the text is malformed.
  if (i + static_cast<std::size_t>(len) > text.size()) {
    ++i;
    return kInvalid;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    // Each byte after the lead byte must have the form 10xxxxxx. On any failure only the lead byte
    // is consumed, so the following bytes are decoded again one by one.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // These are the smallest code points each length may encode. An overlong form such as C0 80
  // decodes to 0, which is below 0x80, and is rejected. Surrogates and values above 0x10FFFF are
  // rejected too.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Characters Windows-1252 holds in 0x80-0x9F (the five unassigned bytes
// convert to themselves).
bool InWindows1252(char32_t cp) {
  // ASCII and the range 0xA0-0xFF map to the same byte values. The cases below list the code
  // points of the other characters.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return true;
  switch (cp) {
    case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021:
    case 0x02C6: case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018:
    case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC:
    case 0x2122: case 0x0161: case 0x203A: case 0x0153: case 0x017E: case 0x0178:
    case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D:
      return true;
    default:
      return false;
  }
}

// ASCII letter for the accented letters of the table; 0 for any other.
char UnaccentedLetter(char32_t cp) {
  // Upper- and lower-case ranges differ by 0x20, and the letter returned keeps the case of the
  // input.
  if (cp >= 0xC0 && cp <= 0xC4) return 'A';
  if (cp == 0xC7) return 'C';
  if (cp >= 0xC8 && cp <= 0xCB) return 'E';
  if (cp >= 0xCC && cp <= 0xCF) return 'I';
  if (cp == 0xD1) return 'N';
  if (cp >= 0xD2 && cp <= 0xD6) return 'O';
  if (cp >= 0xD9 && cp <= 0xDC) return 'U';
  if (cp >= 0xE0 && cp <= 0xE4) return 'a';
  if (cp == 0xE7) return 'c';
  if (cp >= 0xE8 && cp <= 0xEB) return 'e';
  if (cp >= 0xEC && cp <= 0xEF) return 'i';
  if (cp == 0xF1) return 'n';
  if (cp >= 0xF2 && cp <= 0xF6) return 'o';
  if (cp >= 0xF9 && cp <= 0xFC) return 'u';
  return 0;
}

// Accepts both cases of hex digits; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// This is the declaration ConvertXmlToUTF8 puts in front of a document.
constexpr std::string_view kUTF8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

}  // namespace

// ---- Digits and numbers ----------------------------------------------------

std::string OnlyDigits(std::string_view text) {
  // Keeps only ASCII digits, so "12.345-6" gives "123456".
  std::string out;
  for (char c : text)
    if (IsDigit(c)) out += c;
  return out;
}

bool IsNumber(std::string_view text) {
  // An empty text, a sign or a decimal point makes this false.
  if (text.empty()) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

std::string TrimText(std::string_view text) { return std::string(TrimView(text)); }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string PadLeftCut(std::string_view text, int width, char fill) {
  // Texts shorter than the width are padded on the left. Longer texts keep their first `width`
  // characters, so "12345" with width 3 gives "123". A negative width gives "".
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (text.size() < w) return std::string(w - text.size(), fill) + std::string(text);
  return std::string(text.substr(0, w));
}

std::string ZeroPaddedInt(std::int64_t value, int width) {
  // For example, 7 with width 3 gives "007", and 12345 with width 3 gives "123".
  return PadLeftCut(std::to_string(value), width, '0');
}

std::string ZeroPadRight(std::int64_t value, int width) {
  // Keeps the last `width` characters after padding with zeros, so 12345 with width 3 gives "345"
  // and 7 gives "007".
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  const std::string text = std::string(w, '0') + std::to_string(value);
  return text.substr(text.size() - w);
}

std::string DecimalMask(int decimals) {
  // 2 gives "0.00"; zero or a negative count gives "0", with no point.
  if (decimals <= 0) return "0";
  return "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

std::string FloatToXmlText(double value, char decimalChar, std::string_view mask) {
  // NaN and infinities get fixed texts before any formatting.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (mask.empty()) return FormatGeneral(value, decimalChar);
  return FormatWithMask(DecimalFromDouble(value), decimalChar, mask);
}

std::string FloatToXmlText(Currency value, char decimalChar, std::string_view mask) {
  if (mask.empty()) {
    // With no mask, the value gets as many required decimals as it has non-zero ones. Raw 123400
    // gives "12.34" and raw 50000 gives "5".
    Decimal d = DecimalFromCurrency(value);
    while (!d.fracDigits.empty() && d.fracDigits.back() == '0') d.fracDigits.pop_back();
    return FormatWithMask(d, decimalChar, d.fracDigits.empty() ? "0" : "0." + std::string(d.fracDigits.size(), '0'));
  }
  return FormatWithMask(DecimalFromCurrency(value), decimalChar, mask);
}

namespace {

// TextToFloat without the error: false, value unchanged, when text is no number.
bool LerReal(std::string_view text, double& value) {
  const std::string_view t = TrimView(text);
  // The text with "," as "." (from_chars reads only "."), on the stack when short.
  char curto[64];
  std::string longo;
  char* s = curto;
  // A text of up to 64 characters fits in the stack buffer; longer texts use the string.
  if (t.size() > sizeof curto) {
    longo.resize(t.size());
    s = longo.data();
  }
  for (std::size_t i = 0; i < t.size(); ++i) s[i] = t[i] == ',' ? '.' : t[i];
  const std::size_t start = !t.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // Only digits or a point may follow the sign (no "inf", "nan", blanks).
  if (start >= t.size() || !(IsDigit(s[start]) || s[start] == '.')) return false;
  // from_chars rejects a leading '+' but reads '-' itself. For example, " -1,5 " is read as -1.5,
  // and "1.5e3" is accepted in general format.
  const char* first = s + (s[0] == '+' ? 1 : 0);
  const char* last = s + t.size();
  double v = 0.0;
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  // The whole text must be read, so "1.000,5" fails at its second point. A value out of range sets
  // ec and also fails.
  if (res.ec != std::errc() || res.ptr != last) return false;
  value = v;
  return true;
}

}  // namespace

double TextToFloat(std::string_view text) {
  double value = 0.0;
  if (LerReal(text, value)) return value;
  // The message quotes the text as given, before trimming.
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

double TextToFloatDef(std::string_view text, double defaultValue) {
  double value = defaultValue;
  return LerReal(text, value) ? value : defaultValue;
}

// Nothing is trimmed, and an empty text, a lone sign or a lone separator gives false. One '.' or
// ',' is allowed, four decimals are kept, the fifth rounds half up on the magnitude, and later
// decimals must still be digits. For example, "-12,34567" gives raw -123457, that is -12.3457.
bool TextToCurrency(std::string_view text, Currency& out) {
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t raw = 0;  // the digits read, up to the fourth decimal
  int decimals = 0;
  bool separator = false, digits = false, roundUp = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '.' || c == ',') && !separator) {
      separator = true;
      continue;
    }
    if (!IsDigit(c)) return false;
    digits = true;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (!separator || decimals < 4) {
      // This checks that raw * 10 + d stays within INT64_MAX, so the result can always be negated.
      if (raw > (kMax - d) / 10) return false;
      raw = raw * 10 + d;
      if (separator) ++decimals;
    } else if (decimals == 4) {  // the first dropped decimal decides the rounding
      roundUp = d >= 5;
      ++decimals;
    }
  }
  if (!digits) return false;
  // Scales to exactly four decimals, so "12" gives raw 120000 and "1.5" gives 15000.
  for (; decimals < 4; ++decimals) {
    if (raw > kMax / 10) return false;
    raw *= 10;
  }
  if (roundUp) {
    // Rounding up from INT64_MAX would leave the range.
    if (raw == kMax) return false;
    ++raw;
  }
  const auto value = static_cast<std::int64_t>(raw);
  out = Currency::FromRaw(negative ? -value : value);
  return true;
}

int CompareWithTolerance(double a, double b, double tolerance) {
  // The difference goes through a decimal text rounded to 9 places. For 0.1 + 0.2 against 0.3 the
  // difference of about 5.55e-17 becomes "0.000000000", so the result is 0. A difference equal to
  // the tolerance also gives 0.
  Decimal diff = DecimalFromDouble(std::fabs(a - b));
  RoundDecimal(diff, 9);
  double d = 0.0;
  const std::string text = (diff.intDigits.empty() ? "0" : diff.intDigits) + "." + diff.fracDigits;
  std::from_chars(text.data(), text.data() + text.size(), d);
  if (d > tolerance) return a >= b ? 1 : -1;
  return 0;
}

std::string AdjustStreetNumber(bool enabled, std::string_view text) {
  std::string s = TrimText(text);
  if (enabled && IsNumber(s)) {
    // With the option on, a numeric text of one or two digits is padded to three: "7" gives "007"
    // and "42" gives "042". Any other text is only trimmed.
    if (s.size() == 1) return "00" + s;
    if (s.size() == 2) return "0" + s;
  }
  return s;
}

// ---- XML text --------------------------------------------------------------

std::string XmlEntities(std::string_view text, bool decode, bool /*isUTF8*/) {
  std::string s(text);
  // '&' is escaped first so that the ampersands of the entities added after it are not escaped
  // again. The UTF-8 flag is not used.
  if (!decode) {
    s = ReplaceAll(std::move(s), "&", "&amp;");
    s = ReplaceAll(std::move(s), "<", "&lt;");
    s = ReplaceAll(std::move(s), ">", "&gt;");
    s = ReplaceAll(std::move(s), "\"", "&quot;");
    s = ReplaceAll(std::move(s), "'", "&#39;");
    return s;
  }
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"},        {"&lt;", "<"},         {"&gt;", ">"},         {"&quot;", "\""},
      {"&#39;", "'"},        {"&aacute;", "á"},     {"&Aacute;", "Á"},     {"&acirc;", "â"},
      {"&Acirc;", "Â"},      {"&atilde;", "ã"},     {"&Atilde;", "Ã"},     {"&agrave;", "à"},
      {"&Agrave;", "À"},     {"&eacute;", "é"},     {"&Eacute;", "É"},     {"&ecirc;", "ê"},
      {"&Ecirc;", "Ê"},      {"&iacute;", "í"},     {"&Iacute;", "Í"},     {"&oacute;", "ó"},
      {"&Oacute;", "Ó"},     {"&otilde;", "õ"},     {"&Otilde;", "Õ"},     {"&ocirc;", "ô"},
      {"&Ocirc;", "Ô"},      {"&uacute;", "ú"},     {"&Uacute;", "Ú"},     {"&uuml;", "ü"},
      {"&Uuml;", "Ü"},       {"&ccedil;", "ç"},     {"&Ccedil;", "Ç"},     {"&apos;", "'"},
  };
  // Each entity is replaced over the whole text, in table order; entities not in the table stay as
  // they are.
  for (const auto& [entity, character] : kEntities) s = ReplaceAll(std::move(s), entity, character);
  return s;
}

std::string UnescapeXml(std::string_view text) {
  std::string s(text);
  s = ReplaceAll(std::move(s), "&amp;", "&");
  s = ReplaceAll(std::move(s), "&lt;", "<");
  s = ReplaceAll(std::move(s), "&gt;", ">");
  s = ReplaceAll(std::move(s), "&quot;", "\"");
  s = ReplaceAll(std::move(s), "&#39;", "'");
  // Each hexadecimal reference is one code point, written as UTF-8. Every
  // round shortens the text, so the loop ends.
  for (std::size_t start = s.find("&#x"); start != std::string::npos; start = s.find("&#x")) {
    const std::size_t semi = s.find(';', start);
    const std::size_t end = semi == std::string::npos ? s.size() : semi + 1;
    const std::string part = s.substr(start, end - start);
    const std::string_view hex =
        std::string_view(part).substr(3, part.size() - 3 - (semi == std::string::npos ? 0 : 1));
    std::string decoded;
    if (!hex.empty()) {
      char32_t cp = 0;
      for (char c : hex) {
        const int v = HexValue(c);
        // The bound is checked before each shift, so cp * 16 + 15 stays well inside char32_t even
        // for long hex texts. "&#xE9;" decodes to 0xE9 and is written as two bytes.
        if (v < 0 || cp > 0x10FFFF) throw EConvertError("'" + part + "' is not a valid character reference");
        cp = cp * 16 + static_cast<char32_t>(v);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        throw EConvertError("'" + part + "' is not a valid character reference");
      AppendUTF8(decoded, cp);
    }
    // Every occurrence of the same reference is replaced in one pass.
    s = ReplaceAll(std::move(s), part, decoded);
  }
  return TrimText(s);
}

std::string FilterXmlText(bool removeDoubleSpaces, std::string_view text, bool removeAccents,
                          bool replaceLineBreaks) {
  // The steps are: remove accents, escape, collapse runs of spaces, turn line breaks into ";",
  // then trim. For example, "a  b\r\nc" gives "a b;c".
  std::string s = removeAccents ? RemoveAccents(text) : std::string(text);
  s = XmlEntities(s, false);
  if (removeDoubleSpaces) {
    std::string collapsed;
    collapsed.reserve(s.size());
    for (char c : s)
      if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
    s = std::move(collapsed);
  }
  if (replaceLineBreaks) s = ReplaceLineBreaks(s, ";");
  return TrimText(s);
}

std::string RemoveAccents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Each code point gives one ASCII byte. A malformed byte or a character outside Windows-1252
    // becomes '?'. An accented letter becomes its plain letter. Codes 8, 10, 13 and printable
    // ASCII are kept, and everything else, such as a tab, becomes a space. So "Ação\t" gives "Acao
    // ".
    const char32_t cp = NextCodePoint(text, i);
    if (cp == kInvalid || !InWindows1252(cp)) {
      out += '?';
      continue;
    }
    if (const char letter = UnaccentedLetter(cp)) {
      out += letter;
    } else if (cp == 8 || cp == 10 || cp == 13 || (cp >= 32 && cp <= 126)) {
      out += static_cast<char>(cp);
    } else {
      out += ' ';
    }
  }
  return out;
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view newBreak) {
  // A blank text is returned as given, without trimming.
  if (TrimText(text).empty()) return std::string(text);
  // CRLF is joined first so that it counts as one break. For example, "a\r\nb\rc" with ";" gives
  // "a;b;c".
  std::string s = ReplaceAll(std::string(text), "\r\n", "\n");
  if (newBreak != "\n") s = ReplaceAll(std::move(s), "\n", newBreak);
  if (newBreak != "\r") s = ReplaceAll(std::move(s), "\r", newBreak);
  return s;
}

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
  // Uses the first start marker and the first end marker after it. The result is "" when either
  // one is missing.
  const std::size_t start = text.find(startMarker);
  if (start == std::string_view::npos) return "";
  const std::size_t from = start + startMarker.size();
  const std::size_t end = text.find(endMarker, from);
  if (end == std::string_view::npos) return "";
  return std::string(text.substr(from, end - from));
}

bool XmlIsUTF8(std::string_view xml, bool singleQuotes) {
  // Only the first 50 characters are searched, in lower case, and only the exact spelling without
  // spaces around '=' matches.
  const std::string head = AsciiLower(xml.substr(0, 50));
  return head.find("encoding=\"utf-8\"") != std::string::npos ||
         (singleQuotes && head.find("encoding='utf-8'") != std::string::npos);
}

std::string ConvertXmlToUTF8(std::string_view xml) {
  // Only the declaration changes; no bytes of the content are converted.
  if (XmlIsUTF8(xml)) return std::string(xml);
  std::string_view body = xml;
  if (body.substr(0, kBOM.size()) == kBOM) body.remove_prefix(kBOM.size());
  // A declaration of another encoding at the start gives way to the UTF-8 one,
  // so the result never carries two declarations.
  const std::string trimmed = TrimText(body);
  // The character after "<?xml" must be a blank, a control character or '?', so an instruction
  // such as "<?xml-stylesheet" is not taken as the declaration.
  if (trimmed.rfind("<?xml", 0) == 0 && trimmed.size() > 5 &&
      (static_cast<unsigned char>(trimmed[5]) <= 32 || trimmed[5] == '?')) {
    const std::string declaration = XmlDeclaration(body);
    if (!declaration.empty()) return std::string(kUTF8Declaration) + RemoveXmlDeclaration(body);
  }
  return std::string(kUTF8Declaration) + std::string(body);
}

std::string ConvertXmlToNative(std::string_view xml) {
  // For a UTF-8 document the first "<?...?>" block is removed; any other document is returned
  // unchanged.
  if (!XmlIsUTF8(xml)) return std::string(xml);
  return RemoveXmlDeclaration(xml);
}

std::string XmlDeclaration(std::string_view xml) {
  // The first "<?" up to the next "?>", both included. It is found anywhere in the text, not only
  // at the start.
  const std::size_t start = xml.find("<?");
  if (start == std::string_view::npos) return "";
  const std::size_t end = xml.find("?>", start + 2);
  if (end == std::string_view::npos) return "";
  return std::string(xml.substr(start, end + 2 - start));
}

std::string RemoveXmlDeclaration(std::string_view xml) {
  std::string s(xml);
  const std::string declaration = XmlDeclaration(xml);
  if (declaration.empty()) return s;
  // The declaration begins at the first "<?", so find lands on the same block.
  s.erase(s.find(declaration), declaration.size());
  return s;
}

// ---- Other small helpers ---------------------------------------------------

std::string BytesToHex(std::string_view bytes) {
  // Two upper-case hex characters per byte, so a line feed byte gives "0A".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string WithTrailingBackslash(std::string_view path) {
  std::string s = TrimText(path);
  // Appends '/' unless the trimmed path already ends in '/' or '\\'. An empty path stays empty.
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
  return s;
}

// ---- Dates -----------------------------------------------------------------

std::string DateTimeToXml(DateTime value) {
  const DateTimeParts p = value.Decode();
  // Gives "YYYY-MM-DDThh:mm:ss", with no milliseconds and no zone.
  return ZeroPaddedInt(p.year, 4) + "-" + ZeroPaddedInt(p.month, 2) + "-" + ZeroPaddedInt(p.day, 2) + "T" +
         ZeroPaddedInt(p.hour, 2) + ":" + ZeroPaddedInt(p.minute, 2) + ":" + ZeroPaddedInt(p.second, 2);
}

std::string DateTimeText(DateTime value, std::string_view format) {
  if (format.empty()) format = "DD/MM/YYYY hh:nn:ss";
  const DateTimeParts p = value.Decode();
  const auto two = [](int v) { return ZeroPaddedInt(v, 2); };
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  // Runs of the same letter, in either case, form one token; any other character is copied. Quoted
  // text is copied without its quotes, and an unclosed quote runs to the end of the format.
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = format.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? format.size() : close;
      out.append(format.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::size_t run = 1;
    while (i + run < format.size()) {
      const char n = format[i + run];
      const char nl = (n >= 'A' && n <= 'Z') ? static_cast<char>(n - 'A' + 'a') : n;
      if (nl != lower) break;
      ++run;
    }
    switch (lower) {
      case 'y':
        // Two letters or fewer give two digits of the year; three or more give four.
        out += run <= 2 ? two(p.year % 100) : ZeroPaddedInt(p.year, 4);
        break;
      case 'm':
        if (afterHour)
          out += run == 1 ? std::to_string(p.minute) : two(p.minute);
        else
          out += run == 1 ? std::to_string(p.month) : two(p.month);
        break;
      case 'd':
        out += run == 1 ? std::to_string(p.day) : two(p.day);
        break;
      case 'h':
        out += run == 1 ? std::to_string(p.hour) : two(p.hour);
        break;
      case 'n':
        out += run == 1 ? std::to_string(p.minute) : two(p.minute);
        break;
      case 's':
        out += run == 1 ? std::to_string(p.second) : two(p.second);
        break;
      case 'z':
        out += run < 3 ? std::to_string(p.millisecond) : ZeroPaddedInt(p.millisecond, 3);
        break;
      default:
        out.append(format.substr(i, run));
        break;
    }
    // Spaces and ':' keep the hour flag, so "hh:mm" writes minutes. Any other token clears it,
    // while a quoted literal leaves it unchanged.
    if (lower == 'h') afterHour = true;
    else if (lower != ' ' && lower != ':') afterHour = false;
    i += run;
  }
  return out;
}

std::string Citado(std::string_view valor, std::size_t maximo) {
  std::string out = "\"";
  // Any byte outside printable ASCII, including each byte of a UTF-8 character, becomes '?'. A cut
  // text ends in "..." inside the quotes, so "abcdef" with maximum 3 gives "\"abc...\"".
  for (char c : valor.substr(0, maximo)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out + (valor.size() > maximo ? "...\"" : "\"");
}

}  // namespace orvik
