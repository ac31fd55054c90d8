// The cancellation deadline nfe-util checks before sending: the protocol's
// authorisation time with its UTC offset against the settings of config.ini.
#include "driver/prazo_cancelamento.h"

#include <gtest/gtest.h>

#include "driver/aplicacao.h"

namespace orvik {
namespace {

// SegundosUTC gives epoch seconds after applying the offset, so 10:00 at -03:00 equals 13:00 UTC;
// no offset, a space instead of T, an impossible date, hour 24, another format or an empty text
// give no value.
TEST(PrazoCancelamentoTest, AuthorisationTimeIsReadWithItsOffset) {
  EXPECT_EQ(SegundosUTC("2026-12-15T10:00:00-03:00"), SegundosUTC("2026-12-15T13:00:00+00:00"));
  EXPECT_EQ(SegundosUTC("1970-01-01T00:00:00+00:00"), 0);
  // 2024 is a leap year, so 28 February to 1 March is 2 days of 86400 seconds.
  EXPECT_EQ(SegundosUTC("2024-03-01T00:00:00+00:00").value() - SegundosUTC("2024-02-28T00:00:00+00:00").value(),
            2 * 86400);
  for (const char* desconhecida : {"2026-12-15T10:00:00", "2026-12-15 10:00:00-03:00", "2026-02-30T10:00:00-03:00",
                                   "2026-12-15T24:00:00-03:00", "15/12/2026 10:00:00", ""})
    EXPECT_FALSE(SegundosUTC(desconhecida).has_value()) << desconhecida;
}

TEST(PrazoCancelamentoTest, RefusedOnlyPastAKnownDeadline) {
  const std::string autorizada = "2026-12-15T10:00:00-03:00";
  const std::int64_t t = SegundosUTC(autorizada).value();
  TConfigIni padrao;
  TConfigIni semPrazo;
  // A zero deadline disables the local check and leaves the judgement to the authority, as does a
  // time without offset or an empty time.
  semPrazo.PrazoCancelamentoNFeHoras = 0;
  semPrazo.PrazoCancelamentoNFCeMinutos = 0;
  TConfigIni longo;
  longo.PrazoCancelamentoNFeHoras = 168;
  struct TCaso {
    const char* nome;
    std::string dhRecbto;
    int modelo;
    const TConfigIni* ini;
    std::int64_t depois;  // seconds after the authorisation
    bool recusado;
  };
  // The limit is inclusive: exactly 24 hours passes, one second more is refused; the consumer
  // form's default is 30 minutes.
  const TCaso casos[] = {
      {"NF-e no limite de 24 horas", autorizada, 55, &padrao, 24 * 3600, false},
      {"NF-e um segundo depois", autorizada, 55, &padrao, 24 * 3600 + 1, true},
      {"NFC-e aos 29 minutos", autorizada, 65, &padrao, 29 * 60, false},
      {"NFC-e aos 31 minutos", autorizada, 65, &padrao, 31 * 60, true},
      {"NF-e com prazo de 168 horas", autorizada, 55, &longo, 100 * 3600, false},
      {"prazo 0: a SEFAZ julga", autorizada, 55, &semPrazo, 1000 * 3600, false},
      {"hora sem fuso: a SEFAZ julga", "2026-12-15T10:00:00", 55, &padrao, 1000 * 3600, false},
      {"sem hora de autorização", "", 65, &padrao, 1000 * 3600, false},
  };
  for (const TCaso& c : casos) {
    // Returns the refusal text, empty when the cancellation may be sent.
    const std::string texto = CancelamentoForaDoPrazo(c.dhRecbto, c.modelo, *c.ini, t + c.depois);
    EXPECT_EQ(!texto.empty(), c.recusado) << c.nome << ": " << texto;
  }
  // One hour after a consumer-form authorisation, the message names the local time, its offset,
  // the limit and its setting.
  EXPECT_EQ(CancelamentoForaDoPrazo(autorizada, 65, padrao, t + 3600),
            "Prazo de cancelamento vencido: a NFC-e foi autorizada em 15/12/2026 10:00:00 (-03:00) e o prazo é de "
            "30 minutos (PRAZO_CANCELAMENTO_NFCE_MINUTOS); nada foi enviado.");
}

}  // namespace
}  // namespace orvik
