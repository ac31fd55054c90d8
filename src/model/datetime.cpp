// Calendar arithmetic for DateTime (proleptic Gregorian calendar).
#include "model/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "model/errors.h"

namespace orvik {
namespace {

// 25569 days separate 1899-12-30 from 1970-01-01, so adding it turns the 1970-based counts of
// DaysFromCivil into serials on the 1899-12-30 scale, and subtracting it does the reverse.
constexpr std::int64_t kUnixEpochSerial = 25569;  // 1970-01-01 as days since 1899-12-30
// Milliseconds in a day as an integer, so Decode, DayOfWeek and DateOnly can split a rounded
// millisecond total by exact integer division.
constexpr std::int64_t kMSecs = 86400000;

// Days since 1970-01-01 of a civil date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts February 29 at the end of a year, so January and February
  // belong to the previous year. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years instead of toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // 719468 shifts the count to start at 0000-03-01. The month index mp counts from March, so a
  // result of January or February raises the year by one at the end.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

bool DateTime::IsLeapYear(int year) {
  // 1900 is not a leap year, because it divides by 100 but not 400; 2000 is.
  return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DateTime::DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returning 0 for a month outside 1 to 12 makes any day fail the day check in TryEncode.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool DateTime::TryEncode(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, DateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    return false;
  // For 2000-01-01, DaysFromCivil gives 10957, and adding 25569 gives serial 36526.
  const std::int64_t serial =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochSerial;
  // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  const double time =
      (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMSecsPerDay;
  // Delphi semantics: before the epoch the time fraction is subtracted.
  out = DateTime(serial >= 0 ? static_cast<double>(serial) + time : static_cast<double>(serial) - time);
  return true;
}

DateTime DateTime::Encode(int year, int month, int day, int hour, int minute, int second,
                          int millisecond) {
  DateTime result;
  if (!TryEncode(year, month, day, hour, minute, second, millisecond, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

namespace {
// Shared by every call to Now in the process until it is set again; 0 leaves the wall clock
// unchanged.
double adiantamentoDias = 0.0;
}

void DateTime::AdiantarRelogio(double dias) { adiantamentoDias = dias; }

DateTime DateTime::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The milliseconds come from the same time point as the seconds in local, so they belong to that
  // second.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const DateTime agora = Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec, static_cast<int>(ms));
  return adiantamentoDias == 0.0 ? agora : DateTime(agora.Value() + adiantamentoDias);
}

DateTimeParts DateTime::Decode() const {
  const auto total = static_cast<std::int64_t>(std::llround(days_ * kMSecsPerDay));
  // 1899-12-29 12:00 is stored as -1.5. That gives total -129600000, dayIndex -1, and ms
  // -43200000, which is then made positive, so Decode returns the date and hour that TryEncode
  // encoded.
  const std::int64_t dayIndex = total / kMSecs;  // truncates toward zero, as the day part does
  std::int64_t ms = total % kMSecs;
  if (ms < 0) ms = -ms;
  DateTimeParts p;
  CivilFromDays(dayIndex - kUnixEpochSerial, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

int DateTime::DayOfWeek() const {
  // Day 1 (Sunday) gives 1. Adding 7 before the second modulo keeps negative days in 0 to 6:
  // serial 0 gives (-1 % 7 + 7) % 7 + 1 = 7, Saturday.
  const auto day = static_cast<std::int64_t>(std::llround(days_ * kMSecsPerDay)) / kMSecs;
  // Serial 1 (1899-12-31) was a Sunday.
  return static_cast<int>(((day - 1) % 7 + 7) % 7) + 1;
}

DateTime DateTime::DateOnly() const {
  // Truncation toward zero drops the time on either side of the epoch: -1.5 becomes -1.0, and
  // 36526.75 becomes 36526.0.
  const auto total = static_cast<std::int64_t>(std::llround(days_ * kMSecsPerDay));
  return DateTime(static_cast<double>(total / kMSecs));
}

}  // namespace orvik
