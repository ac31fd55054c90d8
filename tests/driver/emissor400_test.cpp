// The real "emissor" program in layout 4.00 (NFE_VERSAODF 3) on a run directory
// with a real database file, for what the run refuses before anything is signed
// or sent: an NFC-e to a buyer identified by CNPJ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "banco_teste.h"
#include "driver/criar_banco.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "support/processo.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using teste::SourceFile;
using teste::TempDir;

// A run directory: the program, the schema root (each layout takes its package),
// the DANFE template, config.ini and the demonstration database in layout 4.00
// issued by the test certificate's company.
class TPasta400 {
 public:
  TPasta400() {
    const fs::path d = dir_.Path();
    fs::copy_file(EMISSOR_EXECUTAVEL, d / "emissor");
    fs::create_directory_symlink(EMISSOR_SCHEMAS_ROOT, d / "Schemas");
    fs::copy_file(SourceFile("src/danfe/DANFeRetrato.fr3"), d / "DANFeRetrato.fr3");
    const auto& certs = test::TestCertificates();
    TCriacaoBanco criacao;
    criacao.Conexao = Params();
    criacao.Scripts = {SourceFile("db/schema.sql"), SourceFile("db/demo.sql")};
    criacao.ConfigNFe = {{"NFE_PATH_ARQUIVO", (d / "NFe").string()},
                         {"NFE_PATH_CERTF", certs.company.pfxPath},
                         {"NFE_SENHA_CERTF", test::TTestCertificates::kPfxPassword},
                         {"NFE_VERSAODF", "3"}};
    CriarBancoDados(criacao);
    Sql("update empresa set cnpj = '11222333000181'");
    Sql("update config_nfe set cnpj = '11222333000181'");
    std::ofstream(d / "config.ini") << "[DADOS]\nPATH=" << Params().Database
                                    << "\nUSUARIO=SYSDBA\nSENHA=brindacol\n[NFE]\nARQUIVO_CA=" << certs.caCertPath
                                    << "\n";
  }

  const fs::path& Path() const { return dir_.Path(); }
  TFbConnectionParams Params() const { return teste::ParamsFor((dir_.Path() / "Dados" / "DADOS.FDB").string()); }

  // Runs a statement on a connection of its own (closed before the program runs).
  void Sql(const std::string& sql) const {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetSQL(sql);
    q.ExecSQL();
  }

  // The first column of the first row of a select ("" when no row).
  std::string Valor(const std::string& sql) const {
    TFbConnection c;
    c.Open(Params());
    TFbQuery q(c);
    q.SetSQL(sql);
    q.Open();
    return q.Eof() ? "" : q.Fields(0).AsString();
  }

  test::TResultadoProcesso Emissor(const std::string& modelo, const std::string& venda) const {
    return test::ExecutarPrograma({(Path() / "emissor").string(), modelo, venda});
  }

 private:
  TempDir dir_;
};

// Since 2025-11-03 such a sale needs an NF-e: code 3 with the reason, nothing
// signed, stored, journaled or written back.
TEST(Emissor400Test, NFCeToCNPJBuyerIsRefusedBeforeAnythingIsSigned) {
  TPasta400 pasta;
  // Sale 1003 of the demo is the one to the company in Rio de Janeiro (CNPJ 08513742000122).
  const test::TResultadoProcesso r = pasta.Emissor("1", "1003");
  EXPECT_EQ(r.codigo, csDocumento) << r.erro;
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
