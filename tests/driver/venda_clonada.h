// The statements that copy a demonstration sale (its lines and payments) into a new
// sale with its own document number. Used by the driver's end-to-end fixtures.
#pragma once

#include <array>
#include <string>

namespace orvik::teste {

inline std::array<std::string, 2> SqlClonarVenda(int origem, int destino, int numero) {
  const std::string o = std::to_string(origem), n = std::to_string(destino), ce = std::to_string(numero);
  return {"insert into movimento (id_cupom, id_ce, id_cliente, id_produto, qtde, valor_unit, valor_total, "
          "valor_desconto, cst_danfe) select " + n + ", " + ce +
              ", id_cliente, id_produto, qtde, valor_unit, valor_total, valor_desconto, cst_danfe from movimento "
              "where id_cupom = " + o,
          "insert into pagamento_movimento (id_cupom, id_tipo_pagamento, valor) select " + n +
              ", id_tipo_pagamento, valor from pagamento_movimento where id_cupom = " + o};
}

}  // namespace orvik::teste
