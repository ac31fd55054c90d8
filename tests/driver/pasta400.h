// A run directory for the real "emissor" in layout 4.00: the program, the schema
// root, the DANFE template, config.ini and the demonstration database set to
// NFE_VERSAODF 3 and the test certificate's company. Used by the driver's 4.00 tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "banco_teste.h"
#include "driver/criar_banco.h"
#include "driver/fb_client.h"
#include "support/processo.h"
#include "support/test_certs.h"
#include "venda_clonada.h"

namespace orvik::teste {

// Extra settings (COLUNA, valor) go to config_nfe, e.g. an endpoint file or polling.
class TPasta400 {
 public:
  explicit TPasta400(const std::vector<std::pair<std::string, std::string>>& configNFe = {}) {
    namespace fs = std::filesystem;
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
    criacao.ConfigNFe.insert(criacao.ConfigNFe.end(), configNFe.begin(), configNFe.end());
    CriarBancoDados(criacao);
    Sql("update empresa set cnpj = '11222333000181'");
    Sql("update config_nfe set cnpj = '11222333000181'");
    std::ofstream(d / "config.ini") << "[DADOS]\nPATH=" << Params().Database
                                    << "\nUSUARIO=SYSDBA\nSENHA=brindacol\n[NFE]\nARQUIVO_CA=" << certs.caCertPath
                                    << "\n";
  }

  const std::filesystem::path& Path() const { return dir_.Path(); }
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

  // Copies the lines and payments of a demo sale into a new sale and document number.
  void ClonarVenda(int origem, int destino, int numero) const {
    for (const std::string& sql : SqlClonarVenda(origem, destino, numero)) Sql(sql);
  }

  test::TResultadoProcesso Emissor(const std::string& modelo, const std::string& venda) const {
    return test::ExecutarPrograma({(Path() / "emissor").string(), modelo, venda});
  }

 private:
  TempDir dir_;
};

}  // namespace orvik::teste
