// The cancellation deadline nfe-util checks before sending a cancellation: the
// authorisation time of the protocol against the settings of config.ini. Used by
// the toolbox's cancelar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

struct TConfigIni;

// Seconds since 1970 UTC of a date-time with its UTC offset
// ("2026-12-15T10:00:00-03:00"); nullopt when it has no offset or is not one.
std::optional<std::int64_t> SegundosUTC(const std::string& dataHora);

// The refusal of the cancellation of a document of model modelo authorised at
// dhRecbto, when agora (seconds UTC) is past the deadline of the settings; ""
// within it, when the authorisation time is unknown or the setting is 0 (the
// authority judges).
std::string CancelamentoForaDoPrazo(const std::string& dhRecbto, int modelo, const TConfigIni& ini,
                                    std::int64_t agora);

}  // namespace orvik
