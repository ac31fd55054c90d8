// Tests of the structured fiscal identifiers of the NF-e layout (country and
// municipality codes, service list, import/export registrations, drawback,
// RECOPI, SUFRAMA, CNPJ, CPF). Used by the field writer and the access key.
#pragma once

#include <string>
#include <string_view>

namespace orvik {

// Check digit of a digit text: weights from firstWeight at the last digit,
// one more per step to the left, back to firstWeight after lastWeight. A
// character that is not a digit counts as 0. 11 - (sum mod 11), or 0 when the
// remainder is 0 or 1.
int Modulo11(std::string_view digits, int firstWeight, int lastWeight);

// 1: listed country code; 0: unlisted, last digit follows the rule; -1: unlisted
// and the last digit does not follow the rule.
int CheckCountryCode(int code);

bool IsServiceListItem(int code);
// Model of a referenced paper invoice: only 1.
bool IsValidRefModel(int model);
bool IsValidMunicipalityCode(int code);
// SUFRAMA registration.
bool IsValidISUF(std::string_view text);

// The year of the machine's date; the default of the year-window tests.
int MachineYear();

// Tests that read a two-digit year accept it within one year of currentYear.
bool IsValidDINumber(std::string_view text, int currentYear = MachineYear());
bool IsValidDSINumber(std::string_view text, int currentYear = MachineYear());
bool IsValidRENumber(std::string_view text, int currentYear = MachineYear());
bool IsValidDrawback(std::string_view text, int currentYear = MachineYear());
bool IsValidRECOPI(std::string_view text);
bool IsValidNVE(std::string_view text);

// "." "/" "-" are ignored. A CNPJ is 12 characters, digits or upper-case letters
// (letters only since layout 4.00), and two check digits: modulus 11 over the
// character values (ASCII code - 48, so "A" counts 17). On failure error holds the reason.
bool IsValidCNPJ(std::string_view text, std::string& error);
bool IsValidCNPJ(std::string_view text);
// The digits and ASCII letters of a CNPJ text, in order; letters keep their case
// so that a lower-case CNPJ fails the check instead of losing its letters.
std::string CNPJCharacters(std::string_view text);
// 14 characters as 12.ABC.345/01DE-35 (digits or letters); other texts unchanged.
std::string FormatCNPJ(std::string_view cnpj);
// True when the text holds an ASCII letter (an alphanumeric CNPJ).
bool HasLetters(std::string_view text);
// Layouts from 4.00 on take a CNPJ with letters; 3.10 and earlier digits only.
bool LayoutAcceptsAlphanumericCNPJ(double layoutVersion);
bool IsValidCPF(std::string_view text, std::string& error);
bool IsValidCPF(std::string_view text);

}  // namespace orvik
