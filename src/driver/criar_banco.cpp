// Database creation from scripts and the parameterised settings adjustment.
#include "driver/criar_banco.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/fb_script.h"
#include "fiscal/text.h"

namespace orvik {

// Opened in binary mode so the bytes arrive unchanged, with no newline translation. The whole
// stream is copied through rdbuf. A file that cannot be opened raises EDatabaseError, so
// CriarBancoDados reports it like any other database failure.
std::string LerArquivoTexto(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw EDatabaseError("Não foi possível ler o arquivo " + caminho);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void AjustarConfigNFe(TFbConnection& conexao,
                      const std::vector<std::pair<std::string, std::string>>& valores) {
  // With nothing to set, no transaction or query is created.
  if (valores.empty()) return;
  TFbTransaction transacao(conexao);
  TFbQuery coluna(conexao, transacao);
  coluna.SetSQL({"select 1 from rdb$relation_fields f",
                 "where f.rdb$relation_name = 'CONFIG_NFE' and f.rdb$field_name = :pNome"});
  TFbQuery update(conexao, transacao);
  for (const auto& [nome, valor] : valores) {
    // Field names sit upper case in rdb$relation_fields, so the lookup and the update both use the
    // upper-cased name.
    const std::string upper = AsciiUpper(nome);
    coluna.ParamByName("pNome").AsString(upper);
    coluna.Open();
    const bool existe = !coluna.Eof();
    coluna.Close();
    // The name is pasted into the SQL text, so it must be non-empty and hold only letters, digits
    // and '_'. For example, "nfe_path_arquivo" becomes "NFE_PATH_ARQUIVO" and passes if the column
    // exists.
    bool simples = !upper.empty();
    for (char c : upper) simples = simples && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!existe || !simples) throw EDatabaseError("Coluna desconhecida em config_nfe: " + nome);
    // The name is a checked column of the table; the value stays a parameter.
    update.SetSQL("update config_nfe set \"" + upper + "\" = :pValor");
    update.ParamByName("pValor").AsString(valor);
    update.ExecSQL();
  }
  // Nothing is committed until every pair has been checked and applied. An unknown name raises
  // before this commit.
  transacao.Commit();
}

TResultadoCriacao CriarBancoDados(const TCriacaoBanco& criacao) {
  const TFbConnectionParams& params = criacao.Conexao;
  // A local database is tested on disk. A remote one is tested by connecting, and any
  // EDatabaseError counts as absent.
  const bool remoto = FbIsRemoteDatabase(params.Database);
  TFbConnection conexao;
  bool existe = false;
  if (!remoto) {
    existe = std::filesystem::exists(params.Database);
  } else {
    try {
      conexao.Open(params);
      existe = true;
    } catch (const EDatabaseError&) {
      existe = false;
    }
  }
  // An existing database that is kept only gets its settings applied, and the call reports
  // rcExistente.
  if (existe && !criacao.Recriar) {
    if (!conexao.Connected()) conexao.Open(params);
    AjustarConfigNFe(conexao, criacao.ConfigNFe);
    return TResultadoCriacao::rcExistente;
  }
  if (existe) {
    // A local database found on disk has not been opened yet, and Drop needs an open connection.
    if (!conexao.Connected()) conexao.Open(params);
    conexao.Drop();
  }
  if (!remoto) {
    const std::filesystem::path pasta = std::filesystem::path(params.Database).parent_path();
    std::error_code ec;
    // This uses the error_code overload, so a folder that cannot be made raises nothing here.
    // Create then fails on it.
    if (!pasta.empty()) std::filesystem::create_directories(pasta, ec);
  }
  // Read every script before creating anything.
  std::vector<std::string> textos;
  // Every script is read first, so an unreadable file raises before any database exists.
  for (const std::string& script : criacao.Scripts) textos.push_back(LerArquivoTexto(script));
  // Built without synchronous writes (each DDL commit would wait for the disk),
  // which are switched on once the scripts have run.
  TFbConnectionParams rapido = params;
  rapido.ForcedWrites = 0;
  conexao.Create(rapido);
  try {
    for (std::size_t i = 0; i < textos.size(); ++i) {
      try {
        FbExecuteScript(conexao, textos[i]);
      } catch (const EDatabaseError& e) {
        // The failing script's path is put in front of the message, and the server's error code is
        // kept.
        throw EDatabaseError(criacao.Scripts[i] + ", " + e.Message(), e.ErrorCode());
      }
    }
    // Applied after the scripts, so the column checks see the columns those scripts created.
    AjustarConfigNFe(conexao, criacao.ConfigNFe);
    conexao.Close();
    TFbConnectionParams seguro = params;
    seguro.ForcedWrites = 1;
    conexao.Open(seguro);
  } catch (...) {
    try {
      conexao.Drop();
    } catch (const EDatabaseError&) {
    }
    throw;
  }
  return TResultadoCriacao::rcCriado;
}

}  // namespace orvik
