// Currency: the fixed-point type of money, quantities and rates in the document
// model (signed 64-bit count of ten-thousandths). Used by every subsystem.
#pragma once

#include <compare>
#include <cstdint>

namespace orvik {

class Currency {
 public:
  static constexpr std::int64_t kScale = 10000;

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

 private:
  std::int64_t raw_ = 0;
};

}  // namespace orvik
