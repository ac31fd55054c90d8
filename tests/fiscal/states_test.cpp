// State sigla and code conversions.
#include <gtest/gtest.h>

#include "fiscal/states.h"

namespace orvik {
namespace {

// The two sigla lookups differ on unknown input: UFSiglaToCode gives -1 and UFCodeForSigla gives
// 0. UFCodeToSigla gives empty text for 90, while UFSiglaForCode maps both 90 and 91 to "DF".
// Sigla lookup is case-sensitive, so "sp" fails.
TEST(StatesTest, SiglaAndCodeLookups) {
  EXPECT_EQ(UFSiglaToCode("SP"), 35);
  EXPECT_EQ(UFSiglaToCode("sp"), -1);
  EXPECT_EQ(UFSiglaToCode("EX"), -1);
  EXPECT_EQ(UFCodeToSigla(53), "DF");
  EXPECT_EQ(UFCodeToSigla(90), "");
  EXPECT_EQ(UFSiglaForCode(90), "DF");
  EXPECT_EQ(UFSiglaForCode(91), "DF");
  EXPECT_EQ(UFSiglaForCode(99), "");
  EXPECT_EQ(UFCodeForSigla("EX"), 0);
  EXPECT_EQ(UFCodeForSigla("RS"), 43);
  EXPECT_EQ(UFCodeForSigla("S"), 0);
  EXPECT_TRUE(IsValidUFSigla("EX"));
  EXPECT_FALSE(IsValidUFSigla("S"));
  EXPECT_TRUE(IsValidUFCode(91));
  EXPECT_FALSE(IsValidUFCode(0));
  EXPECT_FALSE(IsValidUFCode(5));
}

// Each of the 27 siglas must map to a valid code and then back to itself through both reverse
// lookups.
TEST(StatesTest, EveryStateRoundTrips) {
  for (const char* uf : {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                         "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"}) {
    const int code = UFSiglaToCode(uf);
    EXPECT_TRUE(IsValidUFCode(code)) << uf;
    EXPECT_EQ(UFCodeToSigla(code), uf);
    EXPECT_EQ(UFSiglaForCode(code), uf);
  }
}

}  // namespace
}  // namespace orvik
