// Text, number and date helpers shared by the XML writer and reader, the access
// key, the document list and the web-service layer. Text is UTF-8 throughout;
// numbers are formatted and parsed without regard to the C or C++ locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/currency.h"
#include "model/datetime.h"

namespace orvik {

// ---- Digits and numbers ----------------------------------------------------

// The characters "0" to "9" of a text, in order.
std::string OnlyDigits(std::string_view text);
// True when the text is not empty and every character is "0" to "9".
bool IsNumber(std::string_view text);
// Drops leading and trailing characters whose code is 32 or below.
std::string TrimText(std::string_view text);
// The same without a copy: a view into text.
inline std::string_view TrimView(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}
// The text with the ASCII letters lowered or raised; other bytes (UTF-8
// sequences included) unchanged, whatever the locale.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Fills on the left up to width, or cuts to the first width characters.
std::string PadLeftCut(std::string_view text, int width, char fill = ' ');
// Decimal text of value filled with zeros on the left, keeping the leading
// characters (123456, 4 gives 1234).
std::string ZeroPaddedInt(std::int64_t value, int width);
// Decimal text of value filled with zeros on the left, keeping the trailing
// characters (123456, 4 gives 3456).
std::string ZeroPadRight(std::int64_t value, int width);

// "0" for decimals <= 0, else "0." and that many zeros.
std::string DecimalMask(int decimals);

// Formats value with a mask of digit placeholders ("0", "0.00", "#0.00",
// "0.##"); an empty mask gives the shortest general form. Never writes a
// thousands separator; the decimal separator is decimalChar.
//
// A double is first taken at 15 significant digits (so 2.675, stored as
// 2.67499999..., counts as 2.675) and then rounded half away from zero at the
// mask's decimal count: 2.675 with "0.00" gives 2.68. A Currency is formatted
// exactly from its count of ten-thousandths. A zero result carries no sign.
std::string FloatToXmlText(double value, char decimalChar = '.', std::string_view mask = {});
std::string FloatToXmlText(Currency value, char decimalChar = '.', std::string_view mask = {});

// Trims, accepts "." or "," as decimal separator; malformed text raises
// EConvertError (a text with both a thousands and a decimal mark included).
double TextToFloat(std::string_view text);
double TextToFloatDef(std::string_view text, double defaultValue);
// Exact decimal text to Currency: an optional sign, digits with at most one "."
// or "," ("-12.3456", "1,5", ".5"), no blanks. Decimals beyond the fourth are
// rounded half away from zero. False, out unchanged, for any other text or a
// value beyond the type's range.
bool TextToCurrency(std::string_view text, Currency& out);

// |a - b| rounded half away from zero to 9 decimals; beyond tolerance gives
// 1 when a >= b, else -1; otherwise 0.
int CompareWithTolerance(double a, double b, double tolerance);

// Trims; when enabled, a one- or two-digit number is zero-filled to three.
std::string AdjustStreetNumber(bool enabled, std::string_view text);

// ---- XML text --------------------------------------------------------------

// Appends the UTF-8 bytes of one Unicode code point.
void AppendUTF8(std::string& out, char32_t cp);

// decode false: escapes & < > " ' as entities (ampersand first).
// decode true: replaces the standard entities and the named accented letters
// by their characters. isUTF8 only says the text is already UTF-8, which in
// memory it always is: the text is never decoded a second time.
std::string XmlEntities(std::string_view text, bool decode = false, bool isUTF8 = true);

// Standard entities, then hexadecimal character references, then trim.
// Malformed hexadecimal digits raise EConvertError.
std::string UnescapeXml(std::string_view text);

// The filter applied to every text field before it is written.
std::string FilterXmlText(bool removeDoubleSpaces, std::string_view text, bool removeAccents = false,
                          bool replaceLineBreaks = true);

// Maps accented Latin letters to ASCII; other characters of Windows-1252 that
// are not 8, 10, 13 or 32-126 become blanks, characters outside it "?".
std::string RemoveAccents(std::string_view text);

// CR LF, LF and CR each become newBreak (an all-blank text is left as is).
std::string ReplaceLineBreaks(std::string_view text, std::string_view newBreak);

// Text after the first startMarker up to the next endMarker; "" when either is missing.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);

// True when the first 50 characters declare encoding "utf-8" (any case), in
// double quotes or, unless singleQuotes is false, in single quotes.
bool XmlIsUTF8(std::string_view xml, bool singleQuotes = true);
// Gives the text the UTF-8 declaration: unchanged when it already has it, an
// existing declaration of another encoding is replaced, else one is put in
// front. The text itself is already UTF-8 and is not re-encoded.
std::string ConvertXmlToUTF8(std::string_view xml);
// Removes the UTF-8 declaration (the text stays UTF-8); other texts unchanged.
std::string ConvertXmlToNative(std::string_view xml);
// From the first "<?" to the first "?>" after it, both included; "" when missing.
std::string XmlDeclaration(std::string_view xml);
// Deletes the first occurrence of XmlDeclaration(xml).
std::string RemoveXmlDeclaration(std::string_view xml);

// ---- Other small helpers ---------------------------------------------------

// Two upper-case hexadecimal digits per byte.
std::string BytesToHex(std::string_view bytes);
// Trims the path and ends a non-empty one with a path separator ("/" is added
// unless it already ends in "/" or "\").
std::string WithTrailingBackslash(std::string_view path);
// A value from outside (a document, an answer) for a message: in double quotes,
// bytes other than printable ASCII as "?", cut at maximo characters with "...".
std::string Citado(std::string_view valor, std::size_t maximo = 60);

// ---- Dates -----------------------------------------------------------------

// YYYY-MM-DDTHH:NN:SS (24-hour clock, no fraction, no offset).
std::string DateTimeToXml(DateTime value);
// Formats with a date pattern: d dd m mm yy yyyy h hh n nn s ss z zzz (any case;
// m right after an hour is the minute), "/" and ":" as themselves, quoted text
// literally. An empty pattern means "DD/MM/YYYY hh:nn:ss".
std::string DateTimeText(DateTime value, std::string_view format = {});

}  // namespace orvik
