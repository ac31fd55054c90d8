// State table: siglas and IBGE codes in the fixed order of the table.
#include "fiscal/states.h"

#include <array>
#include <string_view>

namespace orvik {
namespace {

struct UFEntry {
  std::string_view sigla;
  int code;
};

constexpr std::array<UFEntry, 27> kStates{{
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53},
    {"ES", 32}, {"GO", 52}, {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15},
    {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22}, {"RJ", 33}, {"RN", 24}, {"RS", 43},
    {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
}};

// Codes 90 and 91 stand for the federal district where a sigla is needed.
constexpr std::array<int, 2> kExtraDFCodes{90, 91};

}  // namespace

int UFSiglaToCode(const std::string& sigla) {
  for (const auto& s : kStates)
    if (s.sigla == sigla) return s.code;
  return -1;
}

std::string UFCodeToSigla(int code) {
  for (const auto& s : kStates)
    if (s.code == code) return std::string(s.sigla);
  return "";
}

std::string UFSiglaForCode(int code) {
  for (int extra : kExtraDFCodes)
    if (extra == code) return "DF";
  return UFCodeToSigla(code);
}

int UFCodeForSigla(const std::string& sigla) {
  const int code = UFSiglaToCode(sigla);
  return code < 0 ? 0 : code;
}

bool IsValidUFCode(int code) { return !UFSiglaForCode(code).empty(); }

bool IsValidUFSigla(const std::string& sigla) { return sigla == "EX" || UFSiglaToCode(sigla) > 0; }

}  // namespace orvik
