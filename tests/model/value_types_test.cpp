// Currency rounding, exact products and DateTime calendar conversions.
#include <gtest/gtest.h>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Currency keeps a whole number of ten-thousandths: 12.5 is raw 125000, 1.23456 rounds to 12346
// and -1.23454 to -12345; 19.99 * 3, which a double cannot hold exactly, still gives 599700.
TEST(CurrencyTest, RoundsToNearestTenThousandth) {
  EXPECT_EQ(Currency(12.5).Raw(), 125000);
  EXPECT_EQ(Currency(0.1).Raw(), 1000);
  EXPECT_EQ(Currency(1.23456).Raw(), 12346);
  EXPECT_EQ(Currency(-1.23454).Raw(), -12345);
  EXPECT_EQ(Currency(19.99 * 3).Raw(), 599700);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(125000).ToDouble(), 12.5);
  EXPECT_EQ(Currency(1.5) + Currency(2.25), Currency(3.75));
  // -0.0001 is one raw unit below zero, and Currency() is zero.
  EXPECT_LT(Currency(-0.0001), Currency());
}

// Half cents go away from zero, whatever the binary double of the product would
// say (5.75 * 18 / 100 is 1.0349999... as a double).
TEST(CurrencyTest, PercentAndProductRoundHalfCentsAwayFromZero) {
  struct TCaso {
    const char* descricao;
    Currency base, fator;
    bool percentual;
    int casas;
    Currency esperado;
  };
  // Builds values from raw ten-thousandths, so that C(57500) is 5.75.
  const auto C = [](std::int64_t raw) { return Currency::FromRaw(raw); };
  // Percent computes base * fator / 100 and rounds to casas decimals, while Multiply rounds base *
  // fator. Traced: 5.75 * 18 / 100 = 1.035, which rounds up to 1.04, raw 10400.
  const TCaso casos[] = {
      {"5.75 a 18%", C(57500), C(180000), true, 2, C(10400)},
      {"14.50 a 7%", C(145000), C(70000), true, 2, C(10200)},
      {"0.35 a 7%", C(3500), C(70000), true, 2, C(200)},
      {"0.25 a 18%", C(2500), C(180000), true, 2, C(500)},      // 0.045
      {"10.00 a 18%", C(100000), C(180000), true, 2, C(18000)},
      {"1.15 a 12%", C(11500), C(120000), true, 2, C(1400)},     // 0.138
      {"0.05 a 10%", C(500), C(100000), true, 2, C(100)},        // 0.005
      {"0.04 a 10%", C(400), C(100000), true, 2, C(0)},          // 0.004
      {"-5.75 a 18%", C(-57500), C(180000), true, 2, C(-10400)},
      {"2.675 a 100%", C(26750), C(1000000), true, 2, C(26800)},
      {"12.3456 a 17.5% em 4 casas", C(123456), C(175000), true, 4, C(21605)},  // 2.16048
      {"3 x 0.335", C(30000), C(3350), false, 2, C(10100)},      // 1.005
      {"2.5 x 0.41", C(25000), C(4100), false, 2, C(10300)},     // 1.025
      {"0.333 x 3 em 4 casas", C(3330), C(30000), false, 4, C(9990)},
      {"-1.005 x 1", C(-10050), C(10000), false, 2, C(-10100)},
      {"1.5 x 1.5 em 0 casas", C(15000), C(15000), false, 0, C(20000)},  // 2.25
  };
  for (const TCaso& c : casos) {
    const Currency r = c.percentual ? c.base.Percent(c.fator, c.casas, Rounding::HalfAwayFromZero)
                                    : c.base.Multiply(c.fator, c.casas, Rounding::HalfAwayFromZero);
    EXPECT_EQ(r.Raw(), c.esperado.Raw()) << c.descricao;
  }
  // Raw 10350 is 1.035 and rounds to 1.04 (and to -1.04 when negative); raw 10349 is 1.0349 and
  // rounds to 1.03.
  EXPECT_EQ(C(10350).Round(2, Rounding::HalfAwayFromZero), C(10400));
  EXPECT_EQ(C(-10350).Round(2, Rounding::HalfAwayFromZero), C(-10400));
  EXPECT_EQ(C(10349).Round(2, Rounding::HalfAwayFromZero), C(10300));
  // Products wider than 64 bits are exact before the rounding.
  EXPECT_EQ(Currency::FromUnits(900000000).Percent(Currency::FromUnits(1), 2, Rounding::HalfAwayFromZero),
            Currency::FromUnits(9000000));
  // 900000000 × 900000000 is 8.1e17 units, which is 8.1e21 in ten-thousandths and beyond the int64
  // limit of about 9.22e18, so Multiply throws EConvertError.
  EXPECT_THROW(Currency::FromUnits(900000000).Multiply(Currency::FromUnits(900000000), 2, Rounding::HalfAwayFromZero),
               EConvertError);
  // Five decimals is finer than the four that Currency stores, so Round throws.
  EXPECT_THROW(C(1).Round(5, Rounding::HalfAwayFromZero), EConvertError);
  // Shares in percent: 2.05 of 10.25, 1 and 2 of 3, 0.005 of 1 (a half), of nothing.
  EXPECT_EQ(C(20500).ShareInPercent(C(102500), 2, Rounding::HalfAwayFromZero), C(200000));
  EXPECT_EQ(C(10000).ShareInPercent(C(30000), 2, Rounding::HalfAwayFromZero), C(333300));
  EXPECT_EQ(C(20000).ShareInPercent(C(30000), 2, Rounding::HalfAwayFromZero), C(666700));
  EXPECT_EQ(C(50).ShareInPercent(C(10000), 1, Rounding::HalfAwayFromZero), C(5000));
  EXPECT_EQ(C(-10000).ShareInPercent(C(30000), 2, Rounding::HalfAwayFromZero), C(-333300));
  EXPECT_EQ(C(10000).ShareInPercent(Currency(), 2, Rounding::HalfAwayFromZero), Currency());
}

TEST(DateTimeTest, KnownSerials) {
  // Serial days count from 1899-12-30 as day 0, so 1900-01-01 is 2.
  EXPECT_EQ(DateTime::Encode(1899, 12, 30).Value(), 0.0);
  EXPECT_EQ(DateTime::Encode(1900, 1, 1).Value(), 2.0);
  EXPECT_EQ(DateTime::Encode(1970, 1, 1).Value(), 25569.0);
  EXPECT_EQ(DateTime::Encode(2016, 9, 22).Value(), 42635.0);
  // The time of day is the fraction of the day, so 12:00 adds 0.5.
  EXPECT_DOUBLE_EQ(DateTime::Encode(2016, 9, 22, 12).Value(), 42635.5);
}

TEST(DateTimeTest, RoundTripsEveryField) {
  // The cases include a leap day, millisecond 999 and the first instant of a day.
  const DateTimeParts cases[] = {
      {2016, 2, 29, 23, 59, 59, 999}, {2000, 1, 1, 0, 0, 0, 0}, {2099, 12, 31, 10, 30, 0, 1},
      {1900, 3, 1, 6, 7, 8, 9},       {2017, 2, 19, 0, 1, 0, 0},
  };
  for (const auto& p : cases) {
    const DateTime dt = DateTime::Encode(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
    // Decode returns every part that Encode took, compared as a whole.
    EXPECT_EQ(dt.Decode(), p) << p.year << "-" << p.month << "-" << p.day;
  }
}

TEST(DateTimeTest, DayOfWeekAndInvalidDates) {
  // DayOfWeek counts 1 for Sunday, so Thursday is 5; the hour does not change the day.
  EXPECT_EQ(DateTime::Encode(2016, 10, 16).DayOfWeek(), 1);  // Sunday
  EXPECT_EQ(DateTime::Encode(2016, 9, 22, 18).DayOfWeek(), 5);  // Thursday
  // 2015 is not a leap year and hour 24 is out of range, so Encode throws EConvertError for both.
  EXPECT_THROW(DateTime::Encode(2015, 2, 29), EConvertError);
  EXPECT_THROW(DateTime::Encode(2015, 1, 1, 24), EConvertError);
  EXPECT_TRUE(DateTime().IsZero());
}

}  // namespace
}  // namespace orvik
