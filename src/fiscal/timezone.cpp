// Time-zone settings and UTC offsets: TTimeZoneConf, the machine's offset, the
// per-state table and the summer-time period.
#include "fiscal/timezone.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {
namespace {

// States whose standard offset is -04:00; StateUTCOffset checks this list before kMinus3States,
// and a state in neither list other than "AC" falls to -03:00.
constexpr std::string_view kMinus4States[] = {"AM", "RR", "RO", "MT", "MS"};
constexpr std::string_view kMinus3States[] = {"AP", "PA", "MA", "PI", "TO", "GO", "CE",
                                               "RN", "PB", "PE", "AL", "SE", "BA", "MG",
                                               "ES", "RJ", "SP", "PR", "SC", "RS", "DF"};
// IsSummerTime compares this with the year in which a period begins, the October year, so a
// January 2019 date still belongs to the 2018 period.
constexpr int kLastSummerStartYear = 2018;
// Only these states can be in summer time; "AC" and the -04:00 states AM, RR and RO never switch.
constexpr std::string_view kSummerTimeStates[] = {"MT", "MS", "GO", "MG", "ES", "RJ",
                                                   "SP", "PR", "SC", "RS", "DF"};

// Compares whole texts, so case matters: "sp" is in no list and gets the default offset.
template <std::size_t N>
bool InList(const std::string_view (&list)[N], std::string_view uf) {
  return std::find(std::begin(list), std::end(list), uf) != std::end(list);
}

bool IsTwoDigits(std::string_view s) {
  return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9';
}

// Counts d + e days on from March 22. For 2012: a = 17, b = 0, c = 3, d = 17, e = 0, and d + e =
// 17 > 9 gives April 17 - 9 = April 8.
DateTime EasterSunday(int year) {
  const int a = year % 19, b = year % 4, c = year % 7;
  const int d = (19 * a + 24) % 30;
  const int e = (2 * b + 4 * c + 6 * d + 5) % 7;
  return d + e > 9 ? DateTime::Encode(year, 4, d + e - 9) : DateTime::Encode(year, 3, d + e + 22);
}

// Date-time of the UTC fields of an instant moved by `seconds`.
DateTime UTCFields(std::time_t instant, long seconds) {
  // Adding the offset before gmtime_r turns the UTC fields into the wall clock of that offset:
  // 03:00 UTC moved by -10800 gives 00:00.
  const std::time_t moved = instant + seconds;
  std::tm tm{};
  gmtime_r(&moved, &tm);
  return DateTime::Encode(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Seconds of a "+hh:mm" / "-hh:mm" text; false when it has another form.
bool OffsetSeconds(std::string_view offset, long& seconds) {
  // A wrong length, sign or separator fails before any digit is read, and seconds keeps its old
  // value.
  if (offset.size() != 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':' ||
      !IsTwoDigits(offset.substr(1, 2)) || !IsTwoDigits(offset.substr(4, 2)))
    return false;
  // "-03:30" gives 3 * 3600 + 30 * 60 = 12600, stored as -12600; minutes above 59 are not refused
  // here.
  const long magnitude = ((offset[1] - '0') * 10 + (offset[2] - '0')) * 3600L +
                         ((offset[4] - '0') * 10 + (offset[5] - '0')) * 60L;
  seconds = offset[0] == '-' ? -magnitude : magnitude;
  return true;
}

// Third Sunday of a month at 00:00.
DateTime ThirdSunday(int year, int month) {
  const DateTime first = DateTime::Encode(year, month, 1);
  // October 2018 starts on a Monday (2): (8 - 2) % 7 = 6 gives the 7th, plus 14 the 21st; a month
  // starting on Sunday gives 0, so the 15th.
  const int toSunday = (8 - first.DayOfWeek()) % 7;  // DayOfWeek: 1 = Sunday
  return first.AddDays(toSunday + 14);
}

}  // namespace

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao value) {
  // Returning on an unchanged mode keeps a manual text when tzManual is set again.
  if (value == modoDeteccao_) return;
  modoDeteccao_ = value;
  if (value != tzManual)
    timeZoneStr_.clear();
  else if (timeZoneStr_.empty())
    timeZoneStr_ = SystemUTCOffset();
}

void TTimeZoneConf::SetTimeZoneStr(const std::string& value) {
  // An equal text returns before any check, so storing the current value again never throws.
  if (value == timeZoneStr_) return;
  if (modoDeteccao_ != tzManual) {
    timeZoneStr_.clear();
    return;
  }
  if (TrimText(value).empty()) {
    timeZoneStr_ = SystemUTCOffset();
    return;
  }
  // Checks run in order: length, sign, separator, hours, minutes; the first failure throws before
  // timeZoneStr_ is written, and a padded " -03:00" fails on length.
  if (value.size() != 6) throw Exception("Tamanho de TimeZone deve ser 6. Ex: -03:00");
  if (value[0] != '+' && value[0] != '-') throw Exception("Primeiro caractere deve ser \"+,-\". Ex: -03:00");
  if (value[3] != ':') throw Exception("Quarto caractere deve ser \":\". Ex: -03:00");
  const std::string_view text(value);
  if (!IsTwoDigits(text.substr(1, 2))) throw Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
  const int hours = (value[1] - '0') * 10 + (value[2] - '0');
  const int signedHours = value[0] == '-' ? -hours : hours;
  // "+15:00" passes the digit check but throws here, as does "-12:00".
  if (signedHours < -11 || signedHours > 14) throw Exception("Hora deve estar entre -11 a +14. Ex: -03:00");
  if (!IsTwoDigits(text.substr(4, 2)) || (value[4] - '0') * 10 + (value[5] - '0') > 59)
    throw Exception("Minuto deve estar entre 0 a 59. Ex: -03:00");
  timeZoneStr_ = value;
}

void TTimeZoneConf::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TTimeZoneConf*>(&source)) {
    modoDeteccao_ = other->modoDeteccao_;
    timeZoneStr_ = other->timeZoneStr_;
  }
}

std::string SystemUTCOffset() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff;  // seconds east of UTC, daylight time included
  const long magnitude = offset < 0 ? -offset : offset;
  // -10800 seconds gives "-03:00"; seconds beyond whole minutes are dropped, and a zero offset is
  // written "+00:00".
  std::string result(1, offset < 0 ? '-' : '+');
  result += ZeroPaddedInt(magnitude / 3600, 2);
  result += ':';
  result += ZeroPaddedInt(magnitude % 3600 / 60, 2);
  return result;
}

bool IsSummerTime(std::string_view uf, DateTime value) {
  if (!InList(kSummerTimeStates, uf)) return false;
  const DateTimeParts p = value.Decode();
  const int startYear = p.month >= 10 ? p.year : p.year - 1;
  // Brazilian summer time was abolished in 2019: the last period began in 2018.
  if (startYear > kLastSummerStartYear) return false;
  const int endYear = startYear + 1;
  const DateTime start = ThirdSunday(startYear, 10);
  DateTime end = ThirdSunday(endYear, 2);
  const DateTime carnivalSunday = EasterSunday(endYear).AddDays(-49);
  // For 2012 the third Sunday of February, the 19th, is 49 days before Easter (April 8), so the
  // period ends on the 26th instead.
  if (end == carnivalSunday) end = end.AddDays(7);
  return start <= value && value <= end;
}

std::string UTCOffset(std::string_view uf, DateTime value, const TTimeZoneConf& conf) {
  switch (conf.ModoDeteccao()) {
    case tzManual:
      return conf.TimeZoneStr();
    case tzTabela:
      return StateUTCOffset(uf, value);
    case tzSistema:
    default:
      return SystemUTCOffset();
  }
}

std::string StateUTCOffset(std::string_view uf, DateTime value) {
  const std::string_view state = (uf.empty() || uf == "90" || uf == "91") ? std::string_view("DF") : uf;
  const bool summer = IsSummerTime(state, value);
  if (InList(kMinus4States, state)) return summer ? "-03:00" : "-04:00";
  if (InList(kMinus3States, state)) return summer ? "-02:00" : "-03:00";
  if (state == "AC") return "-05:00";
  return "-03:00";
}

DateTime LocalDateTime(std::time_t instant, std::string_view uf, const TTimeZoneConf& conf) {
  long seconds = 0;
  switch (conf.ModoDeteccao()) {
    case tzTabela: {
      // Summer time starts when the standard clock reaches its first instant and
      // ends when the summer clock passes its last one: the summer offset holds
      // when both the standard clock and that clock an hour later lie inside it.
      long standard = 0, summer = 0, later = 0;
      // July lies outside every period, so this is the standard offset; StateUTCOffset only yields
      // "-hh:00" texts, so the results need no check.
      OffsetSeconds(StateUTCOffset(uf, DateTime::Encode(2001, 7, 1)), standard);  // July: never summer
      OffsetSeconds(StateUTCOffset(uf, UTCFields(instant, standard)), summer);
      OffsetSeconds(StateUTCOffset(uf, UTCFields(instant, standard + 3600)), later);
      // SP, October 21 2018: 03:00 UTC gives standard clock 00:00 and an hour later 01:00, both
      // inside, so local 01:00; 02:59:59 UTC gives 23:59:59 on the 20th, outside. At February 17
      // 2019 00:00, 02:00 UTC gives local 00:00, and one second later 23:00:01 of the 16th.
      seconds = summer != standard && later != standard ? summer : standard;
      return UTCFields(instant, seconds);
    }
    case tzManual:
      // A TimeZoneStr not in "+hh:mm" form, an empty one for example, makes OffsetSeconds fail and
      // falls through to the machine's clock.
      if (OffsetSeconds(conf.TimeZoneStr(), seconds)) return UTCFields(instant, seconds);
      [[fallthrough]];
    case tzSistema:
    default: {
      std::tm local{};
      localtime_r(&instant, &local);
      return DateTime::Encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec);
    }
  }
}

DateTime LocalNow(std::string_view uf, const TTimeZoneConf& conf) {
  return LocalDateTime(std::time(nullptr), uf, conf);
}

}  // namespace orvik
