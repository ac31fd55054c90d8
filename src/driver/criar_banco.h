// Creation of the point-of-sale database from the project's DDL and demo
// scripts, and adjustment of the NF-e settings row. Used by tools/criar-banco
// and by the tests that need a database.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/fb_client.h"

namespace orvik {

struct TCriacaoBanco {
  TFbConnectionParams Conexao;
  std::vector<std::string> Scripts;  // files run in order on the new database
  bool Recriar = false;              // drop an existing database first
  // Columns of config_nfe set (on every row) after the scripts, e.g.
  // {"NFE_PATH_ARQUIVO", "/srv/nfe"}; applied to an existing database too.
  std::vector<std::pair<std::string, std::string>> ConfigNFe;
};

enum class TResultadoCriacao { rcCriado, rcExistente };

// Creates the database (and the directory of a local file) and runs the
// scripts. An existing database is left as it is unless Recriar; a database
// whose scripts fail is dropped again, so the call can simply be repeated.
TResultadoCriacao CriarBancoDados(const TCriacaoBanco& criacao);

// Sets each named column of config_nfe to its value through a parameter. The
// names are checked against the table's columns; an unknown one raises.
void AjustarConfigNFe(TFbConnection& conexao,
                      const std::vector<std::pair<std::string, std::string>>& valores);

// Whole content of a text file; raises EDatabaseError when it cannot be read.
std::string LerArquivoTexto(const std::string& caminho);

}  // namespace orvik
