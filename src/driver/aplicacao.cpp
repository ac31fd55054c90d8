// Entry sequence of the emitter. Used by main.cpp.
#include "driver/aplicacao.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "driver/configuracao.h"
#include "driver/diario.h"
#include "driver/dm_orvik.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "driver/mensagens.h"
#include "model/datetime.h"
#include "webservices/ini_texto.h"
#include "webservices/servicos.h"

namespace orvik {

namespace {
constexpr const char* kConfigIni = "config.ini";
}

std::string DiretorioExecutavel() { return PathAplicacao(); }

void CriarConfigIni(const std::string& dirExecutavel) {
  std::ofstream ini(dirExecutavel + kConfigIni, std::ios::binary | std::ios::trunc);
  ini << "[DADOS]\n"
      << "PATH=" << dirExecutavel << "Dados/DADOS.FDB\n"
      << "USUARIO=SYSDBA\n"
      << "SENHA=brindacol\n";
}

TConfigIni LerConfigIni(const std::string& dirExecutavel) {
  TIniTexto ini;
  ini.CarregarArquivo(dirExecutavel + kConfigIni);
  TConfigIni c;
  c.Path = ini.ReadString("DADOS", "PATH", dirExecutavel + "Dados/DADOS.FDB");
  c.Usuario = ini.ReadString("DADOS", "USUARIO", "SYSDBA");
  c.Senha = ini.ReadString("DADOS", "SENHA", "brindacol");
  c.ArquivoCA = ini.ReadString("NFE", "ARQUIVO_CA");
  c.ChaveEAD = ini.ReadString("NFE", "CHAVE_EAD");
  return c;
}

int ExecutarEmissor(const std::vector<std::string>& argumentos) {
  const std::string arg1 = argumentos.size() > 0 ? argumentos[0] : "";
  const std::string arg2 = argumentos.size() > 1 ? argumentos[1] : "";
  int codigo = csSucesso;

  auto dm = std::make_unique<TDmOrvik>();
  std::unique_ptr<TFbConnection> conexao;
  try {
    if (!arg1.empty()) ModeloDocumento = ArgumentoInteiro(arg1);
    // Tests move the emitter's clock (dhEmi, lot number) ahead by whole days.
    if (const char* dias = std::getenv(kVariavelRelogio); dias != nullptr && *dias != '\0')
      DateTime::AdiantarRelogio(ArgumentoInteiro(dias));
    conexao = std::make_unique<TFbConnection>();

    const std::string dir = DiretorioExecutavel();
    if (!std::filesystem::exists(dir + kConfigIni)) CriarConfigIni(dir);
    const TConfigIni ini = LerConfigIni(dir);
    ConfigLocal.ArquivoCA = ini.ArquivoCA;
    ConfigLocal.ArquivoChaveEAD = ini.ChaveEAD;
    dm->ArquivoChaveEAD = ini.ChaveEAD;

    TFbConnectionParams params;
    params.Database = ini.Path;
    params.UserName = ini.Usuario;
    params.Password = ini.Senha;
    conexao->Open(params);

    if (conexao->Connected()) {
      if (GarantirDiario(*conexao))
        MensagemInformacao("Diário de emissão criado no banco de dados (tabelas NFE_EMISSAO e NFE_EMISSAO_TRAVA).");
      CarregarDadosEmpresa(*conexao, DadosEmpresa);
      CarregarConfigNFe(*conexao, DadosEmpresa.CNPJ, ConfigNFe);
      const std::string nomeExe =
          std::filesystem::read_symlink("/proc/self/exe").filename().string();
      ConfigurarNFe(dm->OrvikNFe1(), {&dm->OrvikNFeDANFEFR1, &dm->OrvikNFeDANFCeFortes1}, DadosEmpresa,
                    ConfigNFe, ConfigLocal, ModeloDocumento, dir, nomeExe);
      // One level, owner-only whatever the umask; the result is not checked.
      if (!ConfigNFe.PathArquivos.empty() && ::mkdir(ConfigNFe.PathArquivos.c_str(), 0700) == 0)
        ::chmod(ConfigNFe.PathArquivos.c_str(), 0700);
      if (!arg2.empty()) {
        codigo = ProcessarVenda(*dm, *conexao, DadosEmpresa, ConfigNFe, ModeloDocumento, arg2);
        conexao->Close();
      }
    }
  } catch (const EArgumentoInvalido& e) {
    MensagemAviso(std::string("Erro: ") + e.what());
    codigo = csArgumentos;
  } catch (const std::exception& e) {
    MensagemAviso(std::string("Erro: ") + e.what());
    codigo = csConfiguracao;
  }
  conexao.reset();
  dm.reset();
  return codigo;
}

}  // namespace orvik
