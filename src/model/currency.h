// Currency: the fixed-point type of money, quantities and rates in the document
// model (signed 64-bit count of ten-thousandths). Used by every subsystem.
#pragma once

#include <compare>
#include <cstdint>

namespace orvik {

// How an exact result is brought to fewer decimals.
enum class Rounding {
  HalfAwayFromZero,  // 1.035 -> 1.04, -1.035 -> -1.04: the layout's "rounded to two decimals"
};

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;
  static constexpr int kDecimals = 4;

  constexpr Currency() = default;
  // A double becomes a Currency by value * 10000, rounded to the nearest integer
  // (ties to even, as the floating-point unit rounds).
  explicit Currency(double value);

  static constexpr Currency FromRaw(std::int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  static constexpr Currency FromUnits(std::int64_t units) { return FromRaw(units * kScale); }

  constexpr std::int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  constexpr bool IsZero() const { return raw_ == 0; }

  constexpr auto operator<=>(const Currency&) const = default;

  constexpr Currency operator-() const { return FromRaw(-raw_); }
  constexpr Currency operator+(Currency o) const { return FromRaw(raw_ + o.raw_); }
  constexpr Currency operator-(Currency o) const { return FromRaw(raw_ - o.raw_); }
  constexpr Currency& operator+=(Currency o) {
    raw_ += o.raw_;
    return *this;
  }
  constexpr Currency& operator-=(Currency o) {
    raw_ -= o.raw_;
    return *this;
  }

  // The products below are computed exactly and then rounded once, by rule, to
  // `decimals` (0 to 4) decimals. A result beyond the type's range raises EConvertError.
  // This value rounded to `decimals` decimals.
  Currency Round(int decimals, Rounding rule) const;
  // this * factor (a quantity times a price).
  Currency Multiply(Currency factor, int decimals, Rounding rule) const;
  // this * rate / 100, rate in percent (a tax base times its rate).
  Currency Percent(Currency rate, int decimals, Rounding rule) const;
  // this / whole * 100: the share of whole in percent (0 when whole is 0).
  Currency ShareInPercent(Currency whole, int decimals, Rounding rule) const;

 private:
  std::int64_t raw_ = 0;
};

}  // namespace orvik
