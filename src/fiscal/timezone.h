// UTC offset of document date-times: the time-zone settings, the machine's
// offset, the per-state table and the Brazilian summer-time rule. Used by the
// writer, the web-service layer and the engine configuration, each with its own settings.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "model/datetime.h"
#include "model/enums.h"
#include "model/persistent.h"

namespace orvik {

class TTimeZoneConf : public TPersistent {
 public:
  TTimeZoneConf() = default;

  TTimeZoneModoDeteccao ModoDeteccao() const { return modoDeteccao_; }
  // Leaving tzManual empties TimeZoneStr; entering it with an empty one stores
  // the machine's offset.
  void SetModoDeteccao(TTimeZoneModoDeteccao value);

  const std::string& TimeZoneStr() const { return timeZoneStr_; }
  // Only tzManual keeps a text; it must look like "-03:00" (else Exception
  // with the reason, the stored value unchanged). Blank stores the machine's offset.
  void SetTimeZoneStr(const std::string& value);

  // Copies both members from another TTimeZoneConf, without the checks;
  // ignores any other source.
  void Assign(const TPersistent& source) override;

 private:
  TTimeZoneModoDeteccao modoDeteccao_ = tzSistema;
  std::string timeZoneStr_;
};

// Offset for a date-time of a state ("SP", "91"...) under the mode of `conf`.
std::string UTCOffset(std::string_view uf, DateTime value, const TTimeZoneConf& conf);
// Offset of a state's wall-clock date-time by the state table and the summer-time
// rule (the tzTabela mode); "90", "91" and "" stand for DF.
std::string StateUTCOffset(std::string_view uf, DateTime value);
// The wall-clock date-time of an instant that UTCOffset(uf, ...) labels under
// `conf`: the machine's clock in tzSistema, UTC plus the state's offset in
// tzTabela, UTC plus TimeZoneStr in tzManual. Only tzSistema depends on the
// machine's zone.
DateTime LocalDateTime(std::time_t instant, std::string_view uf, const TTimeZoneConf& conf);
// LocalDateTime of the present moment.
DateTime LocalNow(std::string_view uf, const TTimeZoneConf& conf);
// The machine's current offset, "+hh:mm" or "-hh:mm".
std::string SystemUTCOffset();
// True for the summer-time states inside the summer period containing value;
// false after the period that began in 2018 (summer time was abolished in 2019).
bool IsSummerTime(std::string_view uf, DateTime value);

}  // namespace orvik
