// emissor-consulta: runs one select on the point-of-sale database and prints its
// rows, one "COLUNA: valor" per line and a blank line between rows. Used by
// scripts/demo.sh to show movimento and the stored XML.
//   emissor-consulta BANCO "select ..." [USUARIO SENHA]
#include <exception>
#include <iostream>
#include <string>

#include "driver/fb_client.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: emissor-consulta BANCO \"select ...\" [USUARIO SENHA]\n";
    return 1;
  }
  try {
    orvik::TFbConnectionParams params;
    params.Database = argv[1];
    params.UserName = argc > 3 ? argv[3] : "SYSDBA";
    params.Password = argc > 4 ? argv[4] : "brindacol";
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
