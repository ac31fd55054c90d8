// Shared internals of the Firebird client layer (fb_conexao.cpp, fb_comando.cpp,
// fb_conversoes.cpp): status vectors to exceptions, scaled integers and the
// ISC date encoding. Not for use outside the layer.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>

#include "model/datetime.h"

namespace orvik::fb {

inline constexpr unsigned short kDialect = SQL_DIALECT_V6;
// Powers of ten, for the scale of NUMERIC and DECIMAL columns.
inline constexpr std::int64_t kPow10[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000LL,
                                          100000000000LL,
                                          1000000000000LL,
                                          10000000000000LL,
                                          100000000000000LL,
                                          1000000000000000LL,
                                          10000000000000000LL,
                                          100000000000000000LL,
                                          1000000000000000000LL};

// True when the status vector holds an error.
bool Failed(const ISC_STATUS* status);
// Raises EDatabaseError with the library's message when the status holds an error.
void Check(const ISC_STATUS* status);

// value / divisor, halves away from zero.
std::int64_t RoundDiv(std::int64_t value, std::int64_t divisor);
// A scaled integer as decimal text ("-0.05" for -5 with 2 decimals).
std::string FormatScaled(std::int64_t value, int decimals);

// ISC date and time (either may be null) to DateTime, and back.
DateTime FromIsc(const ISC_DATE* date, const ISC_TIME* time);
ISC_TIMESTAMP ToIsc(DateTime value);

}  // namespace orvik::fb
