// emissor-consulta: runs one select on the point-of-sale database and prints its
// rows, one "COLUNA: valor" per line and a blank line between rows. Used by
// scripts/demo.sh to show movimento and the stored XML.
//   emissor-consulta PASTA "select ..."
// The database, user and password come from PASTA/config.ini, as the emitter
// reads them: no password on the command line.
#include <exception>
#include <iostream>
#include <string>

#include "driver/aplicacao.h"
#include "driver/fb_client.h"
#include "fiscal/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: emissor-consulta PASTA_DO_CONFIG_INI \"select ...\"\n";
    return 1;
  }
  try {
    const orvik::TConfigIni ini = orvik::LerConfigIni(orvik::WithTrailingBackslash(argv[1]));
    orvik::TFbConnectionParams params;
    params.Database = ini.Path;
    params.UserName = ini.Usuario;
    params.Password = ini.Senha;
    orvik::TFbConnection conexao;
    conexao.Open(params);
    orvik::TFbQuery q(conexao);
    q.SetSQL(argv[2]);
    q.Open();
    int linhas = 0;
    for (; !q.Eof(); q.Next(), ++linhas) {
      for (std::size_t i = 0; i < q.FieldCount(); ++i)
        std::cout << q.Fields(i).Name() << ": " << q.Fields(i).AsString() << "\n";
      std::cout << "\n";
    }
    std::cout << "(" << linhas << (linhas == 1 ? " linha)" : " linhas)") << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "emissor-consulta: " << e.what() << "\n";
    return 2;
  }
}
