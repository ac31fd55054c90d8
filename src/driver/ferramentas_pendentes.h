// nfe-util pendentes: the sales of the emission journal left unfinished (outcome
// unknown, contingency NFC-e waiting or refused, write-back missing) and, with
// --resolver, their completion through the emission run. Used by ferramentas.cpp.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orvik {

inline constexpr const char* kAjudaPendentes =
    "Lista os documentos do diário de emissão (NFE_EMISSAO) que não terminaram: resultado\n"
    "desconhecido (PREPARADA, ENVIADA, INCERTA), NFC-e em contingência aguardando transmissão\n"
    "(OFFLINE), NFC-e em contingência recusada pela SEFAZ (RECUSADA, para o operador) e os\n"
    "autorizados ou denegados cuja venda em MOVIMENTO não tem a chave ou o protocolo.\n"
    "Uma linha por documento: venda, modelo, número e série, chave, estado, desde quando e motivo.\n"
    "Opções:\n"
    "  --resolver   conclui cada um (menos os RECUSADA) como uma nova execução do emissor para a\n"
    "               venda: consulta, protocolo, envio do XML guardado, gravação em MOVIMENTO, sem\n"
    "               imprimir o DANFE (use \"nfe-util danfe\"); uma venda em emissão por outro emissor\n"
    "               não é tocada. Não emite em contingência. Um resumo no fim.\n"
    "Código 0 quando nada fica pendente.\n";

// Runs "pendentes" (positionais: the positional arguments, none accepted) with
// the settings beside the toolbox in dir. Returns a TCodigoFerramenta.
int Pendentes(const std::vector<std::string>& posicionais, bool resolver, const std::string& dir,
              std::ostream& out, std::ostream& err);

}  // namespace orvik
