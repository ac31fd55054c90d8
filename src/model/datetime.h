// DateTime: days since 1899-12-30 as a double, the fraction being the time of
// day; 0 means "not set". Exact conversions to and from calendar fields.
#pragma once

#include <compare>

namespace orvik {

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const DateTimeParts&) const = default;
};

class DateTime {
 public:
  static constexpr double kMSecsPerDay = 86400000.0;

  constexpr DateTime() = default;
  constexpr explicit DateTime(double days) : days_(days) {}

  // Throws EConvertError for a date or time outside the calendar.
  static DateTime Encode(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int millisecond = 0);
  static bool TryEncode(int year, int month, int day, int hour, int minute, int second,
                        int millisecond, DateTime& out);
  static DateTime Now();  // local wall-clock time (plus the test advance below)
  // Makes Now() run this many days ahead of the wall clock. Only the emitter's
  // start-up sets it, from a variable meant for tests.
  static void AdiantarRelogio(double dias);

  constexpr double Value() const { return days_; }
  constexpr bool IsZero() const { return days_ == 0.0; }

  // Fields rounded to the millisecond.
  DateTimeParts Decode() const;
  int Year() const { return Decode().year; }
  int Month() const { return Decode().month; }
  int Day() const { return Decode().day; }
  // 1 = Sunday ... 7 = Saturday.
  int DayOfWeek() const;
  DateTime DateOnly() const;
  DateTime AddDays(double days) const { return DateTime(days_ + days); }
  DateTime AddHours(double hours) const { return DateTime(days_ + hours / 24.0); }

  constexpr auto operator<=>(const DateTime&) const = default;

  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);

 private:
  double days_ = 0.0;
};

}  // namespace orvik
