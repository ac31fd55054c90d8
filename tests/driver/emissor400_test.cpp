// The real "emissor" program in layout 4.00 (NFE_VERSAODF 3) on a run directory
// with a real database file, for what the run refuses before anything is signed
// or sent: an NFC-e to a buyer identified by CNPJ.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/emissao.h"
#include "pasta400.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using teste::TPasta400;

// Since 2025-11-03 such a sale needs an NF-e: code 3 with the reason, nothing
// signed, stored, journaled or written back.
// The database is one made before the reform columns: the run adds them first.
TEST(Emissor400Test, NFCeToCNPJBuyerIsRefusedBeforeAnythingIsSigned) {
  TPasta400 pasta;
  pasta.Sql("alter table produtos drop cclasstrib");
  // Sale 1003 of the demo is the one to the company in Rio de Janeiro (CNPJ 08513742000122).
  const test::TResultadoProcesso r = pasta.Emissor("1", "1003");
  EXPECT_EQ(r.codigo, csDocumento) << r.erro;
  EXPECT_NE(r.erro.find("Colunas da reforma tributária criadas no banco de dados (PRODUTOS.CCLASSTRIB)."),
            std::string::npos)
      << r.erro;
  EXPECT_EQ(pasta.Valor("select count(*) from rdb$relation_fields where rdb$relation_name = 'PRODUTOS' and "
                        "rdb$field_name = 'CCLASSTRIB'"),
            "1");
  EXPECT_NE(r.erro.find("A venda 1003 tem comprador identificado por CNPJ (08.513.742/0001-22): desde 03/11/2025 "
                        "a NFC-e não pode ser emitida para CNPJ. Emita uma NF-e (modelo 55)."),
            std::string::npos)
      << r.erro;
  EXPECT_EQ(pasta.Valor("select count(*) from movimento where id_cupom = 1003 and (chave is not null or "
                        "status_nfe is not null or protocolo_nfe is not null or danfe_data is not null)"),
            "0");
  EXPECT_EQ(pasta.Valor("select count(*) from nfe_emissao"), "0");
  EXPECT_EQ(pasta.Valor("select count(*) from nfe_xml"), "0");
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(pasta.Path() / "NFe") || fs::is_empty(pasta.Path() / "NFe", ec));
}

}  // namespace
}  // namespace orvik
