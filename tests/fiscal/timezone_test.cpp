// UTC offsets: the state table with the 2016 and 2012 summer periods, the
// machine's offset under fixed TZ settings, and the TTimeZoneConf setters.
#include "fiscal/timezone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "fiscal/text.h"
#include "model/errors.h"

namespace orvik {
namespace {

// Restores the TZ variable after each test.
class TimeZoneTest : public ::testing::Test {
 protected:
  // SetUp saves TZ only when it is set, so TearDown can tell an unset variable apart and unset it
  // again. Calling tzset after each change makes the C library read TZ again.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
  }
  void TearDown() override {
    if (savedTZ_)
      setenv("TZ", savedTZ_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // In a POSIX TZ string the number counts hours west of UTC. So "<-03>3" means UTC-3 and
  // "<+0530>-5:30" means UTC+5:30.
  static void UseTZ(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> savedTZ_;
};

// Only date, hour and minute are passed to Encode.
DateTime At(int y, int m, int d, int h = 0, int n = 0) { return DateTime::Encode(y, m, d, h, n); }

// In table mode the offset depends on the state and the date. In November 2016, SP and the empty
// text, "90" and "91" all get the summer -02:00. Lowercase "sp" and unknown "XX" get -03:00 with
// no summer hour, in line with the case-sensitive sigla lookup.
TEST_F(TimeZoneTest, StateTableWithSummerTime) {
  TTimeZoneConf tabela;
  tabela.SetModoDeteccao(tzTabela);
  struct Case {
    const char* uf;
    DateTime when;
    const char* expected;
  };
  const Case cases[] = {
      {"SP", At(2016, 11, 1, 12), "-02:00"},
      {"SP", At(2016, 3, 1, 12), "-03:00"},
      {"AM", At(2016, 11, 1), "-04:00"},
      {"MT", At(2016, 11, 1), "-03:00"},
      {"MS", At(2016, 3, 1), "-04:00"},
      {"AC", At(2016, 11, 1), "-05:00"},
      {"BA", At(2016, 11, 1), "-03:00"},
      {"91", At(2016, 11, 1), "-02:00"},
      {"90", At(2016, 11, 1), "-02:00"},
      {"", At(2016, 11, 1), "-02:00"},
      {"sp", At(2016, 11, 1), "-03:00"},
      {"XX", At(2016, 11, 1), "-03:00"},
      // 2012: the third Sunday of February was Carnival, so summer ran to the 26th.
      {"RS", At(2012, 2, 20), "-02:00"},
      {"RS", At(2012, 2, 26, 0, 0), "-02:00"},
      {"RS", At(2012, 2, 26, 0, 1), "-03:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UTCOffset(c.uf, c.when, tabela), c.expected) << c.uf << " " << c.when.Value();
}

// A summer period includes 00:00 of its first day and 00:00 of its last day, but not a minute
// later. For SP it runs from 2016-10-16 00:00 to 2017-02-19 00:00. BA and AM are not in it even in
// December.
TEST_F(TimeZoneTest, SummerPeriodBounds) {
  EXPECT_FALSE(IsSummerTime("SP", At(2016, 10, 15, 23, 59)));
  EXPECT_TRUE(IsSummerTime("SP", At(2016, 10, 16, 0, 0)));
  EXPECT_TRUE(IsSummerTime("SP", At(2017, 2, 19, 0, 0)));
  EXPECT_FALSE(IsSummerTime("SP", At(2017, 2, 19, 0, 1)));
  EXPECT_FALSE(IsSummerTime("BA", At(2016, 12, 25)));
  EXPECT_FALSE(IsSummerTime("AM", At(2016, 12, 25)));
  EXPECT_TRUE(IsSummerTime("DF", At(2012, 2, 26)));
  EXPECT_FALSE(IsSummerTime("DF", At(2012, 2, 27)));
  // None since its abolition in 2019: the period that began in 2018 was the last.
  EXPECT_TRUE(IsSummerTime("SP", At(2019, 2, 1)));
  EXPECT_FALSE(IsSummerTime("SP", At(2019, 11, 1)));
  EXPECT_FALSE(IsSummerTime("SP", At(2026, 12, 14)));
}

// A default-constructed conf uses the machine's offset for any state and date, written as ±hh:mm.
// Each TZ below therefore yields the matching expected text.
TEST_F(TimeZoneTest, SystemAndManualModes) {
  struct Case {
    const char* tz;
    const char* expected;
  };
  const Case cases[] = {{"<-03>3", "-03:00"}, {"UTC0", "+00:00"}, {"<+0530>-5:30", "+05:30"}, {"<-0930>9:30", "-09:30"}};
  TTimeZoneConf sistema, manual;
  for (const auto& c : cases) {
    UseTZ(c.tz);
    EXPECT_EQ(SystemUTCOffset(), c.expected) << c.tz;
    EXPECT_EQ(UTCOffset("SP", At(2016, 11, 1), sistema), c.expected) << c.tz;
  }
  // Manual mode returns the stored text as it is.
  manual.SetModoDeteccao(tzManual);
  manual.SetTimeZoneStr("+01:00");
  EXPECT_EQ(UTCOffset("SP", At(2016, 11, 1), manual), "+01:00");
}

// An instant given by its UTC fields.
std::time_t InstanteUTC(int y, int m, int d, int h, int n) {
  // Zeroing tm and calling timegm reads the fields as UTC, so the instant does not depend on the
  // TZ the test sets. tm_year counts from 1900 and tm_mon from 0.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  return timegm(&tm);
}

// Every case is checked under three machine zones and must give the same text, so in table mode
// LocalDateTime follows the state, not TZ. Around the summer start, 02:30 UTC becomes 23:30 at
// -03:00, while 03:30 UTC becomes 01:30 at -02:00.
TEST_F(TimeZoneTest, LocalDateTimeIsTheStatesClockWhateverTheMachinesZone) {
  TTimeZoneConf tabela;
  tabela.SetModoDeteccao(tzTabela);
  struct Case {
    const char* uf;
    std::time_t instant;
    const char* expected;  // wall clock and offset, as the writer puts them together
  };
  const Case cases[] = {
      {"SP", InstanteUTC(2026, 6, 15, 15, 0), "2026-06-15T12:00:00-03:00"},
      {"AM", InstanteUTC(2026, 6, 15, 15, 0), "2026-06-15T11:00:00-04:00"},
      {"AC", InstanteUTC(2026, 6, 15, 15, 0), "2026-06-15T10:00:00-05:00"},
      {"SP", InstanteUTC(2026, 6, 15, 1, 30), "2026-06-14T22:30:00-03:00"},
      {"SP", InstanteUTC(2026, 12, 14, 15, 0), "2026-12-14T12:00:00-03:00"},
      // The summer-time rule of the table, on the state's own clock.
      {"SP", InstanteUTC(2016, 11, 1, 15, 0), "2016-11-01T13:00:00-02:00"},
      {"MT", InstanteUTC(2016, 11, 1, 15, 0), "2016-11-01T12:00:00-03:00"},
      {"AM", InstanteUTC(2016, 11, 1, 15, 0), "2016-11-01T11:00:00-04:00"},
      {"SP", InstanteUTC(2016, 10, 16, 2, 30), "2016-10-15T23:30:00-03:00"},
      {"SP", InstanteUTC(2016, 10, 16, 3, 30), "2016-10-16T01:30:00-02:00"},
      {"SP", InstanteUTC(2017, 2, 19, 1, 30), "2017-02-18T23:30:00-02:00"},
  };
  for (const char* tz : {"UTC0", "<+0530>-5:30", "<-03>3"}) {
    UseTZ(tz);
    for (const auto& c : cases) {
      const DateTime local = LocalDateTime(c.instant, c.uf, tabela);
      EXPECT_EQ(DateTimeToXml(local) + UTCOffset(c.uf, local, tabela), c.expected) << tz << " " << c.uf;
    }
  }

  // The machine's clock in tzSistema (a till set to UTC), a fixed offset in tzManual.
  UseTZ("UTC0");
  TTimeZoneConf sistema, manual;
  manual.SetModoDeteccao(tzManual);
  manual.SetTimeZoneStr("+01:00");
  // With TZ at UTC0, system mode gives the UTC wall clock of 15:00, and manual "+01:00" adds one
  // hour.
  EXPECT_EQ(DateTimeToXml(LocalDateTime(InstanteUTC(2026, 6, 15, 15, 0), "SP", sistema)), "2026-06-15T15:00:00");
  EXPECT_EQ(DateTimeToXml(LocalDateTime(InstanteUTC(2026, 6, 15, 15, 0), "SP", manual)), "2026-06-15T16:00:00");
}

TEST_F(TimeZoneTest, TimeZoneStrChecks) {
  TTimeZoneConf conf;
  // A fresh conf starts in system mode with no text.
  EXPECT_EQ(conf.ModoDeteccao(), tzSistema);
  EXPECT_EQ(conf.TimeZoneStr(), "");
  conf.SetTimeZoneStr("-03:00");
  EXPECT_EQ(conf.TimeZoneStr(), "");  // only manual mode keeps a text

  UseTZ("<-02>2");
  conf.SetModoDeteccao(tzManual);
  EXPECT_EQ(conf.TimeZoneStr(), "-02:00");  // entering manual mode takes the machine's offset
  conf.SetTimeZoneStr("-03:00");
  EXPECT_EQ(conf.TimeZoneStr(), "-03:00");

  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"-03:0", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
      {"-03:000", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
      {"103:00", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
      {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
      {"-12:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"-0a:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
      {"-03:5x", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
  };
  // Each bad value throws an Exception carrying the message of the first check it fails, in the
  // order length, sign, colon, hour, minute. It leaves the stored -03:00 untouched. Non-digit
  // hours or minutes get the range message.
  for (const auto& c : cases) {
    try {
      conf.SetTimeZoneStr(c.value);
      ADD_FAILURE() << c.value << " accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.value;
    }
    EXPECT_EQ(conf.TimeZoneStr(), "-03:00") << c.value;
  }
  // Hours run from -11 to +14, and minutes may reach 59 even at +14.
  for (const char* ok : {"-11:00", "+14:59", "+00:00"}) {
    conf.SetTimeZoneStr(ok);
    EXPECT_EQ(conf.TimeZoneStr(), ok);
  }
  // Blank text brings back the machine's offset, here -02:00 from the TZ set above.
  conf.SetTimeZoneStr("  ");
  EXPECT_EQ(conf.TimeZoneStr(), "-02:00");

  // Leaving manual mode clears the stored text.
  conf.SetModoDeteccao(tzTabela);
  EXPECT_EQ(conf.TimeZoneStr(), "");
}

TEST_F(TimeZoneTest, AssignCopiesWithoutChecks) {
  TTimeZoneConf source;
  source.SetModoDeteccao(tzManual);
  source.SetTimeZoneStr("+02:00");
  TTimeZoneConf target;
  // Assign copies both the mode and the text from another TTimeZoneConf.
  target.Assign(source);
  EXPECT_EQ(target.ModoDeteccao(), tzManual);
  EXPECT_EQ(target.TimeZoneStr(), "+02:00");

  struct Other : TPersistent {};
  Other other;
  // Given some other TPersistent, Assign neither throws nor changes the target.
  EXPECT_NO_THROW(target.Assign(other));
  EXPECT_EQ(target.TimeZoneStr(), "+02:00");
}

}  // namespace
}  // namespace orvik
