// State registration check: the common clean-up and character errors, and
// valid and invalid registrations of every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscal/inscricao_estadual.h"

namespace orvik {
namespace {

struct IECase {
  const char* uf;
  const char* ie;
  bool valid;
  const char* error;  // expected error text; "" when valid
};

constexpr const char* kEmpty = "Inscrição Estadual não pode ser vazio.";
constexpr const char* kChars = "Caracteres inválidos na Inscrição Estadual";

// The check digits of the valid numbers are worked out in the comments:
// "s" is the weighted sum, "r" its remainder.
const std::vector<IECase> kCases{
    // Common clean-up and errors.
    {"SP", "", false, kEmpty},
    {"SP", "./-", false, kEmpty},
    {"SP", "ISENTO", true, ""},
    {"SP", "isento ", true, ""},
    {"XX", " Isento", true, ""},  // accepted before the state is looked at
    {"sp", "110042490114", false, "UF inválido: sp"},
    {"", "110042490114", false, "UF inválido: "},
    {"SP", "11004249011A", false, kChars},
    {"SP", "X10042490114", false, kChars},
    {"SP", " 110042490114", false, kChars},
    {"SP", "p011004243002", false, kChars},
    {"SP", "ISENTOS", false, kChars},
    {"SP", "110.042.490.114", true, ""},
    // A foreign party has no registration.
    {"EX", "ISENTO", true, ""},
    {"EX", "0100482300112", false, "Inscrição Estadual inválida para EX"},

    // AC 01 + 9 + 2 digits. d1: s=0+3+0+0+32+56+12+15+0+0+2=120, r=10 -> 1;
    // d2: s=0+4+0+0+36+64+14+18+0+0+3+2=141, r=9 -> 2.
    {"AC", "01.004.823/001-12", true, ""},
    {"AC", "0100482300113", false, "Inscrição Estadual inválida para AC"},
    // Same check digits rule with 02 in front (d1 s=123 -> 9, d2 s=161 -> 4).
    {"AC", "0200482300194", false, "Inscrição Estadual inválida para AC"},
    // AL: s=18+32+8=58, 580 mod 11 = 8. Type 3: s=18+32+21=71, 710 mod 11 = 6.
    {"AL", "240000048", true, ""},
    {"AL", "243000006", true, ""},
    {"AL", "240000049", false, "Inscrição Estadual inválida para AL"},
    {"AL", "241000009", false, "Inscrição Estadual inválida para AL"},  // type 1; digit right
    // AP 03012345: p=5, s=74+5=79, r=2 -> 9.
    {"AP", "030123459", true, ""},
    // AP 03018013: p=9, d=1, s=79+9=88, r=0 -> 11 -> d.
    {"AP", "030180131", true, ""},
    {"AP", "030180139", false, "Inscrição Estadual inválida para AP"},  // digit without p
    // AP 03020000: p=0, s=36, r=3 -> 8.
    {"AP", "030200008", true, ""},
    {"AP", "040200008", false, "Inscrição Estadual inválida para AP"},
    // AM: s=0+32+7+24+25+32+21+2=143, r=0 -> 0. Sum 0 (below 11) gives 11.
    {"AM", "04.145.871-0", true, ""},
    {"AM", "041458711", false, "Inscrição Estadual inválida para AM"},
    {"AM", "000000000", false, "Inscrição Estadual inválida para AM"},
    // BA 8 digits, modulus 10 (first digit 1): d2 s=77 -> 3; d1 s=104 -> 6.
    {"BA", "123456-63", true, ""},
    {"BA", "12345664", false, "Inscrição Estadual inválida para BA"},
    // BA 8 digits, modulus 11 (first digit 6): d2 s=92, r=4 -> 7; d1 s=127, r=6 -> 5.
    {"BA", "61234557", true, ""},
    // BA 9 digits, modulus 10 (second digit 0): d2 s=14 -> 6; d1 s=30 -> 0.
    {"BA", "1000003-06", true, ""},
    // BA 9 digits, modulus 11 (second digit 6): d2 s=50, r=6 -> 5; d1 s=67, r=1 -> 0.
    {"BA", "160000005", true, ""},
    // The same base with modulus 10 digits (d2 0, d1 3) must fail.
    {"BA", "160000030", false, "Inscrição Estadual inválida para BA"},
    {"BA", "1234566", false, "Inscrição Estadual inválida para BA"},
    // CE: s=48+2=50, r=6 -> 5.
    {"CE", "06000001-5", true, ""},
    {"CE", "060000016", false, "Inscrição Estadual inválida para CE"},
    // DF: d1 s=34, r=1 -> 0; d2 s=46, r=2 -> 9.
    {"DF", "07.300001.001-09", true, ""},
    {"DF", "0730000100108", false, "Inscrição Estadual inválida para DF"},
    {"DF", "073000010010", false, "Inscrição Estadual inválida para DF"},
    // ES: s=0+64+14+30+30+0+0+2=140, r=8 -> 3.
    {"ES", "082560013", true, ""},
    {"ES", "082560014", false, "Inscrição Estadual inválida para ES"},
    // GO: s=9+0+63+48+35+24+15+8=202, r=4 -> 7.
    {"GO", "10.987.654-7", true, ""},
    // r=1 inside 10103105..10119997 gives 1 (10110006: s=34).
    {"GO", "101100061", true, ""},
    {"GO", "101100060", false, "Inscrição Estadual inválida para GO"},
    // r=1 outside the range gives 0 (10000007: s=23).
    {"GO", "100000070", true, ""},
    {"GO", "100000071", false, "Inscrição Estadual inválida para GO"},
    // 11094402 (s=111, r=1) takes either digit.
    {"GO", "110944020", true, ""},
    {"GO", "110944021", true, ""},
    // Prefix 12 is not a GO number though its digit is right (s=25, r=3 -> 8).
    {"GO", "120000008", false, "Inscrição Estadual inválida para GO"},
    // MA: s=9+16+9+16=50, r=6 -> 5; 120000008 as above.
    {"MA", "12.000038-5", true, ""},
    {"MA", "120000008", true, ""},
    {"MA", "120000386", false, "Inscrição Estadual inválida para MA"},
    // MT: s=9+24+2=35, r=2 -> 9; shorter numbers take zeros in front.
    {"MT", "0013000001-9", true, ""},
    {"MT", "130000019", true, ""},
    {"MT", "00130000018", false, "Inscrição Estadual inválida para MT"},
    {"MT", "100130000019", false, "Inscrição Estadual inválida para MT"},
    // MS: s=18+64=82, r=5 -> 6; prefix 50: s=45+2=47, r=3 -> 8.
    {"MS", "280000006", true, ""},
    {"MS", "500000018", true, ""},
    {"MS", "280000007", false, "Inscrição Estadual inválida para MS"},
    {"MS", "290000009", false, "Inscrição Estadual inválida para MS"},  // s=90, r=2 -> 9
    // MG: with the 0 inserted, 0 6 2 0 3 0 7 9 0 4 0 0 weighted 1,2,...
    // gives digit sum 32 -> 8; d2 s=219, r=10 -> 1.
    {"MG", "062.307.904/0081", true, ""},
    {"MG", "0623079040091", false, "Inscrição Estadual inválida para MG"},
    {"MG", "0623079040082", false, "Inscrição Estadual inválida para MG"},
    {"MG", "062307904008", false, "Inscrição Estadual inválida para MG"},
    {"MG", "P011004243002", false, "Inscrição Estadual inválida para MG"},
    // PA: s=9+40+9*27=292, r=6 -> 5; 160000017 has a right digit but prefix 16.
    {"PA", "15.999999-5", true, ""},
    {"PA", "160000017", false, "Inscrição Estadual inválida para PA"},
    // PB: s=9+48+2=59, r=4 -> 7.
    {"PB", "160000017", true, ""},
    {"PB", "160000018", false, "Inscrição Estadual inválida para PB"},
    // PR: d1 s=138, r=6 -> 5; d2 s=166, r=1 -> 0.
    {"PR", "123.45678-50", true, ""},
    {"PR", "1234567851", false, "Inscrição Estadual inválida para PR"},
    {"PR", "123456785", false, "Inscrição Estadual inválida para PR"},
    // PE 9 digits: d1 s=73, r=7 -> 4; d2 s=100, r=1 -> 0.
    {"PE", "0321418-40", true, ""},
    {"PE", "032141841", false, "Inscrição Estadual inválida para PE"},
    // PE 14 digits: s=5+32+3+9+8=57, r=2 -> 9.
    {"PE", "18.1.001.0000004-9", true, ""},
    {"PE", "18100100000048", false, "Inscrição Estadual inválida para PE"},
    // PI: s=0+8+14+18+20+20+18+14=112, r=2 -> 9.
    {"PI", "012345679", true, ""},
    {"PI", "012345678", false, "Inscrição Estadual inválida para PI"},
    // RJ: s=9*29=261, r=8 -> 3.
    {"RJ", "99.999.99-3", true, ""},
    {"RJ", "99999994", false, "Inscrição Estadual inválida para RJ"},
    {"RJ", "999999993", false, "Inscrição Estadual inválida para RJ"},
    // RN 9 digits: s=54, 540 mod 11 = 1; 10 digits: s=56, 560 mod 11 = 10 -> 0.
    {"RN", "20.040.040-1", true, ""},
    {"RN", "20.0.040.040-0", true, ""},
    {"RN", "2000400401", false, "Inscrição Estadual inválida para RN"},
    {"RN", "210000007", false, "Inscrição Estadual inválida para RN"},  // s=26, 260 mod 11 = 7
    // RS: s=4+18+32+21+36+25+32+21+18=207, r=9 -> 2.
    {"RS", "224/3658792", true, ""},
    {"RS", "2243658793", false, "Inscrição Estadual inválida para RS"},
    // RO old: company part 62521, s=74, r=8 -> 3; new: same part, same digit.
    {"RO", "101.62521-3", true, ""},
    {"RO", "0000000062521-3", true, ""},
    {"RO", "101625214", false, "Inscrição Estadual inválida para RO"},
    {"RO", "000000006252134", false, "Inscrição Estadual inválida para RO"},
    // RR: s=2+8+30+36+14+64=154, mod 9 = 1.
    {"RR", "24006628-1", true, ""},
    {"RR", "240066282", false, "Inscrição Estadual inválida para RR"},
    // SC: s=18+40+7+20+24+10=119, r=9 -> 2.
    {"SC", "251.040.852", true, ""},
    {"SC", "251040853", false, "Inscrição Estadual inválida para SC"},
    // SP: d1 s=164, r=10 -> 0; d2 s=125, r=4 -> 4.
    {"SP", "110042490114", true, ""},
    {"SP", "110042490115", false, "Inscrição Estadual inválida para SP"},
    {"SP", "1100424901140", false, "Inscrição Estadual inválida para SP"},
    // SP rural producer: s=0+3+4+28+16+40=91, r=3 -> 3 at position 9.
    {"SP", "P-01100424.3/002", true, ""},
    {"SP", "P011004244002", false, "Inscrição Estadual inválida para SP"},
    {"SP", "P", false, "Inscrição Estadual inválida para SP"},
    // SE: s=18+56+7+12+15+16+15+12=151, r=8 -> 3.
    {"SE", "27123456-3", true, ""},
    {"SE", "271234564", false, "Inscrição Estadual inválida para SE"},
    // TO 11 digits, type 01 left out: s=18+72+12+10+28+24+6=170, r=5 -> 6;
    // the 9-digit form has the same eight digits.
    {"TO", "29.01.022783-6", true, ""},
    {"TO", "290227836", true, ""},
    {"TO", "29040227836", false, "Inscrição Estadual inválida para TO"},
    {"TO", "29010227837", false, "Inscrição Estadual inválida para TO"},
};

TEST(InscricaoEstadualTest, CasesTable) {
  for (const auto& c : kCases) {
    std::string error = "stale";
    EXPECT_EQ(IsValidIE(c.ie, c.uf, error), c.valid) << c.uf << " " << c.ie;
    EXPECT_EQ(error, c.error) << c.uf << " " << c.ie;
    EXPECT_EQ(IsValidIE(c.ie, c.uf), c.valid) << c.uf << " " << c.ie;
  }
}

}  // namespace
}  // namespace orvik
