// criar-banco: creates the point-of-sale database from the project's DDL and
// demonstration scripts with the same client library the emitter uses.
//   criar-banco [--recriar] [--sem-demo] [--usuario U] [--schema F] [--demo F]
//               [--config COLUNA=VALOR]... [--config-arquivo ARQUIVO]... [BANCO]
// BANCO defaults to Dados/DADOS.FDB (embedded engine); host:caminho uses a server.
// Passwords never go on the command line: the server's comes from the variable
// ISC_PASSWORD, settings holding one (NFE_SENHA_CERTF) from a --config-arquivo.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "driver/criar_banco.h"

namespace {

// Parses the command line into a TCriacaoBanco (connection, recreate flag, script list and
// config_nfe pairs), runs CriarBancoDados once and reports whether the database was created or
// already existed. The exit code is kUso for bad arguments, kErro when creation throws, and
// kSucesso otherwise, including -h. Scripts default to the folder chosen by PastaScripts, and
// --schema and --demo replace either path.
constexpr int kSucesso = 0;
constexpr int kErro = 1;
constexpr int kUso = 2;

// Prints the optional message and then the usage text to stderr and returns kUso, so each argument
// error can end main with return Uso(...).
int Uso(const char* mensagem) {
  if (mensagem) std::cerr << "criar-banco: " << mensagem << "\n";
  std::cerr << "uso: criar-banco [--recriar] [--sem-demo] [--usuario U] [--schema ARQUIVO]\n"
               "                 [--demo ARQUIVO] [--config COLUNA=VALOR]... [--config-arquivo ARQUIVO]...\n"
               "                 [BANCO (padrão Dados/DADOS.FDB)]\n"
               "A senha do servidor vem da variável ISC_PASSWORD; valores secretos de config_nfe\n"
               "(NFE_SENHA_CERTF), de um --config-arquivo com uma linha COLUNA=VALOR cada.\n";
  return kUso;
}

// db/ beside the executable when present, else the source tree's.
std::string PastaScripts() {
  std::error_code ec;
  // /proc/self/exe names the running executable on Linux. If it cannot be read, or no
  // db/schema.sql lies beside it, EMISSOR_DB_DIR is returned without checking it.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(exe.parent_path() / "db" / "schema.sql"))
    return (exe.parent_path() / "db").string();
  return EMISSOR_DB_DIR;
}

}  // namespace

int main(int argc, char** argv) {
  orvik::TCriacaoBanco criacao;
  criacao.Conexao.Database = "Dados/DADOS.FDB";
  criacao.Conexao.UserName = "SYSDBA";
  // The server password is read only from the environment; --usuario can change the user, but no
  // option sets a password.
  const char* senha = std::getenv("ISC_PASSWORD");
  criacao.Conexao.Password = senha != nullptr ? senha : "brindacol";
  const std::string pasta = PastaScripts();
  std::string schema = pasta + "/schema.sql";
  std::string demo = pasta + "/demo.sql";
  bool comDemo = true;
  bool bancoDado = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the loop skips it. At the end of argv it
    // returns null; for example, a trailing --schema ends with "falta o valor de --schema".
    const auto valor = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--recriar") {
      criacao.Recriar = true;
    } else if (arg == "--sem-demo") {
      comDemo = false;
    } else if (arg == "--usuario" || arg == "--schema" || arg == "--demo" || arg == "--config" ||
               arg == "--config-arquivo") {
      const char* v = valor();
      if (!v) return Uso(("falta o valor de " + arg).c_str());
      if (arg == "--usuario") criacao.Conexao.UserName = v;
      if (arg == "--schema") schema = v;
      if (arg == "--demo") demo = v;
      if (arg == "--config") {
        // Splits at the first '=', so "A=B=C" gives column "A" and value "B=C"; an empty column,
        // as in "=x", is not refused.
        const char* igual = std::strchr(v, '=');
        if (!igual) return Uso("--config espera COLUNA=VALOR");
        criacao.ConfigNFe.emplace_back(std::string(v, igual), std::string(igual + 1));
      }
      if (arg == "--config-arquivo") {
        std::ifstream arquivo(v);
        if (!arquivo) return Uso(("não foi possível ler " + std::string(v)).c_str());
        for (std::string linha; std::getline(arquivo, linha);) {
          // Strips a trailing CR so files with CR LF endings give clean values; blank lines are
          // skipped.
          if (!linha.empty() && linha.back() == '\r') linha.pop_back();
          if (linha.empty()) continue;
          const auto igual = linha.find('=');
          if (igual == std::string::npos) return Uso("--config-arquivo espera linhas COLUNA=VALOR");
          criacao.ConfigNFe.emplace_back(linha.substr(0, igual), linha.substr(igual + 1));
        }
      }
    } else if (arg == "-h" || arg == "--help") {
      Uso(nullptr);
      return kSucesso;
    } else if (!arg.empty() && arg[0] == '-') {
      return Uso(("opção desconhecida: " + arg).c_str());
    } else if (!bancoDado) {
      criacao.Conexao.Database = arg;
      bancoDado = true;
    } else {
      return Uso("mais de um banco informado");
    }
  }
  criacao.Scripts.push_back(schema);
  // The DDL script always runs first; the demo script follows it unless --sem-demo was given.
  if (comDemo) criacao.Scripts.push_back(demo);
  try {
    const auto resultado = orvik::CriarBancoDados(criacao);
    // Any result other than rcCriado is reported as an existing database, and both cases exit with
    // kSucesso.
    if (resultado == orvik::TResultadoCriacao::rcCriado)
      std::cout << "Banco criado: " << criacao.Conexao.Database << "\n";
    else
      std::cout << "Banco já existe (use --recriar para recriá-lo): " << criacao.Conexao.Database
                << "\n";
    return kSucesso;
  } catch (const std::exception& e) {
    std::cerr << "criar-banco: " << e.what() << "\n";
    return kErro;
  }
}
