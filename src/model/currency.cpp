// Currency: conversion from doubles and the exact products with their rounding rule.
// Used by every subsystem through model/currency.h.
#include "model/currency.h"

#include <cmath>
#include <limits>
#include <string>

#include "model/errors.h"

namespace orvik {

namespace {

using Wide = __int128;

Wide Pow10(int n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// value / divisor rounded by rule (divisor > 0).
Wide Divide(Wide value, Wide divisor, Rounding rule) {
  Wide q = value / divisor;
  const Wide r = value % divisor;
  switch (rule) {
    case Rounding::HalfAwayFromZero:
      if (2 * (r < 0 ? -r : r) >= divisor) q += value < 0 ? -1 : 1;
      break;
  }
  return q;
}

// exact / 10^extra (exact has 4 + extra decimals) rounded to `decimals` decimals.
Currency Reduce(Wide exact, int extra, int decimals, Rounding rule) {
  if (decimals < 0 || decimals > Currency::kDecimals)
    throw EConvertError("Casas decimais inválidas: " + std::to_string(decimals));
  const int drop = extra + Currency::kDecimals - decimals;
  const Wide raw = Divide(exact, Pow10(drop), rule) * Pow10(Currency::kDecimals - decimals);
  if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min())
    throw EConvertError("Valor fora da faixa de Currency");
  return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

}  // namespace

Currency::Currency(double value) : raw_(static_cast<std::int64_t>(std::nearbyint(value * kScale))) {}

Currency Currency::Round(int decimals, Rounding rule) const { return Reduce(raw_, 0, decimals, rule); }

Currency Currency::Multiply(Currency factor, int decimals, Rounding rule) const {
  return Reduce(static_cast<Wide>(raw_) * factor.raw_, kDecimals, decimals, rule);
}

Currency Currency::Percent(Currency rate, int decimals, Rounding rule) const {
  return Reduce(static_cast<Wide>(raw_) * rate.raw_, kDecimals + 2, decimals, rule);
}

Currency Currency::ShareInPercent(Currency whole, int decimals, Rounding rule) const {
  if (whole.raw_ == 0) return Currency();
  // raw * 100 * 10^decimals / whole is the share with `decimals` decimals: one rounding.
  const Wide sign = whole.raw_ < 0 ? -1 : 1;
  return Reduce(Divide(sign * raw_ * 100 * Pow10(decimals), sign * whole.raw_, rule) * Pow10(kDecimals - decimals), 0,
                decimals, rule);
}

}  // namespace orvik
