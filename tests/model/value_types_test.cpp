// Currency rounding and DateTime calendar conversions.
#include <gtest/gtest.h>

#include "model/currency.h"
#include "model/datetime.h"
#include "model/errors.h"

namespace orvik {
namespace {

TEST(CurrencyTest, RoundsToNearestTenThousandth) {
  EXPECT_EQ(Currency(12.5).Raw(), 125000);
  EXPECT_EQ(Currency(0.1).Raw(), 1000);
  EXPECT_EQ(Currency(1.23456).Raw(), 12346);
  EXPECT_EQ(Currency(-1.23454).Raw(), -12345);
  EXPECT_EQ(Currency(19.99 * 3).Raw(), 599700);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(125000).ToDouble(), 12.5);
  EXPECT_EQ(Currency(1.5) + Currency(2.25), Currency(3.75));
  EXPECT_LT(Currency(-0.0001), Currency());
}

TEST(DateTimeTest, KnownSerials) {
  EXPECT_EQ(DateTime::Encode(1899, 12, 30).Value(), 0.0);
  EXPECT_EQ(DateTime::Encode(1900, 1, 1).Value(), 2.0);
  EXPECT_EQ(DateTime::Encode(1970, 1, 1).Value(), 25569.0);
  EXPECT_EQ(DateTime::Encode(2016, 9, 22).Value(), 42635.0);
  EXPECT_DOUBLE_EQ(DateTime::Encode(2016, 9, 22, 12).Value(), 42635.5);
}

TEST(DateTimeTest, RoundTripsEveryField) {
  const DateTimeParts cases[] = {
      {2016, 2, 29, 23, 59, 59, 999}, {2000, 1, 1, 0, 0, 0, 0}, {2099, 12, 31, 10, 30, 0, 1},
      {1900, 3, 1, 6, 7, 8, 9},       {2017, 2, 19, 0, 1, 0, 0},
  };
  for (const auto& p : cases) {
    const DateTime dt = DateTime::Encode(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
    EXPECT_EQ(dt.Decode(), p) << p.year << "-" << p.month << "-" << p.day;
  }
}

TEST(DateTimeTest, DayOfWeekAndInvalidDates) {
  EXPECT_EQ(DateTime::Encode(2016, 10, 16).DayOfWeek(), 1);  // Sunday
  EXPECT_EQ(DateTime::Encode(2016, 9, 22, 18).DayOfWeek(), 5);  // Thursday
  EXPECT_THROW(DateTime::Encode(2015, 2, 29), EConvertError);
  EXPECT_THROW(DateTime::Encode(2015, 1, 1, 24), EConvertError);
  EXPECT_TRUE(DateTime().IsZero());
}

}  // namespace
}  // namespace orvik
