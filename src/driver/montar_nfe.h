// MontarNFe: builds the one NF-e or NFC-e document of a recorded sale in the
// engine's document list from the sale, its lines, customer, products and the
// company and settings records. Used by the emission run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "driver/configuracao.h"
#include "driver/mensagens.h"

namespace orvik {

class TFbConnection;
class TOrvikNFe;

// Shows a message of the mapping; an empty one stands for MostrarMensagem.
using TExibirMensagemMontagem = std::function<void(const std::string&, TTipoMensagem)>;

// Clears nfe's document list and adds one document built from sale idCupom, of
// model 65 when nfce, else 55. Returns false after showing the reason through
// exibir when the sale has no document number ("É necessário ter o numero do
// Danfe para prosseguir!", list untouched), when an NFC-e of layout 4.00 would
// go to a buyer identified by CNPJ (list untouched) or when any error occurred
// (its message; the list then holds what was built so far).
bool MontarNFe(TOrvikNFe& nfe, TFbConnection& conexao, int idCupom, bool nfce,
               const TDadosEmpresa& empresa, const TConfigNFe& config,
               const TExibirMensagemMontagem& exibir = {});

}  // namespace orvik
