// Start-up of the emitter: command line, "config.ini" beside the executable, the
// database connection, the settings and the run of one sale, under the guard that
// reports "Erro: ". Used by main.cpp and the end-to-end tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace orvik {

// "config.ini" values of the run.
inline constexpr const char* kJustificativaContingenciaPadrao =
    "Sem comunicação com o serviço de autorização da SEFAZ";

struct TConfigIni {
  std::string Path;     // [DADOS] PATH: database (file, or host:path for a server)
  std::string Usuario;  // [DADOS] USUARIO
  std::string Senha;    // [DADOS] SENHA
  std::string ArquivoCA;  // [NFE] ARQUIVO_CA: PEM CA file trusted for the authority's HTTPS
  std::string ChaveEAD;   // [NFE] CHAVE_EAD: PEM RSA private key of the file-signature component
  int VersaoQRCode = 2;   // [NFE] VERSAO_QRCODE: QR code of layout 4.00 NFC-e, 2 (default) or 3
  bool CompactarLote = false;  // [NFE] COMPACTAR_LOTE: S sends the 4.00 lot as nfeDadosMsgZip
  // [NFE] CONTINGENCIA_OFFLINE: S issues the NFC-e offline (tpEmis 9) when nothing
  // reaches the authority; JUSTIFICATIVA_CONTINGENCIA (15-256 characters) and
  // PRAZO_CONTINGENCIA_HORAS (1-168, default 24) go with it.
  bool ContingenciaOffline = false;
  // [NFE] CONTINGENCIA_OFFLINE_INCERTA: S (needs CONTINGENCIA_OFFLINE=S) also issues it
  // offline when the lot left and no answer came; the twin takes the same number in
  // SERIE_CONTINGENCIA (1-999, default 2, never the normal series 1), so the normal
  // document, if it arrived, can be cancelled or its number voided.
  bool ContingenciaOfflineIncerta = false;
  int SerieContingencia = 2;
  // [NFE] CONTINGENCIA_SVC: S sends the NF-e (model 55) to the state's contingency
  // authority (SVC-AN or SVC-RS), tpEmis 6 or 7, with dhCont and the same xJust.
  bool ContingenciaSVC = false;
  std::string JustificativaContingencia = kJustificativaContingenciaPadrao;
  int PrazoContingenciaHoras = 24;
  // [NFE] PRAZO_CANCELAMENTO_NFE_HORAS (0-9999, default 24) and
  // PRAZO_CANCELAMENTO_NFCE_MINUTOS (0-99999, default 30): how long after its
  // authorisation nfe-util still sends a cancellation; 0 leaves it to the authority.
  int PrazoCancelamentoNFeHoras = 24;
  int PrazoCancelamentoNFCeMinutos = 30;
};

// "config.ini" that exists but cannot be read as settings (a folder, unreadable,
// binary bytes): reported, never replaced by the defaults.
class EConfiguracaoInvalida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Environment variable read only for tests: the emitter's clock runs this many
// whole days ahead (for example 32 to run "one month later").
inline constexpr const char* kVariavelRelogio = "EMISSOR_RELOGIO_DIAS";

// Directory of the running executable, ending with "/".
std::string DiretorioExecutavel();
// Creates dirExecutavel + "config.ini", mode 0600, with the three [DADOS] keys at
// their defaults; raises when it exists already or cannot be created.
void CriarConfigIni(const std::string& dirExecutavel);
// Text of a settings file (a UTF-8 byte-order mark removed); "" when it does not
// exist. Raises EConfiguracaoInvalida when it cannot be read as settings.
std::string TextoConfigIni(const std::string& caminho);
// Reads dirExecutavel + "config.ini", each key with its default (all defaults
// when the file is missing); raises EConfiguracaoInvalida as TextoConfigIni and
// for a VERSAO_QRCODE other than 2 or 3 or a COMPACTAR_LOTE other than S or N.
TConfigIni LerConfigIni(const std::string& dirExecutavel);

// The whole entry sequence; returns the process exit code (TCodigoSaida).
int ExecutarEmissor(const std::vector<std::string>& argumentos);

}  // namespace orvik
