// Entry sequence of the emitter. Used by main.cpp.
#include "driver/aplicacao.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "driver/arquivos_privados.h"
#include "driver/configuracao.h"
#include "driver/cronometro.h"
#include "driver/diario.h"
#include "driver/dm_orvik.h"
#include "driver/emissao.h"
#include "driver/fb_client.h"
#include "driver/mensagens.h"
#include "fiscal/text.h"
#include "model/datetime.h"
#include "webservices/ini_texto.h"
#include "webservices/servicos.h"

namespace orvik {

namespace {
namespace fs = std::filesystem;
// Joined to a directory that ends with "/", so dir + kConfigIni is the full path to the file.
constexpr const char* kConfigIni = "config.ini";

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx). For
// example, "ção" is 5 bytes, because ç and ã take two bytes each, and gives 3. The bytes are not
// validated as UTF-8.
std::size_t Utf8Length(const std::string& texto) {
  std::size_t n = 0;
  for (unsigned char c : texto) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

std::string DiretorioExecutavel() { return PathAplicacao(); }

// CriarArquivoPrivado opens with O_EXCL, so this throws if the file appeared after the caller's
// exists check. The three keys written match the defaults that LerConfigIni falls back to.
void CriarConfigIni(const std::string& dirExecutavel) {
  // It holds the database password: readable by its owner only.
  CriarArquivoPrivado(dirExecutavel + kConfigIni, "[DADOS]\nPATH=" + dirExecutavel +
                                                      "Dados/DADOS.FDB\nUSUARIO=SYSDBA\nSENHA=brindacol\n");
}

std::string TextoConfigIni(const std::string& caminho) {
  std::error_code ec;
  // The error_code overload does not throw. A missing path, or one whose status cannot be read at
  // all, counts as absent and yields "".
  const fs::file_status estado = fs::status(caminho, ec);
  if (!fs::exists(estado)) return "";
  const std::string erro = "Não foi possível ler as configurações de " + caminho + ": ";
  // A folder or device with this name is reported instead of being read as empty settings.
  if (!fs::is_regular_file(estado)) throw EConfiguracaoInvalida(erro + "não é um arquivo");
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw EConfiguracaoInvalida(erro + "sem permissão de leitura");
  // Reads the whole file as raw bytes. Binary mode keeps every "\r", so the scan below sees the
  // bytes as stored.
  std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EConfiguracaoInvalida(erro + "falha ao ler");
  // Removed before the scan and before parsing, so these three bytes never reach the INI text as
  // part of its first line.
  if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);  // the byte-order mark of a UTF-8 editor
  int linha = 1;
  for (unsigned char c : t) {
    if (c == '\n') ++linha;
    // Bytes below 0x20 other than tab, CR and LF mark the file as not text. Bytes from 0x80 up
    // pass, so UTF-8 accented letters are accepted.
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
      throw EConfiguracaoInvalida(erro + "não é texto (byte de controle na linha " + std::to_string(linha) + ")");
  }
  return t;
}

TConfigIni LerConfigIni(const std::string& dirExecutavel) {
  const std::string caminho = dirExecutavel + kConfigIni;
  TIniTexto ini;
  // A missing file gives "", so every ReadString below returns its default.
  ini.SetTexto(TextoConfigIni(caminho));
  TConfigIni c;
  // These [DADOS] defaults repeat what CriarConfigIni writes, so a missing file and a freshly
  // created one connect the same way.
  c.Path = ini.ReadString("DADOS", "PATH", dirExecutavel + "Dados/DADOS.FDB");
  c.Usuario = ini.ReadString("DADOS", "USUARIO", "SYSDBA");
  c.Senha = ini.ReadString("DADOS", "SENHA", "brindacol");
  c.ArquivoCA = ini.ReadString("NFE", "ARQUIVO_CA");
  c.ChaveEAD = ini.ReadString("NFE", "CHAVE_EAD");
  const std::string versaoQR = ini.ReadString("NFE", "VERSAO_QRCODE");
  // Each enumerated key follows the same pattern. An empty value keeps the struct default, and the
  // default value itself is accepted. One other value sets the field, and anything else throws,
  // naming the key and the text. Values are compared exactly: "3" sets 3, while "03" throws.
  if (versaoQR == "3") {
    c.VersaoQRCode = 3;
  } else if (!versaoQR.empty() && versaoQR != "2") {
    throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                ": VERSAO_QRCODE deve ser 2 ou 3 (está \"" + versaoQR + "\")");
  }
  const std::string compactar = ini.ReadString("NFE", "COMPACTAR_LOTE");
  if (compactar == "S") {
    c.CompactarLote = true;
  } else if (!compactar.empty() && compactar != "N") {
    throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                ": COMPACTAR_LOTE deve ser S ou N (está \"" + compactar + "\")");
  }
  const std::string offline = ini.ReadString("NFE", "CONTINGENCIA_OFFLINE");
  if (offline == "S") {
    c.ContingenciaOffline = true;
  } else if (!offline.empty() && offline != "N") {
    throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                ": CONTINGENCIA_OFFLINE deve ser S ou N (está \"" + offline + "\")");
  }
  const std::string incerta = ini.ReadString("NFE", "CONTINGENCIA_OFFLINE_INCERTA");
  if (incerta == "S") {
    // Relies on CONTINGENCIA_OFFLINE having been read above, so this block must stay after it.
    if (!c.ContingenciaOffline)
      throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                  ": CONTINGENCIA_OFFLINE_INCERTA=S exige CONTINGENCIA_OFFLINE=S");
    c.ContingenciaOfflineIncerta = true;
  } else if (!incerta.empty() && incerta != "N") {
    throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                ": CONTINGENCIA_OFFLINE_INCERTA deve ser S ou N (está \"" + incerta + "\")");
  }
  const std::string serie = ini.ReadString("NFE", "SERIE_CONTINGENCIA");
  if (!serie.empty()) {
    int n = 0;
    // The value is limited to three digits before stoi is called, so stoi never sees a sign or
    // overflows. "1" passes the digit test but fails n < 2, and "1000" fails on length.
    const bool numero = serie.size() <= 3 && serie.find_first_not_of("0123456789") == std::string::npos;
    if (numero) n = std::stoi(serie);
    if (!numero || n < 2 || n > 999)
      throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                  ": SERIE_CONTINGENCIA deve ser um número de 2 a 999, diferente da série normal 1 "
                                  "(está \"" + serie + "\")");
    c.SerieContingencia = n;
  }
  const std::string svc = ini.ReadString("NFE", "CONTINGENCIA_SVC");
  if (svc == "S") {
    c.ContingenciaSVC = true;
  } else if (!svc.empty() && svc != "N") {
    throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                ": CONTINGENCIA_SVC deve ser S ou N (está \"" + svc + "\")");
  }
  // Trimmed first, so a value made only of blanks counts as absent and keeps the default
  // justification.
  const std::string justificativa = TrimText(ini.ReadString("NFE", "JUSTIFICATIVA_CONTINGENCIA"));
  if (!justificativa.empty()) {
    const std::size_t tamanho = Utf8Length(justificativa);
    // The length is counted in characters, not bytes. For example, 14 ASCII letters throw, while
    // 15 accented letters (30 bytes) pass.
    if (tamanho < 15 || tamanho > 256)
      throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                  ": JUSTIFICATIVA_CONTINGENCIA deve ter de 15 a 256 caracteres (tem " +
                                  std::to_string(tamanho) + ")");
    c.JustificativaContingencia = justificativa;
  }
  const std::string prazo = ini.ReadString("NFE", "PRAZO_CONTINGENCIA_HORAS");
  if (!prazo.empty()) {
    int horas = 0;
    // Uses the same digit-and-length guard as the series: "168" passes, "169" and "0" throw, and
    // "1000" fails on length.
    const bool numero = prazo.size() <= 3 && prazo.find_first_not_of("0123456789") == std::string::npos;
    if (numero) horas = std::stoi(prazo);
    if (!numero || horas < 1 || horas > 168)
      throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho +
                                  ": PRAZO_CONTINGENCIA_HORAS deve ser um número de 1 a 168 (está \"" + prazo +
                                  "\")");
    c.PrazoContingenciaHoras = horas;
  }
  // Shared check for both cancellation deadlines. The text may have no more digits than maximo
  // itself, so stoi cannot overflow, and 0 is allowed. For example, with maximo 9999, "10000"
  // fails on length and "0" sets 0. An empty key leaves valor at its struct default.
  const auto prazoCancelamento = [&](const char* chave, int maximo, int& valor) {
    const std::string texto = ini.ReadString("NFE", chave);
    if (texto.empty()) return;
    const std::string limite = std::to_string(maximo);
    if (texto.size() > limite.size() || texto.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(texto) > maximo)
      throw EConfiguracaoInvalida("Não foi possível ler as configurações de " + caminho + ": " + chave +
                                  " deve ser um número de 0 a " + limite + " (está \"" + texto + "\")");
    valor = std::stoi(texto);
  };
  prazoCancelamento("PRAZO_CANCELAMENTO_NFE_HORAS", 9999, c.PrazoCancelamentoNFeHoras);
  prazoCancelamento("PRAZO_CANCELAMENTO_NFCE_MINUTOS", 99999, c.PrazoCancelamentoNFCeMinutos);
  return c;
}

int ExecutarEmissor(const std::vector<std::string>& argumentos) {
  // A missing argument becomes "", which later means model 0 and no sale to process.
  const std::string arg1 = argumentos.size() > 0 ? argumentos[0] : "";
  const std::string arg2 = argumentos.size() > 1 ? argumentos[1] : "";
  int codigo = csSucesso;
  // Checked before anything is created, so a call with too many arguments never touches config.ini
  // or the database.
  if (argumentos.size() > 2) {
    MensagemAviso("Erro: Argumentos demais (" + std::to_string(argumentos.size()) +
                  "). Uso: emissor MODELO VENDA");
    return csArgumentos;
  }

  // Declared outside the try block, so the resets at the end run after either handler as well as
  // on success.
  auto dm = std::make_unique<TDmOrvik>();
  std::unique_ptr<TFbConnection> conexao;
  int modeloDocumento = 0;  // argument 1; 1 = NFC-e
  try {
    if (!arg1.empty()) modeloDocumento = ArgumentoInteiro(arg1);
    // The sale id is checked before the database is opened.
    if (!arg2.empty()) ArgumentoInteiro(arg2);
    // Tests move the emitter's clock (dhEmi, lot number) ahead by whole days.
    if (const char* dias = std::getenv(kVariavelRelogio); dias != nullptr && *dias != '\0')
      DateTime::AdiantarRelogio(ArgumentoInteiro(dias));
    // Created inside the try block, so a failure here is reported through the std::exception
    // handler with csConfiguracao.
    conexao = std::make_unique<TFbConnection>();

    const std::string dir = DiretorioExecutavel();
    // On the first run, a file holding the defaults is written and then read back like any other.
    if (!std::filesystem::exists(dir + kConfigIni)) CriarConfigIni(dir);
    const TConfigIni ini = LerConfigIni(dir);
    // Only these four values go into TConfigLocal. The contingency values are copied into config
    // after it is loaded from the database.
    const TConfigLocal local{ini.ArquivoCA, ini.ChaveEAD, ini.VersaoQRCode, ini.CompactarLote};
    dm->ArquivoChaveEAD = ini.ChaveEAD;

    TFbConnectionParams params;
    params.Database = ini.Path;
    params.UserName = ini.Usuario;
    params.Password = ini.Senha;
    // An Open failure that throws reaches the std::exception handler and ends the run with
    // csConfiguracao.
    conexao->Open(params);
    // The run's reads share one read-only transaction; its writes (the journal,
    // the write-back) each commit on their own.
    conexao->SetSharedReads(true);
    // Each mark is a timing point that GravarFases writes out at the end.
    MarcarFase("banco");

    // If the connection is not up after Open, no sale is processed and codigo stays csSucesso.
    if (conexao->Connected()) {
      if (GarantirDiario(*conexao))
        MensagemInformacao("Diário de emissão criado no banco de dados (tabelas NFE_EMISSAO, NFE_EMISSAO_TRAVA e "
                           "NFE_SUBSTITUIDA).");
      TDadosEmpresa empresa;
      TConfigNFe config;
      // Must run first, because CarregarConfigNFe selects its row by the company's CNPJ.
      CarregarDadosEmpresa(*conexao, empresa);
      CarregarConfigNFe(*conexao, empresa.CNPJ, config);
      // CarregarConfigNFe resets config, so these config.ini values must be copied after it runs.
      config.ContingenciaOffline = ini.ContingenciaOffline;
      config.ContingenciaOfflineIncerta = ini.ContingenciaOfflineIncerta;
      config.SerieContingencia = ini.SerieContingencia;
      config.ContingenciaSVC = ini.ContingenciaSVC;
      config.JustificativaContingencia = ini.JustificativaContingencia;
      config.PrazoContingenciaHoras = ini.PrazoContingenciaHoras;
      // The executable's own file name, read from the /proc link, becomes the DANFE's Sistema text
      // in ConfigurarNFe.
      const std::string nomeExe =
          std::filesystem::read_symlink("/proc/self/exe").filename().string();
      ConfigurarNFe(dm->OrvikNFe1(), {&dm->OrvikNFeDANFEFR1, &dm->OrvikNFeDANFCeFortes1}, empresa, config, local,
                    modeloDocumento, dir, nomeExe);
      MarcarFase("configuracao");
      // One level, owner-only whatever the umask; the result is not checked.
      if (!config.PathArquivos.empty() && ::mkdir(config.PathArquivos.c_str(), 0700) == 0)
        ::chmod(config.PathArquivos.c_str(), 0700);
      // Without a sale id, the run only prepares the journal and the configuration, then exits
      // with csSucesso.
      if (!arg2.empty()) {
        // The exit code of the run comes from ProcessarVenda.
        codigo = ProcessarVenda(*dm, *conexao, empresa, config, modeloDocumento, arg2);
        conexao->Close();
      }
    }
  } catch (const EArgumentoInvalido& e) {
    MensagemAviso(std::string("Erro: ") + e.what());
    // Argument errors exit with csArgumentos.
    codigo = csArgumentos;
  } catch (const std::exception& e) {
    MensagemAviso(std::string("Erro: ") + e.what());
    // Every other std::exception, including EConfiguracaoInvalida and errors from
    // CriarArquivoPrivado, exits with csConfiguracao.
    codigo = csConfiguracao;
  }
  // The connection is released before the data module, and both are released before the "fim"
  // mark, so teardown counts in the last phase.
  conexao.reset();
  dm.reset();
  MarcarFase("fim");
  // Runs on every path that reaches here, including after either handler.
  GravarFases();
  return codigo;
}

}  // namespace orvik
