// The 44-character access key of NF-e and NFC-e documents: building it, its check
// digit and numeric code, and reading, validating and formatting keys. Used by
// the writer, the web-service layer, the engine and the DANFE. Positions 7-18 hold
// the issuer's CNPJ root and may carry upper-case letters (alphanumeric CNPJ).
#pragma once

#include <string>
#include <string_view>

#include "model/datetime.h"

namespace orvik {

// The key's characters in a text: from the first digit on (a prefix such as "NFe"
// dropped), its digits and ASCII letters, blanks and punctuation dropped.
std::string KeyCharacters(std::string_view text);

// Builds "NFe" + the 44 characters into id. numericCode 0 draws a random code
// (1 .. 99 999 998), -1 derives it from nNF (DeriveKeyCode), -2 writes eight
// zeros; other codes enter with their last eight digits. tpEmis is the one-digit
// code of the emission type. On failure id is emptied and the result is false.
bool BuildAccessKey(int cUF, int numericCode, std::string_view cnpj, DateTime dEmi, int tpEmis, int nNF,
                    int serie, int modelo, std::string& id);

// Check digit over the first 43 characters of KeyCharacters(text), each counted
// as its ASCII code - 48 ("0"-"9" 0-9, "A" 17 ... "Z" 42), modulus 11; true only
// when there are exactly 43. Fewer than 43 give 0.
bool AccessKeyCheckDigit(std::string_view text, int& checkDigit);

// Eight-digit numeric code derived from the document number.
int DeriveKeyCode(int nNF);

// Exactly 44 characters, nothing removed: digits, upper-case letters allowed in
// positions 7-18. The format test for a key from outside before it is used.
bool IsAccessKeyForm(std::string_view text);

// 44 characters (blanks, punctuation and a leading "NFe" ignored): digits except
// positions 7-18, which may be upper-case letters; right check digit, state code,
// year and month, and a valid CNPJ in positions 7-20.
bool IsValidAccessKey(std::string_view key);

// Numeric code read back from a key: positions 36-43 for version 2.00 and
// later, 35-43 before. Raises EConvertError when the key has fewer than 43 digits.
int KeyNumericCode(std::string_view key, double version);
// Value of the last character; raises EConvertError unless it is a digit.
int LastDigitOf(std::string_view text);
// The two model digits of a valid key, else "".
std::string KeyModel(std::string_view key);
// First two characters read as a number, 0 when they are not one.
int KeyUFCode(std::string_view key);

// The key's characters in groups of four separated by single blanks.
std::string FormatAccessKey(std::string_view key);
// Nine digits in three groups joined by points (1234 gives 000.001.234).
std::string FormatDocumentNumber(std::string_view number);
std::string FormatDocumentNumber(long long number);

// Four digits whose last two form a month 01 to 12.
bool IsValidAAMM(std::string_view text);

}  // namespace orvik
