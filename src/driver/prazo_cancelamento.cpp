// The cancellation deadline of nfe-util cancelar, counted from the protocol's
// dhRecbto with its UTC offset. Used by the toolbox.
#include "driver/prazo_cancelamento.h"

#include <chrono>

#include "driver/aplicacao.h"

namespace orvik {

namespace {

// The digits text[de, de + n) as a number; -1 when any is not a digit.
int Digitos(const std::string& texto, std::size_t de, std::size_t n) {
  // Accumulates the digits left to right, for example "2026" as 2, 20, 202, 2026. A position past
  // the end of the text counts as a non-digit, so a short string yields -1 instead of reading out
  // of range.
  int valor = 0;
  for (std::size_t i = de; i < de + n; ++i) {
    if (i >= texto.size() || texto[i] < '0' || texto[i] > '9') return -1;
    valor = valor * 10 + (texto[i] - '0');
  }
  return valor;
}

}  // namespace

std::optional<std::int64_t> SegundosUTC(const std::string& dataHora) {
  // AAAA-MM-DDThh:mm:ss±hh:mm
  const std::string& t = dataHora;
  // The length of 25 and the fixed separator positions accept only the form with whole seconds and
  // a numeric offset. A "Z" suffix or fractional seconds give nullopt.
  if (t.size() != 25 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      (t[19] != '-' && t[19] != '+') || t[22] != ':')
    return std::nullopt;
  const int ano = Digitos(t, 0, 4), mes = Digitos(t, 5, 2), dia = Digitos(t, 8, 2);
  const int hora = Digitos(t, 11, 2), minuto = Digitos(t, 14, 2), segundo = Digitos(t, 17, 2);
  const int fusoHoras = Digitos(t, 20, 2), fusoMinutos = Digitos(t, 23, 2);
  // Month and day are not range-checked here. year_month_day::ok below rejects them, including
  // dates such as February 30.
  if (ano < 0 || mes < 0 || dia < 0 || hora < 0 || hora > 23 || minuto < 0 || minuto > 59 || segundo < 0 ||
      segundo > 59 || fusoHoras < 0 || fusoHoras > 14 || fusoMinutos < 0 || fusoMinutos > 59)
    return std::nullopt;
  const std::chrono::year_month_day data{std::chrono::year(ano), std::chrono::month(static_cast<unsigned>(mes)),
                                         std::chrono::day(static_cast<unsigned>(dia))};
  if (!data.ok()) return std::nullopt;
  const std::int64_t dias = std::chrono::sys_days(data).time_since_epoch().count();
  // Subtracting the offset converts local time to UTC. For "2026-12-15T10:00:00-03:00", fuso is
  // -10800, so the result is the local seconds plus 10800, which is 13:00 UTC.
  const std::int64_t fuso = (fusoHoras * 3600 + fusoMinutos * 60) * (t[19] == '-' ? -1 : 1);
  return dias * 86400 + hora * 3600 + minuto * 60 + segundo - fuso;
}

std::string CancelamentoForaDoPrazo(const std::string& dhRecbto, int modelo, const TConfigIni& ini,
                                    std::int64_t agora) {
  // Model 65 uses the minutes setting. Every other model uses the hours setting.
  const bool nfce = modelo == 65;
  const std::int64_t prazo =
      nfce ? std::int64_t{ini.PrazoCancelamentoNFCeMinutos} * 60 : std::int64_t{ini.PrazoCancelamentoNFeHoras} * 3600;
  const std::optional<std::int64_t> autorizada = SegundosUTC(dhRecbto);
  // The deadline itself still counts as within time. With 30 minutes, prazo is 1800: a call 1800 s
  // after authorisation returns "", and one at 1801 s returns the refusal.
  if (prazo == 0 || !autorizada || agora - *autorizada <= prazo) return "";
  const std::string documento = nfce ? "NFC-e" : "NF-e";
  // This line is reached only after SegundosUTC accepted the 25-character form, so every substr
  // position is in range. The text becomes "DD/MM/AAAA hh:mm:ss (±hh:mm)".
  const std::string quando = dhRecbto.substr(8, 2) + "/" + dhRecbto.substr(5, 2) + "/" + dhRecbto.substr(0, 4) + " " +
                             dhRecbto.substr(11, 8) + " (" + dhRecbto.substr(19) + ")";
  const std::string limite = nfce ? std::to_string(ini.PrazoCancelamentoNFCeMinutos) + " minutos" +
                                        " (PRAZO_CANCELAMENTO_NFCE_MINUTOS)"
                                  : std::to_string(ini.PrazoCancelamentoNFeHoras) + " horas" +
                                        " (PRAZO_CANCELAMENTO_NFE_HORAS)";
  return "Prazo de cancelamento vencido: a " + documento + " foi autorizada em " + quando + " e o prazo é de " +
         limite + "; nada foi enviado.";
}

}  // namespace orvik
