// The emission run of one sale: build, sign, save, store the XML, validate, send,
// write the result back to movimento and print. Also the process exit codes of
// the emitter. Used by the start-up.
#pragma once

#include <string>

#include "model/datetime.h"
#include "model/errors.h"

namespace orvik {

class TDmOrvik;
class TFbConnection;
class TFbTransaction;
struct TDadosEmpresa;
struct TConfigNFe;

// Exit codes of the emitter, one per kind of failure.
enum TCodigoSaida {
  csSucesso = 0,      // document authorised, movimento written, DANFE out
  csArgumentos = 1,   // a command-line argument is not an integer
  csConfiguracao = 2, // config.ini, database connection, settings, statements
  csDocumento = 3,    // sale not found / mapping, certificate, signing, file or schema errors
  csRejeicao = 4,     // lot or document rejected by the authority (nothing written back)
  csComunicacao = 5,  // nothing reached the authority (it does not know the key)
  csImpressao = 6,    // authorised and written back, but the DANFE failed
  csGravacao = 7,     // authorised, but movimento or the nfeProc file was not written: run again
  csDenegado = 8,     // use denied (110, 301-303): written back and printed as the authority registered it
  csResultadoIncerto = 9,  // the lot may have reached the authority, its result is unknown: run again
  csDigestDivergente = 10, // the authority holds another content for the key than the journal's XML
  csEmAndamento = 11,      // another emitter is handling this sale: nothing sent
};

// Invalid integer in a command-line argument (message of the platform conversion).
class EArgumentoInvalido : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// Integer of the whole text; raises EArgumentoInvalido "'x' is not a valid integer value".
int ArgumentoInteiro(const std::string& texto);

// The lot number: "yymmhhss" of the moment (year, month, hour, second).
std::string NumeroLote(DateTime momento);

// movimento.status_nfe of an NFC-e issued in offline contingency, until the
// authority authorises it (then the lot's or the consultation's code, as for any sale).
inline constexpr const char* kStatusPendente = "PENDENTE";

// Stores the signed XML of key Chave ("NFe" + 44 digits) through nfe_xml_iu.
void GravarXMLBanco(TFbConnection& conexao, const std::string& chave, const std::string& xml,
                    const std::string& usuario);

// Writes the result of the sale's document into its rows of movimento, in the
// given transaction or committed on its own.
void AtualizarMovimento(TFbConnection& conexao, const std::string& chave, const std::string& status,
                        const std::string& protocolo, const std::string& recibo, int idCupom,
                        int tipoEmissao, const std::string& lote, TFbTransaction* transacao = nullptr);

// The run. An NFC-e run first transmits the NFC-e of other sales issued in
// offline contingency (until one fails to reach the authority, or for about 20 s).
// It starts from the sale's journal entry: an authorised one is only
// completed, an unfinished one is finished with its stored document, otherwise
// a new document is built. csSucesso when every step succeeded; otherwise the
// failure has been shown to the operator and the code says its kind. An invalid
// sale id raises EArgumentoInvalido (reported by the start-up).
TCodigoSaida ProcessarVenda(TDmOrvik& dm, TFbConnection& conexao, const TDadosEmpresa& empresa,
                            const TConfigNFe& config, int modeloDocumento,
                            const std::string& idVendaTexto);

}  // namespace orvik
